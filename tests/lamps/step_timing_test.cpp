#include "tests/support/controller_fixture.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/key_bindings.h"
#include "lamps/step_timing.h"
#include "platform/keyboard.h"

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
