#include "tests/support/controller_fixture.h"

#include "controller/key_bindings.h"
#include "controller/startup.h"
#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/settings_file.h"
#include "lamps/step_timing.h"
#include "panel/display.h"
#include "platform/sound/beat_line_port.h"
#include "platform/keyboard.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

namespace {

class StepTimingTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        setDefaultSettings();
        resetControllerState();
        armHotKeys();
        controller.powerOn = 1;
    }
    // A fresh host and a controller powered on, on the Line trigger: one case of a table.
    void freshOnLine()
    {
        fake = FakeHost{};
        resetProcessState(fake);
        setDefaultSettings();
        resetControllerState();
        armHotKeys();
        controller.powerOn = 1;
        controller.lineTrigger = 1;
    }
    // Runs one waitStep from virtual time `start` and returns its length in passes.
    std::int64_t stepPasses()
    {
        const std::int64_t before = fake.micros();
        waitStep();
        return (fake.micros() - before) / 50;
    }
};

TEST_F(StepTimingTest, TimedStepLengthFollowsSpeed)
{
    const struct {
        std::int16_t speed;
        std::int16_t delayLoops;
        std::int64_t passes;
    } cases[] = {{100, 100, 2000}, {50, 100, 52000}, {1, 100, 101000}, {100, 3, 60},
                 {100, 0, 0},      {100, -5, 0},     {102, 100, 0},    {150, 100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " delayLoops " << c.delayLoops);
        controller.speed = c.speed;
        controller.delayLoops = c.delayLoops;
        EXPECT_EQ(stepPasses(), c.passes);
    }
}

// "=" inside an outer pass at speed 10 leaves that pass at 920 and makes the later 910.
TEST_F(StepTimingTest, SpeedChangeActsFromTheNextOuterPass)
{
    controller.speed = 10;
    fake.tapAt(920 * 50 * 5 + 100, key::equals); // in the sixth outer pass
    EXPECT_EQ(stepPasses(), 6 * 920 + 94 * 910);
    EXPECT_EQ(controller.speed, 11);
}

TEST_F(StepTimingTest, LoweringToZeroDuringATimedStepKeepsItTimed)
{
    controller.speed = 1;
    controller.delayLoops = 2;
    fake.tapAt(10, key::minus);
    EXPECT_EQ(stepPasses(), 1010 + 1020);
}

TEST_F(StepTimingTest, SpeedZeroWaitsForAnyPressAndLeavesCharactersQueued)
{
    controller.speed = 0;
    controller.lineTrigger = 1; // speed 0 wins: the status register is never read
    fake.tapAt(7 * ms, key::a);
    EXPECT_EQ(stepPasses(), 7 * ms / 50);
    EXPECT_EQ(fake.statusReads, 0);
    ASSERT_TRUE(keyboard().hasKey());
    EXPECT_EQ(keyboard().read()->character, 'a');

    fake.keyAt(9 * ms, key::capsLock, true); // a key without a character also releases it
    EXPECT_EQ(stepPasses(), 2 * ms / 50);
    EXPECT_FALSE(keyboard().hasKey());
}

TEST_F(StepTimingTest, SpeedZeroEndsOnAHotKeyActionAfterItsHandler)
{
    controller.speed = 0;
    fake.tapAt(3 * ms, key::equals);
    stepPasses();
    EXPECT_EQ(controller.speed, 1) << "the handler runs before the step goes on";
    EXPECT_EQ(fake.micros(), 3 * ms);
}

TEST_F(StepTimingTest, LineTriggerPollsUntilTheReleaseValue)
{
    controller.lineTrigger = 1;
    fake.statusRegister = releaseStatusValue;
    EXPECT_EQ(stepPasses(), 0);
    EXPECT_EQ(fake.statusReads, 1);

    fake.statusRegister = 0x7F; // not the release value
    fake.callAt(fake.micros() + 20 * ms, [this] { fake.statusRegister = releaseStatusValue; });
    fake.tapAt(fake.micros() + 5 * ms, key::equals); // hot keys act while it waits
    controller.speed = 50;
    const auto passes = stepPasses();
    EXPECT_GE(passes, 20 * ms / 50);
    EXPECT_LE(passes, 21 * ms / 50);
    EXPECT_EQ(controller.speed, 51);
}

// A port that cannot watch is read on a timer fine enough that a pulse of 0.5 ms is never
// missed, with room to spare for a late wake-up: 0.3 ms is caught too.
TEST_F(StepTimingTest, LineCatchesAShortPulseWhereverItComes)
{
    controller.lineTrigger = 1;
    for (const std::int64_t pulseStart : {3'000, 3'100, 3'249, 3'250, 3'251, 3'499, 7'777}) {
        SCOPED_TRACE(pulseStart);
        freshOnLine();
        fake.statusRegister = 0;
        fake.onStatusRead = [&] {
            const bool inPulse = fake.micros() >= pulseStart && fake.micros() < pulseStart + 300;
            fake.statusRegister = inPulse ? releaseStatusValue : 0;
        };
        fake.stopAt(20'000);
        ASSERT_NO_THROW(waitStep());
        EXPECT_GE(fake.micros(), pulseStart);
        EXPECT_LT(fake.micros(), pulseStart + 300);
    }
}

// A beat source may be silent for good (the MIDI clock stopped, the music silent). A key that
// reaches the keyboard's queue ends what is stepping at its next look, so it ends a Line step
// too, and stays queued for that look; a hot key, or a key without a character, does not.
TEST_F(StepTimingTest, ALineStepEndsOnAKeyThatReachesTheQueue)
{
    const struct {
        const char* name;
        std::uint8_t scan;
        bool autoRuns; // the X trap off, as while Auto runs: X is an ordinary key
        bool ends;
        std::optional<char> queued;
    } cases[] = {{"a letter", key::a, false, true, 'a'},
                 {"X while Auto runs", key::x, true, true, 'x'},
                 {"Space, a hot key", key::space, false, false, std::nullopt},
                 {"=, a hot key", key::equals, false, false, std::nullopt},
                 {"Caps Lock, no character", key::capsLock, false, false, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshOnLine();
        if (c.autoRuns) setHotKey(trap::automatic, false);
        fake.tapAt(30 * ms, c.scan);
        fake.stopAt(100 * ms);
        if (c.ends) {
            ASSERT_NO_THROW(waitStep());
            EXPECT_EQ(fake.micros(), 30 * ms);
        } else {
            EXPECT_THROW(waitStep(), FakeHost::ScriptEnd);
        }
        const auto queued = keyboard().read();
        EXPECT_EQ(queued ? std::optional<char>(static_cast<char>(queued->character)) : std::nullopt, c.queued);
    }
}

// With the Line trigger and no signal, the key that ends Auto or a program ends it at once, and
// the next key reaches the main key loop: "k" selects Sync.
TEST_F(StepTimingTest, AKeyEndsAutoOrAProgramWhileItsStepWaitsForAMissingBeat)
{
    const struct {
        const char* name;
        std::uint8_t start;
        bool extended;
        std::uint8_t end;
    } cases[] = {{"X ends Auto", key::x, false, key::x},
                 {"a letter ends Auto", key::x, false, key::q},
                 {"a letter ends P1", key::insert, true, key::a},
                 {"Space ends P6", key::pageDown, true, key::space}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeHost{};
        resetProcessState(fake);
        const std::int64_t started = tapKeys(10 * ms, {key::enter, key::digit(1), key::digit(2), key::l});
        fake.tapAt(started, c.start, c.extended);
        std::int16_t autoWhileWaiting = -1;
        fake.callAt(started + 500 * ms, [&] { autoWhileWaiting = controller.autoMode; });
        fake.tapAt(started + 1000 * ms, c.end);
        fake.tapAt(started + 1100 * ms, key::k);
        fake.stopAt(started + 1200 * ms);
        EXPECT_EQ(run(), -1) << "the script ran to its end";
        if (c.start == key::x) {
            EXPECT_EQ(autoWhileWaiting, 1) << "Auto ran, its step waiting";
        }
        EXPECT_EQ(controller.autoMode, 0);
        EXPECT_EQ(controller.outputMuted, 1) << "k did not reach the main key loop";
    }
}

// A port that watches its register itself wakes the wait: nothing polls meanwhile.
TEST_F(StepTimingTest, LineWaitOnAWatchingPortReadsOnlyWhenWoken)
{
    class WatchingPort final : public LampPort {
    public:
        void write(std::uint16_t, std::uint8_t) override {}
        std::uint8_t read(std::uint16_t) override
        {
            ++reads;
            return status;
        }
        std::unique_ptr<StatusWatch> watchStatus(std::uint16_t, std::uint8_t) override
        {
            ++watches;
            return neverSeenWatch();
        }
        std::string describe() const override { return "watching"; }
        std::uint8_t status = 0;
        int reads = 0;
        int watches = 0;
    } port;
    setLampPort(&port);
    controller.lineTrigger = 1;
    fake.callAt(fake.micros() + 40 * ms, [&] { port.status = releaseStatusValue; });
    waitStep();
    EXPECT_EQ(fake.micros(), 40 * ms);
    EXPECT_EQ(port.watches, 1);
    EXPECT_EQ(port.reads, 2);
    setLampPort(&fake.lamps());
}

// Whatever a Line step waits on (a port read on a timer, a port that watches its register,
// beats), the window never sleeps on a change it has not shown: the lamp indicator that a step
// lit, and what a hot key pressed during the wait repainted ("-" held: the speed).
TEST_F(StepTimingTest, LineWaitsShowEveryChangeBeforeTheySleep)
{
    class PulsedPort final : public LampPort {
    public:
        explicit PulsedPort(bool watching) : watches(watching) {}
        void write(std::uint16_t, std::uint8_t) override { ++writes; }
        std::uint8_t read(std::uint16_t) override
        {
            if (pulses == 0) return 0;
            --pulses;
            return releaseStatusValue;
        }
        std::unique_ptr<StatusWatch> watchStatus(std::uint16_t, std::uint8_t) override
        {
            return watches ? neverSeenWatch() : nullptr;
        }
        std::string describe() const override { return "pulsed"; }
        bool watches;
        int pulses = 0;
        int writes = 0;
    };
    enum class Signal { polled, watched, beats };
    for (const Signal signal : {Signal::polled, Signal::watched, Signal::beats}) {
        SCOPED_TRACE(signal == Signal::polled ? "polled" : signal == Signal::watched ? "watched" : "beats");
        fake = FakeHost{};
        fake.paintsAreas = true;
        auto owned = std::make_unique<PulsedPort>(signal == Signal::watched);
        PulsedPort& pulsed = *owned;
        BeatLinePort beats(std::move(owned));
        tapKeys(10 * ms, {key::enter, key::digit(1), key::digit(2), key::l, key::x});
        for (const std::int64_t at : {200 * ms, 400 * ms, 600 * ms})
            fake.callAt(at, [&] { signal == Signal::beats ? beats.beat() : static_cast<void>(++pulsed.pulses); });
        for (std::int64_t at = 300 * ms; at < 360 * ms; at += 30 * ms) fake.keyAt(at, key::minus, true);
        fake.keyAt(360 * ms, key::minus, false);
        int stale = 0;
        fake.onWait = [&] {
            if (fake.presents > 0 && !std::equal(fake.paintedFrame.begin(), fake.paintedFrame.end(),
                                                 framebuffer().view().begin()))
                ++stale;
        };
        fake.stopAt(800 * ms);
        // The controller holds the port: it is installed by hand after the reset.
        resetProcessState(fake);
        setLampPort(signal == Signal::beats ? static_cast<LampPort*>(&beats) : &pulsed);
        try {
            startUp();
        } catch (const FakeHost::ScriptEnd&) {
        }
        EXPECT_GE(pulsed.writes, 4) << "the steps ran";
        EXPECT_LT(controller.speed, 100) << "the held key acted";
        EXPECT_EQ(stale, 0) << "waits that slept with the panel behind";
        setLampPort(&fake.lamps());
    }
}

// However short the step, the keys are looked at: an empty timed step (a speed or calibration
// no key produces) and a Line signal already there still run a hot key that is waiting.
TEST_F(StepTimingTest, EveryStepServicesTheHotKeysAtLeastOnce)
{
    const struct {
        const char* name;
        std::int16_t speed;
        std::int16_t delayLoops;
        bool lineHeld;
    } cases[] = {{"speed 102", 102, 100, false},
                 {"delayLoops 0", 100, 0, false},
                 {"Line held at the release value", 100, 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.speed = c.speed;
        controller.delayLoops = c.delayLoops;
        controller.lineTrigger = c.lineHeld ? 1 : 0;
        fake.statusRegister = releaseStatusValue;
        controller.direction = 0;
        fake.tapAt(fake.micros(), key::rightShift);
        const auto passes = stepPasses();
        EXPECT_EQ(controller.direction, 1) << "the Right Shift handler ran";
        if (c.lineHeld || c.delayLoops == 0) {
            EXPECT_EQ(passes, 0);
        }
        fake.tapAt(fake.micros() + 2 * ms, key::a); // lets the release of Right Shift pass
        controller.lineTrigger = 0;
        controller.speed = 0;
        waitStep();
        while (keyboard().read()) {
        }
    }
}

// A switch held closed runs the steps back to back, and the window's close button still
// ends the program with the lamps off.
TEST_F(StepTimingTest, LineHeldAtTheReleaseValueStaysResponsive)
{
    fake.statusRegister = releaseStatusValue;
    int reads = 0;
    fake.onStatusRead = [&] {
        if (++reads == 5000) fake.requestQuit();
    };
    tapKeys(10 * ms, {key::enter, key::digit(3), key::l, key::x});
    EXPECT_EQ(run(), 0);
    EXPECT_GE(reads, 5000);
    ASSERT_FALSE(fake.portWrites.empty());
    EXPECT_EQ(fake.portWrites.back().value, 0);
}

// A settings file may carry values no key produces, under a matching checksum line. Auto over
// one channel must still step in time and end on the close button.
TEST_F(StepTimingTest, SettingsThatWouldEmptyEveryStepStillHearTheKeys)
{
    const struct {
        const char* name;
        std::int16_t SettingsRecord::*field;
        std::int16_t value;
    } cases[] = {{"speed 102", &SettingsRecord::speed, 102},
                 {"speed -78", &SettingsRecord::speed, -78},
                 {"delayLoops 0", &SettingsRecord::delayLoops, 0},
                 {"delayLoops -1", &SettingsRecord::delayLoops, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeHost{};
        setDefaultSettings();
        controller.*c.field = c.value;
        computeChecksumLine();
        std::string file = controller.checksumLine + "\r\n";
        for (const auto field : settingsFields) {
            const int value = controller.*field;
            file += (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " \r\n";
        }
        std::ofstream("ZUV.DAT", std::ios::binary | std::ios::trunc) << file;

        tapKeys(10 * ms, {key::enter, key::digit(3), key::x});
        fake.quitAt(3000 * ms);
        EXPECT_EQ(run(), 0);
        ASSERT_FALSE(fake.portWrites.empty());
        EXPECT_EQ(fake.portWrites.back().value, 0);
        EXPECT_EQ(fake.micros(), 3000 * ms) << "ended by the close button, not before";
    }
}

// The rhythm is the step length: what a loop does between two waits comes out of the next
// wait, so 1000 steps end at exactly 1000 steps, in the running light and a chase program.
TEST_F(StepTimingTest, StepsKeepTheirRhythmWhateverTheDrawingCosts)
{
    for (const std::uint8_t start : {key::x, key::end}) {
        SCOPED_TRACE(start == key::x ? "Auto" : "P5");
        fake = FakeHost{};
        fake.writeCost = std::chrono::microseconds(130);
        tapKeys(10 * ms, {key::enter, key::digit(3)});
        fake.tapAt(50 * ms, start, start == key::end);
        fake.stopAt(50 * ms + 1003 * 100 * ms);
        run();
        // When each step began lighting: the first write after a wait. (A chase program
        // writes the latched byte only, so the values do not tell the steps apart.)
        std::vector<std::int64_t> lit;
        std::int64_t previous = -100 * ms;
        for (const auto& write : fake.portWrites) {
            const std::int64_t at = write.at.time_since_epoch().count();
            if (at >= 50 * ms && at - previous > 50 * ms) lit.push_back(at);
            previous = at;
        }
        // The first wait starts after the first lamp is lit; from there on, the grid holds.
        ASSERT_GE(lit.size(), 1002u);
        for (std::size_t k = 2; k <= 1001; ++k) {
            ASSERT_EQ(lit[k] - lit[1], static_cast<std::int64_t>(k - 1) * 100 * ms) << "step " << k;
        }
    }
}

// A step that starts a little late (a slow drawing, a loaded machine) is shortened by what it
// lost and the rhythm keeps its grid. A stall (SIGSTOP, a VM pause) is no lateness to catch
// up: the rhythm starts again from its end, and no step after it is shorter than the step
// length less 20 ms, in the running light and in a chase program.
TEST_F(StepTimingTest, ALateStepIsCaughtUpButAStallStartsTheRhythmAgain)
{
    // From `slowFrom` on, the next port write takes `slowWrite`; only that one.
    struct StallingHost final : FakeHost {
        void writePort(std::uint16_t address, std::uint8_t value) override
        {
            const bool slow = !stalled && micros() >= slowFrom;
            if (slow) writeCost = slowWrite;
            FakeHost::writePort(address, value);
            if (slow) writeCost = std::chrono::microseconds(130);
            stalled = stalled || slow;
        }
        std::int64_t slowFrom = 2000 * ms;
        Duration slowWrite{};
        bool stalled = false;
    };
    const struct {
        const char* name;
        std::uint8_t start;
        std::int64_t slowWrite;
        bool gridKept;
    } cases[] = {{"Auto, a write of 15 ms", key::x, 15 * ms, true},
                 {"Auto, a stall of 3 s", key::x, 3037 * ms, false},
                 {"P2, a write of 15 ms", key::pageUp, 15 * ms, true},
                 {"P2, a stall of 3 s", key::pageUp, 3037 * ms, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StallingHost stalling;
        stalling.slowWrite = Duration(c.slowWrite);
        stalling.writeCost = std::chrono::microseconds(130);
        std::int64_t keyTime = 10 * ms;
        for (const std::uint8_t scan : {key::enter, key::digit(3), key::digit(4)}) {
            stalling.tapAt(keyTime, scan);
            keyTime += 10 * ms;
        }
        stalling.tapAt(60 * ms, c.start, c.start != key::x);
        stalling.stopAt(8000 * ms);
        runController(stalling);
        // The writes of one step (130 µs apart, the slow one aside), in groups: when each
        // began, how many it had.
        std::vector<std::int64_t> stepAt;
        std::vector<int> writesOf;
        std::int64_t previous = -100 * ms;
        for (const auto& write : stalling.portWrites) {
            const std::int64_t at = write.at.time_since_epoch().count();
            if (at < 60 * ms) continue;
            if (at - previous > 30 * ms) {
                stepAt.push_back(at);
                writesOf.push_back(0);
            }
            ++writesOf.back();
            previous = at;
        }
        ASSERT_GE(stepAt.size(), 40u);
        // The first group is the program's start, its first step begins with the second.
        for (std::size_t k = 2; k < stepAt.size(); ++k) {
            ASSERT_LE(writesOf[k], 4) << "a burst of steps at " << stepAt[k];
            ASSERT_GE(stepAt[k] - stepAt[k - 1], 80 * ms) << "a short step at " << stepAt[k];
        }
        const bool onTheOldGrid = (stepAt.back() - stepAt[1]) % (100 * ms) == 0;
        EXPECT_EQ(onTheOldGrid, c.gridKept);
    }
}

// Time spent in a handler that the wait ran does not count toward the wait.
TEST_F(StepTimingTest, HandlerTimeIsNotTakenFromTheInterruptedStep)
{
    controller.speed = 100;
    controller.channelSelected[1] = 1;
    fake.tapAt(50 * ms, key::x);      // Auto inside the step
    fake.tapAt(60 * ms, key::x);      // ends Auto at the end of its first step
    const std::int64_t before = fake.micros();
    waitStep();
    // 50 ms of the step, Auto's own 100 ms step, then the step's remaining 50 ms.
    EXPECT_EQ(fake.micros() - before, 200 * ms);
}

} // namespace
