/*
 * Switches channel latches, channel selections and the trigger, keeping flags and key pictures in
 * step. Latch and selection are separate flags that share one plate, which stays lit while either
 * is set; each toggle therefore checks the other flag before clearing it. Only the latch switches
 * the lamp here.
 */
#include "controls/channel_keys.h"

#include "core/controller_state.h"
#include "lamps/lamp_output.h"
#include "panel/display.h"
#include "panel/display_windows.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"

namespace {
struct TriggerLook {
    Trigger trigger;
    Point key;
    int labelColumn;
    const char* label;
    // A pointer to the member, so the table can be constexpr while the colour is read from
    // controller at each drawing.
    std::int16_t ControllerState::*colour;
};
constexpr TriggerLook triggerLooks[] = {
    {Trigger::Normal, triggerKeys.normal, normalColumn, "Normal", &ControllerState::colourNormal},
    {Trigger::Sync, triggerKeys.sync, syncColumn, "Sync", &ControllerState::colourSync},
    {Trigger::Line, triggerKeys.line, lineColumn, "Line", &ControllerState::colourLine},
};
PlateColours plateColours() { return {controller.colourChannelNumber, controller.colourChannelFrame}; }
} // namespace

void toggleChannelLatch(std::int16_t n)
{
    // n counts from 1 and is not range-checked.
    if (controller.channelLatched[n] != 0) {
        drawButton(latchKey(n), ButtonSize::Small, released);
        controller.channelLatched[n] = 0;
        // If channel 4 is both latched and selected, unlatching it puts its lamp out but leaves
        // the plate lit for the selection.
        if (controller.channelSelected[n] == 0) drawChannelPlate(n, false, plateColours());
        lampOff(n);
    } else {
        drawButton(latchKey(n), ButtonSize::Small, pressed);
        controller.channelLatched[n] = 1;
        drawChannelPlate(n, true, plateColours());
        lampOn(n);
    }
}

void toggleChannelSelect(std::int16_t n)
{
    if (controller.channelSelected[n] != 0) {
        drawButton(selectKey(n), ButtonSize::Small, released);
        controller.channelSelected[n] = 0;
        if (controller.channelLatched[n] == 0) drawChannelPlate(n, false, plateColours());
    } else {
        drawButton(selectKey(n), ButtonSize::Small, pressed);
        controller.channelSelected[n] = 1;
        drawChannelPlate(n, true, plateColours());
    }
}

void selectTrigger(Trigger t)
{
    for (const TriggerLook& look : triggerLooks)
        drawButton(look.key, ButtonSize::Wide, look.trigger == t ? pressed : released);
    controller.outputMuted = t == Trigger::Sync ? 1 : 0;
    controller.lineTrigger = t == Trigger::Line ? 1 : 0;
    for (const TriggerLook& look : triggerLooks)
        putText(triggerRow, look.labelColumn, look.trigger == t ? controller.*look.colour : dim,
                look.label);
}
