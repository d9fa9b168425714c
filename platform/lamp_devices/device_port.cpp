#include "platform/lamp_devices/device_port.h"

#include "platform/system/process_signals.h"
#include "platform/system/timespec.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

LampDevice::~LampDevice() = default;

namespace {

// How often a watch reads the status register on time when the port's interrupt wakes it
// for a signal on Ack: so seldom that waiting costs next to nothing.
constexpr Duration interruptWatchInterval = std::chrono::milliseconds(20);

long long millisOf(Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::string lostLine(const std::string& name, const std::string& why)
{
    return "lamps: lost " + name + ": " + why +
           "; the panel goes on and the lamps are retried once a second";
}

// Empties an eventfd, so that it waits for its next write.
void drain(int eventDescriptor)
{
    std::uint64_t count = 0;
    while (::read(eventDescriptor, &count, sizeof count) > 0) {
    }
}

std::string noAnswer(Duration limit)
{
    return "it did not answer within " + std::to_string(millisOf(limit)) + " ms";
}

} // namespace

// What the controller's thread and the device thread share. Everything below `mutex` is
// guarded by it; the device is touched by the device thread alone (describe() aside).
struct DeviceLampPort::Core {
    Core(std::unique_ptr<LampDevice> lampDevice, bool opened, Clock portClock, Report reportLine)
        : device(std::move(lampDevice)), name(device->describe()), clock(std::move(portClock)),
          report(std::move(reportLine)), settle(device->settleTime()),
          watchEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          wakeEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          state(opened ? State::Connected : State::Lost), deviceOpen(opened)
    {
    }
    ~Core()
    {
        if (watchEvent >= 0) ::close(watchEvent);
        if (wakeEvent >= 0) ::close(wakeEvent);
    }

    // Wakes the device thread for what the controller just asked of it: from its condition
    // variable, or from the poll on the device's interrupt while it is in one.
    void wake(bool everyone = false)
    {
        if (everyone) {
            work.notify_all();
        } else {
            work.notify_one();
        }
        if (sleepsOnInterrupt.load()) {
            const std::uint64_t one = 1;
            if (::write(wakeEvent, &one, sizeof one) < 0) return; // it wakes at its next read
        }
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // A Line step's watch is on and has not seen its value yet.
    bool watching() const
    {
        return !watchedValues.empty() && !watchSeen && state == State::Connected && deviceOpen;
    }
    void drainWatchEvent() const { drain(watchEvent); }

    // The device thread: one device call after another, until the port goes.
    void run();
    bool hasWork() const;
    // Nothing to do, a write waiting for its settle time aside.
    bool idle() const { return !busy && !hasWork() && !writeWaiting(); }
    // A device call under way or to make now.
    bool callDue() const { return busy || hasWork(); }
    void say(const std::string& line)
    {
        const std::lock_guard<std::mutex> serialised(reportMutex);
        report(line);
    }

    const std::unique_ptr<LampDevice> device;
    const std::string name;
    // The port's one clock, for the controller's instants and the device thread's deadlines
    // alike, since each is measured against the other: a write asked at one instant has stood
    // at another, a call begun at one has run out at another. A sleep turns what is left until
    // its deadline into real time and looks at the clock again when it wakes, so that a test's
    // clock, standing still or jumping, governs the device thread as the steady clock under
    // HostEpoch does in the program.
    const Clock clock;
    const Report report;
    const Duration settle; // the device's settleTime()
    std::mutex reportMutex; // lines from both threads, one at a time

    const int watchEvent; // eventfd, readable once the watch has seen its value
    const int wakeEvent;  // eventfd that wakes the device thread from its interrupt poll
    std::atomic<bool> sleepsOnInterrupt{false};

    std::mutex mutex;
    std::condition_variable work;    // for the device thread
    std::condition_variable settled; // for the controller: a call has come back

    State state;
    bool deviceOpen;
    std::optional<std::uint8_t> latestByte; // the controller's last write
    // Writes not yet made, oldest first, with when they were asked for: every lamp state that
    // stood for the settle time reaches the device (a DMX recorder sees each one), but a
    // device that falls behind drops the oldest, never the newest.
    struct UnsentWrite {
        std::uint8_t byte;
        Instant at;
    };
    std::deque<UnsentWrite> unsent;
    // When the oldest unsent write is due: at once, or once it has stood the settle time (all
    // but the newest have: write() drops a byte replaced sooner).
    Instant writeDueAt() const
    {
        // The last byte before a close goes at once: it is the lamps off.
        if (unsent.size() > 1 || closeWanted || stopWanted) return unsent.front().at;
        return unsent.front().at + settle;
    }
    // A write to make, now or once it has stood.
    bool writeWaiting() const { return state == State::Connected && !unsent.empty(); }
    bool writeDue() const { return writeWaiting() && clock() >= writeDueAt(); }
    bool readWanted = false;
    std::uint64_t readsAsked = 0;
    std::uint64_t readsAnswered = 0;
    std::uint8_t status = 0;
    std::optional<Duration> openWanted; // the busy wait of an open to make
    bool firstOpenWanted = false;       // that open is the start's, which says nothing
    std::optional<Outcome> firstOpen;
    bool closeWanted = false;
    bool stopWanted = false;
    bool exited = false;
    bool busy = false;              // the device thread is in a call, or reporting its outcome
    std::uint64_t callsBegun = 0;   // device calls, for telling one long call from many
    std::uint64_t generation = 0;   // bumped when the controller gives up on the call under way
    // The watches, innermost last (a hot-key handler's Line wait may run inside another's):
    // the status register is read every statusPollInterval until it shows the innermost's
    // value, which is then kept for the controller's next read.
    std::vector<std::uint8_t> watchedValues;
    bool watchSeen = false;
    bool watchStarted = false; // a new watch the device thread has not picked up yet
    // The controller thread's scheduling when it started the watch: the reads that catch a
    // pulse must not come later than the controller's own wake-ups would.
    int watchPolicy = SCHED_OTHER;
    sched_param watchPriority{};
    Instant nextWatchRead;

private:
    using Lock = std::unique_lock<std::mutex>;

    void step(Lock& lock);
    void writeStep(Lock& lock);
    void readStep(Lock& lock);
    void openStep(Lock& lock);
    void closeStep(Lock& lock);
    void watchStep(Lock& lock);
    // Sleeps until the device's interrupt, the next read of the watch or the controller's
    // wake(); true when the watch should read the status now.
    template <typename Wanted> bool sleepOnInterrupt(Lock& lock, Wanted wanted);
    // Sleeps until `deadline` by the port's clock, or until wanted(); true when wanted.
    template <typename Wanted> bool sleepUntil(Lock& lock, Instant deadline, Wanted wanted)
    {
        return work.wait_for(lock, deadline - clock(), wanted);
    }
    void takeWatchScheduling() const;
    // Makes one device call without the lock; false when the controller gave up on it
    // meanwhile (and has said so).
    template <typename Call> bool callDevice(Lock& lock, Call&& call);
    void closeDevice(Lock& lock);
    // After a failed call: lost, closed, said once.
    void lose(Lock& lock, const Outcome& fault);
    void sayUnlocked(Lock& lock, const std::string& line);
};

bool DeviceLampPort::Core::hasWork() const
{
    if (closeWanted || openWanted) return true;
    if (state == State::Connected) return readWanted || writeDue();
    return deviceOpen; // a lost device is closed as soon as its call has come back
}

void DeviceLampPort::Core::run()
{
    // The watch's reads wake on time; the default slack of 50 us would eat into the margin
    // by which a short pulse is caught.
    prctl(PR_SET_TIMERSLACK, 10'000UL);
    Lock lock(mutex);
    for (;;) {
        const auto wanted = [this] { return stopWanted || watchStarted || hasWork(); };
        if (watching()) {
            const bool timeToRead = device->interruptDescriptor() >= 0 && wakeEvent >= 0
                                        ? sleepOnInterrupt(lock, wanted)
                                        : !sleepUntil(lock, nextWatchRead, wanted) &&
                                              clock() >= nextWatchRead;
            if (timeToRead) {
                watchStep(lock);
                continue;
            }
        } else if (writeWaiting()) {
            // A write that has not stood its settle time yet: due then, or replaced before.
            if (!sleepUntil(lock, writeDueAt(), wanted)) continue;
        } else {
            // A new write wakes it too, due or not.
            work.wait(lock, [&] { return wanted() || writeWaiting(); });
            if (!wanted()) continue;
        }
        if (stopWanted) break;
        if (std::exchange(watchStarted, false)) {
            nextWatchRead = clock();
            takeWatchScheduling();
        }
        step(lock);
        // Unlocked first, so that the waiter it wakes does not wake into a lock still held.
        lock.unlock();
        settled.notify_all();
        lock.lock();
    }
    // The port is gone: so is the device.
    if (deviceOpen) closeDevice(lock);
    exited = true;
    settled.notify_all();
}

void DeviceLampPort::Core::step(Lock& lock)
{
    // The lamp byte goes first: lamps change before the status is looked at.
    if (writeDue()) return writeStep(lock);
    if (state == State::Connected && readWanted) return readStep(lock);
    if (state != State::Connected && deviceOpen) return closeDevice(lock);
    if (closeWanted) return closeStep(lock);
    if (openWanted) return openStep(lock);
}

template <typename Call> bool DeviceLampPort::Core::callDevice(Lock& lock, Call&& call)
{
    busy = true;
    ++callsBegun;
    const std::uint64_t calledIn = generation;
    lock.unlock();
    call();
    lock.lock();
    busy = false;
    return generation == calledIn;
}

void DeviceLampPort::Core::writeStep(Lock& lock)
{
    const std::uint8_t byte = unsent.front().byte;
    unsent.pop_front();
    Outcome outcome;
    if (!callDevice(lock, [&] { outcome = device->writeData(byte); })) return;
    if (!outcome.ok()) lose(lock, outcome);
}

void DeviceLampPort::Core::readStep(Lock& lock)
{
    readWanted = false;
    const std::uint64_t ticket = readsAsked;
    std::uint8_t value = 0;
    Outcome outcome;
    if (!callDevice(lock, [&] { outcome = device->readStatus(value); })) return;
    if (!outcome.ok()) return lose(lock, outcome);
    status = value;
    readsAnswered = ticket;
}

template <typename Wanted> bool DeviceLampPort::Core::sleepOnInterrupt(Lock& lock, Wanted wanted)
{
    // Said before looking, so that a wake() after the look reaches the poll.
    sleepsOnInterrupt = true;
    if (wanted()) {
        sleepsOnInterrupt = false;
        return false;
    }
    const timespec timeout = timespecOf(nextWatchRead - clock());
    pollfd watched[2] = {{device->interruptDescriptor(), POLLIN, 0}, {wakeEvent, POLLIN, 0}};
    lock.unlock();
    const int ready = ppoll(watched, 2, &timeout, nullptr);
    lock.lock();
    sleepsOnInterrupt = false;
    drain(wakeEvent);
    if (wanted()) return false;
    if (ready > 0 && watched[0].revents != 0) {
        Outcome outcome;
        if (!callDevice(lock, [&] { outcome = device->clearInterrupts(); })) return false;
        if (!outcome.ok()) {
            lose(lock, outcome);
            return false;
        }
        return true;
    }
    return clock() >= nextWatchRead;
}

void DeviceLampPort::Core::takeWatchScheduling() const
{
    int policy = SCHED_OTHER;
    sched_param priority{};
    if (pthread_getschedparam(pthread_self(), &policy, &priority) != 0) return;
    if (policy == watchPolicy && priority.sched_priority == watchPriority.sched_priority) return;
    // Refused (no right to it) leaves the thread as it was.
    static_cast<void>(pthread_setschedparam(pthread_self(), watchPolicy, &watchPriority));
}

void DeviceLampPort::Core::watchStep(Lock& lock)
{
    // The reads are spaced from where each began, whatever the call took.
    const Instant readAt = clock();
    std::uint8_t value = 0;
    Outcome outcome;
    if (!callDevice(lock, [&] { outcome = device->readStatus(value); })) return;
    if (!outcome.ok()) return lose(lock, outcome);
    // A late wake-up reads again a whole interval later, not in a burst to catch up.
    // With the port's interrupt a signal on Ack wakes the watch at once, and reads on time
    // are only for one that changes other lines.
    const Duration interval =
        device->interruptDescriptor() >= 0 ? interruptWatchInterval : statusPollInterval;
    nextWatchRead = std::max(nextWatchRead + interval, readAt + interval / 2);
    if (watchedValues.empty() || value != watchedValues.back()) return;
    watchSeen = true;
    const std::uint64_t one = 1;
    // An eventfd refuses a write only when its count is full, which one a pulse cannot make.
    if (::write(watchEvent, &one, sizeof one) < 0) return;
}

void DeviceLampPort::Core::openStep(Lock& lock)
{
    const Duration busyWait = *openWanted;
    openWanted.reset();
    const bool first = std::exchange(firstOpenWanted, false);
    Outcome outcome;
    const bool wanted = callDevice(lock, [&] { outcome = device->open(busyWait); });
    if (outcome.ok()) deviceOpen = true;
    // Too late (the start gave up, the port closed): the next step closes it again.
    if (!wanted || state != State::Lost) return;
    if (first) firstOpen = outcome;
    if (!outcome.ok()) return; // a failed retry says nothing: the loss was reported once
    state = State::Connected;
    unsent.clear();
    if (latestByte) unsent.push_back({*latestByte, clock() - settle});
    if (!first) sayUnlocked(lock, "lamps: " + name + " is back");
}

void DeviceLampPort::Core::closeStep(Lock& lock)
{
    closeWanted = false;
    openWanted.reset();
    state = State::Closed;
    if (deviceOpen) closeDevice(lock);
}

void DeviceLampPort::Core::closeDevice(Lock& lock)
{
    static_cast<void>(callDevice(lock, [&] { device->close(); }));
    deviceOpen = false;
}

void DeviceLampPort::Core::lose(Lock& lock, const Outcome& fault)
{
    state = State::Lost;
    closeDevice(lock);
    sayUnlocked(lock, lostLine(name, fault.problem));
}

void DeviceLampPort::Core::sayUnlocked(Lock& lock, const std::string& line)
{
    // Busy meanwhile, so that whoever waits for the device thread also waits for the line.
    busy = true;
    lock.unlock();
    say(line);
    lock.lock();
    busy = false;
}

DeviceLampPort::DeviceLampPort(std::unique_ptr<LampDevice> device, Clock deviceClock,
                               Report reportLine, Duration callTimeLimit)
    : DeviceLampPort(std::make_shared<Core>(std::move(device), true, std::move(deviceClock),
                                            std::move(reportLine)),
                     callTimeLimit)
{
}

DeviceLampPort::DeviceLampPort(std::shared_ptr<Core> shared, Duration callTimeLimit)
    : core(std::move(shared)), limit(callTimeLimit), lastAttempt(core->clock()),
      watchedSince(lastAttempt)
{
    // SIGINT, SIGTERM and the like stay with the controller's thread, whose waits they end.
    const EndingSignalsBlocked inheritedByTheThread;
    deviceThread = std::thread([shared = core] {
        pthread_setname_np(pthread_self(), "lamp device");
        shared->run();
    });
    setCrashAction([](void* device) { static_cast<LampDevice*>(device)->crashLampsOff(); }, core->device.get());
}

DeviceLampPort::~DeviceLampPort()
{
    clearCrashAction(core->device.get());
    std::unique_lock<std::mutex> lock(core->mutex);
    core->stopWanted = true;
    core->wake(true);
    // A call that is stuck keeps the thread; it ends on its own when the call comes back,
    // holding the core (and the device) until then.
    const bool ended = core->settled.wait_for(lock, limit, [this] { return core->exited; });
    lock.unlock();
    if (ended) {
        deviceThread.join();
    } else {
        deviceThread.detach();
    }
}

DeviceLampPort::Started DeviceLampPort::start(std::unique_ptr<LampDevice> device,
                                              Duration busyWait, Clock clock, Report report,
                                              Duration limit)
{
    auto core = std::make_shared<Core>(std::move(device), false, std::move(clock), std::move(report));
    std::unique_ptr<DeviceLampPort> port(new DeviceLampPort(core, limit));
    Outcome outcome;
    {
        std::unique_lock<std::mutex> lock(core->mutex);
        core->openWanted = busyWait;
        core->firstOpenWanted = true;
        core->wake();
        if (core->settled.wait_for(lock, busyWait + limit,
                                   [&] { return core->firstOpen.has_value(); })) {
            outcome = *core->firstOpen;
        } else {
            core->state = State::Closed;
            ++core->generation;
            outcome = Outcome::failure("opening " + core->name + " did not come back within " +
                                                 std::to_string(millisOf(busyWait + limit)) +
                                                 " ms",
                                             core->device->hangFix());
        }
    }
    if (!outcome.ok()) port.reset();
    return {std::move(port), std::move(outcome)};
}

std::string DeviceLampPort::describe() const { return core->name; }

std::optional<std::string> DeviceLampPort::noticeStuckCall(Instant now)
{
    if (core->state != State::Connected) return std::nullopt;
    const std::uint64_t call = core->busy ? core->callsBegun : core->callsBegun + 1; // or next
    if (!core->callDue() || call != watchedCall) {
        // Nothing under way or due, or a call begun or due since the last look: it has run at
        // least from now. A write waiting for its settle time is no call yet; replaced again
        // and again, it may never become one.
        watchedCall = call;
        watchedSince = now;
        return std::nullopt;
    }
    if (now - watchedSince < limit) return std::nullopt;
    core->state = State::Lost;
    ++core->generation;
    return lostLine(core->name, noAnswer(limit));
}

void DeviceLampPort::write(std::uint16_t address, std::uint8_t value)
{
    if (address != dataRegisterAddress) {
        refuse("a write to", address);
        return;
    }
    std::optional<std::string> stuck;
    {
        const std::lock_guard<std::mutex> lock(core->mutex);
        if (core->state == State::Closed) return;
        const Instant now = core->clock();
        stuck = noticeStuckCall(now);
        // While the device is lost the byte waits for the next retry.
        core->latestByte = value;
        if (core->state == State::Connected) {
            // A byte replaced within the settle time never stood on the panel: it is not sent.
            if (!core->unsent.empty() && now - core->unsent.back().at < core->settle) core->unsent.pop_back();
            if (core->unsent.size() == unsentWriteLimit) core->unsent.pop_front();
            core->unsent.push_back({value, now});
        }
    }
    core->wake();
    if (stuck) core->say(*stuck);
}

std::uint8_t DeviceLampPort::read(std::uint16_t address)
{
    if (address != statusRegisterAddress) {
        refuse("a read from", address);
        return 0;
    }
    std::optional<std::string> stuck;
    {
        std::unique_lock<std::mutex> lock(core->mutex);
        if (core->watchSeen) {
            // The pulse the watch caught, however short it was; the watch looks again.
            core->watchSeen = false;
            core->drainWatchEvent();
            core->nextWatchRead = core->clock();
            lock.unlock();
            core->wake();
            return core->watchedValues.back();
        }
        // A lost device gives no Line signal.
        if (core->state != State::Connected) return 0;
        const Instant now = core->clock();
        stuck = noticeStuckCall(now);
        if (!stuck) {
            core->readWanted = true;
            const std::uint64_t ticket = ++core->readsAsked;
            lock.unlock();
            core->wake();
            lock.lock();
            const bool answered = core->settled.wait_for(lock, limit, [&] {
                return core->readsAnswered >= ticket || core->state != State::Connected;
            });
            if (core->readsAnswered >= ticket) return core->status;
            if (!answered) {
                core->state = State::Lost;
                core->readWanted = false;
                ++core->generation;
                stuck = lostLine(core->name, noAnswer(limit));
            }
        }
    }
    if (stuck) core->say(*stuck);
    return 0;
}

void DeviceLampPort::close()
{
    std::unique_lock<std::mutex> lock(core->mutex);
    if (core->state == State::Closed) return;
    core->closeWanted = true;
    core->wake();
    // The last byte (the lamps off) goes first, then the device closes.
    const bool closed = core->settled.wait_for(lock, limit, [this] {
        return core->state == State::Closed && !core->deviceOpen;
    });
    if (closed) return;
    // Stuck: the device thread closes the device once its call comes back.
    core->state = State::Closed;
    core->closeWanted = false;
    core->openWanted.reset();
    ++core->generation;
}

std::optional<Instant> DeviceLampPort::serviceDue() const
{
    const std::lock_guard<std::mutex> lock(core->mutex);
    switch (core->state) {
    case State::Closed: return std::nullopt;
    case State::Lost: return lastAttempt + retryInterval;
    case State::Connected: break;
    }
    if (core->idle()) return std::nullopt;
    return watchedSince + limit;
}

void DeviceLampPort::service()
{
    std::optional<std::string> stuck;
    {
        const std::lock_guard<std::mutex> lock(core->mutex);
        if (core->state == State::Closed) return;
        const Instant now = core->clock();
        stuck = noticeStuckCall(now);
        if (core->state == State::Lost && now >= lastAttempt + retryInterval) {
            lastAttempt = now;
            // A call that is stuck keeps the device until it comes back; retry after that.
            if (!core->busy && !core->openWanted) {
                core->openWanted = retryBusyWait;
                core->wake();
            }
        }
    }
    if (stuck) core->say(*stuck);
}

namespace {

class DeviceStatusWatch final : public StatusWatch {
public:
    using Core = DeviceLampPort::Core;
    explicit DeviceStatusWatch(std::shared_ptr<Core> watched);
    ~DeviceStatusWatch() override;
    DeviceStatusWatch(const DeviceStatusWatch&) = delete;
    DeviceStatusWatch& operator=(const DeviceStatusWatch&) = delete;
    int descriptor() const override;

private:
    std::shared_ptr<Core> core;
};

} // namespace

DeviceStatusWatch::DeviceStatusWatch(std::shared_ptr<Core> watched) : core(std::move(watched)) {}

DeviceStatusWatch::~DeviceStatusWatch()
{
    {
        const std::lock_guard<std::mutex> lock(core->mutex);
        core->watchedValues.pop_back();
        core->watchSeen = false;
        core->drainWatchEvent();
        if (core->watchedValues.empty()) return;
        // The wait this one ran inside goes on: its reads start again at once.
        core->watchStarted = true;
    }
    core->wake();
}

int DeviceStatusWatch::descriptor() const { return core->watchEvent; }

std::unique_ptr<StatusWatch> DeviceLampPort::watchStatus(std::uint16_t address, std::uint8_t value)
{
    if (address != statusRegisterAddress) {
        refuse("a read from", address);
        return neverSeenWatch();
    }
    // Without an eventfd there is nothing to sleep on: the wait reads the register itself.
    if (core->watchEvent < 0) return nullptr;
    {
        const std::lock_guard<std::mutex> lock(core->mutex);
        core->watchedValues.push_back(value);
        core->watchSeen = false;
        core->watchStarted = true;
        core->drainWatchEvent();
        int policy = SCHED_OTHER;
        sched_param priority{};
        if (pthread_getschedparam(pthread_self(), &policy, &priority) == 0) {
            core->watchPolicy = policy & ~SCHED_RESET_ON_FORK;
            core->watchPriority = priority;
        }
    }
    core->wake();
    return std::make_unique<DeviceStatusWatch>(core);
}

bool DeviceLampPort::connected() const
{
    const std::lock_guard<std::mutex> lock(core->mutex);
    return core->state == State::Connected;
}

bool DeviceLampPort::waitUntilIdle(Duration waitLimit)
{
    std::unique_lock<std::mutex> lock(core->mutex);
    return core->settled.wait_for(lock, waitLimit, [this] { return core->idle(); });
}

void DeviceLampPort::refuse(const char* what, std::uint16_t address)
{
    if (refusalReported) return;
    refusalReported = true;
    core->say("lamps: refused " + std::string(what) + " I/O address " + std::to_string(address) +
              ": the lamps answer only at " + std::to_string(dataRegisterAddress) + " and " +
              std::to_string(statusRegisterAddress));
}
