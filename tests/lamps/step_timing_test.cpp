#include "tests/support/controller_fixture.h"

#include "controller/key_bindings.h"
#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/settings_file.h"
#include "lamps/step_timing.h"
#include "platform/keyboard.h"

#include <fstream>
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
        fake = FakeHost{};
        resetProcessState(fake);
        setDefaultSettings();
        resetControllerState();
        armHotKeys();
        controller.powerOn = 1;
        controller.lineTrigger = 1;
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

// A step that starts late (a slow drawing, a loaded machine) returns at once, and the next
// one starts from its own nominal start: the rhythm catches up instead of slipping.
TEST_F(StepTimingTest, ALateStepIsCaughtUp)
{
    fake.writeCost = std::chrono::microseconds(130);
    tapKeys(10 * ms, {key::enter, key::digit(3), key::x});
    // One lamp write takes 250 ms, two and a half steps.
    fake.callAt(2000 * ms, [this] { fake.writeCost = std::chrono::milliseconds(250); });
    fake.callAt(2001 * ms, [this] { fake.writeCost = std::chrono::microseconds(130); });
    fake.stopAt(4000 * ms);
    run();
    std::vector<std::int64_t> lit;
    for (const auto& write : fake.portWrites)
        if (write.value != 0) lit.push_back(write.at.time_since_epoch().count());
    ASSERT_GE(lit.size(), 30u);
    // After the slow write, the lamps light again on the old grid of 100 ms steps.
    const std::int64_t grid = lit[1] % (100 * ms);
    EXPECT_EQ(lit.back() % (100 * ms), grid);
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
