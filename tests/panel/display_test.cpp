/*
 * Draws through the display services into the shared framebuffer and reads the pixels back,
 * covering text, boxes, fills, image capture and XOR drawing, and the moment at which a change
 * reaches the host. Text is placed by row and column counted from 1 in cells of 8 by 8 pixels,
 * while boxes and images use pixel positions counted from 0 with both corners included. The
 * fixture resets the process state around a fake host before a test runs, because the framebuffer
 * and the remembered text colour are shared. The fake host counts presents and supplies the time,
 * so the holding period is tested to the microsecond.
 */
#include "panel/display.h"

#include "tests/panel/pixel_checks.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

using pixels::wholeScreen;

namespace {

class PanelDisplay : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The colour test relies on it: its first putText
    // expects that no valid text colour is remembered from an earlier test.
    void SetUp() override { resetProcessState(fake); }

    // Sets every pixel to `colour` and clears the dirty mark, as after a present.
    void paintScreen(std::uint8_t colour)
    {
        framebuffer().fill(colour);
        // The fill itself counts as a change, so without this line a later check of isDirty would
        // say nothing about the call under test.
        framebuffer().markPresented();
    }

    FakeHost fake;
};

TEST_F(PanelDisplay, EnterPanelModeAndClearScreenBlackenEveryPixel)
{
    // Both functions take no arguments and return nothing, so one list of pointers runs the same
    // checks on each. The screen is painted 9 first, so that black can only come from the call.
    for (auto clear : {&enterPanelMode, &clearScreen}) {
        paintScreen(9);
        clear();
        EXPECT_TRUE(pixels::regionIs(wholeScreen, 0));
        EXPECT_TRUE(framebuffer().isDirty());
    }
}

// Catches a transparent text background: cells are overwritten whole, even over grey.
TEST_F(PanelDisplay, PutTextOverwritesWholeCellsWithBlackBackground)
{
    paintScreen(7);
    // Row 16 is y 120 to 127 and column 14 starts at x 13 * 8 = 104. The text " 1 " takes three
    // cells, so it ends at x 127.
    putText(16, 14, 8, formatNumber(1));

    EXPECT_TRUE(pixels::textIs(16, 14, 8, " 1 "));
    EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(104, 120, 111, 127), 0)); // cell 14 all black
    EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(120, 120, 127, 127), 0)); // cell 16 all black
    // A matcher returns the colour wanted at a pixel, or nullopt to leave that pixel out. Here it
    // leaves out the three text cells and wants the old grey everywhere else.
    EXPECT_TRUE(pixels::matches(wholeScreen, [](int x, int y) -> std::optional<std::uint8_t> {
        if (x >= 104 && x <= 127 && y >= 120 && y <= 127) return std::nullopt;
        return 7;
    }));
}

// Catches a signed char indexing the glyph table, and the triangles being mapped elsewhere.
TEST_F(PanelDisplay, PutTextDrawsHighBytesAndTrianglesFromTheGlyphTable)
{
    // Where char is signed, 0xDB is -37 and has to be turned into 219 before it can index a table.
    // The five characters start at column 76 and so end exactly in column 80, the last one.
    const std::string text = {leftTriangle, rightTriangle, '\xDB', '\xB0', 'A'};
    putText(43, 76, 14, text);
    EXPECT_TRUE(pixels::textIs(43, 76, 14, text));
    // The block is the third character, in column 78, which starts at x 77 * 8 = 616; row 43
    // starts at y 42 * 8 = 336.
    EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(616, 336, 623, 343), 14)); // 0xDB is the full block
}

TEST_F(PanelDisplay, EmptyTextDrawsNothing)
{
    paintScreen(5);
    putText(1, 80, 3, "");
    EXPECT_TRUE(pixels::regionIs(wholeScreen, 5));
}

TEST_F(PanelDisplay, NoTextTouchesTheLastSixPixelRows)
{
    paintScreen(9);
    // Row 43 is the last whole text row: 43 * 8 = 344, which leaves y 344 to 349 of the 350 pixel
    // rows without a cell.
    putText(43, 1, 15, std::string(textColumns, '\xDB'));
    EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(0, 336, screenWidth - 1, 343), 15));
    EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(0, 344, screenWidth - 1, screenHeight - 1), 9));
}

TEST_F(PanelDisplay, OutOfRangeTextColourFallsBackToLastValidTextColour)
{
    const std::string block(1, '\xDB');
    putText(1, 1, -1, block); // nothing valid yet: white
    EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(0, 0, 7, 7), 15));

    putText(1, 2, 12, block);
    drawBox(0, 20, 0, 20, 3); // box colours do not count as text colours
    putText(1, 3, 16, block);
    putText(1, 4, 255, block);
    // Columns 2 to 4 together: the valid 12, then 16 and 255, which both fall back to 12. Had
    // drawBox changed the remembered colour, columns 3 and 4 would be 3.
    EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(8, 0, 31, 7), 12));

    // The reset forgets the 12, so the same invalid colour now gives white again.
    resetDisplayServices();
    putText(1, 5, 16, block);
    EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(32, 0, 39, 7), 15));
}

TEST_F(PanelDisplay, OutOfRangeBoxColourDrawsNothing)
{
    // 16 is the first value past the range 0 to 15. The low byte of -32768 is 0, so a range check
    // made after narrowing to eight bits would let it through as black.
    for (const Colour colour : {Colour{16}, Colour{-1}, Colour{255}, Colour{-32768}}) {
        paintScreen(5);
        drawBox(10, 10, 100, 100, colour);
        fillBox(10, 10, 100, 100, colour);
        EXPECT_TRUE(pixels::regionIs(wholeScreen, 5)) << "colour " << colour;
        // A rejected colour must not mark the screen as changed either, or a present would follow
        // with nothing new to show.
        EXPECT_FALSE(framebuffer().isDirty()) << "colour " << colour;
    }
}

// Zero and positive numbers have a blank in the place of the sign, so 3 becomes " 3 " and -12
// becomes "-12 ". The case -32768 matters because its positive counterpart does not fit in 16
// bits.
TEST(PanelFormatNumber, SignDigitsAndOneTrailingBlank)
{
    const struct {
        std::int16_t n;
        const char* text;
    } cases[] = {
        {3, " 3 "}, {-12, "-12 "}, {0, " 0 "}, {100, " 100 "}, {32767, " 32767 "}, {-32768, "-32768 "},
    };
    for (const auto& c : cases) EXPECT_EQ(formatNumber(c.n), c.text) << "n = " << c.n;
}

TEST_F(PanelDisplay, DrawBoxSetsExactlyTheOutline)
{
    // An outline is given as left, top, width and height. Both corners belong to the box, so x 10
    // to 30 is 21 wide and x 100 to 200 is 101 wide.
    const struct {
        std::int16_t x1, y1, x2, y2;
        PixelRect outline;
    } cases[] = {
        {10, 20, 10, 20, {10, 20, 1, 1}},         // one pixel
        {30, 5, 10, 5, {10, 5, 21, 1}},           // horizontal line, corners reversed
        {7, 90, 7, 40, {7, 40, 1, 51}},           // vertical line, corners reversed
        {200, 150, 100, 100, {100, 100, 101, 51}}, // rectangle from the bottom-right corner
        {0, 0, 639, 349, screenArea},             // the screen's edge
    };
    for (const auto& c : cases) {
        paintScreen(1);
        drawBox(c.x1, c.y1, c.x2, c.y2, 14);
        const PixelRect r = c.outline;
        // The whole screen is compared, so a pixel drawn inside the outline or beyond it fails as
        // well as a missing one. In a box one pixel wide or high, every pixel lies on the edge.
        EXPECT_TRUE(pixels::matches(wholeScreen, [r](int x, int y) {
            return std::optional<std::uint8_t>(r.onEdge(x, y) ? 14 : 1);
        })) << "drawBox(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
    }
}

// Two corners as the display services take them, in either order.
struct Corners {
    int x1, y1, x2, y2;
};

TEST_F(PanelDisplay, FillBoxSetsEveryPixelOfTheRectangle)
{
    for (const auto& corners : {Corners{81, 46, 428, 134}, Corners{428, 134, 81, 46}}) {
        paintScreen(7);
        fillBox(static_cast<std::int16_t>(corners.x1), static_cast<std::int16_t>(corners.y1),
                static_cast<std::int16_t>(corners.x2), static_cast<std::int16_t>(corners.y2), 0);
        const auto screen = pixels::snapshot();
        // Columns 81 to 428 are 348 and rows 46 to 134 are 89. The count shows that no more pixels
        // than that are black, and the region check below shows that they are the right ones.
        EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), 348 * 89);
        EXPECT_TRUE(pixels::regionIs(PixelRect::fromCorners(81, 46, 428, 134), 0));
    }
}

TEST_F(PanelDisplay, CaptureImageTakesTheRectangleFromItsTopLeftCorner)
{
    // Puts the 16 colours on a slanting pattern inside the captured area, so that a shifted or
    // transposed copy differs. For i = 3 the pixel is (5, 4) with colour 3, the one read back on
    // the next line.
    for (std::uint8_t i = 0; i < 16; ++i) framebuffer().set(2 + i, 1 + i % 7, i);
    const std::uint8_t before = framebuffer().at(5, 4);

    // Both orders of the corners must give the same image, with its pixel (0, 0) taken from the
    // top-left of the screen area.
    for (const auto& corners : {Corners{0, 0, 38, 6}, Corners{38, 6, 0, 0}}) {
        const Image image = captureImage(static_cast<std::int16_t>(corners.x1), static_cast<std::int16_t>(corners.y1),
                                         static_cast<std::int16_t>(corners.x2), static_cast<std::int16_t>(corners.y2));
        ASSERT_EQ(image.width, 39);
        ASSERT_EQ(image.height, 7);
        ASSERT_EQ(image.pixels.size(), 39u * 7u);
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 39; ++i) ASSERT_EQ(image.at(i, j), framebuffer().at(i, j)) << i << ", " << j;
    }
    // Capturing only reads, so the pixel on the screen keeps its colour.
    EXPECT_EQ(framebuffer().at(5, 4), before);
}

TEST_F(PanelDisplay, DrawImageXorCombinesColourIndices)
{
    fillBox(100, 100, 200, 150, 7);
    for (int i = 0; i < 16; ++i) framebuffer().set(300 + i, 10, static_cast<std::uint8_t>(i));
    const auto before = pixels::snapshot();

    // XOR with 0 changes nothing, so an image of zeros must leave even the grey area as it was.
    Image zeros{4, 3, std::vector<std::uint8_t>(12, 0)};
    drawImageXor(100, 100, zeros);
    EXPECT_TRUE(pixels::screenEquals(before));

    Image image{16, 2, {}};
    // Pixels are stored row by row, and the second row is shifted by one colour so that the two
    // rows can be told apart.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 16; ++i) image.pixels.push_back(static_cast<std::uint8_t>((i + j) % 16));
    drawImageXor(150, 120, image);
    EXPECT_EQ(framebuffer().at(150 + 3, 120), 7 ^ 3); // 3 over 7 gives red
    EXPECT_EQ(framebuffer().at(150 + 7, 120), 0);     // 7 over 7 gives black
    // Drawing the same image twice at one place cancels out, since a ^ b ^ b is a: 7 becomes 4
    // under colour 3 and then 7 again.
    drawImageXor(150, 120, image);
    EXPECT_TRUE(pixels::screenEquals(before));

    drawImageXor(300, 10, image); // over many colours, up to the screen's corner
    // 624 + 16 is 640 and 348 + 2 is 350, so the image ends exactly on the screen's last pixel and
    // nothing has to be clipped.
    drawImageXor(624, 348, image);
    drawImageXor(300, 10, image);
    drawImageXor(624, 348, image);
    EXPECT_TRUE(pixels::screenEquals(before));
}

TEST_F(PanelDisplay, RestoreDisplayModeGivesTheDisplayBack)
{
    restoreDisplayMode();
    EXPECT_TRUE(fake.displayLeft);
}

// Catches presenting a clean screen, a change presented by a service point before it has
// waited 4 ms (it would hold up the port write that follows), or held longer, and a forced
// present that waits.
TEST_F(PanelDisplay, PresentDisplayHoldsAChangeUpToFourMillisecondsUnlessForced)
{
    const auto waitMicros = [this](std::int64_t micros) {
        fake.waitUntil(fake.now() + std::chrono::microseconds(micros));
    };
    // The screen counts as changed from the start, so the first forced present goes out and leaves
    // it unchanged for the next two calls, which must not reach the host, forced or not.
    presentDisplay(true);
    EXPECT_EQ(fake.presents, 1);
    EXPECT_FALSE(framebuffer().isDirty());
    presentDisplay(); // nothing changed
    presentDisplay(true);
    EXPECT_EQ(fake.presents, 1);

    framebuffer().set(0, 0, 1);
    presentDisplay();
    // 3999 microseconds is one short of the limit, so the change is still held and the screen
    // stays dirty. The single microsecond added below completes the 4 ms and lets the same call
    // present it.
    waitMicros(3999);
    presentDisplay();
    EXPECT_EQ(fake.presents, 1);
    EXPECT_TRUE(framebuffer().isDirty());
    waitMicros(1);
    presentDisplay();
    EXPECT_EQ(fake.presents, 2);
    EXPECT_FALSE(framebuffer().isDirty());

    // No time is let pass after this change, so only the forced flag can account for the third
    // present.
    framebuffer().set(0, 0, 2);
    presentDisplay(true);
    EXPECT_EQ(fake.presents, 3);
}

} // namespace
