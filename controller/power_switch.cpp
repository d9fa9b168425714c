#include "controller/power_switch.h"

#include "controls/channel_keys.h"
#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "panel/display.h"
#include "panel/widgets.h"

namespace {
constexpr std::int16_t powerKeyX = 12;
constexpr std::int16_t powerKeyY = 45;
constexpr Colour dim = 8;
const std::string forwardArrows = {rightTriangle, rightTriangle};
} // namespace

void powerSwitch()
{
    if (controller.powerOn == 1) {
        controller.powerOn = 0;
        showPowerState();
        throw PowerOff{};
    }
    controller.powerOn = 1;
    showPowerState();
}

void showPowerState()
{
    if (controller.powerOn == 1) {
        drawPowerSwitch(powerKeyX, powerKeyY, 1);
        putText(8, 16, controller.colourModeLabel, "MODE");
        putText(8, 24, controller.colourStandBy, "StandBy");
        putText(10, 30, controller.colourDirection, forwardArrows);
        putText(33, 14, controller.colourSpeedLabel, "SPEED");
        showSpeed();
        putText(35, 20, controller.colourNormal, "Normal");
        return;
    }
    drawPowerSwitch(powerKeyX, powerKeyY, 0);
    putText(8, 16, dim, "MODE");
    showSpeed();
    putText(33, 46, dim, " 888 %");
    for (std::int16_t n = 1; n <= channelCount; ++n) {
        if (controller.channelSelected[n] == 1) toggleChannelSelect(n);
        if (controller.channelLatched[n] == 1) toggleChannelLatch(n);
    }
}
