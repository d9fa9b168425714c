#include "platform/sdl/panel_scaling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t black = 0xFF000000;

SurfaceColours testColours()
{
    SurfaceColours colours;
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = 0x00100000u * static_cast<std::uint32_t>(i + 1) + 7;
    return colours;
}

// A 32-bit surface with a pitch wider than its rows, as window surfaces may have.
struct TestSurface {
    TestSurface(int w, int h) : width(w), height(h), pitch(w * 4 + 12), bytes(static_cast<std::size_t>(pitch * h), 0xEE) {}
    Surface32 surface() { return {bytes.data(), pitch, width, height}; }
    std::uint32_t at(int x, int y) const
    {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + y * pitch + x * 4, sizeof value);
        return value;
    }
    int width;
    int height;
    int pitch;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> patternFrame(int seed)
{
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(screenWidth * screenHeight));
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x)
            frame[static_cast<std::size_t>(y * screenWidth + x)] = static_cast<std::uint8_t>((x * 7 + y * 3 + seed) % 16);
    return frame;
}

::testing::AssertionResult sameSurface(const TestSurface& got, const TestSurface& want)
{
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            if (got.at(x, y) != want.at(x, y))
                return ::testing::AssertionFailure() << "first wrong pixel (" << x << ", " << y << "): "
                                                     << std::hex << got.at(x, y) << ", wanted " << want.at(x, y);
    return ::testing::AssertionSuccess();
}

// A --scale larger than the screen used to open a window that showed a few keys.
TEST(PanelScaling, ScaleThatFitsTheScreen)
{
    const struct {
        int requested, width, height, want;
    } cases[] = {
        {2, 1920, 1080, 2}, // fits: as asked
        {8, 1920, 1080, 3}, // the height decides
        {8, 1280, 1024, 2}, // the width decides
        {3, 1280, 1050, 2}, // 1050 is 3 × 350, but 1280 is less than 3 × 640
        {8, 640, 350, 1},   // exactly one panel
        {2, 800, 300, 1},   // smaller than the panel: one to one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaleThatFits(c.requested, c.width, c.height), c.want)
            << "--scale=" << c.requested << " on " << c.width << " x " << c.height;
    }
}

TEST(PanelScaling, PlacementIsTheLargestWholeScaleCentred)
{
    const struct {
        int width, height;
        PanelPlacement want;
    } cases[] = {
        {640, 350, {1, 0, 0, 640, 350}},
        {1280, 700, {2, 0, 0, 640, 350}},
        {1920, 1080, {3, 0, 15, 640, 350}},  // full HD: scale 3, black rows above and below
        {1300, 760, {2, 10, 30, 640, 350}},  // room left over both ways
        {1279, 1024, {1, 319, 337, 640, 350}}, // one column short of scale 2
        {2560, 1400, {4, 0, 0, 640, 350}},
        {3200, 1750, {5, 0, 0, 640, 350}},   // past the scales compiled in
        {600, 300, {1, 0, 0, 600, 300}},     // smaller than the panel: its top left
        {700, 200, {1, 30, 0, 640, 200}},
    };
    for (const auto& c : cases) {
        const PanelPlacement got = placePanel(c.width, c.height);
        EXPECT_EQ(got.scale, c.want.scale) << c.width << " x " << c.height;
        EXPECT_EQ(got.left, c.want.left) << c.width << " x " << c.height;
        EXPECT_EQ(got.top, c.want.top) << c.width << " x " << c.height;
        EXPECT_EQ(got.columns, c.want.columns) << c.width << " x " << c.height;
        EXPECT_EQ(got.rows, c.want.rows) << c.width << " x " << c.height;
    }
}

TEST(PanelScaling, AreasMapToTheWindowPixelsThatShowThem)
{
    const struct {
        int width, height;
        PixelRect area;
        PixelRect want;
    } cases[] = {
        {640, 350, {10, 20, 5, 3}, {10, 20, 5, 3}},
        {1300, 760, {10, 20, 5, 3}, {30, 70, 10, 6}},
        {1920, 1080, {0, 0, 640, 350}, {0, 15, 1920, 1050}},
        {1920, 1080, {639, 349, 1, 1}, {1917, 1062, 3, 3}},
        {600, 300, {590, 290, 50, 60}, {590, 290, 10, 10}}, // cut at the window's edge
        {600, 300, {600, 0, 40, 10}, {0, 0, 0, 0}},         // not shown at all
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowAreaOf(placePanel(c.width, c.height), c.area), c.want)
            << c.width << " x " << c.height << ", area at (" << c.area.x << ", " << c.area.y << ")";
}

// Catches an area drawn at the wrong place or scale, a stray write outside it, and a repaint
// of some areas that differs from painting the whole changed frame.
TEST(PanelScaling, RepaintingTheChangedAreasEqualsPaintingTheWholeFrame)
{
    const SurfaceColours colours = testColours();
    const std::vector<std::uint8_t> before = patternFrame(0);
    const std::vector<PixelRect> areas = {{0, 0, 1, 1}, {111, 95, 8, 7}, {300, 340, 340, 10}, {639, 0, 1, 350}};
    std::vector<std::uint8_t> after = before;
    for (const PixelRect& area : areas)
        for (int y = area.y; y < area.pastBottom(); ++y)
            for (int x = area.x; x < area.pastRight(); ++x) after[static_cast<std::size_t>(y * screenWidth + x)] ^= 5;

    for (const auto& [width, height] : {std::pair{640, 350}, {1280, 700}, {1300, 760}, {1920, 1080},
                                        {3200, 1750}, {600, 300}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        TestSurface repainted(width, height);
        drawScaled(before, colours, black, repainted.surface());
        for (const PixelRect& area : areas) drawScaledArea(after, colours, repainted.surface(), area);
        TestSurface whole(width, height);
        drawScaled(after, colours, black, whole.surface());
        EXPECT_TRUE(sameSurface(repainted, whole));
    }
}

TEST(PanelScaling, WholePaintIsThePanelOnBlack)
{
    TestSurface surface(1300, 760);
    const std::vector<std::uint8_t> frame = patternFrame(3);
    drawScaled(frame, testColours(), black, surface.surface());
    const PanelPlacement placement = placePanel(1300, 760);
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x) {
            const int column = (x - placement.left) / 2;
            const int row = (y - placement.top) / 2;
            const bool panel = x >= placement.left && y >= placement.top && column < screenWidth && row < screenHeight;
            const std::uint32_t want =
                panel ? testColours()[frame[static_cast<std::size_t>(row * screenWidth + column)]] : black;
            ASSERT_EQ(surface.at(x, y), want) << "(" << x << ", " << y << ")";
        }
}

} // namespace
