#pragma once
// The display services: one 640 × 350 framebuffer of EGA colour indices and the nine
// operations every other drawing goes through. Results are pixel-exact.

#include "platform/host.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Colour = std::int16_t; // a palette index; values outside 0-15 come only from settings

inline constexpr int textRows = 43;
inline constexpr int textColumns = 80;
inline constexpr int cellSize = 8;

// The two triangle glyphs of code page 437.
inline constexpr char rightTriangle = '\x10';
inline constexpr char leftTriangle = '\x11';

// The standard 16-colour EGA palette; never changed.
inline constexpr RgbPalette egaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The screen page, and the areas drawn since the last present: a few rectangles, so that a
// present converts and shows only those.
class Framebuffer {
public:
    // Changes that do not touch stay apart, up to this many rectangles (a channel key repaints
    // its key, its plate and its lamp indicator, one rectangle round them would take in the
    // rows between); past it a change joins the one its union with wastes fewest pixels.
    static constexpr std::size_t maximumChangedAreas = 6;

    std::uint8_t at(int x, int y) const { return pixels[index(x, y)]; }
    void set(int x, int y, std::uint8_t colour)
    {
        pixels[index(x, y)] = colour;
        if (changedCount == 0 || !changed[lastChanged].contains(x, y)) markChanged({x, y, 1, 1});
    }
    // Writes a pixel of an area already noted with markChanged. The drawing operations note
    // their area once: a check per pixel would cost more than the drawing.
    void setNoted(int x, int y, std::uint8_t colour) { pixels[index(x, y)] = colour; }
    void fill(std::uint8_t colour)
    {
        pixels.fill(colour);
        changed[0] = screenArea;
        changedCount = 1;
        lastChanged = 0;
    }
    // Notes that the pixels of `area` (on the screen) are drawn anew.
    void markChanged(PixelRect area);
    std::span<const std::uint8_t> view() const { return pixels; }
    // What changed since the last present; the rectangles do not touch one another.
    std::span<const PixelRect> changedAreas() const { return {changed.data(), changedCount}; }
    bool isDirty() const { return changedCount > 0; }
    void markPresented() { changedCount = 0; }

private:
    static int index(int x, int y);
    std::array<std::uint8_t, screenWidth * screenHeight> pixels = {};
    // Nothing has been shown yet: the first present is the whole screen.
    std::array<PixelRect, maximumChangedAreas> changed = {screenArea};
    std::size_t changedCount = 1;
    std::size_t lastChanged = 0; // the area that took the last change, where the next is likeliest
};

// The one screen page.
Framebuffer& framebuffer();

// A captured screen rectangle, row by row.
struct Image {
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int i, int j) const { return pixels[static_cast<std::size_t>(j * width + i)]; }
};

void enterPanelMode();
void clearScreen();
void putText(std::int16_t row, std::int16_t column, Colour colour, std::string_view text);
std::string formatNumber(std::int16_t n);
void drawBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, Colour colour);
void fillBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, Colour colour);
// The same for a rectangle the panel names (panel_geometry.h), from its corner to its last
// column and row.
void drawBox(const PixelRect& box, Colour colour);
void fillBox(const PixelRect& box, Colour colour);
Image captureImage(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void drawImageXor(std::int16_t x, std::int16_t y, const Image& image);
void restoreDisplayMode();

// Shows the framebuffer on the host when it changed: with `now` at once (before a wait
// sleeps); otherwise only once the change has waited about 4 ms at service points.
void presentDisplay(bool now = false);
// Forgets the last valid text colour; used when a run starts afresh.
void resetDisplayServices();
