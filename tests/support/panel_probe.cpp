/*
 * Judges what the panel shows from framebuffer pixels alone. Text cells are scanned pixel by
 * pixel, for their colour or against the font's glyph, while keys, lamps and plates are told by a
 * single pixel at a fixed offset from their geometry.
 */
#include "tests/support/panel_probe.h"

#include "platform/font.h"

namespace {
// Columns and rows count from 1, so column 1 starts at x = 0.
int cellLeft(int column) { return cellSize * (column - 1); }
int cellTop(int row) { return cellSize * (row - 1); }
} // namespace

std::uint8_t cellColour(int row, int column)
{
    for (int j = 0; j < cellSize; ++j)
        for (int i = 0; i < cellSize; ++i)
            if (const std::uint8_t colour = framebuffer().at(cellLeft(column) + i, cellTop(row) + j))
                return colour;
    return 0;
}

bool cellShows(int row, int column, char c)
{
    const auto& glyph = fontGlyphs[static_cast<unsigned char>(c)];
    for (int j = 0; j < cellSize; ++j)
        for (int i = 0; i < cellSize; ++i) {
            // The highest bit is the leftmost pixel: i = 0 tests 0x80, i = 2 tests 0x20. Any
            // nonzero colour counts as ink.
            const bool ink = (glyph[static_cast<std::size_t>(j)] & (0x80 >> i)) != 0;
            if (ink != (framebuffer().at(cellLeft(column) + i, cellTop(row) + j) != 0)) return false;
        }
    return true;
}

bool keyPressed(const Point& key) { return framebuffer().at(key.x + 1, key.y + 1) == black; }

bool keyReleased(const Point& key) { return framebuffer().at(key.x + 1, key.y + 1) == lightEdge; }

std::uint8_t powerLampColour() { return framebuffer().at(powerKey.x + 28, powerKey.y + 17); }

std::uint8_t lampIndicatorColour(int n)
{
    const PixelRect indicator = lampIndicator(n);
    return framebuffer().at(indicator.x, indicator.y);
}

std::uint8_t plateFrameColour(int n)
{
    // The left side, clear of the number's cells.
    const PixelRect frame = channelPlateFrame(n);
    return framebuffer().at(frame.x, frame.y + 4);
}
