#include "panel/display_windows.h"

#include "panel/display.h"
#include "panel/widgets.h"

#include <cassert>
#include <string>

namespace {
constexpr int channelCount = 8; // plates 1-8
constexpr Colour dim = 8;
constexpr Colour darkEdge = 8;
constexpr Colour lightEdge = 15;

constexpr std::int16_t px(int value) { return static_cast<std::int16_t>(value); }

// ◄◄, blank, ◄►, blank, ►►: backward, bounce, forward.
constexpr std::string_view directionRow = "\x11\x11 \x11\x10 \x10\x10";
constexpr std::string_view programDigits = " 1 2 3 4 5 6";
constexpr std::int16_t effectRow = 10;
constexpr std::int16_t directionColumn = 24;

void drawChannelFrame(std::int16_t n, Colour colour)
{
    drawBox(px(40 * n + 58), 116, px(40 * n + 93), 131, colour);
}
} // namespace

void dimDirectionRow() { putText(effectRow, directionColumn, dim, directionRow); }

void dimProgramRow()
{
    putText(effectRow, directionColumn, dim, std::string(directionRow) + std::string(programDigits));
}

void dimModeRow() { putText(8, 24, dim, "StandBy  Manual  Auto"); }

void drawChannelPlate(std::int16_t n, bool lit, PlateColours litColours)
{
    assert(n >= 1 && n <= channelCount);
    // Blank, digit, blank: the digit lands in column 5n + 10, centred in the frame, and the
    // frame's sides lie outside the three cells.
    putText(16, px(5 * n + 9), lit ? litColours.number : dim, formatNumber(n));
    drawChannelFrame(n, lit ? litColours.frame : dim);
}

void resetDisplays(DarkenLamp darkenLamp)
{
    // Main display frame, sunken: inner ring, then the outer ring one pixel outside it.
    drawBox(80, 45, 430, 45, darkEdge);
    drawBox(80, 45, 80, 135, darkEdge);
    drawBox(430, 45, 430, 135, lightEdge);
    drawBox(80, 135, 430, 135, lightEdge);
    drawBox(79, 44, 431, 44, darkEdge);
    drawBox(79, 44, 79, 136, darkEdge);
    drawBox(431, 44, 431, 136, lightEdge);
    drawBox(79, 136, 431, 136, lightEdge);

    putText(8, 16, dim, "MODE    StandBy  Manual  Auto");
    putText(effectRow, 16, dim, "EFFECT");
    dimProgramRow();

    for (std::int16_t n = 1; n <= channelCount; ++n) darkenLamp(n);
    putText(16, 15, dim, "1    2    3    4    5    6    7    8");
    for (std::int16_t n = 1; n <= channelCount; ++n) drawChannelFrame(n, dim);

    // Forward is the direction after a reset.
    drawButton(452, 153, ButtonSize::Medium, released);
    drawButton(507, 153, ButtonSize::Medium, released);
    drawButton(562, 153, ButtonSize::Medium, pressed);
    // A mode abandoned at power-off must not leave its key pressed.
    drawButton(453, 183, ButtonSize::Wide, released);
    drawButton(535, 183, ButtonSize::Wide, released);

    // Speed display frame: two pixels, sunken.
    drawBox(79, 243, 430, 243, darkEdge);
    drawBox(79, 244, 429, 244, darkEdge);
    drawBox(79, 243, 79, 290, darkEdge);
    drawBox(80, 243, 80, 289, darkEdge);
    drawBox(80, 289, 430, 289, lightEdge);
    drawBox(79, 290, 430, 290, lightEdge);
    drawBox(429, 244, 429, 290, lightEdge);
    drawBox(430, 243, 430, 290, lightEdge);

    putText(33, 14, dim, "SPEED");
    putText(33, 46, dim, " 888 %"); // the unlit segments of a three-digit readout
    for (int i = 1; i <= 100; ++i) drawBox(px(2 * i + 153), 254, px(2 * i + 153), 264, dim);

    // Normal is the trigger after a reset.
    drawButton(139, 296, ButtonSize::Wide, pressed);
    drawButton(221, 296, ButtonSize::Wide, released);
    drawButton(303, 296, ButtonSize::Wide, released);
    putText(35, 20, dim, "Normal");
    putText(35, 31, dim, "Sync");
    putText(35, 41, dim, "Line");
}
