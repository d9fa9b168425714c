// The line a tracker's grid is offered on: beats that rock about their grid come out evenly
// spaced, and a jump of the grid or a new period is taken at once, the line started afresh.

#include "platform/sound/beat_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr double period = 100;
constexpr double jump = 15;

} // namespace

TEST(BeatLine, BeatsRockingAboutTheirGridAreOfferedEvenlySpaced)
{
    BeatLine line;
    double lastOffered = 0;
    for (int k = 0; k < 24; ++k) {
        // The grid's beats 4 hops late on every second one.
        const double beat = k * period + (k % 2 != 0 ? 4 : 0);
        line.note(beat, period, jump);
        const auto offered = line.through(beat, period);
        if (k + 1 < static_cast<int>(BeatLine::leastBeats)) {
            EXPECT_FALSE(offered) << "beat " << k;
            continue;
        }
        ASSERT_TRUE(offered) << "beat " << k;
        EXPECT_NEAR(offered->period, period, 1) << "beat " << k;
        // Between the two grids: no further than halfway from either.
        EXPECT_NEAR(offered->beat, k * period + 2, 2.1) << "beat " << k;
        // The grid's own spacing rocks by 4 hops; the line's by a third of that.
        if (k >= static_cast<int>(BeatLine::beats)) {
            EXPECT_NEAR(offered->beat - lastOffered, period, 1.4) << "beat " << k;
        }
        lastOffered = offered->beat;
    }
}

struct Jump {
    const char* name;
    double moveBy;    // hops, from the ninth beat on
    double newPeriod; // from the ninth beat on
};

class BeatLineJump : public testing::TestWithParam<Jump> {};

// The grid moves (a jump of half a beat, a new tempo): the grid is offered as it is until the
// line holds enough of the new beats, then the new line.
TEST_P(BeatLineJump, StartsAfresh)
{
    const Jump c = GetParam();
    BeatLine line;
    for (int k = 0; k < 8; ++k) line.note(k * period, period, jump);
    const double from = 8 * period + c.moveBy;
    for (int k = 0; k < 8; ++k) {
        const double beat = from + k * c.newPeriod;
        line.note(beat, c.newPeriod, jump);
        const auto offered = line.through(beat, c.newPeriod);
        if (k + 1 < static_cast<int>(BeatLine::leastBeats)) {
            EXPECT_FALSE(offered) << "beat " << k;
            continue;
        }
        ASSERT_TRUE(offered) << "beat " << k;
        EXPECT_NEAR(offered->beat, beat, 1e-6);
        EXPECT_NEAR(offered->period, c.newPeriod, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(BeatLine, BeatLineJump,
                         testing::Values(Jump{"HalfABeat", period / 2, period}, Jump{"ANewTempo", 0, 0.9 * period},
                                         Jump{"AJumpAndANewTempo", 30, 1.1 * period}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(BeatLine, NotOfferedOnceTheGridHasMovedSinceItsNewestBeat)
{
    BeatLine line;
    for (int k = 0; k < 8; ++k) line.note(k * period, period, jump);
    EXPECT_TRUE(line.through(7 * period, period));
    EXPECT_FALSE(line.through(7 * period + 50, period));
    EXPECT_FALSE(line.through(7 * period, 2 * period));
    line.clear();
    EXPECT_FALSE(line.through(7 * period, period));
}
