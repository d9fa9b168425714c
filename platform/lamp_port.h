#pragma once
// The lamp interface: one byte to an I/O address, one byte from an I/O address. main builds
// the backend and hands it to the controller as the process-wide lampPort().
//
// The lamps hang on the first PC parallel port:
//
//   888 (0x378)  data register    bit n-1 drives lamp channel n, 1 = on
//   889 (0x379)  status register  read raw: the port inverts bit 7 (Busy) on its way in, and the
//                                 Line trigger compares the raw value, so nothing here flips it
//
// The controller's settings always hold these two addresses; backends touch nothing else.

#include "platform/host.h"
#include "platform/wait_service.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class Trace;

inline constexpr std::uint16_t dataRegisterAddress = 888;
inline constexpr std::uint16_t statusRegisterAddress = 889;
// How often a Line step reads a status register that its port cannot watch: often enough that
// a pulse of 0.5 ms is never missed.
inline constexpr Duration statusPollInterval = std::chrono::microseconds(250);

// A Line step's watch on the status register, from LampPort::watchStatus() until it is
// destroyed.
class StatusWatch {
public:
    virtual ~StatusWatch();
    // Readable once the watched value has been seen; the host's wait sleeps on it beside the
    // window's connection. -1 when the value will never come (poll ignores it).
    virtual int descriptor() const = 0;
};

// A watch for a value that will never come (no device, a register nothing drives): the wait
// sleeps until a key.
std::unique_ptr<StatusWatch> neverSeenWatch();

class LampPort : public WaitService {
public:
    virtual ~LampPort();
    // One byte to the register at `address` (the data register lights the lamps). Called by
    // every lamp change; returns at once, whatever state the device is in.
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
    // One byte from the register at `address` (the status register paces Line steps). Called
    // in every pass of a Line-triggered step.
    virtual std::uint8_t read(std::uint16_t address) = 0;
    // Watches the register at `address` for `value` off the controller's thread, so that a
    // Line step sleeps until the signal comes instead of polling. Once the watch has seen the
    // value its descriptor is readable and the next read() of `address` returns the value,
    // however short the pulse was. nullptr when this port cannot watch: the wait then reads
    // the register itself every statusPollInterval.
    virtual std::unique_ptr<StatusWatch> watchStatus(std::uint16_t address, std::uint8_t value);
    // Releases the device; called once at program end, after the last write.
    virtual void close() {}
    // What drives the lamps, for the one start-up line on standard error.
    virtual std::string describe() const = 0;

    // The port's service is the retry of a lost device: due about once a second meanwhile.
    std::optional<Instant> serviceDue() const override { return std::nullopt; }
    void service() override {}
};

// The process-wide lamp port, set once by main (or by a test) before the controller starts.
LampPort& lampPort();
void setLampPort(LampPort* port);

// Panel only: writes go nowhere and every register reads 0, so a Line step waits for ever,
// as with no signal on the connector. `why` says, when there is a reason, why no device drives
// the lamps (--lamps=auto found none).
class NoneLampPort final : public LampPort {
public:
    explicit NoneLampPort(std::string why = {}) : reason(std::move(why)) {}
    void write(std::uint16_t, std::uint8_t) override {}
    std::uint8_t read(std::uint16_t) override { return 0; }
    // Nothing ever changes: the wait sleeps until a key.
    std::unique_ptr<StatusWatch> watchStatus(std::uint16_t, std::uint8_t) override;
    std::string describe() const override
    {
        return reason.empty() ? "none (panel only)" : "none (panel only; " + reason + ")";
    }

private:
    std::string reason;
};

// Passes everything to `inner` and records each write as an `out` line of the trace.
class TracingLampPort final : public LampPort {
public:
    using Clock = std::function<Instant()>;

    TracingLampPort(std::unique_ptr<LampPort> inner, Trace& trace, Clock clock);
    void write(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t read(std::uint16_t address) override { return inner->read(address); }
    std::unique_ptr<StatusWatch> watchStatus(std::uint16_t address, std::uint8_t value) override
    {
        return inner->watchStatus(address, value);
    }
    void close() override { inner->close(); }
    std::string describe() const override;
    std::optional<Instant> serviceDue() const override { return inner->serviceDue(); }
    void service() override { inner->service(); }

private:
    std::unique_ptr<LampPort> inner;
    Trace& trace;
    Clock clock;
};
