#include "panel/display.h"

#include "lamps/lamp_output.h"
#include "tests/panel/pixel_checks.h"
#include "tests/support/controller_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<std::uint8_t>;

std::uint8_t pixelOf(const Frame& frame, int x, int y)
{
    return frame[static_cast<std::size_t>(y * screenWidth + x)];
}

// Fails on the first pixel that differs between the frames, naming it.
::testing::AssertionResult sameFrame(const Frame& got, const Frame& want)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " pixels, wanted " << want.size();
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            if (pixelOf(got, x, y) != pixelOf(want, x, y))
                return ::testing::AssertionFailure() << "first wrong pixel (" << x << ", " << y << "): colour "
                                                     << int(pixelOf(got, x, y)) << ", wanted "
                                                     << int(pixelOf(want, x, y));
    return ::testing::AssertionSuccess();
}

// Fails on the first pixel that changed from `before` to `after` outside every area.
::testing::AssertionResult changesInside(const Frame& before, const Frame& after,
                                         const std::vector<PixelRect>& areas)
{
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            if (pixelOf(before, x, y) == pixelOf(after, x, y)) continue;
            bool covered = false;
            for (const PixelRect& area : areas) covered = covered || area.contains(x, y);
            if (!covered)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") went from "
                                                     << int(pixelOf(before, x, y)) << " to "
                                                     << int(pixelOf(after, x, y)) << " outside the "
                                                     << areas.size() << " presented areas";
        }
    return ::testing::AssertionSuccess();
}

long long pixelsIn(const std::vector<PixelRect>& areas)
{
    long long total = 0;
    for (const PixelRect& area : areas) total += static_cast<long long>(area.width) * area.height;
    return total;
}

bool touchOrOverlap(const PixelRect& a, const PixelRect& b)
{
    return a.x <= b.pastRight() && b.x <= a.pastRight() && a.y <= b.pastBottom() && b.y <= a.pastBottom();
}

class ChangedAreasTest : public PanelTest {
protected:
    // A screen where every drawing shows: colours change every few pixels both ways.
    void presentPattern()
    {
        for (int y = 0; y < screenHeight; ++y)
            for (int x = 0; x < screenWidth; ++x)
                framebuffer().set(x, y, static_cast<std::uint8_t>((x / 3 + y / 5) % 16));
        presentDisplay(true);
    }
};

// Catches a change left out of what is presented (a pixel written without being noted, an
// area lost in a merge), presenting far more than changed, and two areas far apart merged
// into one round the rows between them.
TEST_F(ChangedAreasTest, PresentedAreasCoverEveryChangedPixelAndLittleElse)
{
    const Image patch = [] {
        Image image{30, 12, {}};
        for (int i = 0; i < 30 * 12; ++i) image.pixels.push_back(static_cast<std::uint8_t>(i % 16));
        return image;
    }();
    const struct {
        const char* name;
        std::function<void()> draw;
        std::size_t areas;    // how many rectangles it should take; 0: any up to the maximum
        long long mostPixels; // how many pixels they may hold at most
    } cases[] = {
        {"two lamp changes far apart",
         [] {
             lampOn(2);
             lampOff(7);
         },
         2, 2 * 8 * 7},
        {"a text", [] { putText(16, 14, 12, formatNumber(100)); }, 1, 5 * 8 * 8},
        {"a fill", [] { fillBox(428, 134, 81, 46, 0); }, 1, 348 * 89},
        {"a box outline", [] { drawBox(300, 200, 200, 150, 14); }, 1, 101 * 51},
        {"a fill over a box's corner",
         [] {
             drawBox(100, 100, 200, 150, 14);
             fillBox(190, 140, 250, 170, 2);
         },
         1, 151 * 71},
        {"an image captured and combined by XOR elsewhere",
         [] { drawImageXor(500, 300, captureImage(10, 10, 39, 21)); }, 1, 30 * 12},
        {"an image combined at the screen's corner", [&patch] { drawImageXor(610, 338, patch); }, 1, 30 * 12},
        {"pixels scattered over the whole screen",
         [] {
             for (int i = 0; i < 40; ++i) framebuffer().set(i * 97 % screenWidth, i * 53 % screenHeight, 15);
         },
         0, screenWidth * screenHeight},
        {"the screen cleared", [] { clearScreen(); }, 1, screenWidth * screenHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presentPattern();
        const Frame before = pixels::snapshot();
        const int presents = fake.presents;
        c.draw();
        presentDisplay(true);
        ASSERT_EQ(fake.presents, presents + 1);
        const std::vector<PixelRect>& areas = fake.presentedAreas;
        EXPECT_TRUE(changesInside(before, pixels::snapshot(), areas));
        if (c.areas != 0) {
            EXPECT_EQ(areas.size(), c.areas);
        }
        EXPECT_LE(areas.size(), Framebuffer::maximumChangedAreas);
        EXPECT_LE(pixelsIn(areas), c.mostPixels);
        for (std::size_t i = 0; i < areas.size(); ++i)
            for (std::size_t j = i + 1; j < areas.size(); ++j)
                EXPECT_FALSE(touchOrOverlap(areas[i], areas[j])) << "areas " << i << " and " << j;
    }
}

// Nothing shown yet: whatever the first present holds, all of it is new.
TEST(ChangedAreas, FirstPresentAfterStartIsTheWholeScreen)
{
    Framebuffer fresh;
    ASSERT_EQ(fresh.changedAreas().size(), 1u);
    EXPECT_EQ(fresh.changedAreas()[0], screenArea);
}

class PaintedAreasTest : public ControllerTest {};

// A host that keeps its last picture and paints only the presented areas must end every
// present with the framebuffer's picture, through the whole controller: power on, channel
// keys, Auto's lamp changes, speed and direction, a chase program, a flash, the latch keys,
// All On and All Off, the trigger keys, power off and on again.
TEST_F(PaintedAreasTest, PaintingOnlyThePresentedAreasKeepsThePictureExact)
{
    int checked = 0;
    long long presentedPixels = 0;
    fake.paintsAreas = true;
    fake.onPresent = [&] {
        ++checked;
        presentedPixels += pixelsIn(fake.presentedAreas);
        ASSERT_TRUE(sameFrame(fake.paintedFrame, pixels::snapshot())) << "present " << checked;
    };
    std::int64_t t = tapKeys(1 * ms, {key::enter});
    t = tapKeys(t, {key::digit(1), key::digit(2), key::digit(3), key::digit(4), key::digit(5),
                    key::digit(6), key::digit(7), key::digit(8), key::x});
    t = tapKeys(t + 1000 * ms, {key::minus, key::minus, key::space, key::equals, key::equals});
    t = tapKeys(t + 500 * ms, {key::x});
    fake.tapAt(t + 200 * ms, key::del, true); // P4
    t = tapKeys(t + 1000 * ms, {key::a});
    t = tapKeys(t + 1200 * ms, {key::q, key::f1, key::f(3), key::j, key::k, key::f1});
    t = tapKeys(t + 1300 * ms, {key::f12});
    t = tapKeys(t + 700 * ms, {key::f11, key::enter});
    t = tapKeys(t + 100 * ms, {key::enter, key::digit(4), key::x});
    fake.stopAt(t + 600 * ms);
    run();

    EXPECT_GT(checked, 50);
    // Most presents are a lamp change: far less than the screen each.
    EXPECT_LT(presentedPixels / checked, screenWidth * screenHeight / 10);
}

} // namespace
