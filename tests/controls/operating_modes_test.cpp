#include "tests/support/controller_fixture.h"

#include "controls/operating_modes.h"
#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "panel/display.h"
#include "tests/support/panel_probe.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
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
    EXPECT_EQ(cellColour(modeRow, standByColumn), 4) << "StandBy lit in colourStandBy";
    EXPECT_EQ(cellColour(modeRow, autoColumn), 8) << "Auto dim";
    EXPECT_EQ(cellColour(effectRow, effectLabelColumn), 10) << "EFFECT stays lit";
    EXPECT_TRUE(keyReleased(modeKeys.automatic));
    EXPECT_EQ(trapState(trap::automatic), TrapState::On);
}

// Virtual time moves only when the controller waits, so a loop that polls instead of
// sleeping looks at its input again and again at one instant; this host stops it there.
class SpinWatchingHost : public FakeHost {
public:
    struct Spinning {};
    static constexpr int looksAtOneInstant = 1000;

    std::optional<KeyTransition> nextKeyTransition() override
    {
        if (micros() != lastLook) looks = 0;
        lastLook = micros();
        if (++looks > looksAtOneInstant) throw Spinning{};
        return FakeHost::nextKeyTransition();
    }

private:
    std::int64_t lastLook = -1;
    int looks = 0;
};

// Catches a running light with nothing to light that spins at one instant, or that sleeps
// in short naps instead of waiting for a key.
TEST_F(OperatingModesTest, NoEligibleChannelWaitsWithoutSpinningAndEndsOnAKey)
{
    SpinWatchingHost host;
    host.tapAt(1 * ms, key::enter);
    host.tapAt(5 * ms, key::x);
    int waits = 0;
    host.onWait = [&] { ++waits; };
    host.tapAt(5000 * ms, key::x);
    host.stopAt(6000 * ms);
    try {
        EXPECT_EQ(runController(host), -1);
    } catch (const SpinWatchingHost::Spinning&) {
        FAIL() << "spun at " << host.micros() << " us";
    }
    EXPECT_EQ(controller.autoMode, 0);
    EXPECT_LT(waits, 50);
}

struct PassCase {
    const char* name;
    RunnerPosition from;
    std::int16_t direction;
    RunnerPass pass;
};

TEST(RunnerPass, EachDirectionLooksAtItsChannelAndMovesOn)
{
    const PassCase cases[] = {
        {"forward from the start", {0, false}, directionForward, {1, {2, false}}},
        {"forward wraps through 0", {8, false}, directionForward, {8, {0, false}}},
        {"forward keeps the bounce sense", {3, true}, directionForward, {3, {4, true}}},
        {"backward from the start", {0, false}, directionBackward, {8, {8, false}}},
        {"backward wraps below 1", {1, false}, directionBackward, {8, {8, false}}},
        {"backward moves before it looks", {5, true}, directionBackward, {4, {4, true}}},
        {"bounce from the start", {0, false}, directionBounce, {1, {2, true}}},
        {"bounce turns at 1", {1, false}, directionBounce, {1, {2, true}}},
        {"bounce turns at 8", {8, true}, directionBounce, {8, {7, false}}},
        {"bounce rising", {5, true}, directionBounce, {5, {6, true}}},
        {"bounce falling", {5, false}, directionBounce, {5, {4, false}}},
        {"no direction looks at nothing", {5, true}, 3, {0, {5, true}}},
    };
    for (const PassCase& c : cases) {
        const RunnerPass got = runnerPass(c.from, c.direction);
        EXPECT_EQ(got.channel, c.pass.channel) << c.name;
        EXPECT_EQ(got.next, c.pass.next) << c.name << ": next " << got.next.channel << (got.next.rising ? " rising" : "");
    }
}

// The channels lit from `from` on: a pass lights the channel it looks at when that channel's
// bit (n - 1) is in `eligible`, that is selected and not latched.
std::vector<int> runnerOrder(RunnerPosition from, std::int16_t direction, std::uint8_t eligible,
                             std::size_t count)
{
    std::vector<int> lit;
    for (int pass = 0; pass < 200 && lit.size() < count; ++pass) {
        const RunnerPass p = runnerPass(from, direction);
        if (p.channel >= 1 && p.channel <= 8 && ((eligible >> (p.channel - 1)) & 1) != 0) lit.push_back(p.channel);
        from = p.next;
    }
    return lit;
}

constexpr std::uint8_t channels(std::initializer_list<int> list)
{
    std::uint8_t mask = 0;
    for (const int n : list) mask = static_cast<std::uint8_t>(mask | 1 << (n - 1));
    return mask;
}

// Auto starts from channel 0, Manual from 1.
TEST(RunnerPass, LatchedChannelsAreLookedAtButNotLit)
{
    constexpr std::uint8_t all = 0xFF;
    const struct {
        const char* name;
        RunnerPosition from;
        std::int16_t direction;
        std::uint8_t eligible;
        std::vector<int> lit;
    } cases[] = {
        {"forward, 3 and 6 latched", {0, false}, directionForward, all & ~channels({3, 6}), {1, 2, 4, 5, 7, 8, 1}},
        {"backward, 3 and 6 latched", {0, false}, directionBackward, all & ~channels({3, 6}), {8, 7, 5, 4, 2, 1, 8}},
        {"bounce, 3 and 6 latched", {0, false}, directionBounce, all & ~channels({3, 6}),
         {1, 2, 4, 5, 7, 8, 7, 5, 4, 2, 1, 2}},
        // A latched end: its neighbour lights twice in a row, on the way there and back.
        {"bounce, 1 and 8 latched", {0, false}, directionBounce, all & ~channels({1, 8}),
         {2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 2, 3}},
        {"forward, one channel left", {0, false}, directionForward, channels({5}), {5, 5, 5}},
        {"backward from Manual's start", {1, false}, directionBackward, channels({2, 5, 7}), {7, 5, 2, 7}},
        {"bounce from Manual's start", {1, false}, directionBounce, channels({1, 8}), {1, 8, 1, 8}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runnerOrder(c.from, c.direction, c.eligible, c.lit.size()), c.lit) << c.name;
    }
}

} // namespace
