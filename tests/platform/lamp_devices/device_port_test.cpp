#include "platform/lamp_devices/device_port.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// Far more than any answer from the fake takes: the tests never wait for it to run out.
constexpr Duration answerWait = 30s;

// What a test shares with its device, which the port may keep (and destroy) on its own thread.
struct Gate {
    // Blocks the device thread in a call whose kind is held, until the test releases it. Gives
    // up after a while, so that a port that waits for a held call fails the test instead of
    // hanging it.
    void enter(const std::string& kind, const std::string& call)
    {
        std::unique_lock<std::mutex> lock(mutex);
        calls.push_back(call);
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        leftSignalsAlone = leftSignalsAlone && sigismember(&mask, SIGINT) == 1 &&
                           sigismember(&mask, SIGTERM) == 1;
        if (held.count(kind) == 0) return;
        ++waiting;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return held.count(kind) == 0; });
        --waiting;
    }
    void hold(const std::string& kind)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        held.insert(kind);
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        held.clear();
        changed.notify_all();
    }
    // Until the device thread is inside a held call.
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return waiting > 0; });
    }
    int heldCalls()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return waiting;
    }
    // Until the device has been read `count` times.
    bool waitForReads(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return reads >= count; });
    }
    Calls takeCalls()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }
    void destroyed()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        gone = true;
        changed.notify_all();
    }
    bool waitUntilDestroyed()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return gone; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> held;
    int waiting = 0;
    Calls calls;
    bool gone = false;
    bool leftSignalsAlone = true; // every call so far ran with SIGINT and SIGTERM blocked
    std::uint8_t status = 0;
    // A pulse on the status register that only this one read (counting from 1) sees.
    int pulseOnRead = 0;
    std::uint8_t pulse = 0;
    int reads = 0;
    Duration writeTakes{}; // a slow device, in real time
    std::chrono::microseconds settleFor{}; // the device's settleTime()
    bool openFails = false;
    bool writeFails = false;
};

class GatedDevice final : public LampDevice {
public:
    explicit GatedDevice(std::shared_ptr<Gate> shared) : gate(std::move(shared)) {}
    ~GatedDevice() override { gate->destroyed(); }

    Outcome open(Duration) override
    {
        gate->enter("open", "open");
        if (gate->openFails) return Outcome::failure("gated refused", "let it be");
        return Outcome::success();
    }
    Outcome writeData(std::uint8_t value) override
    {
        gate->enter("write", "write " + std::to_string(value));
        if (gate->writeTakes > Duration::zero()) std::this_thread::sleep_for(gate->writeTakes);
        if (gate->writeFails) return Outcome::failure("gated unplugged");
        return Outcome::success();
    }
    Outcome readStatus(std::uint8_t& status) override
    {
        gate->enter("read", "read");
        const std::lock_guard<std::mutex> lock(gate->mutex);
        status = ++gate->reads == gate->pulseOnRead ? gate->pulse : gate->status;
        gate->changed.notify_all();
        return Outcome::success();
    }
    void close() override { gate->enter("close", "close"); }
    std::string describe() const override { return "gated"; }
    std::string hangFix() const override { return "unstick it"; }
    std::chrono::microseconds settleTime() const override { return gate->settleFor; }

private:
    std::shared_ptr<Gate> gate;
};

class DeviceThread : public ::testing::Test {
protected:
    void start(Duration limit)
    {
        port = std::make_unique<DeviceLampPort>(
            std::make_unique<GatedDevice>(gate), clock.reader(),
            [this](const DeviceReport& report) { note(report); }, limit);
    }
    void TearDown() override
    {
        // A device left held would keep the port's thread past the test.
        gate->release();
    }
    void note(const DeviceReport& report)
    {
        reports.push_back(report.line);
        changes.push_back(report.change);
    }
    void settle() { ASSERT_TRUE(port->waitUntilIdle(answerWait)); }
    long long millisSince(Instant from) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - from).count();
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    FakeClock clock{Instant(Duration(7'000'000))};
    std::vector<std::string> reports;
    std::vector<DeviceReport::Change> changes; // what each report said of the device
    std::unique_ptr<DeviceLampPort> port;
};

// A hung olad or a stuck ioctl: the controller goes on, and the device counts as lost once
// the call has run 100 ms.
TEST_F(DeviceThread, AWriteThatDoesNotComeBackLosesTheDeviceWithoutHoldingTheController)
{
    start(DeviceLampPort::callLimit);
    gate->hold("write");
    port->write(dataRegisterAddress, 1);
    ASSERT_TRUE(gate->waitUntilHeld());
    // The newest byte wins: nothing queues up behind a device that does not answer.
    port->write(dataRegisterAddress, 2);
    port->write(dataRegisterAddress, 4);
    EXPECT_EQ(gate->heldCalls(), 1) << "a write waited for the device";
    // The host's waits wake for the limit, so an idle controller notices too.
    EXPECT_EQ(port->serviceDue(), clock.now() + 100ms);

    clock.advance(99ms);
    port->service();
    EXPECT_TRUE(port->connected());
    EXPECT_TRUE(reports.empty());
    clock.advance(1ms);
    port->service();
    EXPECT_FALSE(port->connected());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "lamps: lost gated: it did not answer within 100 ms; the panel goes on "
                          "and the lamps are retried once a second");

    // Retries wait while the call is stuck; a stuck call says nothing more.
    port->write(dataRegisterAddress, 5);
    clock.advance(1s);
    port->service();
    EXPECT_EQ(port->serviceDue(), clock.now() + 1s);
    EXPECT_EQ(gate->takeCalls(), (Calls{"write 1"}));

    // It comes back: the device is closed, and the next retry reopens it with the current byte.
    gate->release();
    settle();
    EXPECT_EQ(gate->takeCalls(), (Calls{"close"}));
    clock.advance(1s);
    port->service();
    settle();
    EXPECT_EQ(gate->takeCalls(), (Calls{"open", "write 5"}));
    EXPECT_TRUE(port->connected());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], "lamps: gated is back");
    EXPECT_EQ(changes, (std::vector{DeviceReport::Change::Lost, DeviceReport::Change::Back}));
    EXPECT_TRUE(gate->leftSignalsAlone) << "SIGINT or SIGTERM could land on the device thread";
}

// A step of the running light is two writes a few µs apart, the old lamp off and the next one
// on: a device that settles (DMX, where each write would be a frame with every lamp dark) gets
// the byte that stands once the writes pause, every byte that stood longer, and the last byte
// before a close at once. A device that does not settle gets every write. The port's clock
// says what stood: the test's, though no real time passes between the writes.
TEST_F(DeviceThread, ADeviceThatSettlesGetsOnlyTheBytesThatStood)
{
    for (const auto settleFor : {std::chrono::microseconds(0), std::chrono::microseconds(20ms)}) {
        SCOPED_TRACE(settleFor.count());
        gate = std::make_shared<Gate>();
        gate->settleFor = settleFor;
        start(DeviceLampPort::callLimit);
        port->write(dataRegisterAddress, 1);
        port->write(dataRegisterAddress, 2);
        port->write(dataRegisterAddress, 3);
        clock.advance(settleFor);
        settle(); // 3 goes on its own once it has stood
        port->write(dataRegisterAddress, 5);
        clock.advance(settleFor);
        port->write(dataRegisterAddress, 4);
        port->write(dataRegisterAddress, 0);
        port->close();
        const Calls expected = settleFor.count() == 0
                                   ? Calls{"write 1", "write 2", "write 3", "write 5", "write 4", "write 0", "close"}
                                   : Calls{"write 3", "write 5", "write 0", "close"};
        EXPECT_EQ(gate->takeCalls(), expected);
        port.reset();
    }
}

// Writes closer together than the settle time keep replacing each other, so no device call is
// under way, however long they go on: the device is not lost.
TEST_F(DeviceThread, WritesThatKeepReplacingEachOtherAreNoStuckCall)
{
    gate->settleFor = 1ms;
    start(DeviceLampPort::callLimit);
    for (int write = 0; write < 400; ++write) {
        port->write(dataRegisterAddress, write % 2 == 0 ? 1 : 2);
        clock.advance(500us);
        port->service();
    }
    EXPECT_TRUE(port->connected());
    EXPECT_TRUE(reports.empty()) << reports.front();
    clock.advance(1ms);
    settle();
    EXPECT_EQ(gate->takeCalls(), (Calls{"write 2"}));
}

// A device that falls behind loses the oldest writes, and no more of them than it must: a
// write that replaces the newest (which never stood) takes no other one's place.
TEST_F(DeviceThread, ADeviceThatFallsBehindLosesOnlyTheOldestWrites)
{
    gate->settleFor = 1ms;
    start(answerWait);
    gate->hold("write");
    port->write(dataRegisterAddress, 0);
    clock.advance(1ms);
    ASSERT_TRUE(gate->waitUntilHeld());
    // Each stands, and the last one pushes the oldest out of a full queue.
    const int last = static_cast<int>(DeviceLampPort::unsentWriteLimit) + 1;
    for (int byte = 1; byte <= last; ++byte) {
        clock.advance(1ms);
        port->write(dataRegisterAddress, static_cast<std::uint8_t>(byte));
    }
    port->write(dataRegisterAddress, 200);
    gate->release();
    clock.advance(1ms);
    settle();
    Calls expected{"write 0"};
    for (int byte = 2; byte < last; ++byte) expected.push_back("write " + std::to_string(byte));
    expected.push_back("write 200");
    EXPECT_EQ(gate->takeCalls(), expected);
}

TEST_F(DeviceThread, AStatusReadThatDoesNotComeBackReadsNoSignalAndLosesTheDevice)
{
    // The read's wait is real time: long enough that the first read is answered on a busy
    // machine too.
    start(200ms);
    gate->status = 111;
    EXPECT_EQ(port->read(statusRegisterAddress), 111);
    gate->hold("read");
    EXPECT_EQ(port->read(statusRegisterAddress), 0);
    EXPECT_FALSE(port->connected());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("lost gated: it did not answer within 200 ms"), std::string::npos)
        << reports[0];
    // Lost: the next reads do not wait, and ask the device nothing.
    EXPECT_EQ(port->read(statusRegisterAddress), 0);
    gate->release();
    settle();
    EXPECT_EQ(gate->takeCalls(), (Calls{"read", "read", "close"}));
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(changes, (std::vector{DeviceReport::Change::Lost}));
}

// A lost device is retried at most once a second, counting from the last attempt (the start
// is one), at the first service after that; serviceDue names that moment, so the host's waits
// wake for it.
TEST_F(DeviceThread, ALostDeviceIsRetriedOnceASecondFromItsLastAttempt)
{
    struct Step {
        Duration at; // since the start
        bool retried;
    };
    const struct {
        const char* name;
        Duration lostAt;
        bool retriesFail;
        std::vector<Step> steps;
    } cases[] = {
        {"lost at once", 0ms, false, {{999ms, false}, {1s, true}}},
        {"lost after a quiet while", 5s, false, {{5s, true}}},
        {"a failed retry waits a second of its own", 0ms, true,
         {{1s, true}, {1500ms, false}, {1999ms, false}, {2s, true}}},
        {"a late service moves the next retry", 0ms, true, {{1700ms, true}, {2600ms, false}, {2700ms, true}}},
    };
    const Instant started = clock.now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port.reset();
        gate = std::make_shared<Gate>();
        changes.clear();
        clock.set(started);
        start(answerWait);
        clock.set(started + c.lostAt);
        gate->writeFails = true;
        port->write(dataRegisterAddress, 1);
        settle();
        ASSERT_FALSE(port->connected());
        EXPECT_EQ(gate->takeCalls(), (Calls{"write 1", "close"}));
        gate->writeFails = false;
        gate->openFails = c.retriesFail;
        for (const Step& step : c.steps) {
            clock.set(started + step.at);
            const std::optional<Instant> due = port->serviceDue();
            port->service();
            settle();
            const Calls calls = gate->takeCalls();
            const bool opened = !calls.empty() && calls.front() == "open";
            EXPECT_EQ(opened, step.retried) << "at " << millisSince(started) << " ms";
            EXPECT_EQ(due.has_value() && *due <= clock.now(), step.retried)
                << "serviceDue at " << millisSince(started) << " ms";
        }
        EXPECT_EQ(port->connected(), !c.retriesFail);
        // A failed write loses the device, a retry that opens it brings it back.
        std::vector<DeviceReport::Change> said{DeviceReport::Change::Lost};
        if (!c.retriesFail) said.push_back(DeviceReport::Change::Back);
        EXPECT_EQ(changes, said);
        if (!c.retriesFail) {
            EXPECT_EQ(port->serviceDue(), std::nullopt) << "a connected, idle device";
        }
    }
}

// The 0 byte at exit turns the lamps off: it must be out before the program ends.
TEST_F(DeviceThread, CloseHandsTheDeviceTheLastByteBeforeItReturns)
{
    start(answerWait);
    gate->writeTakes = 5ms;
    port->write(dataRegisterAddress, 5);
    port->write(dataRegisterAddress, 0);
    port->close();
    const Calls calls = gate->takeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "close");
    EXPECT_EQ(calls[calls.size() - 2], "write 0");
    // Closed: nothing more reaches the device.
    port->write(dataRegisterAddress, 1);
    port->service();
    settle();
    EXPECT_TRUE(gate->takeCalls().empty());
}

TEST_F(DeviceThread, CloseAndDestructionDoNotWaitForAStuckDeviceAndFreeItWhenItComesBack)
{
    start(5ms);
    gate->hold("write");
    port->write(dataRegisterAddress, 0);
    ASSERT_TRUE(gate->waitUntilHeld());
    port->close(); // returns after the limit
    port.reset();  // so does this, leaving the device to the thread
    EXPECT_EQ(gate->heldCalls(), 1);
    gate->release();
    // The stuck call came back: the device is closed and freed with the thread.
    ASSERT_TRUE(gate->waitUntilDestroyed());
    EXPECT_EQ(gate->takeCalls(), (Calls{"write 0", "close"}));
}

TEST_F(DeviceThread, StartOpensOnTheDeviceThreadAndGivesUpOnAnOpenThatDoesNotComeBack)
{
    const auto report = [this](const DeviceReport& said) { note(said); };
    const auto now = clock.reader();
    {
        auto started = DeviceLampPort::start(std::make_unique<GatedDevice>(gate), 10ms, now,
                                             report, answerWait);
        ASSERT_TRUE(started.outcome.ok()) << started.outcome.message();
        ASSERT_TRUE(started.port);
        EXPECT_TRUE(started.port->connected());
        EXPECT_EQ(gate->takeCalls(), (Calls{"open"}));
    }
    {
        auto failing = std::make_shared<Gate>();
        failing->openFails = true;
        auto started = DeviceLampPort::start(std::make_unique<GatedDevice>(failing), 10ms, now,
                                             report, answerWait);
        EXPECT_FALSE(started.port);
        EXPECT_EQ(started.outcome.message(), "gated refused; let it be");
    }
    {
        auto stuck = std::make_shared<Gate>();
        stuck->hold("open");
        auto started =
            DeviceLampPort::start(std::make_unique<GatedDevice>(stuck), 0ms, now, report, 5ms);
        EXPECT_FALSE(started.port);
        EXPECT_EQ(started.outcome.message(),
                  "opening gated did not come back within 5 ms; unstick it");
        // Opened too late: closed again and freed with the thread.
        stuck->release();
        ASSERT_TRUE(stuck->waitUntilDestroyed());
        EXPECT_EQ(stuck->takeCalls(), (Calls{"open", "close"}));
    }
    // The start says nothing; what it came to is the caller's to report.
    EXPECT_TRUE(reports.empty());
}

// A Line step sleeps on the watch's descriptor: the device thread reads the register on its
// own, every poll interval of the port's clock, and a pulse that only one of its reads saw is
// what the controller's next read gets.
TEST_F(DeviceThread, AWatchCatchesAPulseThatOneReadSawAndHandsItToTheNextRead)
{
    gate->pulseOnRead = 6;
    gate->pulse = 111;
    start(1s);
    const std::unique_ptr<StatusWatch> watch = port->watchStatus(statusRegisterAddress, 111);
    ASSERT_NE(watch, nullptr);
    for (int read = 1; read < gate->pulseOnRead; ++read) {
        ASSERT_TRUE(gate->waitForReads(read));
        clock.advance(statusPollInterval);
    }
    pollfd seen{watch->descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&seen, 1, 30'000), 1);
    EXPECT_EQ(port->read(statusRegisterAddress), 111);
    EXPECT_EQ(poll(&seen, 1, 0), 0);
    EXPECT_EQ(port->read(statusRegisterAddress), 0); // the register itself, once more
    EXPECT_TRUE(reports.empty());
}

// A Line wait inside another (Auto started by its hot key during a chase program's wait):
// when the inner one ends, the outer one's watch still reads the register.
TEST_F(DeviceThread, TheOuterWatchGoesOnWhenAnInnerOneEnds)
{
    start(1s);
    const std::unique_ptr<StatusWatch> outer = port->watchStatus(statusRegisterAddress, 111);
    std::unique_ptr<StatusWatch> inner = port->watchStatus(statusRegisterAddress, 111);
    ASSERT_TRUE(outer && inner);
    inner.reset();
    {
        const std::lock_guard<std::mutex> lock(gate->mutex);
        gate->status = 111;
    }
    clock.advance(statusPollInterval);
    pollfd seen{outer->descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&seen, 1, 30'000), 1);
    EXPECT_EQ(port->read(statusRegisterAddress), 111);
}

} // namespace
