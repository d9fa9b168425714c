/*
 * Shows channels on the panel and drives the lamps from the controller's latches. Each lampOn or
 * lampOff rebuilds the whole byte, so no last-written value is kept; muting stops the port write
 * but not the painting.
 */
#include "lamps/lamp_output.h"

#include "core/controller_state.h"
#include "panel/display.h"
#include "panel/panel_geometry.h"
#include "platform/host.h"
#include "platform/lamp_port.h"

#include <cassert>

static_assert(channelColumns == channelCount);

namespace {
std::int16_t channelBit(std::int16_t n) { return static_cast<std::int16_t>(1 << (n - 1)); }

// Channels 1 and 3 latched give 1 | 4 = 5.
std::int16_t latchedByte()
{
    std::int16_t byte = 0;
    for (std::int16_t i = 1; i <= channelCount; ++i)
        if (controller.channelLatched[i] != 0) byte |= channelBit(i);
    return byte;
}

void paintIndicator(std::int16_t n, Colour colour)
{
    assert(n >= 1 && n <= channelCount);
    fillBox(lampIndicator(n), colour);
}
} // namespace

void lampOn(std::int16_t n)
{
    paintIndicator(n, controller.colourLampOn);
    std::int16_t byte = latchedByte();
    // With neither mode on, an unlatched channel lights its indicator but not its lamp.
    if (controller.autoMode == 1 || controller.manualMode == 1) byte |= channelBit(n);
    if (controller.outputMuted != 1) writeLampPort(byte);
}

void lampOff(std::int16_t n)
{
    paintIndicator(n, dim);
    // A latched channel keeps its bit here, so its lamp stays lit although its indicator is now
    // dim.
    const std::int16_t byte = latchedByte();
    if (controller.outputMuted != 1) writeLampPort(byte);
}

void clearUnlatchedIndicators()
{
    for (std::int16_t i = 1; i <= channelCount; ++i)
        if (controller.channelLatched[i] == 0) lampOff(i);
}

void writeLampPort(std::int16_t value)
{
    lampPort().write(static_cast<std::uint16_t>(controller.outputPort),
                     static_cast<std::uint8_t>(value & 0xFF));
}
