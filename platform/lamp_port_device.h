#pragma once
// A real lamp interface is a LampDevice (the parallel port through ppdev, direct port I/O, DMX
// through OLA) behind one DeviceLampPort, which keeps the controller running when the device
// goes away: it says so once, retries at most once a second from the host's waits, and gives
// the device the current byte when it is back.

#include "platform/lamp_port.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// What a device call came to: nothing wrong, or the problem (naming the device, with the
// system's reason) and what a user can do about it.
struct [[nodiscard]] DeviceOutcome {
    std::string problem; // empty: the call worked
    std::string fix;     // may be empty

    bool ok() const { return problem.empty(); }
    // One line: the problem, then the fix.
    std::string message() const { return fix.empty() ? problem : problem + "; " + fix; }

    static DeviceOutcome success() { return {}; }
    static DeviceOutcome failure(std::string what, std::string remedy = {})
    {
        return {std::move(what), std::move(remedy)};
    }
};

class LampDevice {
public:
    virtual ~LampDevice();
    // Opens and claims the device. A device another driver holds may keep the claim waiting;
    // it waits at most `busyWait`. Called at start and for every retry of a lost device.
    virtual DeviceOutcome open(Duration busyWait) = 0;
    // The byte to the data register (lamp channel n is bit n-1).
    virtual DeviceOutcome writeData(std::uint8_t value) = 0;
    // The raw status register.
    virtual DeviceOutcome readStatus(std::uint8_t& status) = 0;
    // Gives the device back; also after a failure, where it only drops what is left of it.
    virtual void close() = 0;
    // What drives the lamps, e.g. "ppdev /dev/parport0".
    virtual std::string describe() const = 0;
};

class DeviceLampPort final : public LampPort {
public:
    using Clock = std::function<Instant()>;
    using Report = std::function<void(const std::string& line)>;

    static constexpr Duration retryInterval = std::chrono::seconds(1);
    // A retry made from a wait must not hold up a step for long.
    static constexpr Duration retryBusyWait = std::chrono::milliseconds(10);

    // `device` is open already. `report` gets one line (without the program name) for each
    // loss, recovery and refused address.
    DeviceLampPort(std::unique_ptr<LampDevice> device, Clock clock, Report report);

    void write(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t read(std::uint16_t address) override;
    void close() override;
    std::string describe() const override { return device->describe(); }
    std::optional<Instant> serviceDue() const override;
    void service() override;

    bool connected() const { return state == State::Connected; }

private:
    enum class State { Connected, Lost, Closed };

    void lose(const DeviceOutcome& fault);
    // Says once that something asked for an address no lamp hangs on.
    void refuse(const char* what, std::uint16_t address);

    std::unique_ptr<LampDevice> device;
    Clock clock;
    Report report;
    State state = State::Connected;
    Instant lastAttempt;
    std::optional<std::uint8_t> currentByte; // the controller's last write
    bool refusalReported = false;
};
