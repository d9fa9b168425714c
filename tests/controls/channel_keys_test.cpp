/*
 * Drives the channel and trigger keys through a full run and checks what they leave in the
 * controller state, on the panel and in the port writes. The port byte has one bit per channel,
 * bit n - 1 for channel n, so F3 gives 4. Latching writes it, selecting does not, and while Sync
 * is chosen latching writes nothing either.
 */
#include "tests/support/controller_fixture.h"

#include "controls/channel_keys.h"
#include "core/controller_state.h"
#include "lamps/lamp_output.h"
#include "panel/display.h"
#include "tests/support/panel_probe.h"

namespace {

// Runs the real start-up, powers on and then presses the given keys.
class ChannelKeysTest : public ControllerTest {
protected:
    // The extra 10 ms after the time tapKeys returns lets the last key be handled. A second call
    // in one test needs a fresh FakeHost first, as the times start again at 1 ms.
    void runKeys(std::initializer_list<std::uint8_t> keys)
    {
        fake.tapAt(1 * ms, key::enter);
        const std::int64_t end = tapKeys(10 * ms, keys);
        fake.stopAt(end + 10 * ms);
        run();
    }
};

TEST_F(ChannelKeysTest, LatchTogglesKeyPlateIndicatorAndPort)
{
    runKeys({key::f(3)});
    EXPECT_TRUE(keyPressed(latchKey(3)));
    EXPECT_EQ(plateFrameColour(3), 7);
    EXPECT_EQ(lampIndicatorColour(3), 10);
    EXPECT_EQ(fake.portWrites.back().value, 4);
}

TEST_F(ChannelKeysTest, SecondLatchPressRestoresEverything)
{
    runKeys({key::f(3), key::f(3)});
    EXPECT_TRUE(keyReleased(latchKey(3)));
    EXPECT_EQ(plateFrameColour(3), 8);
    EXPECT_EQ(lampIndicatorColour(3), 8);
    EXPECT_EQ(fake.portWrites.back().value, 0);
}

TEST_F(ChannelKeysTest, SelectedChannelKeepsItsPlateWhenUnlatched)
{
    runKeys({key::f(3), key::digit(3), key::f(3)});
    EXPECT_EQ(plateFrameColour(3), 7);
    EXPECT_EQ(controller.channelSelected[3], 1);
    // Kept before the fake is replaced. The second run only adds one more press of digit 3, so
    // equal counts show that this key wrote nothing.
    const std::size_t writes = fake.portWrites.size();
    fake = FakeHost{};
    runKeys({key::f(3), key::digit(3), key::f(3), key::digit(3)});
    EXPECT_EQ(plateFrameColour(3), 8);
    EXPECT_EQ(fake.portWrites.size(), writes) << "selecting writes nothing";
}

TEST_F(ChannelKeysTest, SyncThenLatchWritesNothingUntilTheNextLampChange)
{
    runKeys({key::k, key::f(1), key::j});
    const std::size_t afterStartUp = 8; // resetDisplays' eight lampOff writes
    EXPECT_EQ(fake.portWrites.size(), afterStartUp);
    EXPECT_EQ(controller.channelLatched[1], 1);
    fake = FakeHost{};
    // J alone writes nothing, so F2 sends the first byte that carries both latches: 1 + 2 = 3.
    runKeys({key::k, key::f(1), key::j, key::f(2)});
    EXPECT_EQ(fake.portWrites.size(), afterStartUp + 1);
    EXPECT_EQ(fake.portWrites.back().value, 3);
}

TEST_F(ChannelKeysTest, TriggerSelectionSetsFlagsKeysAndLabels)
{
    const struct {
        std::uint8_t key;
        std::int16_t muted, line;
        int lit; // 0 Normal, 1 Sync, 2 Line
    } cases[] = {{key::j, 0, 0, 0}, {key::k, 1, 0, 1}, {key::l, 0, 1, 2}};
    const Point keys[] = {triggerKeys.normal, triggerKeys.sync, triggerKeys.line};
    const int labelColumns[] = {normalColumn, syncColumn, lineColumn};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        fake = FakeHost{};
        // K goes first so that the J row has something to undo; Normal is already lit after
        // power-on.
        runKeys({key::k, c.key});
        EXPECT_EQ(controller.outputMuted, c.muted);
        EXPECT_EQ(controller.lineTrigger, c.line);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "trigger " << i);
            EXPECT_TRUE(i == c.lit ? keyPressed(keys[i]) : keyReleased(keys[i]));
            EXPECT_EQ(cellColour(triggerRow, labelColumns[i]), i == c.lit ? 10 : 8);
        }
        EXPECT_EQ(fake.portWrites.size(), 8u);
    }
}

} // namespace
