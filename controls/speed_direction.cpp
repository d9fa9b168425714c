#include "controls/speed_direction.h"

#include "core/controller_state.h"
#include "panel/display.h"
#include "panel/display_windows.h"
#include "panel/widgets.h"
#include "platform/host.h"

#include <algorithm>
#include <string>

namespace {
constexpr std::int16_t speedDownKeyX = 453;
constexpr std::int16_t speedUpKeyX = 535;
constexpr std::int16_t speedKeyY = 278;
constexpr std::int16_t directionKeyY = 153;
constexpr std::int16_t maxSpeed = 100;
constexpr std::int16_t speedRow = 33;
constexpr Colour dim = 8;

Colour tickColour(int i)
{
    if (i <= 60) return 10; // light green
    if (i <= 70) return 14; // yellow
    return 12;              // light red
}

void drawTick(int i, Colour colour)
{
    const auto x = static_cast<std::int16_t>(2 * i + 153);
    drawBox(x, 254, x, 264, colour);
}

struct DirectionLook {
    std::int16_t keyX;
    std::int16_t arrowsColumn;
    std::string arrows;
};
const DirectionLook directionLooks[] = {
    {452, 24, {leftTriangle, leftTriangle}},   // backward
    {562, 30, {rightTriangle, rightTriangle}}, // forward
    {507, 27, {leftTriangle, rightTriangle}},  // bounce
};

// Moves the speed by `step` and shows it, with its key held pressed while it acts.
void changeSpeed(std::int16_t step, std::int16_t keyX, std::int16_t otherKeyX)
{
    if (controller.powerOn == 1 && controller.manualMode == 0) {
        auto newSpeed = static_cast<std::int16_t>(controller.speed + step);
        if (newSpeed > maxSpeed || newSpeed < 0) {
            newSpeed = newSpeed > maxSpeed ? maxSpeed : 0;
            host().beep();
        }
        controller.speed = newSpeed;
        drawButton(otherKeyX, speedKeyY, ButtonSize::Large, released);
        drawButton(keyX, speedKeyY, ButtonSize::Large, pressed);
        showSpeed();
    }
    drawButton(keyX, speedKeyY, ButtonSize::Large, released);
}
} // namespace

void speedUp() { changeSpeed(1, speedUpKeyX, speedDownKeyX); }

void speedDown() { changeSpeed(-1, speedDownKeyX, speedUpKeyX); }

void showSpeed()
{
    const int speed = controller.speed;
    // A hand-edited settings file may hold more than 100; the bar has 100 ticks.
    for (int i = 1; i <= std::min(speed, int{maxSpeed}); ++i) drawTick(i, tickColour(i));
    for (int i = speed + 1; i <= maxSpeed; ++i) drawTick(i, dim);
    putText(speedRow, 46, dim, " 888");
    const std::string readout = formatNumber(controller.speed) + "%";
    if (speed >= 100) {
        putText(speedRow, 46, controller.colourSpeedValue, readout);
    } else if (speed >= 10) {
        putText(speedRow, 47, controller.colourSpeedValue, readout);
        putText(speedRow, 47, dim, "8");
    } else {
        putText(speedRow, 48, controller.colourSpeedValue, readout);
        putText(speedRow, 47, dim, "88");
    }
}

void setDirection(std::int16_t d)
{
    controller.direction = d;
    const int lit = d == directionBackward ? 0 : d == directionForward ? 1 : 2;
    if (lit == 2) {
        drawButton(directionLooks[0].keyX, directionKeyY, ButtonSize::Medium, released);
        drawButton(directionLooks[2].keyX, directionKeyY, ButtonSize::Medium, pressed);
        drawButton(directionLooks[1].keyX, directionKeyY, ButtonSize::Medium, released);
    } else {
        const int other = 1 - lit;
        drawButton(directionLooks[other].keyX, directionKeyY, ButtonSize::Medium, released);
        drawButton(directionLooks[2].keyX, directionKeyY, ButtonSize::Medium, released);
        drawButton(directionLooks[lit].keyX, directionKeyY, ButtonSize::Medium, pressed);
    }
    dimDirectionRow();
    putText(10, directionLooks[lit].arrowsColumn, controller.colourDirection,
            directionLooks[lit].arrows);
}
