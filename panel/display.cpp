/*
 * Draws text, boxes and captured images as colour indices into the one framebuffer and sends what
 * changed to the host. A drawing call notes its whole rectangle with markChanged, then writes the
 * pixels through setNoted, which notes nothing itself; clearing goes through fill, which notes the
 * full screen. presentDisplay hands the noted rectangles to the host and then empties the list.
 * Between calls the code also keeps the last valid text colour and the time a change was first
 * seen, which resetDisplayServices resets.
 */
#include "panel/display.h"

#include "platform/font.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <optional>

namespace {
constexpr Colour defaultTextColour = 15;
// A change seen at a service point waits this long for the next sleep to present it, so a
// port write that follows a drawing call is not held up by a present, and a burst of
// drawing costs one present.
constexpr Duration maximumPresentDelay = std::chrono::milliseconds(4);

Framebuffer screen;
// A text colour outside the palette is refused: such a text keeps the last valid colour.
Colour lastTextColour = defaultTextColour;
std::optional<Instant> changeSeen; // when a service point first found the screen changed

bool isPaletteIndex(Colour colour) { return colour >= 0 && colour <= 15; }

[[maybe_unused]] bool onScreen(int x, int y) { return x >= 0 && x < screenWidth && y >= 0 && y < screenHeight; }

// The smallest rectangle holding both.
PixelRect unite(const PixelRect& a, const PixelRect& b)
{
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    return {left, top, std::max(a.pastRight(), b.pastRight()) - left, std::max(a.pastBottom(), b.pastBottom()) - top};
}

// Overlapping or side by side (corners touching count too): one rectangle round both costs
// little more than the two.
bool touches(const PixelRect& a, const PixelRect& b)
{
    // The <= makes neighbours count: an area of columns 0-7 has pastRight() 8, so in the same rows
    // one starting at column 8 touches it and one at column 9 does not.
    return a.x <= b.pastRight() && b.x <= a.pastRight() && a.y <= b.pastBottom() && b.y <= a.pastBottom();
}

bool holds(const PixelRect& outer, const PixelRect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.pastRight() <= outer.pastRight() &&
           inner.pastBottom() <= outer.pastBottom();
}

long long areaOf(const PixelRect& r) { return static_cast<long long>(r.width) * r.height; }

std::int16_t corner(int coordinate) { return static_cast<std::int16_t>(coordinate); }

// The rectangle from corner (x1, y1) to corner (x2, y2), both included, in either order.
PixelRect between(int x1, int y1, int x2, int y2)
{
    return PixelRect::fromCorners(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// Lines within an area the caller has noted.
void drawHorizontal(int xFrom, int xTo, int y, std::uint8_t colour)
{
    for (int x = xFrom; x <= xTo; ++x) screen.setNoted(x, y, colour);
}

void drawVertical(int x, int yFrom, int yTo, std::uint8_t colour)
{
    for (int y = yFrom; y <= yTo; ++y) screen.setNoted(x, y, colour);
}
} // namespace

int Framebuffer::index(int x, int y)
{
    assert(onScreen(x, y));
    return y * screenWidth + x;
}

// Keeps the listed rectangles apart and within maximumChangedAreas: the new area swallows whatever
// it touches and, if the list is still full, the cheapest other one before it is stored.
void Framebuffer::markChanged(PixelRect area)
{
    if (area.empty()) return;
    assert(onScreen(area.x, area.y) && onScreen(area.lastColumn(), area.lastRow()));
    for (std::size_t i = 0; i < changedCount; ++i)
        if (holds(changed[i], area)) {
            lastChanged = i;
            return;
        }
    // The last entry fills the hole, so after a removal index i holds another area; the loop below
    // advances only past areas that do not touch.
    const auto removeAt = [this](std::size_t i) { changed[i] = changed[--changedCount]; };
    for (;;) {
        // Taking in one area can make the union reach another: repeat until nothing touches.
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t i = 0; i < changedCount;) {
                if (!touches(changed[i], area)) {
                    ++i;
                    continue;
                }
                area = unite(area, changed[i]);
                removeAt(i);
                grew = true;
            }
        }
        if (changedCount < maximumChangedAreas) break;
        // No room: merge with the area whose union with it adds the fewest pixels.
        std::size_t cheapest = 0;
        long long leastWaste = 0;
        for (std::size_t i = 0; i < changedCount; ++i) {
            // Pixels the union takes in that neither area holds: 8 × 8 areas at x = 0 and x = 16
            // in the same rows unite to 24 × 8, so the waste is 192 - 64 - 64 = 64.
            const long long waste = areaOf(unite(area, changed[i])) - areaOf(area) - areaOf(changed[i]);
            if (i == 0 || waste < leastWaste) {
                cheapest = i;
                leastWaste = waste;
            }
        }
        // The larger area may now touch others, so the search runs again; it ends because a merge
        // shortens the list.
        area = unite(area, changed[cheapest]);
        removeAt(cheapest);
    }
    lastChanged = changedCount;
    changed[changedCount++] = area;
}

Framebuffer& framebuffer() { return screen; }

void enterPanelMode() { screen.fill(0); }

void clearScreen() { screen.fill(0); }

void putText(std::int16_t row, std::int16_t column, Colour colour, std::string_view text)
{
    // Leaves before the colour is looked at, so an empty text does not change the remembered
    // colour.
    if (text.empty()) return;
    assert(row >= 1 && row <= textRows);
    assert(column >= 1 && column + static_cast<int>(text.size()) - 1 <= textColumns);
    if (isPaletteIndex(colour)) lastTextColour = colour;
    const auto ink = static_cast<std::uint8_t>(lastTextColour);

    const int top = cellSize * (row - 1);
    int left = cellSize * (column - 1);
    screen.markChanged({left, top, cellSize * static_cast<int>(text.size()), cellSize});
    for (const char character : text) {
        const Glyph& glyph = fontGlyphs[static_cast<unsigned char>(character)];
        for (int j = 0; j < cellSize; ++j)
            for (int i = 0; i < cellSize; ++i) {
                // The high bit is the leftmost pixel: a glyph row of 0xC0 inks i = 0 and i = 1.
                const bool inked = (glyph[static_cast<std::size_t>(j)] & (0x80 >> i)) != 0;
                // Pixels off the glyph are written as 0, so a text replaces what its cells held;
                // buildLabels relies on that when one caption follows another at cell (1, 1).
                screen.setNoted(left + i, top + j, inked ? ink : 0);
            }
        left += cellSize;
    }
}

// A sign place, the digits and a closing blank: 5 gives " 5 ", -12 gives "-12 ".
std::string formatNumber(std::int16_t n)
{
    const int value = n; // widen first: -32768 has no 16-bit magnitude
    std::string text(1, value < 0 ? '-' : ' ');
    text += std::to_string(value < 0 ? -value : value);
    text += ' ';
    return text;
}

// Outline only, both corners included; corners sharing a row or column give a straight line, as
// the bevels use it. A colour outside the palette draws nothing, whereas putText falls back to the
// last valid one.
void drawBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, Colour colour)
{
    if (!isPaletteIndex(colour)) return;
    assert(onScreen(x1, y1) && onScreen(x2, y2));
    const auto ink = static_cast<std::uint8_t>(colour);
    const int left = std::min(x1, x2);
    const int right = std::max(x1, x2);
    const int top = std::min(y1, y2);
    const int bottom = std::max(y1, y2);
    screen.markChanged(between(x1, y1, x2, y2));
    drawHorizontal(left, right, top, ink);
    drawHorizontal(left, right, bottom, ink);
    drawVertical(left, top, bottom, ink);
    drawVertical(right, top, bottom, ink);
}

void fillBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, Colour colour)
{
    if (!isPaletteIndex(colour)) return;
    assert(onScreen(x1, y1) && onScreen(x2, y2));
    const auto ink = static_cast<std::uint8_t>(colour);
    const int left = std::min(x1, x2);
    const int right = std::max(x1, x2);
    screen.markChanged(between(x1, y1, x2, y2));
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) drawHorizontal(left, right, y, ink);
}

void drawBox(const PixelRect& box, Colour colour)
{
    assert(!box.empty());
    drawBox(corner(box.x), corner(box.y), corner(box.lastColumn()), corner(box.lastRow()), colour);
}

void fillBox(const PixelRect& box, Colour colour)
{
    assert(!box.empty());
    fillBox(corner(box.x), corner(box.y), corner(box.lastColumn()), corner(box.lastRow()), colour);
}

Image captureImage(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2)
{
    assert(onScreen(x1, y1) && onScreen(x2, y2));
    const int left = std::min(x1, x2);
    const int top = std::min(y1, y2);
    Image image;
    // Both corners belong to the image, hence the + 1: (0, 0) to (38, 6) gives 39 × 7 pixels.
    image.width = static_cast<std::int16_t>(std::abs(x2 - x1) + 1);
    image.height = static_cast<std::int16_t>(std::abs(y2 - y1) + 1);
    image.pixels.reserve(static_cast<std::size_t>(image.width * image.height));
    for (int j = 0; j < image.height; ++j)
        for (int i = 0; i < image.width; ++i) image.pixels.push_back(screen.at(left + i, top + j));
    return image;
}

void drawImageXor(std::int16_t x, std::int16_t y, const Image& image)
{
    assert(image.width > 0 && image.height > 0);
    assert(onScreen(x, y) && onScreen(x + image.width - 1, y + image.height - 1));
    screen.markChanged({x, y, image.width, image.height});
    for (int j = 0; j < image.height; ++j)
        for (int i = 0; i < image.width; ++i) {
            // A 0 in the image keeps the screen pixel, so only a caption's ink shows: colour 7 on
            // face 7 gives 0, colour 3 gives 4. Drawing the same image twice restores what was
            // there.
            const auto combined = static_cast<std::uint8_t>(screen.at(x + i, y + j) ^ image.at(i, j));
            screen.setNoted(x + i, y + j, combined);
        }
}

void restoreDisplayMode() { host().leaveDisplay(); }

void presentDisplay(bool now)
{
    if (!screen.isDirty()) return;
    if (!now) {
        const Instant current = host().now();
        // The wait counts from the first service point that found the change, and later drawing
        // does not restart it, so steady drawing cannot put off the present.
        if (!changeSeen) changeSeen = current;
        if (current - *changeSeen < maximumPresentDelay) return;
    }
    host().present(screen.view(), screen.changedAreas(), egaPalette);
    // The host is given a view into the list of areas, so the list is emptied only after the call.
    screen.markPresented();
    changeSeen.reset();
}

void resetDisplayServices()
{
    lastTextColour = defaultTextColour;
    changeSeen.reset();
}
