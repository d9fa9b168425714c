#pragma once
// The display services: one 640 × 350 framebuffer of EGA colour indices and the nine
// operations every other drawing goes through. Results are pixel-exact.

#include "platform/host.h"

#include <array>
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

class Framebuffer {
public:
    std::uint8_t at(int x, int y) const { return pixels[index(x, y)]; }
    void set(int x, int y, std::uint8_t colour)
    {
        pixels[index(x, y)] = colour;
        dirty = true;
    }
    void fill(std::uint8_t colour)
    {
        pixels.fill(colour);
        dirty = true;
    }
    std::span<const std::uint8_t> view() const { return pixels; }
    bool isDirty() const { return dirty; }
    void markPresented() { dirty = false; }

private:
    static int index(int x, int y);
    std::array<std::uint8_t, screenWidth * screenHeight> pixels = {};
    bool dirty = true;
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
Image captureImage(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void drawImageXor(std::int16_t x, std::int16_t y, const Image& image);
void restoreDisplayMode();

// Shows the framebuffer on the host when it changed: with `now` at once (before a wait
// sleeps); otherwise only once the change has waited about 4 ms at service points.
void presentDisplay(bool now = false);
// Forgets the last valid text colour; used when a run starts afresh.
void resetDisplayServices();
