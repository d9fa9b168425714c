#include "tests/support/controller_fixture.h"

#include "app/trigger_watch.h"

#include "core/controller_state.h"
#include "platform/keyboard.h"
#include "platform/lamp_port.h"
#include "platform/tap/tap_tempo.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

Instant at(double millis) { return Instant(std::chrono::round<Duration>(TapSpan(millis * 1000))); }
double millisOf(Instant t) { return t.time_since_epoch().count() / 1000.0; }

struct TapCase {
    std::string name;
    std::vector<double> taps; // ms
    std::size_t runLength;    // taps the grid stands on after the last
    std::optional<double> periodMs;
    double anchorMs = 0;      // where the grid puts the last tap
};

// After each script of taps: how many taps the run holds, the grid's period and where it puts
// the newest tap; within 0.5 ms.
const TapCase tapCases[] = {
    {"two taps give no grid yet", {0, 500}, 2, std::nullopt},
    {"steady taps at 120 BPM", {0, 500, 1000}, 3, 500, 1000},
    {"the fit holds the last eight", {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500}, 8, 500, 4500},
    // Least squares over 0 500 1000 1560 2000: the late tap pulls the grid a little.
    {"a tap late stays in the fit", {0, 500, 1000, 1560, 2000}, 5, 506, 2024},
    {"a skipped beat keeps the count", {0, 500, 1000, 2000, 2500}, 5, 500, 2500},
    // 700 ms after the last of a 500 ms grid: 0.4 of a beat off.
    {"a tap far off starts a new run", {0, 500, 1000, 1700}, 1, std::nullopt},
    {"the new run gives its grid from its third tap", {0, 500, 1000, 1700, 2100, 2500}, 3, 400, 2500},
    // Taps 400 ms apart after a 500 ms grid: each within a third of a beat, the fit comes over.
    {"a new tempo is taken within eight taps",
     {0, 500, 1000, 1500, 1900, 2300, 2700, 3100, 3500, 3900, 4300, 4700, 5100}, 8, 400, 5100},
    {"a tap on a beat already tapped starts a new run", {0, 500, 1000, 1030}, 1, std::nullopt},
    // 300 BPM: held at 240, where the fourth tap falls 0.4 of a beat off.
    {"faster than 240 BPM is held at 240", {0, 200, 400}, 3, 250, 450},
    {"a tap off the held grid starts anew", {0, 200, 400, 600}, 1, std::nullopt},
    // 35 BPM: held at 40.
    {"slower than 40 BPM is held at 40", {0, 1700, 3400}, 3, 1500, 3200},
    {"taps further apart than 40 BPM allows never fit", {0, 2500, 5000, 7500}, 1, std::nullopt},
};

class TapTempoCases : public ::testing::TestWithParam<TapCase> {};

TEST_P(TapTempoCases, FitsTheGridOfTheTaps)
{
    const TapCase& c = GetParam();
    TapTempo tempo;
    for (const double t : c.taps) tempo.tap(at(t));
    EXPECT_EQ(tempo.taps(), c.runLength);
    const std::optional<TapGrid> grid = tempo.grid();
    ASSERT_EQ(grid.has_value(), c.periodMs.has_value());
    if (!grid) return;
    EXPECT_NEAR(grid->period.count() / 1000, *c.periodMs, 0.5);
    EXPECT_NEAR(millisOf(grid->anchor), c.anchorMs, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Taps, TapTempoCases, ::testing::ValuesIn(tapCases), [](const auto& param) {
    std::string name;
    for (const char ch : param.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(TapTempo, ForgettingStopsTheGridUntilThreeTapsMore)
{
    TapTempo tempo;
    for (const double t : {0.0, 500.0, 1000.0}) tempo.tap(at(t));
    tempo.forget();
    EXPECT_FALSE(tempo.grid());
    tempo.tap(at(1500));
    tempo.tap(at(2000));
    EXPECT_FALSE(tempo.grid()) << "the taps before were forgotten";
    tempo.tap(at(2500));
    EXPECT_TRUE(tempo.grid());
}

TEST(TapKey, OnlyPressesOfTabAreTapsNotItsRepeatOrOtherKeys)
{
    TapKey key;
    EXPECT_TRUE(key.tapped({scanCode::tab, false, true}));
    EXPECT_FALSE(key.tapped({scanCode::tab, false, true})) << "auto-repeat";
    EXPECT_FALSE(key.tapped({scanCode::tab, false, false}));
    EXPECT_TRUE(key.tapped({scanCode::tab, false, true}));
    EXPECT_TRUE(isTapKey({scanCode::tab, false, true}));
    EXPECT_FALSE(isTapKey({scanCode::tab, true, true})) << "no extended key is Tab";
    EXPECT_FALSE(isTapKey({scanCode::enter, false, true}));
}

// The controller on a host whose tap key goes to the taps, as the real host's filter sends
// it, and whose status register reads the Line signal once per beat of the grid, as the beat
// timer gives it (a beat due up to 25 ms ago still counts, none twice within half a beat).
class TappingHost final : public FakeHost {
public:
    std::optional<KeyTransition> nextKeyTransition() override
    {
        for (;;) {
            const std::optional<KeyTransition> transition = FakeHost::nextKeyTransition();
            if (!transition || !isTapKey(*transition)) return transition;
            if (key.tapped(*transition)) {
                tempo.tap(now());
                taps.push_back(now());
            }
        }
    }
    std::uint8_t readPort(std::uint16_t address) override
    {
        if (address != statusRegisterAddress) return FakeHost::readPort(address);
        const std::optional<TapGrid> grid = tempo.grid();
        if (!grid) return 0;
        Instant from = now() - std::chrono::milliseconds(25);
        if (lastBeat) from = std::max(from, *lastBeat + std::chrono::round<Duration>(grid->period / 2));
        const Instant due = grid->beatFrom(from);
        if (due > now()) return 0;
        lastBeat = due;
        return releaseStatusValue;
    }

    TapTempo tempo;
    TapKey key;
    std::vector<Instant> taps;
    std::optional<Instant> lastBeat;
};

class TapLineTest : public ::testing::Test {
protected:
    void SetUp() override { resetProcessState(fake); }

    // Power on, Line, channels 1 and 2, Auto; returns when Auto runs.
    std::int64_t startAutoOnLine()
    {
        std::int64_t t = 10 * ms;
        for (const std::uint8_t scan : {key::enter, key::l, key::digit(1), key::digit(2), key::x}) {
            fake.tapAt(t, scan);
            t += 10 * ms;
        }
        return t;
    }
    // When each step lit its channel, from `from` on, in ms.
    std::vector<double> steps(std::int64_t from) const
    {
        std::vector<double> lit;
        for (const auto& w : fake.portWrites) {
            const auto t = w.at.time_since_epoch().count();
            if (t >= from && w.address == dataRegisterAddress && (w.value == 1 || w.value == 2)) lit.push_back(t / 1000.0);
        }
        return lit;
    }

    ScopedWorkingDirectory workingDirectory;
    TappingHost fake;
};

TEST_F(TapLineTest, StepsComeOnTheTappedGridFromTheThirdTapWithoutABeep)
{
    const std::int64_t start = startAutoOnLine() + 500 * ms;
    for (int i = 0; i < 4; ++i) fake.tapAt(start + i * 500 * ms, key::tab);
    // Held: the repeat is no tap.
    fake.keyAt(start + 4 * 500 * ms, key::tab, true);
    fake.keyAt(start + 4 * 500 * ms + 300 * ms, key::tab, true);
    fake.keyAt(start + 4 * 500 * ms + 350 * ms, key::tab, false);
    fake.stopAt(start + 3900 * ms);
    runController(fake);

    EXPECT_TRUE(fake.beeps.empty()) << "Tab means nothing to the controller, yet it does not beep";
    EXPECT_EQ(fake.taps.size(), 5u);
    const std::vector<double> lit = steps(start - 10 * ms);
    ASSERT_GE(lit.size(), 6u);
    // The first step at the third tap, then every 500 ms until the script's end.
    const double third = (start + 1000 * ms) / 1000.0;
    EXPECT_NEAR(lit[0], third, 0.5);
    for (std::size_t i = 1; i < lit.size(); ++i) EXPECT_NEAR(lit[i] - lit[i - 1], 500, 0.5) << "step " << i;
    EXPECT_EQ(lit.size(), 6u) << "steps on 1000 ... 3500 ms after the first tap";
}

TEST_F(TapLineTest, AChangeOfTheTriggerStopsTheGridUntilTappedAgain)
{
    TriggerWatch watch([this] { fake.tempo.forget(); });
    fake.onPresent = [&watch] { watch.present({}, {}, {}); };
    const std::int64_t start = startAutoOnLine() + 500 * ms;
    for (int i = 0; i < 3; ++i) fake.tapAt(start + i * 500 * ms, key::tab);
    // A key ends Auto at its next step (X, a hot key, would act at once); then Normal, Line
    // and Auto again: the grid is gone, the steps wait for three new taps.
    const std::int64_t again = start + 1700 * ms;
    fake.tapAt(again, key::j);
    fake.tapAt(again + 400 * ms, key::j);
    fake.tapAt(again + 410 * ms, key::l);
    fake.tapAt(again + 420 * ms, key::x);
    const std::int64_t retapped = start + 3000 * ms;
    for (int i = 0; i < 3; ++i) fake.tapAt(retapped + i * 400 * ms, key::tab);
    fake.stopAt(retapped + 1300 * ms);
    runController(fake);
    const std::vector<double> lit = steps(again);
    // Auto lights its first channel as it starts; no Line step comes before the third new tap.
    ASSERT_EQ(lit.size(), 3u);
    EXPECT_NEAR(lit[0], (again + 420 * ms) / 1000.0, 1);
    EXPECT_NEAR(lit[1], (retapped + 800 * ms) / 1000.0, 0.5);
    EXPECT_NEAR(lit[2] - lit[1], 400, 0.5);
}

} // namespace
