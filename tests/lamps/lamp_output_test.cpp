/*
 * These tests call the lamp functions directly and check both effects of each call: the byte sent
 * to the port and the indicator painted on the panel. Channel n is bit n - 1 of the byte, and an
 * indicator is colour 10 when lit and 8 when dark. The tests set modes and latches straight in the
 * controller state, so the recorded bytes come from the lamp calls alone.
 */
#include "tests/support/controller_fixture.h"

#include "core/controller_state.h"
#include "lamps/lamp_output.h"
#include "panel/display.h"
#include "tests/support/panel_probe.h"

namespace {

class LampOutputTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        setDefaultSettings();
        resetControllerState();
    }
    void latch(std::initializer_list<int> channels)
    {
        for (const int n : channels) controller.channelLatched[n] = 1;
    }
};

TEST_F(LampOutputTest, WorkedValues)
{
    // The four bytes are 0 here, then 2 + 16 + 4 = 22 with lamp 3 added to latches 2 and 5, 18
    // once it is off again, and 128 for channel 8.
    lampOn(3); // StandBy, nothing latched
    latch({2, 5});
    controller.manualMode = 1;
    lampOn(3);
    lampOff(3);
    controller.manualMode = 0;
    controller.channelLatched = {};
    latch({8});
    controller.autoMode = 1;
    lampOn(8);
    EXPECT_EQ(fake.writtenBytes(), (std::vector<std::uint8_t>{0, 22, 18, 128}));
}

TEST_F(LampOutputTest, IndicatorIsPaintedWhateverTheLatch)
{
    latch({4});
    lampOn(4);
    EXPECT_EQ(lampIndicatorColour(4), 10);
    lampOff(4); // darkens the indicator, but the latched lamp stays on
    EXPECT_EQ(lampIndicatorColour(4), 8);
    EXPECT_EQ(fake.writtenBytes(), (std::vector<std::uint8_t>{8, 8}));
    // The indicator is exactly 8 × 7 pixels, (111, 95) to (118, 101) for channel 1.
    lampOn(1);
    // The scan goes one pixel past the indicator on each side, so a box painted too large fails
    // too.
    for (int y = 94; y <= 102; ++y)
        for (int x = 110; x <= 119; ++x) {
            const bool inside = x >= 111 && x <= 118 && y >= 95 && y <= 101;
            ASSERT_EQ(framebuffer().at(x, y), inside ? 10 : 0) << "(" << x << ", " << y << ")";
        }
}

TEST_F(LampOutputTest, SyncPaintsWithoutWriting)
{
    controller.outputMuted = 1;
    controller.autoMode = 1;
    lampOn(2);
    lampOff(2);
    clearUnlatchedIndicators();
    EXPECT_TRUE(fake.portWrites.empty());
    EXPECT_EQ(lampIndicatorColour(2), 8);
    writeLampPort(0); // the shutdown write ignores Sync
    EXPECT_EQ(fake.portWrites.size(), 1u);
}

TEST_F(LampOutputTest, ClearUnlatchedIndicators)
{
    clearUnlatchedIndicators();
    // One write for each of the eight unlatched channels.
    EXPECT_EQ(fake.writtenBytes(), std::vector<std::uint8_t>(8, 0));

    fake.portWrites.clear();
    latch({1, 2, 3, 4, 5, 6, 7, 8});
    // Black differs from the dark colour 8, so a repainted indicator would show.
    framebuffer().fill(0);
    clearUnlatchedIndicators();
    EXPECT_TRUE(fake.portWrites.empty());
    EXPECT_EQ(lampIndicatorColour(1), 0) << "latched indicators are left alone";
}

} // namespace
