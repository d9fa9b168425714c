#include "platform/lamp_devices/device_port.h"

#include "platform/lamp_devices/device_requests.h"
#include "platform/lamp_devices/status_watcher.h"
#include "platform/system/process_signals.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>
#include <utility>

LampDevice::~LampDevice() = default;

namespace {

long long millisOf(Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

Outcome lostDevice(const std::string& name, const std::string& why)
{
    return Outcome::failure("lamps: lost " + name + ": " + why,
                            "the panel goes on and the lamps are retried once a second");
}

std::string noAnswer(Duration limit)
{
    return "it did not answer within " + std::to_string(millisOf(limit)) + " ms";
}

} // namespace

// What the controller's thread and the device thread share, and the device thread's loop
// over it: the lamp bytes to write, the status reads to make, the watch to keep, the device to
// open or close. All of it is guarded by `mutex`; the device is touched by the device thread
// alone (describe() aside).
struct DeviceLampPort::DeviceLoop {
    using Lock = std::unique_lock<std::mutex>;

    DeviceLoop(std::unique_ptr<LampDevice> lampDevice, bool opened, Clock portClock, Report reportLine);
    DeviceLoop(const DeviceLoop&) = delete;
    DeviceLoop& operator=(const DeviceLoop&) = delete;

    // The device thread: one device call after another, until the port goes.
    void run();
    // Wakes the device thread for what the controller just asked of it: from its condition
    // variable, or from the watch's poll on the device's interrupt while it is in one.
    void wake();
    void say(const std::string& line, DeviceReport::Change change = DeviceReport::Change::None);

    bool connected() const { return state == State::Connected; }
    // Nothing to do, a write waiting for its settle time aside.
    bool idle() const { return !busy && !writeWaiting() && !hasWork(); }
    // A device call under way or to make now.
    bool callDue() const { return busy || hasWork(); }
    // Gives up on the call under way, which finishes on the device thread for nothing; the
    // port is `next` from now.
    void abandonCall(State next)
    {
        state = next;
        ++generation;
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

    std::mutex mutex;
    std::condition_variable settled; // for the controller: a call has come back

    State state;
    bool deviceOpen;
    WriteQueue writes;
    ReadTickets reads;
    StatusWatcher watcher;
    std::optional<Duration> openWanted; // the busy wait of an open to make
    bool firstOpenWanted = false;       // that open is the start's, which says nothing
    std::optional<Outcome> firstOpen;
    bool closeWanted = false;
    bool stopWanted = false;
    bool exited = false;
    bool busy = false;            // the device thread is in a call, or reporting its outcome
    std::uint64_t callsBegun = 0; // device calls, for telling one long call from many

private:
    bool hasWork() const;
    bool wanted() const { return stopWanted || watcher.starting() || hasWork(); }
    bool closing() const { return closeWanted || stopWanted; }
    // A write to make, now or once it has stood.
    bool writeWaiting() const { return connected() && !writes.empty(); }
    bool writeDue() const { return writeWaiting() && clock() >= writes.dueAt(closing()); }
    // A Line step's watch is on and has not seen its value yet.
    bool watching() const { return connected() && deviceOpen && watcher.watching(); }

    // Until there is something to do; false when it woke to nothing (a write that was
    // replaced, a settle time that has not run out).
    bool awaitWork(Lock& lock);
    // Until the watch's next read, the port's interrupt or something else to do; true when
    // the watch reads now.
    bool awaitWatchRead(Lock& lock);
    // Sleeps until `deadline` by the port's clock, or until there is something to do; true
    // for that.
    bool sleepUntil(Lock& lock, Instant deadline);
    // Unlocked first, so that the waiter it wakes does not wake into a lock still held.
    void tellWaiters(Lock& lock);

    void step(Lock& lock);
    void writeStep(Lock& lock);
    void readStep(Lock& lock);
    void watchStep(Lock& lock);
    void openStep(Lock& lock);
    void closeStep(Lock& lock);
    // Makes one device call without the lock; false when the controller gave up on it
    // meanwhile (and has said so).
    template <typename Call> bool callDevice(Lock& lock, Call&& call);
    // A call that gives an Outcome: true when it worked; a failure loses the device.
    template <typename Call> bool callWorked(Lock& lock, Call&& call);
    void closeDevice(Lock& lock);
    // After a failed call: lost, closed, said once.
    void lose(Lock& lock, const Outcome& fault);
    void sayUnlocked(Lock& lock, const std::string& line, DeviceReport::Change change);

    std::condition_variable work; // for the device thread
    std::mutex reportMutex;       // lines from both threads, one at a time
    std::uint64_t generation = 0; // bumped when the controller gives up on the call under way
};

DeviceLampPort::DeviceLoop::DeviceLoop(std::unique_ptr<LampDevice> lampDevice, bool opened,
                                       Clock portClock, Report reportLine)
    : device(std::move(lampDevice)), name(device->describe()), clock(std::move(portClock)),
      report(std::move(reportLine)), state(opened ? State::Connected : State::Lost),
      deviceOpen(opened), writes(device->settleTime(), unsentWriteLimit),
      watcher(mutex, [this] { wake(); })
{
}

void DeviceLampPort::DeviceLoop::wake()
{
    work.notify_one();
    watcher.wakeFromPoll();
}

void DeviceLampPort::DeviceLoop::say(const std::string& line, DeviceReport::Change change)
{
    const std::lock_guard<std::mutex> serialised(reportMutex);
    report({line, change});
}

bool DeviceLampPort::DeviceLoop::hasWork() const
{
    if (closeWanted || openWanted) return true;
    if (connected()) return reads.waiting() || writeDue();
    return deviceOpen; // a lost device is closed as soon as its call has come back
}

void DeviceLampPort::DeviceLoop::run()
{
    // The watch's reads wake on time; the default slack of 50 us would eat into the margin
    // by which a short pulse is caught.
    prctl(PR_SET_TIMERSLACK, 10'000UL);
    Lock lock(mutex);
    for (;;) {
        if (watching()) {
            if (awaitWatchRead(lock)) {
                watchStep(lock);
                tellWaiters(lock);
                continue;
            }
        } else if (!awaitWork(lock)) {
            continue;
        }
        if (stopWanted) break;
        watcher.pickUp(clock());
        step(lock);
        tellWaiters(lock);
    }
    // The port is gone: so is the device.
    if (deviceOpen) closeDevice(lock);
    exited = true;
    settled.notify_all();
}

bool DeviceLampPort::DeviceLoop::awaitWork(Lock& lock)
{
    // A write that has not stood its settle time yet: due then, or replaced before.
    if (writeWaiting()) return sleepUntil(lock, writes.dueAt(closing()));
    // A new write wakes it too, due or not.
    work.wait(lock, [this] { return wanted() || writeWaiting(); });
    return wanted();
}

bool DeviceLampPort::DeviceLoop::awaitWatchRead(Lock& lock)
{
    const int interrupt = device->interruptDescriptor();
    if (interrupt >= 0 && watcher.canSleepOnInterrupt()) {
        switch (watcher.sleepOnInterrupt(lock, interrupt, watcher.nextRead() - clock(),
                                         [this] { return wanted(); })) {
        case StatusWatcher::Woken::Wanted: return false;
        case StatusWatcher::Woken::Interrupt:
            return callWorked(lock, [this] { return device->clearInterrupts(); });
        case StatusWatcher::Woken::Timeout: break;
        }
    } else if (sleepUntil(lock, watcher.nextRead())) {
        return false;
    }
    return clock() >= watcher.nextRead();
}

bool DeviceLampPort::DeviceLoop::sleepUntil(Lock& lock, Instant deadline)
{
    return work.wait_for(lock, deadline - clock(), [this] { return wanted(); });
}

void DeviceLampPort::DeviceLoop::tellWaiters(Lock& lock)
{
    lock.unlock();
    settled.notify_all();
    lock.lock();
}

void DeviceLampPort::DeviceLoop::step(Lock& lock)
{
    // The lamp byte goes first: lamps change before the status is looked at.
    if (writeDue()) return writeStep(lock);
    if (connected() && reads.waiting()) return readStep(lock);
    if (!connected() && deviceOpen) return closeDevice(lock);
    if (closeWanted) return closeStep(lock);
    if (openWanted) return openStep(lock);
}

template <typename Call> bool DeviceLampPort::DeviceLoop::callDevice(Lock& lock, Call&& call)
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

template <typename Call> bool DeviceLampPort::DeviceLoop::callWorked(Lock& lock, Call&& call)
{
    Outcome outcome;
    if (!callDevice(lock, [&] { outcome = call(); })) return false;
    if (outcome.ok()) return true;
    lose(lock, outcome);
    return false;
}

void DeviceLampPort::DeviceLoop::writeStep(Lock& lock)
{
    const std::uint8_t byte = writes.take();
    static_cast<void>(callWorked(lock, [&] { return device->writeData(byte); }));
}

void DeviceLampPort::DeviceLoop::readStep(Lock& lock)
{
    const std::uint64_t ticket = reads.take();
    std::uint8_t status = 0;
    if (callWorked(lock, [&] { return device->readStatus(status); })) reads.answer(ticket, status);
}

void DeviceLampPort::DeviceLoop::watchStep(Lock& lock)
{
    // The reads are spaced from where each began, whatever the call took.
    const Instant readAt = clock();
    std::uint8_t status = 0;
    if (!callWorked(lock, [&] { return device->readStatus(status); })) return;
    watcher.saw(status, readAt, device->interruptDescriptor() >= 0);
}

void DeviceLampPort::DeviceLoop::openStep(Lock& lock)
{
    const Duration busyWait = *openWanted;
    openWanted.reset();
    const bool first = std::exchange(firstOpenWanted, false);
    Outcome outcome;
    const bool stillWanted = callDevice(lock, [&] { outcome = device->open(busyWait); });
    if (outcome.ok()) deviceOpen = true;
    // Too late (the start gave up, the port closed): the next step closes it again.
    if (!stillWanted || state != State::Lost) return;
    if (first) firstOpen = outcome;
    if (!outcome.ok()) return; // a failed retry says nothing: the loss was reported once
    state = State::Connected;
    writes.resend(clock());
    if (!first) sayUnlocked(lock, "lamps: " + name + " is back", DeviceReport::Change::Back);
}

void DeviceLampPort::DeviceLoop::closeStep(Lock& lock)
{
    closeWanted = false;
    openWanted.reset();
    state = State::Closed;
    if (deviceOpen) closeDevice(lock);
}

void DeviceLampPort::DeviceLoop::closeDevice(Lock& lock)
{
    static_cast<void>(callDevice(lock, [&] { device->close(); }));
    deviceOpen = false;
}

void DeviceLampPort::DeviceLoop::lose(Lock& lock, const Outcome& fault)
{
    state = State::Lost;
    closeDevice(lock);
    sayUnlocked(lock, lostDevice(name, fault.problem).message(), DeviceReport::Change::Lost);
}

void DeviceLampPort::DeviceLoop::sayUnlocked(Lock& lock, const std::string& line, DeviceReport::Change change)
{
    // Busy meanwhile, so that whoever waits for the device thread also waits for the line.
    busy = true;
    lock.unlock();
    say(line, change);
    lock.lock();
    busy = false;
}

DeviceLampPort::DeviceLampPort(std::unique_ptr<LampDevice> device, Clock deviceClock,
                               Report reportLine, Duration callTimeLimit)
    : DeviceLampPort(std::make_shared<DeviceLoop>(std::move(device), true, std::move(deviceClock),
                                                  std::move(reportLine)),
                     callTimeLimit)
{
}

DeviceLampPort::DeviceLampPort(std::shared_ptr<DeviceLoop> shared, Duration callTimeLimit)
    : loop(std::move(shared)), limit(callTimeLimit), lastAttempt(loop->clock()),
      watchedSince(lastAttempt)
{
    // SIGINT, SIGTERM and the like stay with the controller's thread, whose waits they end.
    const EndingSignalsBlocked inheritedByTheThread;
    deviceThread = std::thread([shared = loop] {
        pthread_setname_np(pthread_self(), "lamp device");
        shared->run();
    });
    setCrashAction([](void* device) { static_cast<LampDevice*>(device)->crashLampsOff(); }, loop->device.get());
}

DeviceLampPort::~DeviceLampPort()
{
    clearCrashAction(loop->device.get());
    std::unique_lock<std::mutex> lock(loop->mutex);
    loop->stopWanted = true;
    loop->wake();
    // A call that is stuck keeps the thread; it ends on its own when the call comes back,
    // holding the loop (and the device) until then.
    const bool ended = loop->settled.wait_for(lock, limit, [this] { return loop->exited; });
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
    auto loop =
        std::make_shared<DeviceLoop>(std::move(device), false, std::move(clock), std::move(report));
    std::unique_ptr<DeviceLampPort> port(new DeviceLampPort(loop, limit));
    Outcome outcome;
    {
        std::unique_lock<std::mutex> lock(loop->mutex);
        loop->openWanted = busyWait;
        loop->firstOpenWanted = true;
        loop->wake();
        if (loop->settled.wait_for(lock, busyWait + limit,
                                   [&] { return loop->firstOpen.has_value(); })) {
            outcome = *loop->firstOpen;
        } else {
            loop->abandonCall(State::Closed);
            outcome = Outcome::failure("opening " + loop->name + " did not come back within " +
                                           std::to_string(millisOf(busyWait + limit)) + " ms",
                                       loop->device->hangFix());
        }
    }
    if (!outcome.ok()) port.reset();
    return {std::move(port), std::move(outcome)};
}

std::string DeviceLampPort::describe() const { return loop->name; }

// The controller's hold on the loop's lock. A device call that has not come back within
// `limit` is noticed first: the device counts as lost and the call is left to finish on the
// device thread, for nothing. The loss is said once the lock is released.
class DeviceLampPort::StuckCallGuard {
public:
    explicit StuckCallGuard(DeviceLampPort& owner)
        : port(owner), held(owner.loop->mutex), at(owner.loop->clock())
    {
        if (port.callRanOut(at)) giveUp();
    }
    ~StuckCallGuard()
    {
        if (held.owns_lock()) held.unlock();
        if (!lost.ok()) port.loop->say(lost.message(), DeviceReport::Change::Lost);
    }
    StuckCallGuard(const StuckCallGuard&) = delete;
    StuckCallGuard& operator=(const StuckCallGuard&) = delete;

    std::unique_lock<std::mutex>& lock() { return held; }
    Instant now() const { return at; }
    // The call under way has not come back within the limit.
    void giveUp()
    {
        port.loop->abandonCall(State::Lost);
        lost = lostDevice(port.loop->name, noAnswer(port.limit));
    }

private:
    DeviceLampPort& port;
    std::unique_lock<std::mutex> held;
    const Instant at;
    Outcome lost;
};

bool DeviceLampPort::callRanOut(Instant now)
{
    if (!loop->connected()) return false;
    const std::uint64_t call = loop->busy ? loop->callsBegun : loop->callsBegun + 1; // or next
    if (!loop->callDue() || call != watchedCall) {
        // Nothing under way or due, or a call begun or due since the last look: it has run at
        // least from now. A write waiting for its settle time is no call yet; replaced again
        // and again, it may never become one.
        watchedCall = call;
        watchedSince = now;
        return false;
    }
    return now - watchedSince >= limit;
}

void DeviceLampPort::write(std::uint16_t address, std::uint8_t value)
{
    if (address != dataRegisterAddress) {
        refuse("a write to", address);
        return;
    }
    {
        const StuckCallGuard guard(*this);
        if (loop->state == State::Closed) return;
        // While the device is lost the byte waits for the next retry.
        if (loop->connected()) {
            loop->writes.send(value, guard.now());
        } else {
            loop->writes.keep(value);
        }
    }
    loop->wake();
}

std::uint8_t DeviceLampPort::read(std::uint16_t address)
{
    if (address != statusRegisterAddress) {
        refuse("a read from", address);
        return 0;
    }
    if (const std::optional<std::uint8_t> seen = loop->watcher.takeSeen(loop->clock())) {
        return *seen;
    }
    StuckCallGuard guard(*this);
    // A lost device gives no Line signal.
    if (!loop->connected()) return 0;
    const std::uint64_t ticket = loop->reads.ask();
    guard.lock().unlock();
    loop->wake();
    guard.lock().lock();
    const bool answered = loop->settled.wait_for(guard.lock(), limit, [&] {
        return loop->reads.answerTo(ticket) || !loop->connected();
    });
    if (const std::optional<std::uint8_t> status = loop->reads.answerTo(ticket)) return *status;
    if (!answered) {
        loop->reads.cancel();
        guard.giveUp();
    }
    return 0;
}

void DeviceLampPort::close()
{
    std::unique_lock<std::mutex> lock(loop->mutex);
    if (loop->state == State::Closed) return;
    loop->closeWanted = true;
    loop->wake();
    // The last byte (the lamps off) goes first, then the device closes.
    const bool closed = loop->settled.wait_for(lock, limit, [this] {
        return loop->state == State::Closed && !loop->deviceOpen;
    });
    if (closed) return;
    // Stuck: the device thread closes the device once its call comes back.
    loop->closeWanted = false;
    loop->openWanted.reset();
    loop->abandonCall(State::Closed);
}

std::optional<Instant> DeviceLampPort::serviceDue() const
{
    const std::lock_guard<std::mutex> lock(loop->mutex);
    switch (loop->state) {
    case State::Closed: return std::nullopt;
    case State::Lost: return lastAttempt + retryInterval;
    case State::Connected: break;
    }
    if (loop->idle()) return std::nullopt;
    return watchedSince + limit;
}

void DeviceLampPort::service()
{
    const StuckCallGuard guard(*this);
    if (loop->state != State::Lost || guard.now() < lastAttempt + retryInterval) return;
    lastAttempt = guard.now();
    // A call that is stuck keeps the device until it comes back; retry after that.
    if (!loop->busy && !loop->openWanted) {
        loop->openWanted = retryBusyWait;
        loop->wake();
    }
}

std::unique_ptr<StatusWatch> DeviceLampPort::watchStatus(std::uint16_t address, std::uint8_t value)
{
    if (address != statusRegisterAddress) {
        refuse("a read from", address);
        return neverSeenWatch();
    }
    // Without an eventfd there is nothing to sleep on: the wait reads the register itself.
    if (!loop->watcher.available()) return nullptr;
    // The watch keeps the loop, and with it the watcher, for as long as it lives.
    return std::make_unique<DeviceStatusWatch>(std::shared_ptr<StatusWatcher>(loop, &loop->watcher),
                                               value);
}

bool DeviceLampPort::connected() const
{
    const std::lock_guard<std::mutex> lock(loop->mutex);
    return loop->connected();
}

bool DeviceLampPort::waitUntilIdle(Duration waitLimit)
{
    std::unique_lock<std::mutex> lock(loop->mutex);
    return loop->settled.wait_for(lock, waitLimit, [this] { return loop->idle(); });
}

void DeviceLampPort::refuse(const char* what, std::uint16_t address)
{
    if (refusalReported) return;
    refusalReported = true;
    loop->say("lamps: refused " + std::string(what) + " I/O address " + std::to_string(address) +
              ": the lamps answer only at " + std::to_string(dataRegisterAddress) + " and " +
              std::to_string(statusRegisterAddress));
}
