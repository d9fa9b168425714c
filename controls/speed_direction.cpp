#include "controls/speed_direction.h"

#include "core/controller_state.h"
#include "panel/display.h"
#include "panel/display_windows.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"
#include "platform/host.h"

#include <algorithm>
#include <string>

namespace {
constexpr std::int16_t maxSpeed = 100;
static_assert(maxSpeed == speedTickCount, "one tick per percent");

Colour tickColour(int i)
{
    if (i <= 60) return 10; // light green
    if (i <= 70) return 14; // yellow
    return 12;              // light red
}

void drawTick(int i, Colour colour)
{
    drawBox(speedTick(i), colour);
}

struct DirectionLook {
    Point key;
    int arrowsColumn;
    std::string arrows;
};
// In the order of the direction values.
const DirectionLook directionLooks[] = {
    {directionKeys.backward, backwardArrowsColumn, {leftTriangle, leftTriangle}},
    {directionKeys.forward, forwardArrowsColumn, {rightTriangle, rightTriangle}},
    {directionKeys.bounce, bounceArrowsColumn, {leftTriangle, rightTriangle}},
};

// Moves the speed by `step` and shows it, with its key held pressed while it acts.
void changeSpeed(std::int16_t step, const Point& key, const Point& otherKey)
{
    if (controller.powerOn == 1 && controller.manualMode == 0) {
        auto newSpeed = static_cast<std::int16_t>(controller.speed + step);
        if (newSpeed > maxSpeed || newSpeed < 0) {
            newSpeed = newSpeed > maxSpeed ? maxSpeed : 0;
            host().beep();
        }
        controller.speed = newSpeed;
        drawButton(otherKey, ButtonSize::Large, released);
        drawButton(key, ButtonSize::Large, pressed);
        showSpeed();
    }
    drawButton(key, ButtonSize::Large, released);
}
} // namespace

void speedUp() { changeSpeed(1, speedKeys.up, speedKeys.down); }

void speedDown() { changeSpeed(-1, speedKeys.down, speedKeys.up); }

void showSpeed()
{
    const int speed = controller.speed;
    // A hand-edited settings file may hold more than 100; the bar has 100 ticks.
    for (int i = 1; i <= std::min(speed, int{maxSpeed}); ++i) drawTick(i, tickColour(i));
    for (int i = speed + 1; i <= maxSpeed; ++i) drawTick(i, dim);
    // A sign cell, then three digit places; the percent sign stays put whatever the digits,
    // and the places a short number leaves show a dim 8.
    constexpr int from = speedReadoutColumn;
    putText(speedRow, from, dim, " 888");
    const std::string readout = formatNumber(controller.speed) + "%";
    if (speed >= 100) {
        putText(speedRow, from, controller.colourSpeedValue, readout);
    } else if (speed >= 10) {
        putText(speedRow, from + 1, controller.colourSpeedValue, readout);
        putText(speedRow, from + 1, dim, "8");
    } else {
        putText(speedRow, from + 2, controller.colourSpeedValue, readout);
        putText(speedRow, from + 1, dim, "88");
    }
}

void setDirection(std::int16_t d)
{
    controller.direction = d;
    const int lit = d == directionBackward ? 0 : d == directionForward ? 1 : 2;
    if (lit == 2) {
        drawButton(directionLooks[0].key, ButtonSize::Medium, released);
        drawButton(directionLooks[2].key, ButtonSize::Medium, pressed);
        drawButton(directionLooks[1].key, ButtonSize::Medium, released);
    } else {
        const int other = 1 - lit;
        drawButton(directionLooks[other].key, ButtonSize::Medium, released);
        drawButton(directionLooks[2].key, ButtonSize::Medium, released);
        drawButton(directionLooks[lit].key, ButtonSize::Medium, pressed);
    }
    dimDirectionRow();
    putText(effectRow, directionLooks[lit].arrowsColumn, controller.colourDirection,
            directionLooks[lit].arrows);
}
