#include "tests/support/controller_fixture.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "panel/display.h"

#include <cstdint>
#include <vector>

namespace {

class OperatingModesTest : public ControllerTest {
protected:
    // The channels lit by the running light, in order, read off the port: in a mode every
    // lampOn writes the latched set plus the stepped channel.
    std::vector<int> litChannels(std::int64_t from, std::uint8_t latchedMask = 0,
                                 std::int64_t until = INT64_MAX) const
    {
        std::vector<int> lit;
        for (const auto& w : fake.portWrites) {
            const auto at = w.at.time_since_epoch().count();
            if (at < from || at >= until) continue;
            const std::uint8_t momentary = w.value & ~latchedMask;
            for (int n = 1; n <= 8; ++n)
                if (momentary == (1 << (n - 1))) lit.push_back(n);
        }
        return lit;
    }
    // Powers on and selects the channels; returns the time after.
    std::int64_t powerOnWith(std::initializer_list<int> selected)
    {
        fake.tapAt(1 * ms, key::enter);
        std::int64_t t = 5 * ms;
        for (const int n : selected) {
            fake.tapAt(t, key::digit(n));
            t += 5 * ms;
        }
        return t;
    }
};

struct OrderCase {
    const char* name;
    std::uint8_t directionKey; // 0: stay forward
    std::initializer_list<int> selected;
    std::vector<int> expected;
};

TEST_F(OperatingModesTest, RunningLightOrders)
{
    const OrderCase cases[] = {
        {"forward", 0, {2, 5, 7}, {2, 5, 7, 2, 5, 7, 2}},
        {"backward", key::leftShift, {2, 5, 7}, {7, 5, 2, 7, 5, 2, 7}},
        {"bounce", key::space, {2, 5, 7}, {2, 5, 7, 7, 5, 2, 2, 5, 7, 7}},
        {"forward all", 0, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2}},
        {"backward all", key::leftShift, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1, 8, 7}},
        {"bounce all", key::space, {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 8, 7, 6, 5, 4, 3, 2, 1, 2, 3}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeHost{};
        std::int64_t t = powerOnWith(c.selected);
        if (c.directionKey != 0) fake.tapAt(t, c.directionKey);
        t += 5 * ms;
        fake.tapAt(t, key::x);
        // Each step is 100 ms at speed 100; stop in the middle of the last expected step.
        fake.stopAt(t + static_cast<std::int64_t>(c.expected.size()) * 100 * ms - 50 * ms);
        run();
        EXPECT_EQ(litChannels(t), c.expected);
    }
}

TEST_F(OperatingModesTest, TypicalEventPortBytesAndTiming)
{
    const std::int64_t t = powerOnWith({2, 5});
    fake.tapAt(t, key::x);
    fake.stopAt(t + 450 * ms);
    run();
    std::vector<FakeHost::PortWrite> writes;
    for (const auto& w : fake.portWrites)
        if (w.at.time_since_epoch().count() >= t) writes.push_back(w);
    // Entry: the eight unlatched indicators darkened, each writing the latched set.
    ASSERT_GE(writes.size(), 8u + 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(writes[i].value, 0);
    const std::uint8_t expected[] = {2, 0, 16, 0, 2, 0, 16, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(writes[8 + i].value, expected[i]) << "write " << i;
        EXPECT_EQ(writes[8 + i].address, 888);
    }
    // lampOn at the start of each step, lampOff 2000 passes later; channels 3 and 4 take
    // no time.
    for (int step = 0; step < 4; ++step) {
        const auto on = writes[8 + 2 * step].at;
        const auto off = writes[8 + 2 * step + 1].at;
        EXPECT_EQ((off - on).count(), 2000 * 50);
        if (step > 0) {
            EXPECT_EQ(on, writes[8 + 2 * step - 1].at);
        }
    }
}

TEST_F(OperatingModesTest, ReversingRepeatsTheChannelJustLit)
{
    const std::int64_t t = powerOnWith({1, 2, 3, 4, 5, 6, 7, 8});
    fake.tapAt(t, key::x);
    // Forward lights 1, 2, 3 (t..t+300ms), then backward from inside the step of 3.
    fake.tapAt(t + 250 * ms, key::leftShift);
    fake.tapAt(t + 550 * ms, key::rightShift);
    fake.stopAt(t + 850 * ms);
    run();
    EXPECT_EQ(litChannels(t), (std::vector<int>{1, 2, 3, 3, 2, 1, 1, 2, 3}));
}

TEST_F(OperatingModesTest, BounceKeepsTheSenseOfRising)
{
    const std::int64_t t = powerOnWith({1, 2, 3, 4, 5, 6, 7, 8});
    fake.tapAt(t, key::x);
    // Forward to 5, then bounce: rising is still 0, so it counts down.
    fake.tapAt(t + 450 * ms, key::space);
    fake.stopAt(t + 850 * ms);
    run();
    EXPECT_EQ(litChannels(t), (std::vector<int>{1, 2, 3, 4, 5, 6, 5, 4, 3}));
}

TEST_F(OperatingModesTest, LatchedChannelIsSkippedUntilAllOff)
{
    fake.tapAt(1 * ms, key::enter);
    tapKeys(5 * ms, {key::digit(2), key::digit(3), key::f(3)});
    const std::int64_t t = 40 * ms;
    fake.tapAt(t, key::x);
    fake.tapAt(t + 350 * ms, key::f11);
    fake.stopAt(t + 750 * ms);
    run();
    // Only 2 while channel 3 is latched; after F11 channel 3 takes part again.
    EXPECT_EQ(litChannels(t, 0x04, t + 350 * ms), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(litChannels(t + 360 * ms), (std::vector<int>{3, 2, 3, 2}));
    EXPECT_EQ(controller.channelLatched[3], 0);
}

TEST_F(OperatingModesTest, ManualForcesSpeedZeroAndGivesItBack)
{
    fake.tapAt(1 * ms, key::enter);
    std::int64_t t = 5 * ms;
    for (int i = 0; i < 40; ++i, t += 2 * ms) fake.tapAt(t, key::minus); // speed 60
    t = tapKeys(t, {key::digit(1), key::digit(2), key::digit(3), key::digit(4)});
    fake.tapAt(t, key::z);
    int speedInManual = -1;
    fake.callAt(t + 5 * ms, [&] { speedInManual = controller.speed; });
    fake.tapAt(t + 10 * ms, key::equals); // also releases the step; speed stays 0
    tapKeys(t + 20 * ms, {key::rightShift, key::rightShift, key::rightShift});
    fake.tapAt(t + 60 * ms, key::a); // ends Manual and is discarded
    fake.stopAt(t + 200 * ms);
    run();
    EXPECT_EQ(speedInManual, 0);
    EXPECT_EQ(controller.speed, 60);
    EXPECT_EQ(controller.manualMode, 0);
    EXPECT_TRUE(fake.beeps.empty()) << "the letter must not reach the key loop";
    // "=" released channel 1, the three Right Shifts 2, 3 and 4, the letter 1.
    EXPECT_EQ(litChannels(t), (std::vector<int>{1, 2, 3, 4, 1}));
    EXPECT_EQ(trapState(trap::manual), TrapState::On);
}

TEST_F(OperatingModesTest, ZDuringAutoBeepsAndXDuringManualDoesNothing)
{
    std::int64_t t = powerOnWith({1});
    fake.tapAt(t, key::x);
    fake.tapAt(t + 10 * ms, key::z);
    fake.tapAt(t + 20 * ms, key::x); // ends Auto
    fake.tapAt(t + 200 * ms, key::z);
    fake.tapAt(t + 210 * ms, key::x);
    fake.stopAt(t + 300 * ms);
    run();
    EXPECT_EQ(fake.beeps.size(), 1u);
    EXPECT_EQ(controller.manualMode, 1);
    EXPECT_EQ(controller.autoMode, 0);
}

// After either mode: StandBy lit, both mode keys released, EFFECT still lit.
TEST_F(OperatingModesTest, ModeEndShowsStandBy)
{
    std::int64_t t = powerOnWith({1});
    fake.tapAt(t, key::x);
    fake.tapAt(t + 50 * ms, key::x);
    fake.stopAt(t + 100 * ms);
    run();
    auto cellHas = [](int row, int column, std::uint8_t colour) {
        for (int y = 8 * (row - 1); y < 8 * row; ++y)
            for (int x = 8 * (column - 1); x < 8 * column; ++x)
                if (framebuffer().at(x, y) == colour) return true;
        return false;
    };
    EXPECT_TRUE(cellHas(8, 24, 4)) << "StandBy lit in colourStandBy";
    EXPECT_TRUE(cellHas(8, 41, 8)) << "Auto dim";
    EXPECT_FALSE(cellHas(8, 41, 10));
    EXPECT_TRUE(cellHas(10, 16, 10)) << "EFFECT stays lit";
    EXPECT_EQ(framebuffer().at(536, 184), 15) << "Auto key released";
    EXPECT_EQ(trapState(trap::automatic), TrapState::On);
}

TEST_F(OperatingModesTest, NoEligibleChannelWaitsWithoutSpinningAndEndsOnAKey)
{
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(5 * ms, key::x);
    int waits = 0;
    fake.onWait = [&] { ++waits; };
    fake.tapAt(5000 * ms, key::x);
    fake.stopAt(6000 * ms);
    run();
    EXPECT_EQ(controller.autoMode, 0);
    EXPECT_LT(waits, 50);
}

} // namespace
