#pragma once
// Pixel checks over the framebuffer. Each failure names the first wrong (x, y) with the
// colour found and the colour wanted, and how many pixels of the region are wrong.

#include "core/controller_state.h"
#include "panel/display.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace pixels {

// The colour wanted at (x, y), or nothing where any colour will do.
using Expectation = std::function<std::optional<std::uint8_t>(int x, int y)>;

inline constexpr PixelRect wholeScreen = screenArea;

::testing::AssertionResult matches(const PixelRect& region, const Expectation& expected);
::testing::AssertionResult regionIs(const PixelRect& region, std::uint8_t colour);
// The outline of `r` in `colour`; what lies inside it may be anything.
::testing::AssertionResult outlineIs(const PixelRect& r, std::uint8_t colour);

using Snapshot = std::vector<std::uint8_t>;
Snapshot snapshot();
::testing::AssertionResult screenEquals(const Snapshot& expected);

// Text drawn at cell (row, column): the font's glyph pixels in `colour`, the rest 0.
::testing::AssertionResult textIs(int row, int column, std::uint8_t colour, std::string_view text);
bool glyphInk(unsigned char character, int i, int j);

// The frame and bevel of a button as its pictures are described, independent of the order
// of the drawing steps. Offsets from the top-left corner; nothing for the face. The extent
// is the offset of the frame's right column and bottom row, as buttonFrame gives them.
struct Extent {
    int w;
    int h;
};
Extent extentOf(ButtonSize size);
std::optional<std::uint8_t> buttonPixel(ButtonSize size, bool isPressed, int i, int j);
::testing::AssertionResult buttonIs(const Point& corner, ButtonSize size, bool isPressed);

// A caption image combined at (x, y) by XOR over a uniform background: within `region`,
// the image's ink shows as ink XOR background, everything else stays background. Also
// fails when the region holds no ink at all.
::testing::AssertionResult captionIs(const Image& image, const Point& at, const PixelRect& region,
                                     std::uint8_t background);

} // namespace pixels

// A fresh process state with the default settings and a reset controller on FakeHost.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetProcessState(fake);
        setDefaultSettings();
        resetControllerState();
    }
    FakeHost fake;
};
