#pragma once
// The lamp interface: one byte to an I/O address, one byte from an I/O address. The controller
// reaches it only through Host::writePort / Host::readPort; main chooses the backend.

#include "platform/host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Trace;

class LampPort {
public:
    virtual ~LampPort();
    // One byte to the register at `address` (the data register lights the lamps). Called by
    // every lamp change.
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
    // One byte from the register at `address` (the status register paces Line steps). Called
    // in every pass of a Line-triggered step.
    virtual std::uint8_t read(std::uint16_t address) = 0;
    // Releases the device; called once at program end, after the last write.
    virtual void close() {}
    // What drives the lamps, for the one start-up line on standard error.
    virtual std::string describe() const = 0;
};

// Panel only: writes go nowhere and every register reads 0, so a Line step waits for ever,
// as with no signal on the connector.
class NoneLampPort final : public LampPort {
public:
    void write(std::uint16_t, std::uint8_t) override {}
    std::uint8_t read(std::uint16_t) override { return 0; }
    std::string describe() const override { return "none (panel only)"; }
};

// Passes everything to `inner` and records each write as an `out` line of the trace.
class TracingLampPort final : public LampPort {
public:
    using Clock = std::function<Instant()>;

    TracingLampPort(std::unique_ptr<LampPort> inner, Trace& trace, Clock clock);
    void write(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t read(std::uint16_t address) override { return inner->read(address); }
    void close() override { inner->close(); }
    std::string describe() const override;

private:
    std::unique_ptr<LampPort> inner;
    Trace& trace;
    Clock clock;
};
