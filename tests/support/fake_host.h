#pragma once
// The test double of the host: virtual time that moves only when the controller waits,
// scripted key transitions at given times, recorded port writes, beeps and presents.

#include "platform/host.h"
#include "platform/lamp_port.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class FakeHost : public Host {
public:
    // Thrown by endProgram; carries the exit code.
    struct Ended {
        int exitCode;
    };
    // Thrown when the controller would wait past the end of the script (or past stopAt).
    struct ScriptEnd {};
    // Thrown when the controller writes the port or reads the status register this many
    // times without once looking at its input: it would be deaf to the keys and the window.
    struct Deaf {};
    static constexpr int deafLimit = 100000;

    struct PortWrite {
        Instant at;
        std::uint16_t address;
        std::uint8_t value;
    };

    // Scripting, times in microseconds of virtual time.
    void keyAt(std::int64_t micros, std::uint8_t scanCode, bool down, bool extended = false);
    // A press at `micros` and its release 1 ms later.
    void tapAt(std::int64_t micros, std::uint8_t scanCode, bool extended = false);
    void quitAt(std::int64_t micros);
    // The controller may run until this time; a wait beyond it throws ScriptEnd.
    void stopAt(std::int64_t micros) { stopTime = Instant(Duration(micros)); }
    // Runs `action` when virtual time reaches `micros` (at the controller's next wait).
    void callAt(std::int64_t micros, std::function<void()> action);

    std::int64_t micros() const { return clock.time_since_epoch().count(); }
    std::vector<std::uint8_t> writtenBytes() const;

    // Host
    Instant now() override { return clock; }
    void waitUntil(Instant deadline) override;
    void waitForInput() override;
    // Virtual time has no descriptors: a watch's readiness is the fake port's business.
    bool waitUntilReadable(int descriptor, Instant deadline) override;
    std::optional<KeyTransition> nextKeyTransition() override;
    bool quitRequested() override;
    // Asks the controller to end, as the window's close button does; no time needs to pass.
    void requestQuit() { quit = true; }
    // Counts, keeps the changed rectangles and, when asked to, paints them (paintedFrame).
    // The whole picture presented is framebuffer() itself.
    void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette) override;
    void beep() override { beeps.push_back(clock); }
    void report(const std::string& line) override { reports.push_back(line); }
    double secondsSinceMidnight() override { return 43200.0 + micros() / 1e6; }
    // What the controller's lamp port (lamps()) does: recorded writes, the status register.
    virtual void writePort(std::uint16_t address, std::uint8_t value);
    virtual std::uint8_t readPort(std::uint16_t address);
    // The lamp port the tests hand the controller; it lands in writePort and readPort.
    LampPort& lamps() { return lampPort; }
    std::uint8_t startupLockState() override { return lockStateAtStart; }
    void restoreLockState(std::uint8_t shiftFlags) override { restoredLockState = shiftFlags; }
    void leaveDisplay() override { displayLeft = true; }
    [[noreturn]] void endProgram(int exitCode) override { throw Ended{exitCode}; }

    // Recorded and settable facts.
    std::vector<PortWrite> portWrites;
    std::vector<Instant> beeps;
    std::vector<std::string> reports;
    int presents = 0;
    std::vector<PixelRect> presentedAreas; // the changed rectangles of the last present
    // With paintsAreas, the picture of a host that keeps its last one and paints only the
    // changed rectangles of each present; all 0 before the first.
    bool paintsAreas = false;
    std::vector<std::uint8_t> paintedFrame;
    // Called at every present, after the facts above are up to date.
    std::function<void()> onPresent;
    int statusReads = 0;
    std::uint8_t statusRegister = 0;
    std::uint8_t lockStateAtStart = 0;
    // Virtual time each port write takes, as drawing and a real device do.
    Duration writeCost{};
    std::optional<std::uint8_t> restoredLockState;
    bool displayLeft = false;
    // Called at every wait with the current time; tests use it to sample state.
    std::function<void()> onWait;
    // Called at every status read, before it answers.
    std::function<void()> onStatusRead;

private:
    class Lamps final : public LampPort {
    public:
        explicit Lamps(FakeHost& owner) : host(&owner) {}
        Lamps(const Lamps&) = delete;
        // A host assigned anew (fake = FakeHost{}) keeps its own port, which the controller holds.
        Lamps& operator=(const Lamps&) { return *this; }
        void write(std::uint16_t address, std::uint8_t value) override { host->writePort(address, value); }
        std::uint8_t read(std::uint16_t address) override { return host->readPort(address); }
        std::string describe() const override { return "fake"; }

    private:
        FakeHost* host;
    };

    void advanceTo(Instant t);
    void countPortCall();
    // Moves the script's transitions (and the quit) that are due by now to the input.
    void deliverDue();
    std::optional<Instant> nextEventTime() const;

    Instant clock{};
    std::optional<Instant> stopTime;
    bool quit = false;
    int portCallsSinceInput = 0;
    Lamps lampPort{*this};
    std::multimap<Instant, KeyTransition> script;
    std::multimap<Instant, std::function<void()>> actions;
    std::vector<KeyTransition> delivered; // due transitions not yet taken
    std::optional<Instant> quitTime;
};

// Resets every process-wide piece of the controller (state, keyboard, traps, screen),
// installs `host` and runs startUp until it ends. Returns the exit code, -1 when the
// script ran out first, or -2 when the controller went deaf (FakeHost::Deaf).
int runController(FakeHost& host);
// Resets the process-wide pieces and installs `host` without starting the controller, for
// tests that call operations directly.
void resetProcessState(FakeHost& host);
