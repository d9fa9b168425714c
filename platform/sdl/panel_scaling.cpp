/*
 * Every painting and hit-testing question here starts from placePanel, which derives one placement
 * from the window size alone, so separate calls for the same size agree on where the panel lies.
 * shownPart then clips an area to what that placement shows, and this clipping keeps both the
 * frame reads and the surface writes in bounds. drawScaled blackens the margins and leaves the
 * panel itself to drawScaledArea, which expands rows through scaleRow. Nothing is kept between
 * calls.
 */
#include "platform/sdl/panel_scaling.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// One run of a screen row, each pixel repeated `scale` times; returns the end of what it wrote.
template <int fixedScale>
std::uint32_t* scaleRow(const std::uint8_t* in, int columns, int scale, const SurfaceColours& colours,
                        std::uint32_t* out)
{
    // A scale known when compiling unrolls the inner loop; that is most of a present's cost.
    const int repeat = fixedScale > 0 ? fixedScale : scale;
    for (int x = 0; x < columns; ++x) {
        // The mask keeps the lookup inside the 16 entries: a byte of 0x1F takes colour 15.
        const std::uint32_t colour = colours[in[x] & 0x0F];
        for (int i = 0; i < repeat; ++i) *out++ = colour;
    }
    return out;
}

// Turns the run-time scale into a compile-time one for 1 to 4; larger scales pass 0, which makes
// the template use its `scale` argument.
std::uint32_t* scaleRow(const std::uint8_t* in, int columns, int scale, const SurfaceColours& colours,
                        std::uint32_t* out)
{
    switch (scale) {
    case 1: return scaleRow<1>(in, columns, scale, colours, out);
    case 2: return scaleRow<2>(in, columns, scale, colours, out);
    case 3: return scaleRow<3>(in, columns, scale, colours, out);
    case 4: return scaleRow<4>(in, columns, scale, colours, out);
    default: return scaleRow<0>(in, columns, scale, colours, out);
    }
}

std::uint32_t* rowOf(const Surface32& surface, int y)
{
    // The pitch counts bytes, so it is applied before the cast; a row may be longer than its
    // visible pixels.
    return reinterpret_cast<std::uint32_t*>(surface.pixels + y * surface.pitch);
}

// `area` cut to the framebuffer columns and rows that show.
PixelRect shownPart(const PanelPlacement& placement, PixelRect area)
{
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.pastRight(), placement.columns);
    const int bottom = std::min(area.pastBottom(), placement.rows);
    // Without this an area wholly outside would yield a negative width or height.
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

} // namespace

PanelPlacement placePanel(int windowWidth, int windowHeight)
{
    PanelPlacement placement;
    placement.scale = std::max(1, std::min(windowWidth / screenWidth, windowHeight / screenHeight));
    // An odd spare pixel goes to the right: 101 spare columns give a left margin of 50. A window
    // narrower than the panel gives 0, not a negative offset.
    placement.left = std::max(0, (windowWidth - screenWidth * placement.scale) / 2);
    placement.top = std::max(0, (windowHeight - screenHeight * placement.scale) / 2);
    // Rounding down drops a framebuffer column that would show only in part, so left + columns *
    // scale never passes the window's edge.
    placement.columns = std::clamp((windowWidth - placement.left) / placement.scale, 0, screenWidth);
    placement.rows = std::clamp((windowHeight - placement.top) / placement.scale, 0, screenHeight);
    return placement;
}

int scaleThatFits(int requested, int screenPixelsWide, int screenPixelsHigh)
{
    // With 4 requested and room for 3 across and 2 down, the result is 2.
    return std::max(1, std::min({requested, screenPixelsWide / screenWidth, screenPixelsHigh / screenHeight}));
}

PixelRect windowAreaOf(const PanelPlacement& placement, PixelRect area)
{
    const PixelRect shown = shownPart(placement, area);
    if (shown.empty()) return {};
    const int scale = placement.scale;
    return {placement.left + shown.x * scale, placement.top + shown.y * scale, shown.width * scale,
            shown.height * scale};
}

void drawScaledArea(std::span<const std::uint8_t> frame, const SurfaceColours& colours,
                    const Surface32& surface, PixelRect area)
{
    assert(frame.size() == static_cast<std::size_t>(screenWidth * screenHeight));
    const PanelPlacement placement = placePanel(surface.width, surface.height);
    const PixelRect shown = shownPart(placement, area);
    if (shown.empty()) return;
    const int scale = placement.scale;
    const int firstColumn = placement.left + shown.x * scale;
    const auto runBytes = static_cast<std::size_t>(shown.width * scale) * sizeof(std::uint32_t);
    for (int row = shown.y; row < shown.pastBottom(); ++row) {
        const int y = placement.top + row * scale;
        std::uint32_t* out = rowOf(surface, y) + firstColumn;
        scaleRow(frame.data() + row * screenWidth + shown.x, shown.width, scale, colours, out);
        // Colours are looked up once per framebuffer row; the other scale - 1 window rows are
        // copies. At scale 3, row y is copied to y + 1 and y + 2.
        for (int i = 1; i < scale; ++i) std::memcpy(rowOf(surface, y + i) + firstColumn, out, runBytes);
    }
}

void drawScaled(std::span<const std::uint8_t> frame, const SurfaceColours& colours,
                std::uint32_t black, const Surface32& surface)
{
    const PanelPlacement placement = placePanel(surface.width, surface.height);
    const int scale = placement.scale;
    const int panelBottom = placement.top + placement.rows * scale;
    const int panelRight = placement.left + placement.columns * scale;
    for (int y = 0; y < surface.height; ++y) {
        std::uint32_t* row = rowOf(surface, y);
        if (y < placement.top || y >= panelBottom) {
            std::fill_n(row, surface.width, black);
            continue;
        }
        std::fill_n(row, placement.left, black);
        // Beside the panel only the margins are filled, so its pixels are written just once, by
        // the call below.
        std::fill(row + panelRight, row + surface.width, black);
    }
    drawScaledArea(frame, colours, surface, screenArea);
}
