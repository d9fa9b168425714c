/*
 * Compares rectangles of the framebuffer with the colours a test wants there. The checks all end
 * in one scan, matches(), and differ only in the callback that gives the wanted colour for an
 * absolute screen position: a constant, a saved screen, font bits, bevel rules or an image. The
 * callbacks run before matches() returns, so they may capture locals by reference.
 */
#include "tests/panel/pixel_checks.h"

#include "platform/font.h"

#include <algorithm>

namespace pixels {

::testing::AssertionResult matches(const PixelRect& region, const Expectation& expected)
{
    const Framebuffer& screen = framebuffer();
    int wrong = 0;
    int firstX = 0;
    int firstY = 0;
    int firstGot = 0;
    int firstWant = 0;
    for (int y = region.y; y < region.pastBottom(); ++y)
        for (int x = region.x; x < region.pastRight(); ++x) {
            const auto want = expected(x, y);
            // An empty expectation must be skipped first, as *want may only be read when it holds
            // a colour.
            if (!want || screen.at(x, y) == *want) continue;
            // The scan runs row by row, so the pixel kept is the leftmost wrong one in the topmost
            // wrong row; later ones only count.
            if (wrong++ == 0) {
                firstX = x;
                firstY = y;
                firstGot = screen.at(x, y);
                firstWant = *want;
            }
        }
    // A region without pixels also passes, since nothing was compared.
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "first wrong pixel (" << firstX << ", " << firstY << "): colour " << firstGot
           << ", wanted " << firstWant << "; " << wrong << " wrong in (" << region.x << ", "
           << region.y << ")-(" << region.lastColumn() << ", " << region.lastRow() << ")";
}

::testing::AssertionResult regionIs(const PixelRect& region, std::uint8_t colour)
{
    return matches(region, [colour](int, int) { return std::optional<std::uint8_t>(colour); });
}

::testing::AssertionResult outlineIs(const PixelRect& r, std::uint8_t colour)
{
    return matches(r, [&r, colour](int x, int y) -> std::optional<std::uint8_t> {
        if (r.onEdge(x, y)) return colour;
        return std::nullopt;
    });
}

Snapshot snapshot()
{
    const auto view = framebuffer().view();
    // Copies the pixels, so later drawing leaves the snapshot as it was.
    return {view.begin(), view.end()};
}

::testing::AssertionResult screenEquals(const Snapshot& expected)
{
    return matches(wholeScreen, [&expected](int x, int y) {
        // Row-major index; the snapshot must cover the whole screen, as its size is not checked
        // here.
        return std::optional<std::uint8_t>(expected[static_cast<std::size_t>(y * screenWidth + x)]);
    });
}

bool glyphInk(unsigned char character, int i, int j)
{
    // The high bit is the leftmost column: i = 0 tests 0x80, i = 7 tests 0x01.
    return (fontGlyphs[character][static_cast<std::size_t>(j)] & (0x80 >> i)) != 0;
}

::testing::AssertionResult textIs(int row, int column, std::uint8_t colour, std::string_view text)
{
    // Cells count from 1, so row 1, column 1 starts at pixel (0, 0).
    const int left = cellSize * (column - 1);
    const int top = cellSize * (row - 1);
    const int right = left + cellSize * static_cast<int>(text.size()) - 1;
    return matches(PixelRect::fromCorners(left, top, right, top + cellSize - 1), [&](int x, int y) {
        const auto character = static_cast<unsigned char>(text[static_cast<std::size_t>((x - left) / cellSize)]);
        const bool ink = glyphInk(character, (x - left) % cellSize, y - top);
        return std::optional<std::uint8_t>(ink ? colour : 0);
    });
}

Extent extentOf(ButtonSize size)
{
    // With the corner at the origin, the last column and row are themselves the offsets: a 36 by
    // 16 frame gives {35, 15}.
    const PixelRect frame = buttonFrame({0, 0}, size);
    return {frame.lastColumn(), frame.lastRow()};
}

std::optional<std::uint8_t> buttonPixel(ButtonSize size, bool isPressed, int i, int j)
{
    const auto [w, h] = extentOf(size);
    // Ring k is the outline k pixels inside the frame.
    const int ring = std::min({i, j, w - i, h - j});
    if (ring < 0) return std::nullopt;
    if (ring == 0) return black;
    if (!isPressed) {
        // The light edges stop one pixel short, so the top-right and bottom-left corners are dark:
        // with w = 35, (33, 1) is light and (34, 1) dark.
        if (ring == 1) return (j == 1 && i <= w - 2) || (i == 1 && j <= h - 2) ? lightEdge : darkEdge;
        if (ring == 2) return panelFace;
        return std::nullopt;
    }
    if (ring == 1) return black;
    // Pressed, the bevel sits one ring further in, behind a second black ring, with the same dark
    // corners.
    if (ring == 2) return (j == 2 && i <= w - 3) || (i == 2 && j <= h - 3) ? lightEdge : darkEdge;
    return std::nullopt;
}

::testing::AssertionResult buttonIs(const Point& corner, ButtonSize size, bool isPressed)
{
    return matches(buttonFrame(corner, size), [&](int px, int py) {
        return buttonPixel(size, isPressed, px - corner.x, py - corner.y);
    });
}

::testing::AssertionResult captionIs(const Image& image, const Point& at, const PixelRect& region,
                                     std::uint8_t background)
{
    int inked = 0;
    auto result = matches(region, [&](int px, int py) {
        const int i = px - at.x;
        const int j = py - at.y;
        std::uint8_t ink = 0;
        // Outside the image ink stays 0, which wants plain background; inside, ink 15 over
        // background 7 wants 8.
        if (i >= 0 && j >= 0 && i < image.width && j < image.height) ink = image.at(i, j);
        if (ink != 0) ++inked;
        return std::optional<std::uint8_t>(static_cast<std::uint8_t>(background ^ ink));
    });
    // Without this, a region that misses the caption would pass on background alone; a pixel
    // mismatch is reported first.
    if (result && inked == 0) return ::testing::AssertionFailure() << "no caption ink in the region";
    return result;
}

} // namespace pixels
