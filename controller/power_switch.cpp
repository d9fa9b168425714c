/*
 * Toggles the power and repaints the panel to match. powerSwitch sets controller.powerOn first,
 * because showPowerState picks the lit or the dim picture from that flag. Switching on returns to
 * the caller; switching off repaints and then throws.
 */
#include "controller/power_switch.h"

#include "controls/channel_keys.h"
#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "panel/display.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"

namespace {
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
        drawPowerSwitch(powerKey, 1);
        putText(modeRow, modeLabelColumn, controller.colourModeLabel, "MODE");
        putText(modeRow, standByColumn, controller.colourStandBy, "StandBy");
        putText(effectRow, forwardArrowsColumn, controller.colourDirection, forwardArrows);
        putText(speedRow, speedLabelColumn, controller.colourSpeedLabel, "SPEED");
        showSpeed();
        putText(triggerRow, normalColumn, controller.colourNormal, "Normal");
        return;
    }
    drawPowerSwitch(powerKey, 0);
    putText(modeRow, modeLabelColumn, dim, "MODE");
    showSpeed();
    // Comes after showSpeed so that the dim 888 is what remains in the readout.
    putText(speedRow, speedReadoutColumn, dim, " 888 %");
    for (std::int16_t n = 1; n <= channelCount; ++n) {
        // The checks matter because a toggle would set a clear flag. For a channel both selected
        // and latched, the first toggle leaves the plate lit and the second, finding the selection
        // gone, clears it.
        if (controller.channelSelected[n] == 1) toggleChannelSelect(n);
        if (controller.channelLatched[n] == 1) toggleChannelLatch(n);
    }
}
