#pragma once
// Sound to light: the Line signal from the beats of a sound input instead of the lamp
// interface's status register. BeatLinePort stands in front of the real lamp port; the lamps
// still go where that port sends them, and only the status register reads the beat.

#include "platform/sound/beat_latch.h"
#include "platform/lamp_port.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Whatever hears the beats (the audio capture, a test's script) and calls
// BeatLinePort::beat() for each, from a thread of its own.
class BeatSource {
public:
    virtual ~BeatSource();
    // What it listens to, for the start-up line, e.g. "the default capture device at 48000 Hz".
    virtual std::string describe() const = 0;
    // Stops listening; no beat comes once it returns. Called once, at program end.
    virtual void stop() = 0;
};

class BeatLinePort final : public LampPort {
public:
    explicit BeatLinePort(std::unique_ptr<LampPort> inner);

    // A beat was heard. Any thread; returns at once.
    void beat() { latch.beat(); }
    // The source to describe and to stop at close(). Before the controller starts.
    void listenTo(std::unique_ptr<BeatSource> beatSource) { source = std::move(beatSource); }

    void write(std::uint16_t address, std::uint8_t value) override { inner->write(address, value); }
    // The status register reads the watched value once per beat while a watch is open, and 0
    // otherwise; every other register is the lamp port's.
    std::uint8_t read(std::uint16_t address) override;
    // A watch of the status register sleeps on the beats; one of any other register is the
    // lamp port's.
    std::unique_ptr<StatusWatch> watchStatus(std::uint16_t address, std::uint8_t value) override;
    void close() override;
    std::string describe() const override;
    std::optional<Instant> serviceDue() const override { return inner->serviceDue(); }
    void service() override { inner->service(); }

private:
    class BeatWatch;

    std::unique_ptr<LampPort> inner;
    std::unique_ptr<BeatSource> source;
    BeatLatch latch;
    // The values of the open watches, innermost last: a hot-key handler's Line wait may run
    // inside another's. The controller's thread only.
    std::vector<std::uint8_t> watchedValues;
};
