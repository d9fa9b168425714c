/*
 * Draws push buttons and the power key as nested one-pixel outlines, and gives the rectangles they
 * cover. extentOf turns a size into corner offsets for both drawButton and buttonFrame, so the
 * drawing and its reported area stay in step. The coordinate overloads paint the released look
 * first and return there unless state equals pressed, which paints over it.
 */
#include "panel/widgets.h"

#include "panel/display.h"
#include "panel/panel_geometry.h"

namespace {
constexpr Colour powerLampOff = 3;
constexpr Colour powerLampOn = 10;

// Offsets of the frame's right column and bottom row from the top-left corner.
struct Extent {
    std::int16_t w;
    std::int16_t h;
};

// The values are offsets, not widths: Small's 35 puts the frame on columns x to x + 35, 36 in all.
constexpr Extent extentOf(ButtonSize size)
{
    switch (size) {
    case ButtonSize::Small: return {35, 15};
    case ButtonSize::Medium: return {50, 15};
    case ButtonSize::Wide: return {77, 15};
    case ButtonSize::Large: return {77, 19};
    }
    // Reached only by a value outside the enumerators, which gets Small's extent.
    return {35, 15};
}

// Draws with offsets from the widget's corner; the order of calls decides which edge wins
// where two meet.
struct Pen {
    std::int16_t x;
    std::int16_t y;
    void box(int a, int b, int c, int d, Colour colour) const
    {
        drawBox(at(x, a), at(y, b), at(x, c), at(y, d), colour);
    }
    void fill(int a, int b, int c, int d, Colour colour) const
    {
        fillBox(at(x, a), at(y, b), at(x, c), at(y, d), colour);
    }
    static std::int16_t at(std::int16_t origin, int offset)
    {
        return static_cast<std::int16_t>(origin + offset);
    }
};
} // namespace

void drawButton(std::int16_t x, std::int16_t y, ButtonSize size, std::int16_t state)
{
    const auto [w, h] = extentOf(size);
    const Pen pen{x, y};
    pen.box(0, 0, w, h, black);
    pen.box(2, 2, w - 2, h - 2, panelFace);
    pen.box(1, 1, w - 1, 1, lightEdge);
    pen.box(1, 1, 1, h - 1, lightEdge);
    pen.box(1, h - 1, w - 1, h - 1, darkEdge);
    // Drawn last, so the top right corner, first painted light, ends dark.
    pen.box(w - 1, 1, w - 1, h - 1, darkEdge);
    if (state != pressed) return;
    // Pressed: the outer bevel ring turns black and the bevel moves one pixel inwards.
    pen.box(1, 1, w - 1, h - 1, black);
    pen.box(2, 2, w - 2, 2, lightEdge);
    pen.box(2, 2, 2, h - 2, lightEdge);
    // Stops at w - 3 because the right edge drawn next takes the corner: for Small, columns 2 to
    // 32, then column 33.
    pen.box(2, h - 2, w - 3, h - 2, darkEdge);
    pen.box(w - 2, 2, w - 2, h - 2, darkEdge);
}

void drawButton(const Point& corner, ButtonSize size, std::int16_t state)
{
    drawButton(corner.x, corner.y, size, state);
}

void drawPowerSwitch(std::int16_t x, std::int16_t y, std::int16_t state)
{
    const Pen pen{x, y};
    pen.box(-1, -1, 55, 26, black);
    pen.box(0, 0, 54, 25, black);
    pen.box(1, 1, 53, 1, lightEdge);
    pen.box(1, 2, 53, 2, lightEdge);
    pen.box(1, 1, 1, 24, lightEdge);
    pen.box(2, 2, 2, 24, lightEdge);
    pen.box(2, 23, 53, 23, darkEdge);
    pen.box(1, 24, 53, 24, darkEdge);
    pen.box(52, 2, 52, 24, darkEdge);
    pen.box(53, 1, 53, 24, darkEdge);
    pen.fill(21, 15, 34, 18, powerLampOff);
    pen.box(21, 15, 34, 18, black);
    if (state != pressed) return;
    // Blackens only the outer bevel ring; the inner lines at columns 2 and 52 stay.
    pen.box(1, 1, 53, 24, black);
    pen.fill(21, 15, 33, 18, powerLampOn);
    // The lit fill has covered the lamp outline's left, top and bottom sides, so it is drawn
    // again.
    pen.box(21, 15, 34, 18, black);
}

void drawPowerSwitch(const Point& corner, std::int16_t state)
{
    drawPowerSwitch(corner.x, corner.y, state);
}

PixelRect buttonFrame(const Point& corner, ButtonSize size)
{
    const auto [w, h] = extentOf(size);
    return PixelRect::fromCorners(corner.x, corner.y, corner.x + w, corner.y + h);
}

// The switch's outer ring lies one pixel outside its corner.
PixelRect powerSwitchFrame(const Point& corner)
{
    return PixelRect::fromCorners(corner.x - 1, corner.y - 1, corner.x + 55, corner.y + 26);
}
