#pragma once
// A Line step's watch on the status register, kept by a DeviceLampPort's device thread: it
// reads the register every statusPollInterval (with the port's interrupt, at each interrupt
// and every 20 ms) until it shows the watched value, which is then kept for the controller's
// next read however short the pulse was. Watches nest (a hot-key handler's Line wait may run
// inside another's); the innermost is the one looked for.
//
// The watcher makes no device call itself: the device thread reads the register when the
// watcher says it is time, and tells it what the read showed.

#include "platform/host.h"
#include "platform/lamp_port.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <vector>

class StatusWatcher {
public:
    using Lock = std::unique_lock<std::mutex>;

    // `guard` is the device thread's lock, which guards the watcher too; `wake` wakes that
    // thread for a watch begun, resumed or looked at again.
    StatusWatcher(std::mutex& guard, std::function<void()> wake);
    ~StatusWatcher();
    StatusWatcher(const StatusWatcher&) = delete;
    StatusWatcher& operator=(const StatusWatcher&) = delete;

    // The controller's side; each takes the lock itself.

    // False without an eventfd: there is nothing for the controller's wait to sleep on.
    bool available() const { return seenEvent >= 0; }
    // Readable once the innermost watch has seen its value.
    int descriptor() const { return seenEvent; }
    // A watch for `value` inside those already on. Its reads keep the scheduling of the
    // calling thread: they must not come later than that thread's own wake-ups would.
    void begin(std::uint8_t value);
    // Ends the innermost watch; the one it ran inside goes on reading at once.
    void end();
    // The value the watch saw, once; the watch then looks again from `now`.
    std::optional<std::uint8_t> takeSeen(Instant now);

    // The device thread's side, under the lock.

    // A watch is on and has not seen its value yet.
    bool watching() const { return !watchedValues.empty() && !seen; }
    // A watch begun or resumed that the device thread has not picked up yet.
    bool starting() const { return started; }
    // Picks up a watch begun or resumed: its reads start at `now`, with the scheduling of the
    // thread that began it.
    void pickUp(Instant now);
    Instant nextRead() const { return readAt; }
    // The register showed `status` to a read that began at `at`. `onInterrupt`: the port's
    // interrupt wakes the watch for a signal on Ack.
    void saw(std::uint8_t status, Instant at, bool onInterrupt);

    // Whether sleepOnInterrupt() can be woken: it needs an eventfd of its own.
    bool canSleepOnInterrupt() const { return wakeEvent >= 0; }
    enum class Woken { Wanted, Interrupt, Timeout };
    // Sleeps at most `left` on the port's `interrupt`, the lock released meanwhile; wakeFromPoll()
    // ends it early, and wanted() looked at before and after says whether the thread has
    // something else to do.
    Woken sleepOnInterrupt(Lock& lock, int interrupt, Duration left,
                           const std::function<bool()>& wanted);
    // Ends a sleepOnInterrupt() under way; any thread, with the lock or without.
    void wakeFromPoll();

private:
    void takeScheduling() const;

    std::mutex& guard;
    const std::function<void()> wake;
    const int seenEvent; // eventfd, readable once the watch has seen its value
    const int wakeEvent; // eventfd that ends the poll of sleepOnInterrupt()
    std::atomic<bool> polling{false};

    std::vector<std::uint8_t> watchedValues; // innermost last
    bool seen = false;
    bool started = false;
    Instant readAt;
    int policy = SCHED_OTHER;
    sched_param priority{};
};

// What watchStatus() hands the controller: the watch is on while it lives.
class DeviceStatusWatch final : public StatusWatch {
public:
    DeviceStatusWatch(std::shared_ptr<StatusWatcher> watcher, std::uint8_t value);
    ~DeviceStatusWatch() override;
    DeviceStatusWatch(const DeviceStatusWatch&) = delete;
    DeviceStatusWatch& operator=(const DeviceStatusWatch&) = delete;
    int descriptor() const override { return watcher->descriptor(); }

private:
    std::shared_ptr<StatusWatcher> watcher;
};
