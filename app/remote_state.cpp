/*
 * Gathers a PanelState from two sources, controller fields and the colours in the framebuffer, and
 * passes it on only when it differs from the last one shown. present checks the framebuffer's size
 * before panelStateNow reads it, since the pixel lookups index without checks of their own.
 */
#include "app/remote_state.h"

#include "core/controller_state.h"
#include "panel/display.h"
#include "panel/panel_geometry.h"

#include <algorithm>

namespace {

std::uint8_t pixelAt(std::span<const std::uint8_t> pixels, int x, int y)
{
    return pixels[static_cast<std::size_t>(y * screenWidth + x)];
}

// A text cell holds a glyph in `colour`.
bool cellInk(std::span<const std::uint8_t> pixels, int row, int column, int colour)
{
    // Rows and columns count from 1: row 3 starts at pixel 2 * cellSize.
    const int top = cellSize * (row - 1);
    const int left = cellSize * (column - 1);
    for (int y = top; y < top + cellSize; ++y)
        for (int x = left; x < left + cellSize; ++x)
            if (pixelAt(pixels, x, y) == colour) return true;
    return false;
}

// Channel 1 gives 1 and channel 8 gives 128, the last that fits the byte.
std::uint8_t bit(int n) { return static_cast<std::uint8_t>(1 << (n - 1)); }

} // namespace

PanelState panelStateNow(std::span<const std::uint8_t> pixels)
{
    PanelState state;
    state.power = controller.powerOn == 1;
    for (int n = 1; n <= channelCount; ++n) {
        if (controller.channelLatched[static_cast<std::size_t>(n)] == 1) state.latched |= bit(n);
        if (controller.channelSelected[static_cast<std::size_t>(n)] == 1) state.selected |= bit(n);
        const PixelRect lamp = lampIndicator(n);
        if (pixelAt(pixels, lamp.x + 1, lamp.y + 1) != dim) state.lit |= bit(n);
        if (controller.channelFlashing[static_cast<std::size_t>(n)] == 1) state.flashing |= bit(n);
    }
    // Automatic is tested first and wins if both flags are set.
    state.mode = controller.autoMode == 1     ? panelMode::automatic
                 : controller.manualMode == 1 ? panelMode::manual
                                              : panelMode::none;
    // A program shows its digit lit while it runs.
    if (controller.colourProgramNumber != dim) {
        // There is no early exit, so the highest matching digit wins; with no match, program keeps
        // its default.
        for (int k = 1; k <= 6; ++k)
            if (cellInk(pixels, effectRow, programDigitColumn(k), controller.colourProgramNumber))
                state.program = static_cast<std::uint8_t>(k);
    }
    // Clamped before the narrowing: a speed of -1 would otherwise wrap to 255.
    state.speed = static_cast<std::uint8_t>(std::clamp<int>(controller.speed, 0, 100));
    state.direction = static_cast<std::uint8_t>(std::clamp<int>(controller.direction, 0, 2));
    state.trigger = static_cast<std::uint8_t>(controller.trigger());
    return state;
}

void PanelStatePresenter::present(std::span<const std::uint8_t> pixels, std::span<const PixelRect>,
                                  const RgbPalette&)
{
    if (pixels.size() != static_cast<std::size_t>(screenWidth * screenHeight)) return;
    const PanelState now = panelStateNow(pixels);
    // Without first, an opening state equal to a default PanelState would be skipped.
    if (!first && now == last) return;
    first = false;
    last = now;
    show(now);
}
