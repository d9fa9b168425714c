#include "platform/lamp_devices/status_watcher.h"

#include "platform/system/timespec.h"

#include <algorithm>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

// How often a watch reads the status register on time when the port's interrupt wakes it
// for a signal on Ack: so seldom that waiting costs next to nothing.
constexpr Duration interruptWatchInterval = std::chrono::milliseconds(20);

// Empties an eventfd, so that it waits for its next write.
void drain(int eventDescriptor)
{
    std::uint64_t count = 0;
    while (::read(eventDescriptor, &count, sizeof count) > 0) {
    }
}

} // namespace

StatusWatcher::StatusWatcher(std::mutex& lock, std::function<void()> wakeDeviceThread)
    : guard(lock), wake(std::move(wakeDeviceThread)),
      seenEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      wakeEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

StatusWatcher::~StatusWatcher()
{
    if (seenEvent >= 0) ::close(seenEvent);
    if (wakeEvent >= 0) ::close(wakeEvent);
}

void StatusWatcher::begin(std::uint8_t value)
{
    {
        const std::lock_guard<std::mutex> lock(guard);
        watchedValues.push_back(value);
        seen = false;
        started = true;
        drain(seenEvent);
        int callerPolicy = SCHED_OTHER;
        sched_param callerPriority{};
        if (pthread_getschedparam(pthread_self(), &callerPolicy, &callerPriority) == 0) {
            policy = callerPolicy & ~SCHED_RESET_ON_FORK;
            priority = callerPriority;
        }
    }
    wake();
}

void StatusWatcher::end()
{
    {
        const std::lock_guard<std::mutex> lock(guard);
        watchedValues.pop_back();
        seen = false;
        drain(seenEvent);
        if (watchedValues.empty()) return;
        // The wait this one ran inside goes on: its reads start again at once.
        started = true;
    }
    wake();
}

std::optional<std::uint8_t> StatusWatcher::takeSeen(Instant now)
{
    std::uint8_t value = 0;
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (!seen) return std::nullopt;
        // The pulse the watch caught, however short it was; the watch looks again.
        seen = false;
        drain(seenEvent);
        readAt = now;
        value = watchedValues.back();
    }
    wake();
    return value;
}

void StatusWatcher::pickUp(Instant now)
{
    if (!std::exchange(started, false)) return;
    readAt = now;
    takeScheduling();
}

void StatusWatcher::saw(std::uint8_t status, Instant at, bool onInterrupt)
{
    // A late wake-up reads again a whole interval later, not in a burst to catch up. With the
    // port's interrupt a signal on Ack wakes the watch at once, and reads on time are only for
    // one that changes other lines.
    const Duration interval = onInterrupt ? interruptWatchInterval : statusPollInterval;
    readAt = std::max(readAt + interval, at + interval / 2);
    // The watch may have ended while the register was read.
    if (watchedValues.empty() || status != watchedValues.back()) return;
    seen = true;
    const std::uint64_t one = 1;
    // An eventfd refuses a write only when its count is full, which one a pulse cannot make.
    if (::write(seenEvent, &one, sizeof one) < 0) return;
}

StatusWatcher::Woken StatusWatcher::sleepOnInterrupt(Lock& lock, int interrupt, Duration left,
                                                     const std::function<bool()>& wanted)
{
    // Said before looking, so that a wake after the look reaches the poll.
    polling = true;
    if (wanted()) {
        polling = false;
        return Woken::Wanted;
    }
    const timespec timeout = timespecOf(left);
    pollfd watched[2] = {{interrupt, POLLIN, 0}, {wakeEvent, POLLIN, 0}};
    lock.unlock();
    const int ready = ppoll(watched, 2, &timeout, nullptr);
    lock.lock();
    polling = false;
    drain(wakeEvent);
    if (wanted()) return Woken::Wanted;
    return ready > 0 && watched[0].revents != 0 ? Woken::Interrupt : Woken::Timeout;
}

void StatusWatcher::wakeFromPoll()
{
    if (!polling.load()) return;
    const std::uint64_t one = 1;
    if (::write(wakeEvent, &one, sizeof one) < 0) return; // it wakes at its next read
}

void StatusWatcher::takeScheduling() const
{
    int current = SCHED_OTHER;
    sched_param currentPriority{};
    if (pthread_getschedparam(pthread_self(), &current, &currentPriority) != 0) return;
    if (current == policy && currentPriority.sched_priority == priority.sched_priority) return;
    // Refused (no right to it) leaves the thread as it was.
    static_cast<void>(pthread_setschedparam(pthread_self(), policy, &priority));
}

DeviceStatusWatch::DeviceStatusWatch(std::shared_ptr<StatusWatcher> watching, std::uint8_t value)
    : watcher(std::move(watching))
{
    watcher->begin(value);
}

DeviceStatusWatch::~DeviceStatusWatch() { watcher->end(); }
