#include "platform/remote/pending_areas.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every pixel of every area added is inside some pending area, and none is off the screen.
::testing::AssertionResult coversAll(const PendingAreas& pending, const std::vector<PixelRect>& added)
{
    for (const PixelRect& area : pending.areas()) {
        if (area.empty() || area.x < 0 || area.y < 0 || area.pastRight() > screenWidth || area.pastBottom() > screenHeight)
            return ::testing::AssertionFailure() << "area (" << area.x << ", " << area.y << ", " << area.width
                                                 << ", " << area.height << ") is not on the screen";
    }
    for (const PixelRect& r : added)
        for (int y = std::max(r.y, 0); y < std::min(r.pastBottom(), screenHeight); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.pastRight(), screenWidth); ++x) {
                bool covered = false;
                for (const PixelRect& area : pending.areas()) covered = covered || area.contains(x, y);
                if (!covered) return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is lost";
            }
    return ::testing::AssertionSuccess();
}

TEST(PendingAreas, KeepsEveryChangedPixelAndNoMoreThanItMust)
{
    const struct {
        const char* name;
        std::vector<PixelRect> added;
        std::size_t areas;      // pending areas afterwards
        std::int64_t mostPixels; // what a message of them may carry at most
    } cases[] = {
        {"nothing", {}, 0, 0},
        {"empty areas add nothing", {{5, 5, 0, 9}, {5, 5, 9, -1}}, 0, 0},
        {"two lamp indicators apart stay apart", {{151, 95, 8, 7}, {271, 95, 8, 7}}, 2, 112},
        {"one inside another", {{100, 100, 50, 50}, {110, 110, 5, 5}}, 1, 2500},
        {"one holding others takes their place", {{110, 110, 5, 5}, {130, 130, 5, 5}, {100, 100, 50, 50}}, 1, 2500},
        {"the same again", {{1, 2, 3, 4}, {1, 2, 3, 4}}, 1, 12},
        {"clipped to the screen", {{630, 340, 20, 20}, {-5, -5, 10, 10}}, 2, 125},
        // Nine lamp indicators and a legend: one join, of the two closest.
        {"more than fit join the closest",
         {{97, 95, 8, 7}, {137, 95, 8, 7}, {177, 95, 8, 7}, {217, 95, 8, 7}, {257, 95, 8, 7},
          {297, 95, 8, 7}, {337, 95, 8, 7}, {377, 95, 8, 7}, {378, 95, 8, 7}},
         8, 8 * 56 + 7},
        {"a speed tick among far areas",
         {{0, 0, 2, 2}, {600, 0, 2, 2}, {0, 340, 2, 2}, {600, 340, 2, 2}, {300, 170, 2, 2},
          {100, 100, 2, 2}, {500, 100, 2, 2}, {100, 300, 2, 2}, {155, 254, 1, 11}},
         8, 8 * 4 + 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PendingAreas pending;
        for (const PixelRect& r : c.added) pending.add(r);
        EXPECT_TRUE(coversAll(pending, c.added));
        EXPECT_EQ(pending.areas().size(), c.areas);
        EXPECT_LE(pending.pixelCount(), c.mostPixels);
    }
}

// A viewer that stalls through minutes of Auto: hundreds of presents keep its pending areas
// few, and never larger than the screen.
TEST(PendingAreas, AStalledViewerGathersALongRunIntoAFewAreas)
{
    PendingAreas pending;
    std::vector<PixelRect> added;
    for (int step = 0; step < 1000; ++step) {
        const int n = step % 8 + 1;
        added.push_back({40 * n + 71, 95, 8, 7});     // a lamp indicator
        added.push_back({2 * (step % 100) + 155, 254, 1, 11}); // a speed tick
        pending.add(added[added.size() - 2]);
        pending.add(added.back());
        ASSERT_LE(pending.areas().size(), static_cast<std::size_t>(PendingAreas::capacity));
    }
    EXPECT_TRUE(coversAll(pending, added));
    EXPECT_LE(pending.pixelCount(), static_cast<std::int64_t>(screenWidth) * screenHeight);
    pending.addWholeScreen();
    EXPECT_EQ(pending.areas().size(), 1u);
    EXPECT_EQ(pending.areas()[0], screenArea);
}

} // namespace
