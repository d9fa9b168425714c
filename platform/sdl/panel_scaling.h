#pragma once
// How the panel sits in a window, and its colour indices turned into a 32-bit surface: each
// framebuffer pixel a square of the largest whole size that fits, centred, black around it.
// A window smaller than the panel shows its top left, one to one.

#include "platform/host.h"

#include <array>
#include <cstdint>
#include <span>

struct PanelPlacement {
    int scale = 1;   // window pixels per framebuffer pixel, each way
    int left = 0;    // window column of framebuffer column 0
    int top = 0;     // window row of framebuffer row 0
    int columns = 0; // framebuffer columns that show; all of them unless the window is narrower
    int rows = 0;    // framebuffer rows that show
};

PanelPlacement placePanel(int windowWidth, int windowHeight);

// The largest window scale up to `requested` whose window fits a screen of that many pixels;
// 1 when none does, so the panel shows one to one.
int scaleThatFits(int requested, int screenPixelsWide, int screenPixelsHigh);

// The window pixels that show `area` of the framebuffer; empty when none of it shows.
PixelRect windowAreaOf(const PanelPlacement& placement, PixelRect area);

// A 32-bit surface to draw into: `pitch` bytes from the start of one row to the next.
struct Surface32 {
    std::uint8_t* pixels = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
};

// Colour index (0-15) to the surface's pixel value.
using SurfaceColours = std::array<std::uint32_t, 16>;

// Paints the whole surface: the frame (screenWidth × screenHeight indices) where placePanel
// puts it, `black` around it.
void drawScaled(std::span<const std::uint8_t> frame, const SurfaceColours& colours,
                std::uint32_t black, const Surface32& surface);
// Paints `area` of the frame only, where drawScaled puts it; every other surface pixel keeps
// what it holds.
void drawScaledArea(std::span<const std::uint8_t> frame, const SurfaceColours& colours,
                    const Surface32& surface, PixelRect area);
