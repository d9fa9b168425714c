/*
 * Runs the automatic and manual modes, which step a running light over the selected channels. Each
 * toggle function sets its mode flag, stays inside runRunningLight until a key is read, then
 * undoes the mode. For every pass runnerPass computes the channel to light and the position to go
 * on from, without touching any state itself. The position is kept in controller.currentChannel,
 * the bounce sense only in runRunningLight.
 */
#include "controls/operating_modes.h"

#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "lamps/lamp_output.h"
#include "lamps/step_timing.h"
#include "panel/display.h"
#include "panel/display_windows.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"
#include "platform/host.h"
#include "platform/keyboard.h"

namespace {
constexpr std::int16_t lastChannel = channelCount;

bool eligible(std::int16_t n)
{
    // Latched channels are passed over because stepOn ends with lampOff, which would put out a
    // lamp that is meant to stay on.
    return controller.channelSelected[n] == 1 && controller.channelLatched[n] == 0;
}

// The end of either mode: its key released, its flag cleared, StandBy lit again.
void endMode(const Point& modeKey, std::int16_t& modeFlag)
{
    drawButton(modeKey, ButtonSize::Wide, released);
    modeFlag = 0;
    dimModeRow();
    putText(modeRow, standByColumn, controller.colourStandBy, "StandBy");
}

void stepOn(std::int16_t n, int& passesWithoutStep)
{
    passesWithoutStep = 0;
    lampOn(n);
    waitStep();
    lampOff(n);
}

// Passes over ineligible channels take no time; after this many in a row every channel has
// been passed over, and nothing can change until a key arrives.
constexpr int fullSweepPasses = 2 * channelCount + 2;
} // namespace

void toggleAuto()
{
    if (controller.manualMode == 1) return;
    if (controller.autoMode == 0) {
        drawButton(modeKeys.manual, ButtonSize::Wide, released);
        drawButton(modeKeys.automatic, ButtonSize::Wide, pressed);
        controller.manualMode = 0;
        controller.autoMode = 1;
        // Position 0 lies before the first channel: forward and bounce turn it into 1, backward
        // into the last channel.
        controller.currentChannel = 0;
        runRunningLight();
    }
    endMode(modeKeys.automatic, controller.autoMode);
    // runRunningLight switched this hot key off so that the key could end the mode; here it starts
    // the mode again.
    setHotKey(trap::automatic, true);
}

void toggleManual()
{
    if (controller.autoMode == 1) {
        host().beep();
        return;
    }
    if (controller.manualMode == 0) {
        drawButton(modeKeys.automatic, ButtonSize::Wide, released);
        drawButton(modeKeys.manual, ButtonSize::Wide, pressed);
        controller.autoMode = 0;
        controller.manualMode = 1;
        controller.currentChannel = 1;
        // Must be saved before the speed is zeroed, as it is put back when the mode ends.
        controller.savedSpeed = controller.speed;
        controller.speed = 0; // every step now waits for a key
        showSpeed();
        runRunningLight();
    }
    endMode(modeKeys.manual, controller.manualMode);
    controller.speed = controller.savedSpeed;
    showSpeed();
    setHotKey(trap::manual, true);
}

// Returns the channel to light now and the position for the next pass; channel 0 means there is
// nothing to light.
RunnerPass runnerPass(RunnerPosition from, std::int16_t direction)
{
    // Keeps positions within 0 to 8, where 0 is the place past either end of the eight channels.
    const auto wrap = [](int channel) { return static_cast<std::int16_t>(channel % 9); };
    std::int16_t channel = from.channel;
    switch (direction) {
    case directionBackward:
        // C++'s % truncates toward zero, as the rule wants: 0 gives -1.
        channel = wrap(channel - 1);
        // Coming from 1 gives 0 and coming from 0 gives -1; both continue at channel 8. Backward
        // moves before lighting, so its stored position is the channel just passed, whereas
        // forward stores the one to come.
        if (channel <= 0) channel = lastChannel;
        return {channel, {channel, from.rising}};
    case directionForward:
        if (channel == 0) channel = 1;
        // From 8 the next position is 9 % 9 = 0, which the following pass turns into 1.
        return {channel, {wrap(channel + 1), from.rising}};
    case directionBounce: {
        if (channel == 0) channel = 1;
        RunnerPosition next{wrap(from.rising ? channel + 1 : channel - 1), from.rising};
        // The ends are not repeated: rising from 8 wraps to 0 and becomes 7 falling, while falling
        // from 1 reaches 0 and becomes 2 rising.
        if (from.rising && next.channel == 0) next = {lastChannel - 1, false};
        if (!from.rising && next.channel <= 0) next = {2, true};
        return {channel, next};
    }
    default: return {0, from};
    }
}

void runRunningLight()
{
    // Suits a bounce starting at 0 or 1: the first pass takes channel 1, and the next position
    // becomes 2, rising.
    bool rising = false;
    int passesWithoutStep = 0;

    clearUnlatchedIndicators();
    putText(effectRow, effectLabelColumn, controller.colourEffectLabel, "EFFECT");
    if (controller.manualMode == 1) {
        dimModeRow();
        putText(modeRow, manualColumn, controller.colourManual, "Manual");
    }
    if (controller.autoMode == 1) {
        dimModeRow();
        putText(modeRow, autoColumn, controller.colourAuto, "Auto");
    }
    // The key that entered the mode becomes an ordinary key, so it also ends it.
    if (controller.manualMode == 1) {
        // The other mode's key stays a hot key, but its handler refuses to start while this mode
        // is on.
        setHotKey(trap::manual, false);
        setHotKey(trap::automatic, true);
    }
    if (controller.autoMode == 1) {
        setHotKey(trap::manual, true);
        setHotKey(trap::automatic, false);
    }

    const StepRhythm rhythm;
    for (;;) {
        serviceHotKeys();
        // The key is consumed here, so it ends the mode without also running its action in the
        // main key loop.
        if (keyboard().read()) return;

        // With eight channels the limit is 18, so the 19th pass in a row without a step leads to a
        // wait. Without this the loop would spin when no channel is eligible.
        if (passesWithoutStep > fullSweepPasses) {
            waitForInput();
            passesWithoutStep = 0;
        }
        ++passesWithoutStep;
        // The direction is read afresh on each pass, so a change made by a hot key applies from
        // the next one.
        const RunnerPass pass = runnerPass({controller.currentChannel, rising}, controller.direction);
        if (pass.channel != 0) {
            controller.currentChannel = pass.channel; // the channel of the step under way
            if (eligible(pass.channel)) stepOn(pass.channel, passesWithoutStep);
        }
        controller.currentChannel = pass.next.channel;
        rising = pass.next.rising;
    }
}
