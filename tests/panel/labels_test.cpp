/*
 * Checks the caption images that buildLabels renders and the way placeLabel combines them with the
 * screen. The first test walks a table in build order and compares each image with the font's
 * glyphs, pixel by pixel. The second relies on placement being its own inverse: placing a caption
 * where the drawn panel already has it removes it, and placing it again brings it back.
 */
#include "panel/labels.h"

#include "core/controller_state.h"
#include "panel/panel_layout.h"
#include "tests/panel/pixel_checks.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

class PanelLabels : public PanelTest {};

// Catches a wrong capture rectangle, a wrong rendering colour and a lost descender.
TEST_F(PanelLabels, EveryCaptionImageHasItsSizeAndOnlyItsRenderingColour)
{
    // Widths stop short of the full text cells: Power takes 5 cells of 8 pixels, 40 in all, but
    // its image is 39 wide.
    const struct {
        std::string caption;
        int width;
        int height;
        std::uint8_t ink;
    } cases[] = {
        {"Power", 39, 7, 7},
        {"F1   F2   F3   F4   F5   F6   F7   F8", 294, 7, 7},
        {"1    2    3    4    5    6    7    8", 286, 7, 7},
        {"Q    W    E    R    T    Y    U    I", 285, 7, 7},
        {"Effects", 54, 7, 7},
        {"Sec", 22, 7, 7},
        {"Mode", 30, 7, 7},
        {directionCaption, 127, 7, 7},
        {"Manual", 45, 7, 7},
        {"Auto", 30, 7, 7},
        {"Effects Control", 117, 7, 3},
        {"P1     P2     P3", 126, 7, 7},
        {"P4     P5     P6", 126, 7, 7},
        {"Speed Control", 101, 8, 3},
        {"Normal", 45, 7, 7},
        {"Sync", 30, 8, 7},
        {"Line", 30, 7, 7},
        {"All", 21, 7, 7},
        {"Off", 22, 7, 7},
        {"On", 14, 7, 7},
    };
    const LabelSet labels = buildLabels();
    // Stops the test on a different count, since the loop indexes labels by the table's position.
    ASSERT_EQ(labels.labels.size(), std::size(cases));

    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(labels.labels[k].caption, c.caption) << "build order";
        const Image& image = labels.find(c.caption);
        // These checks end the test on failure, because the pixel loop below reads the image with
        // the expected width and height.
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(c.width * c.height));
        const std::set<std::uint8_t> values(image.pixels.begin(), image.pixels.end());
        // The set has to match exactly, so a foreign colour fails and so does an image without ink
        // or without background.
        EXPECT_EQ(values, (std::set<std::uint8_t>{0, c.ink}));
        // The image is the text as rendered at cell (1, 1).
        for (int j = 0; j < c.height; ++j)
            for (int i = 0; i < c.width; ++i) {
                // Pixel column 17 of Power, for example, lies in character 17 / 8 = 2, the w, at
                // glyph column 17 % 8 = 1.
                const auto character = static_cast<unsigned char>(c.caption[static_cast<std::size_t>(i / cellSize)]);
                const std::uint8_t want = pixels::glyphInk(character, i % cellSize, j) ? c.ink : 0;
                ASSERT_EQ(image.at(i, j), want) << "image pixel (" << i << ", " << j << ")";
            }
    }
    // The descenders of "p" and "y" reach the eighth row.
    for (const char* caption : {"Speed Control", "Sync"}) {
        const Image& image = labels.find(caption);
        // Pixels are stored row by row, so the last width entries are the bottom row.
        const auto bottom = image.pixels.end() - image.width;
        EXPECT_TRUE(std::any_of(bottom, image.pixels.end(), [](std::uint8_t p) { return p != 0; })) << caption;
    }
}

TEST_F(PanelLabels, PlacingACaptionTwiceRestoresThePanel)
{
    const LabelSet labels = buildLabels();
    drawPanel(labels);
    const auto before = pixels::snapshot();

    placeLabel(labels, "On", 31, 177);
    // Without this check a placeLabel that draws nothing would pass the test.
    EXPECT_FALSE(pixels::screenEquals(before)); // the caption came off the key
    placeLabel(labels, "On", 31, 177);
    EXPECT_TRUE(pixels::screenEquals(before));
}

} // namespace
