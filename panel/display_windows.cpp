#include "panel/display_windows.h"

#include "panel/display.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"

#include <cassert>
#include <string>

namespace {
// ◄◄, blank, ◄►, blank, ►►: backward, bounce, forward.
constexpr std::string_view directionRow = "\x11\x11 \x11\x10 \x10\x10";
constexpr std::string_view programDigits = " 1 2 3 4 5 6";

// One sunken ring: dark above and to the left, light below and to the right.
void drawSunkenRing(const PixelRect& r)
{
    const int left = r.x, top = r.y, right = r.lastColumn(), bottom = r.lastRow();
    drawBox(left, top, right, top, darkEdge);
    drawBox(left, top, left, bottom, darkEdge);
    drawBox(right, top, right, bottom, lightEdge);
    drawBox(left, bottom, right, bottom, lightEdge);
}

// Two pixels wide inwards from `r`, sunken; each inner line stops at the outer line of the
// other colour.
void drawSpeedWindowFrame(const PixelRect& r)
{
    const int left = r.x, top = r.y, right = r.lastColumn(), bottom = r.lastRow();
    drawBox(left, top, right, top, darkEdge);
    drawBox(left, top + 1, right - 1, top + 1, darkEdge);
    drawBox(left, top, left, bottom, darkEdge);
    drawBox(left + 1, top, left + 1, bottom - 1, darkEdge);
    drawBox(left + 1, bottom - 1, right, bottom - 1, lightEdge);
    drawBox(left, bottom, right, bottom, lightEdge);
    drawBox(right - 1, top + 1, right - 1, bottom, lightEdge);
    drawBox(right, top, right, bottom, lightEdge);
}
} // namespace

void dimDirectionRow() { putText(effectRow, directionColumn, dim, directionRow); }

void dimProgramRow()
{
    putText(effectRow, directionColumn, dim, std::string(directionRow) + std::string(programDigits));
}

void dimModeRow() { putText(modeRow, standByColumn, dim, "StandBy  Manual  Auto"); }

void drawChannelPlate(std::int16_t n, bool lit, PlateColours litColours)
{
    assert(n >= 1 && n <= channelColumns);
    // The frame's sides lie outside the number's three cells.
    putText(plateNumberRow, plateNumberColumn(n), lit ? litColours.number : dim, formatNumber(n));
    drawBox(channelPlateFrame(n), lit ? litColours.frame : dim);
}

void resetDisplays(DarkenLamp darkenLamp)
{
    // Main display frame, sunken: inner ring, then the outer ring one pixel outside it.
    const PixelRect& inner = mainWindowFrame;
    drawSunkenRing(inner);
    drawSunkenRing({inner.x - 1, inner.y - 1, inner.width + 2, inner.height + 2});

    putText(modeRow, modeLabelColumn, dim, "MODE    StandBy  Manual  Auto");
    putText(effectRow, effectLabelColumn, dim, "EFFECT");
    dimProgramRow();

    for (std::int16_t n = 1; n <= channelColumns; ++n) darkenLamp(n);
    putText(plateNumberRow, plateNumberColumn(1) + 1, dim, "1    2    3    4    5    6    7    8");
    for (int n = 1; n <= channelColumns; ++n) drawBox(channelPlateFrame(n), dim);

    // Forward is the direction after a reset.
    drawButton(directionKeys.backward, ButtonSize::Medium, released);
    drawButton(directionKeys.bounce, ButtonSize::Medium, released);
    drawButton(directionKeys.forward, ButtonSize::Medium, pressed);
    // A mode abandoned at power-off must not leave its key pressed.
    drawButton(modeKeys.manual, ButtonSize::Wide, released);
    drawButton(modeKeys.automatic, ButtonSize::Wide, released);

    drawSpeedWindowFrame(speedWindowFrame);
    putText(speedRow, speedLabelColumn, dim, "SPEED");
    putText(speedRow, speedReadoutColumn, dim, " 888 %"); // the unlit segments of a three-digit readout
    for (int i = 1; i <= speedTickCount; ++i) drawBox(speedTick(i), dim);

    // Normal is the trigger after a reset.
    drawButton(triggerKeys.normal, ButtonSize::Wide, pressed);
    drawButton(triggerKeys.sync, ButtonSize::Wide, released);
    drawButton(triggerKeys.line, ButtonSize::Wide, released);
    putText(triggerRow, normalColumn, dim, "Normal");
    putText(triggerRow, syncColumn, dim, "Sync");
    putText(triggerRow, lineColumn, dim, "Line");
}
