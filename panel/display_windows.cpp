#include "panel/display_windows.h"

#include "panel/display.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"

#include <cassert>
#include <string>

namespace {
void drawRect(const Rect& r, Colour colour) { drawBox(r.x1, r.y1, r.x2, r.y2, colour); }

// ◄◄, blank, ◄►, blank, ►►: backward, bounce, forward.
constexpr std::string_view directionRow = "\x11\x11 \x11\x10 \x10\x10";
constexpr std::string_view programDigits = " 1 2 3 4 5 6";

// One sunken ring: dark above and to the left, light below and to the right.
void drawSunkenRing(const Rect& r)
{
    drawRect({r.x1, r.y1, r.x2, r.y1}, darkEdge);
    drawRect({r.x1, r.y1, r.x1, r.y2}, darkEdge);
    drawRect({r.x2, r.y1, r.x2, r.y2}, lightEdge);
    drawRect({r.x1, r.y2, r.x2, r.y2}, lightEdge);
}

// Two pixels wide inwards from `r`, sunken; each inner line stops at the outer line of the
// other colour.
void drawSpeedWindowFrame(const Rect& r)
{
    drawRect({r.x1, r.y1, r.x2, r.y1}, darkEdge);
    drawRect({r.x1, r.y1 + 1, r.x2 - 1, r.y1 + 1}, darkEdge);
    drawRect({r.x1, r.y1, r.x1, r.y2}, darkEdge);
    drawRect({r.x1 + 1, r.y1, r.x1 + 1, r.y2 - 1}, darkEdge);
    drawRect({r.x1 + 1, r.y2 - 1, r.x2, r.y2 - 1}, lightEdge);
    drawRect({r.x1, r.y2, r.x2, r.y2}, lightEdge);
    drawRect({r.x2 - 1, r.y1 + 1, r.x2 - 1, r.y2}, lightEdge);
    drawRect({r.x2, r.y1, r.x2, r.y2}, lightEdge);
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
    drawRect(channelPlateFrame(n), lit ? litColours.frame : dim);
}

void resetDisplays(DarkenLamp darkenLamp)
{
    // Main display frame, sunken: inner ring, then the outer ring one pixel outside it.
    const Rect& inner = mainWindowFrame;
    drawSunkenRing(inner);
    drawSunkenRing({inner.x1 - 1, inner.y1 - 1, inner.x2 + 1, inner.y2 + 1});

    putText(modeRow, modeLabelColumn, dim, "MODE    StandBy  Manual  Auto");
    putText(effectRow, effectLabelColumn, dim, "EFFECT");
    dimProgramRow();

    for (std::int16_t n = 1; n <= channelColumns; ++n) darkenLamp(n);
    putText(plateNumberRow, plateNumberColumn(1) + 1, dim, "1    2    3    4    5    6    7    8");
    for (int n = 1; n <= channelColumns; ++n) drawRect(channelPlateFrame(n), dim);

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
    for (int i = 1; i <= speedTickCount; ++i) drawRect(speedTick(i), dim);

    // Normal is the trigger after a reset.
    drawButton(triggerKeys.normal, ButtonSize::Wide, pressed);
    drawButton(triggerKeys.sync, ButtonSize::Wide, released);
    drawButton(triggerKeys.line, ButtonSize::Wide, released);
    putText(triggerRow, normalColumn, dim, "Normal");
    putText(triggerRow, syncColumn, dim, "Sync");
    putText(triggerRow, lineColumn, dim, "Line");
}
