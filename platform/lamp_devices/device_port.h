#pragma once
// A real lamp interface is a LampDevice (the parallel port through ppdev, direct port I/O, DMX
// through OLA) behind one DeviceLampPort, which keeps the controller running when the device
// goes away: it says so once, retries at most once a second from the host's waits, and gives
// the device the current byte when it is back.
//
// No device call runs on the controller's thread. A blocked system call (a hung olad whose
// socket buffer is full, a port another program holds, an ioctl stuck behind the driver's
// lock) cannot be undone from the thread that made it, so DeviceLampPort makes every call on a
// device thread of its own. A write hands over the byte and returns; the device gets the
// bytes in order, and one that falls behind loses the oldest, so it never piles up work. A status read waits for its answer at most `callLimit`.
// A call that has not returned within `callLimit` counts as a lost device; the stuck call is
// left to finish on the device thread, and retries wait until it has.

#include "platform/lamp_port.h"
#include "platform/outcome.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

// One real interface. Behind a DeviceLampPort its calls come from the device thread, one at a
// time; describe() and hangFix() may come from any thread and read nothing that changes.
class LampDevice {
public:
    virtual ~LampDevice();
    // Opens and claims the device. A device another driver holds may keep the claim waiting;
    // it waits at most `busyWait`. Called at start and for every retry of a lost device.
    virtual Outcome open(Duration busyWait) = 0;
    // The byte to the data register (lamp channel n is bit n-1).
    virtual Outcome writeData(std::uint8_t value) = 0;
    // The raw status register.
    virtual Outcome readStatus(std::uint8_t& status) = 0;
    // Gives the device back; also after a failure, where it only drops what is left of it.
    virtual void close() = 0;
    // What drives the lamps, e.g. "ppdev /dev/parport0".
    virtual std::string describe() const = 0;
    // What a user can do when opening the device does not return at all.
    virtual std::string hangFix() const { return {}; }
    // Writes closer together than this are one change of the lamps: the device gets only
    // the byte that stands once they pause (a running light's step is two writes, the lamp
    // off and the next one on, which a DMX fixture would show as a dark frame). Zero: every
    // write as it comes, as a parallel port wants them.
    virtual std::chrono::microseconds settleTime() const { return {}; }
    // The lamps off from a crash signal's handler, on whatever thread the crash came:
    // async-signal-safe, one system call at most, nothing where the device cannot do that.
    virtual void crashLampsOff() noexcept {}
    // Readable when the port has raised an interrupt (the Ack line of a parallel port whose
    // driver has an IRQ), so a watch reads the status at once and otherwise only every 20 ms;
    // -1 when there is none, and the watch reads every statusPollInterval. Valid while the
    // device is open.
    virtual int interruptDescriptor() const { return -1; }
    // Takes note of the interrupts raised so far, so that the descriptor waits for the next.
    virtual Outcome clearInterrupts() { return Outcome::success(); }
};

// One thing a DeviceLampPort has to say: a line for the user (without the program name) and
// whether it tells that the device went or came back.
struct DeviceReport {
    enum class Change { None, Lost, Back };
    std::string line;
    Change change = Change::None;
};

class DeviceLampPort final : public LampPort {
public:
    // Host time; called from the controller's thread and the device thread.
    using Clock = std::function<Instant()>;
    // May be called from the device thread; calls never overlap.
    using Report = std::function<void(const DeviceReport& report)>;

    static constexpr Duration retryInterval = std::chrono::seconds(1);
    // A retry made from a wait must not hold up a step for long.
    static constexpr Duration retryBusyWait = std::chrono::milliseconds(10);
    // The longest a device call may take before the device counts as lost, by the port's
    // clock, and the longest a status read or close() waits for the device thread: real time,
    // since only the device thread can end that wait.
    static constexpr Duration callLimit = std::chrono::milliseconds(100);
    // The writes a device that falls behind may owe, enough for every write of a redraw in one
    // go; past that the oldest goes.
    static constexpr std::size_t unsentWriteLimit = 64;

    // `device` is open already. `report` gets one report for each loss, recovery and refused
    // address. `limit` is callLimit but in tests.
    DeviceLampPort(std::unique_ptr<LampDevice> device, Clock clock, Report report,
                   Duration limit = callLimit);
    ~DeviceLampPort() override;
    DeviceLampPort(const DeviceLampPort&) = delete;
    DeviceLampPort& operator=(const DeviceLampPort&) = delete;

    struct Started;
    // Opens `device` (closed) on the device thread and waits for it at most busyWait + limit,
    // so that not even a claim stuck where no signal reaches it can hold the start. The port
    // when the device opened, else the reason.
    static Started start(std::unique_ptr<LampDevice> device, Duration busyWait, Clock clock,
                         Report report, Duration limit = callLimit);

    void write(std::uint16_t address, std::uint8_t value) override;
    // Waits for the device thread at most `limit`; after the watch has seen its value, that
    // value at once.
    std::uint8_t read(std::uint16_t address) override;
    // The device thread reads the status register every statusPollInterval while the watch
    // lives.
    std::unique_ptr<StatusWatch> watchStatus(std::uint16_t address, std::uint8_t value) override;
    // Hands the device the byte written last, then closes it; waits for both at most `limit`.
    void close() override;
    std::string describe() const override;
    // A lost device: its next retry. A connected one with a call under way: when that call
    // runs out of time, so that a stuck write is noticed while the controller sleeps.
    std::optional<Instant> serviceDue() const override;
    // Notices a call that ran out of time; retries a lost device.
    void service() override;

    bool connected() const;
    // Waits until the device thread has made every call handed to it, at most `limit` (real
    // time); true when it has.
    bool waitUntilIdle(Duration limit);

private:
    enum class State { Connected, Lost, Closed };
    struct DeviceLoop;    // shared with the device thread, and through its watcher with the watches
    class StuckCallGuard; // the controller's hold on the loop's lock, which notices a stuck call first

    DeviceLampPort(std::shared_ptr<DeviceLoop> loop, Duration limit);
    // Whether the call under way has run `limit`, each call timed from the first look that
    // found it under way or due. Needs the loop's lock.
    bool callRanOut(Instant now);
    // Says once that something asked for an address no lamp hangs on.
    void refuse(const char* what, std::uint16_t address);

    std::shared_ptr<DeviceLoop> loop; // shared with the device thread, which may outlive the port
    std::thread deviceThread;
    Duration limit;
    // Read and written on the controller's thread only.
    Instant lastAttempt;
    std::uint64_t watchedCall = 0; // the device call, under way or next, that watchedSince times
    Instant watchedSince;
    bool refusalReported = false;
};

struct DeviceLampPort::Started {
    std::unique_ptr<DeviceLampPort> port; // null when the device did not open
    Outcome outcome;
};
