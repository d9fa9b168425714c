#include "panel/widgets.h"

#include "panel/display.h"
#include "tests/panel/pixel_checks.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {
constexpr std::uint8_t surround = 6; // not a widget colour, so any stray pixel shows
constexpr std::uint8_t faceMark = 5; // stands in for a face's caption
constexpr int keyX = 100;
constexpr int keyY = 100;

class PanelWidget : public ::testing::Test {
protected:
    void SetUp() override { resetProcessState(fake); }

    void paintSurround(const PixelRect& face)
    {
        framebuffer().fill(surround);
        fillBox(face, faceMark);
    }

    FakeHost fake;
};

class PanelButton : public PanelWidget, public ::testing::WithParamInterface<ButtonSize> {
protected:
    PixelRect face() const
    {
        const auto [w, h] = pixels::extentOf(GetParam());
        return PixelRect::fromCorners(keyX + 3, keyY + 3, keyX + w - 3, keyY + h - 3);
    }
    // Draws the states in turn at the key position over a fresh surround.
    void drawStates(std::initializer_list<std::int16_t> states)
    {
        paintSurround(face());
        for (const auto state : states) drawButton(keyX, keyY, GetParam(), state);
    }
    // Everything but the button itself keeps its colour: the face and the surround.
    ::testing::AssertionResult onlyFrameAndBevelDrawn() const
    {
        const PixelRect f = face();
        const PixelRect button = buttonFrame({keyX, keyY}, GetParam());
        return pixels::matches(pixels::wholeScreen, [&](int x, int y) -> std::optional<std::uint8_t> {
            if (f.contains(x, y)) return faceMark;
            if (button.contains(x, y)) return std::nullopt;
            return surround;
        });
    }
};

TEST_P(PanelButton, FreshDrawingsShowTheDescribedPictures)
{
    // Only the value pressed may give the pressed picture; 2 and -1 must look released.
    for (const std::int16_t state : {released, pressed, std::int16_t{2}, std::int16_t{-1}}) {
        drawStates({state});
        EXPECT_TRUE(pixels::buttonIs({keyX, keyY}, GetParam(), state == pressed)) << "state " << state;
        EXPECT_TRUE(onlyFrameAndBevelDrawn()) << "state " << state;
    }
}

// Catches a redraw that leaves traces of the state shown before it.
TEST_P(PanelButton, RedrawOverTheOtherStateEqualsAFreshDrawing)
{
    const std::pair<std::int16_t, std::int16_t> redraws[] = {
        {pressed, released}, {released, pressed}, {pressed, 2}, {2, pressed}, {pressed, pressed},
    };
    for (const auto& [before, after] : redraws) {
        drawStates({after});
        const auto fresh = pixels::snapshot();
        // drawStates repaints the surround first, then goes through the change twice, so traces
        // that show up only on the second round are caught too.
        drawStates({before, after, before, after});
        EXPECT_TRUE(pixels::screenEquals(fresh)) << before << " then " << after;
        EXPECT_TRUE(onlyFrameAndBevelDrawn()) << before << " then " << after;
    }
}

// Supplies the suffix of each test name. GoogleTest needs these to be unique and made of letters,
// digits or underscores.
std::string sizeName(const ::testing::TestParamInfo<ButtonSize>& info)
{
    switch (info.param) {
    case ButtonSize::Small: return "Small";
    case ButtonSize::Medium: return "Medium";
    case ButtonSize::Wide: return "Wide";
    case ButtonSize::Large: return "Large";
    }
    return "Unknown";
}

// A new ButtonSize is tested only once it is listed here, and it also needs a case in extentOf and
// in sizeName.
INSTANTIATE_TEST_SUITE_P(Panel, PanelButton,
                         ::testing::Values(ButtonSize::Small, ButtonSize::Medium, ButtonSize::Wide,
                                           ButtonSize::Large),
                         sizeName);

// The pixel checks take the button extents from buttonFrame; these are the described sizes.
TEST(PanelKeyFrames, CoverTheDescribedPixels)
{
    const struct {
        ButtonSize size;
        int width;
        int height;
    } cases[] = {
        {ButtonSize::Small, 36, 16}, {ButtonSize::Medium, 51, 16}, {ButtonSize::Wide, 78, 16}, {ButtonSize::Large, 78, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buttonFrame({keyX, keyY}, c.size), (PixelRect{keyX, keyY, c.width, c.height})) << sizeName({c.size, 0});
}

TEST_F(PanelWidget, PressedSpeedUpKeyLooksPushedIn)
{
    framebuffer().fill(7);
    const Point key = speedKeys.up; // (535, 278)
    drawButton(key, ButtonSize::Large, pressed);
    const auto box = [key](int i1, int j1, int i2, int j2) {
        return PixelRect::fromCorners(key.x + i1, key.y + j1, key.x + i2, key.y + j2);
    };
    EXPECT_TRUE(pixels::regionIs(box(0, 0, 1, 19), 0));    // two-pixel black left side
    EXPECT_TRUE(pixels::regionIs(box(2, 2, 74, 2), 15));   // white top edge
    EXPECT_TRUE(pixels::regionIs(box(75, 2, 75, 17), 8));  // dark right edge
    EXPECT_TRUE(pixels::regionIs(box(3, 3, 74, 16), 7));   // face untouched
}

// The power key as its pictures are described; offsets from its corner, nothing for the face.
std::optional<std::uint8_t> powerPixel(bool on, int i, int j)
{
    // The key spans offsets 0 to 54 by 0 to 25. Ring -1 is a further outline one pixel outside,
    // black like ring 0.
    const int ring = std::min({i, j, 54 - i, 25 - j});
    if (ring < -1) return std::nullopt;
    if (ring <= 0) return 0;
    // The lamp sits deep in the face, where the ring test below would return nothing, so it has to
    // be handled before that test.
    const bool lampOutline = i >= 21 && i <= 34 && j >= 15 && j <= 18 &&
                             (i == 21 || i == 34 || j == 15 || j == 18);
    if (lampOutline) return 0;
    if (i >= 22 && i <= 33 && j >= 16 && j <= 17) return on ? 10 : 3;
    if (ring > 2) return std::nullopt;
    if (on) {
        if (ring == 1) return 0;
        // Switched on, the bevel is ring 2 alone: on the top row (51, 2) is light and (52, 2)
        // dark.
        return (j == 2 && i <= 51) || (i == 2 && j <= 22) ? 15 : 8;
    }
    // Switched off, rings 1 and 2 both belong to the bevel, so the light and dark edges overlap in
    // a block of 2 by 2 pixels at two corners.
    const bool light = i <= 2 || j <= 2;
    const bool dark = i >= 52 || j >= 23;
    if (light && dark) {
        // Where the edges meet, the dark edge wins on these pixels only.
        const std::pair<int, int> darkWins[] = {{53, 1}, {52, 2}, {53, 2}, {1, 24}, {2, 23}, {2, 24}};
        // Of the four pixels at the top right, (52, 1) is not in the list and stays light; at the
        // bottom left the same holds for (1, 23).
        return std::find(std::begin(darkWins), std::end(darkWins), std::pair{i, j}) != std::end(darkWins) ? 8 : 15;
    }
    return light ? 15 : 8;
}

TEST_F(PanelWidget, PowerSwitchShowsTheDescribedPicturesWhateverWasShownBefore)
{
    constexpr int x = powerKey.x;
    constexpr int y = powerKey.y;
    const PixelRect face = PixelRect::fromCorners(x + 3, y + 3, x + 51, y + 22);
    for (const bool on : {false, true}) {
        for (const std::int16_t before : {std::int16_t{-1}, released, pressed}) {
            paintSurround(face);
            if (before >= 0) drawPowerSwitch(x, y, before);
            drawPowerSwitch(x, y, on ? pressed : released);
            EXPECT_TRUE(pixels::matches(pixels::wholeScreen, [&](int px, int py) -> std::optional<std::uint8_t> {
                if (px < x - 1 || px > x + 55 || py < y - 1 || py > y + 26) return surround;
                if (auto colour = powerPixel(on, px - x, py - y)) return colour;
                return faceMark;
            })) << (on ? "on" : "off") << " after " << before;
        }
    }
    // The facts that show the layout of the key on the panel.
    EXPECT_EQ(framebuffer().at(11, 44), 0);
    EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(34, 61, 45, 62), 10));
}

} // namespace
