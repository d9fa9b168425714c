#include "tests/support/controller_fixture.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "lamps/chase_programs.h"
#include "panel/display.h"
#include "tests/support/panel_probe.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using IndicatorSet = std::string; // the lit channels as digits, "18" = channels 1 and 8

IndicatorSet litIndicators()
{
    IndicatorSet lit;
    for (int n = 1; n <= 8; ++n)
        if (lampIndicatorColour(n) == 10) lit += static_cast<char>('0' + n);
    return lit;
}

class ChaseProgramsTest : public ControllerTest {
protected:
    // Powers on, starts a program at 10 ms, and records the indicators in every wait.
    void startProgram(std::uint8_t programKey, bool extended = true)
    {
        fake.tapAt(1 * ms, key::enter);
        fake.tapAt(10 * ms, programKey, extended);
        fake.onWait = [this] {
            const IndicatorSet lit = litIndicators();
            if (fake.micros() > 10 * ms && (seen.empty() || seen.back() != lit)) seen.push_back(lit);
        };
    }
    std::vector<IndicatorSet> seen;
};

// Each step's indicators, sampled in its wait (steps are 100 ms at speed 100).
TEST_F(ChaseProgramsTest, OneCycleOfEachProgram)
{
    const struct {
        std::uint8_t key;
        std::vector<IndicatorSet> steps;
    } cases[] = {
        {key::home, {"18", "27", "36", "45", "36", "27", "18"}},
        {key::pageUp, {"12", "34", "56", "78", "12"}},
        {key::del,
         {"1", "12", "123", "1234", "12345", "123456", "1234567", "12345678", "2345678",
          "345678", "45678", "5678", "678", "78", "8", "", "1"}},
        {key::end, {"1357", "2468", "1357"}},
        {key::pageDown, {"18", "1278", "123678", "12345678", "123678", "1278", "18", "", "18"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "program key " << int(c.key));
        fake = FakeHost{};
        seen.clear();
        startProgram(c.key);
        fake.stopAt(10 * ms + static_cast<std::int64_t>(c.steps.size()) * 100 * ms);
        run();
        EXPECT_EQ(seen, c.steps);
    }
}

TEST(ChaseProgramsDraw, EveryChannelAppearsAndNothingElse)
{
    std::array<int, 10> counts = {};
    constexpr int draws = 80000;
    for (int i = 0; i < draws; ++i) {
        const std::int16_t c = drawRandomChannel(36000.0 + i * 0.0137);
        ASSERT_GE(c, 1);
        ASSERT_LE(c, 8);
        ++counts[c];
    }
    for (int c = 1; c <= 8; ++c) {
        EXPECT_GT(counts[c], draws / 8 * 9 / 10) << "channel " << c;
        EXPECT_LT(counts[c], draws / 8 * 11 / 10) << "channel " << c;
    }
}

TEST_F(ChaseProgramsTest, P1LightsOneRandomChannelPerStep)
{
    startProgram(key::insert);
    fake.stopAt(10 * ms + 2000 * ms);
    run();
    int litSteps = 0;
    for (const IndicatorSet& lit : seen) {
        if (lit.empty()) continue;
        ++litSteps;
        EXPECT_EQ(lit.size(), 1u) << lit;
    }
    EXPECT_GE(litSteps, 10);
}

// A key ends a program only at its cycle's end, and does nothing else.
TEST_F(ChaseProgramsTest, AKeyEndsTheProgramAtTheCycleBoundary)
{
    startProgram(key::del);
    fake.tapAt(150 * ms, key::a); // during P4's second step
    fake.stopAt(3000 * ms);
    run();
    // P4 runs its 16 steps (1.6 s from 10 ms) and then stops.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "");
    const auto lastWrite = fake.portWrites.back().at.time_since_epoch().count();
    EXPECT_EQ(lastWrite, 10 * ms + 1500 * ms); // off 8, before the last wait
    EXPECT_TRUE(fake.beeps.empty()) << "the ending key must not reach the key loop";
    for (const int t : {trap::forward, trap::backward, trap::bounce})
        EXPECT_EQ(trapState(t), TrapState::On) << "trap " << t;
    EXPECT_EQ(controller.direction, 1);
    // Forward arrows lit, the other pairs and the program digits dim, EFFECT still lit.
    EXPECT_EQ(cellColour(effectRow, forwardArrowsColumn), 10);
    EXPECT_EQ(cellColour(effectRow, backwardArrowsColumn), 8);
    EXPECT_EQ(cellColour(effectRow, programDigitColumn(4)), 8) << "P4's digit dimmed again";
    EXPECT_EQ(cellColour(effectRow, effectLabelColumn), 10) << "EFFECT";
    EXPECT_TRUE(keyPressed(directionKeys.forward));
}

TEST_F(ChaseProgramsTest, TwoKeysEndP1AndStartP2)
{
    startProgram(key::insert);
    fake.tapAt(120 * ms, key::home, true);
    fake.tapAt(130 * ms, key::home, true);
    fake.stopAt(310 * ms);
    run();
    // P1 ends with its second cycle at 210 ms; then P2's first step lights 1 and 8.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "18");
}

TEST_F(ChaseProgramsTest, SpaceEndsAProgramAndTheShiftsDoNothing)
{
    startProgram(key::end);
    fake.tapAt(50 * ms, key::rightShift);
    fake.tapAt(60 * ms, key::leftShift);
    fake.tapAt(250 * ms, key::space);
    fake.stopAt(1000 * ms);
    run();
    EXPECT_EQ(controller.direction, 1);
    EXPECT_EQ(seen, (std::vector<IndicatorSet>{"1357", "2468", "1357", "2468"}));
    EXPECT_EQ(litIndicators(), "");
    EXPECT_TRUE(fake.beeps.empty());
}

TEST_F(ChaseProgramsTest, SpeedKeysActDuringAProgram)
{
    startProgram(key::end);
    fake.callAt(5 * ms, [] { controller.speed = 50; });
    tapKeys(20 * ms, {key::minus, key::minus, key::minus, key::minus, key::minus}, 1 * ms);
    fake.stopAt(4000 * ms);
    run();
    EXPECT_EQ(controller.speed, 45);
    // The first outer pass (520 passes at speed 50) was under way; the other 99 run at 45.
    std::int64_t firstOff = 0;
    for (const auto& w : fake.portWrites)
        if (w.at.time_since_epoch().count() > 10 * ms) {
            firstOff = w.at.time_since_epoch().count();
            break;
        }
    EXPECT_EQ(firstOff, 10 * ms + (520 + 99 * 570) * 50);
}

TEST_F(ChaseProgramsTest, AtSpeedZeroP1EndsOnACharacterAndGoesOnAfterAShift)
{
    fake.callAt(1 * ms, [] { controller.speed = 0; });
    startProgram(key::insert);
    fake.tapAt(20 * ms, key::leftShift); // releases the step; P1 goes on
    fake.tapAt(30 * ms, key::a);         // releases the step and ends P1 at the key test
    fake.stopAt(100 * ms);
    run();
    // The entry's eight writes, then two cycles of lampOn and lampOff; then P1 has ended.
    EXPECT_EQ(bytesSince(10 * ms).size(), 8u + 2u + 2u);
    EXPECT_EQ(trapState(trap::forward), TrapState::On);
    EXPECT_TRUE(fake.beeps.empty());
}

TEST_F(ChaseProgramsTest, AModeStartedDuringAProgramSuspendsIt)
{
    fake.tapAt(5 * ms, key::digit(1));
    startProgram(key::end);
    fake.tapAt(50 * ms, key::x);  // Auto inside P5's first wait
    fake.tapAt(60 * ms, key::x);  // ends Auto after its first step
    fake.stopAt(700 * ms);
    run();
    // Auto's step on channel 1 writes 1 and 0; P5 then finishes the interrupted step.
    EXPECT_EQ(controller.autoMode, 0);
    const auto written = bytesSince(50 * ms);
    EXPECT_NE(std::find(written.begin(), written.end(), 1), written.end());
    // The program goes on where it stood: its second step (even channels) follows.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "2468"), seen.end()) << testing::PrintToString(seen);
    EXPECT_EQ(trapState(trap::bounce), TrapState::Off) << "still in the program";
}

TEST_F(ChaseProgramsTest, AllLatchedEntryWritesNothing)
{
    fake.tapAt(1 * ms, key::enter);
    std::int64_t t = 5 * ms;
    for (int n = 1; n <= 8; ++n, t += 5 * ms) fake.tapAt(t, key::f(n));
    fake.tapAt(t, key::end, true);
    std::size_t writesBefore = 0;
    fake.callAt(t - 1 * ms, [&] { writesBefore = fake.portWrites.size(); });
    fake.stopAt(t + 50 * ms);
    run();
    // P5's first step: lampOn 1, 3, 5, 7 write the latched set, but the entry writes nothing.
    EXPECT_EQ(fake.portWrites.size(), writesBefore + 4);
}

} // namespace
