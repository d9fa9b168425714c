/*
 * Compares the controller's trigger with the stored one at each picture, storing the new value
 * before the action runs.
 */
#include "app/trigger_watch.h"

#include <utility>

TriggerWatch::TriggerWatch(std::function<void()> changed)
    : onChange(std::move(changed)), trigger(controller.trigger())
{
}

void TriggerWatch::present(std::span<const std::uint8_t>, std::span<const PixelRect>, const RgbPalette&)
{
    if (controller.trigger() == trigger) return;
    trigger = controller.trigger();
    onChange();
}
