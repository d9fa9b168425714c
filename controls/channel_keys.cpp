#include "controls/channel_keys.h"

#include "core/controller_state.h"
#include "lamps/lamp_output.h"
#include "panel/display.h"
#include "panel/display_windows.h"
#include "panel/widgets.h"

namespace {
constexpr std::int16_t latchKeyY = 153;
constexpr std::int16_t selectKeyY = 173;
constexpr std::int16_t triggerKeyY = 296;
constexpr Colour dim = 8;

std::int16_t channelKeyX(std::int16_t n) { return static_cast<std::int16_t>(40 * n + 57); }

struct TriggerLook {
    Trigger trigger;
    std::int16_t keyX;
    std::int16_t labelColumn;
    const char* label;
    std::int16_t ControllerState::*colour;
};
constexpr TriggerLook triggerLooks[] = {
    {Trigger::Normal, 139, 20, "Normal", &ControllerState::colourNormal},
    {Trigger::Sync, 221, 31, "Sync", &ControllerState::colourSync},
    {Trigger::Line, 303, 41, "Line", &ControllerState::colourLine},
};
PlateColours plateColours() { return {controller.colourChannelNumber, controller.colourChannelFrame}; }
} // namespace

void toggleChannelLatch(std::int16_t n)
{
    if (controller.channelLatched[n] != 0) {
        drawButton(channelKeyX(n), latchKeyY, ButtonSize::Small, released);
        controller.channelLatched[n] = 0;
        if (controller.channelSelected[n] == 0) drawChannelPlate(n, false, plateColours());
        lampOff(n);
    } else {
        drawButton(channelKeyX(n), latchKeyY, ButtonSize::Small, pressed);
        controller.channelLatched[n] = 1;
        drawChannelPlate(n, true, plateColours());
        lampOn(n);
    }
}

void toggleChannelSelect(std::int16_t n)
{
    if (controller.channelSelected[n] != 0) {
        drawButton(channelKeyX(n), selectKeyY, ButtonSize::Small, released);
        controller.channelSelected[n] = 0;
        if (controller.channelLatched[n] == 0) drawChannelPlate(n, false, plateColours());
    } else {
        drawButton(channelKeyX(n), selectKeyY, ButtonSize::Small, pressed);
        controller.channelSelected[n] = 1;
        drawChannelPlate(n, true, plateColours());
    }
}

void selectTrigger(Trigger t)
{
    for (const TriggerLook& look : triggerLooks)
        drawButton(look.keyX, triggerKeyY, ButtonSize::Wide,
                   look.trigger == t ? pressed : released);
    controller.outputMuted = t == Trigger::Sync ? 1 : 0;
    controller.lineTrigger = t == Trigger::Line ? 1 : 0;
    for (const TriggerLook& look : triggerLooks)
        putText(35, look.labelColumn, look.trigger == t ? controller.*look.colour : dim,
                look.label);
}
