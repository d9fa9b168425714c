#include "controls/operating_modes.h"

#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "lamps/lamp_output.h"
#include "lamps/step_timing.h"
#include "panel/display.h"
#include "panel/display_windows.h"
#include "panel/widgets.h"
#include "platform/host.h"
#include "platform/keyboard.h"

namespace {
constexpr std::int16_t manualKeyX = 453;
constexpr std::int16_t autoKeyX = 535;
constexpr std::int16_t modeKeyY = 183;
constexpr std::int16_t lastChannel = channelCount;

bool eligible(std::int16_t n)
{
    return controller.channelSelected[n] == 1 && controller.channelLatched[n] == 0;
}

// The end of either mode: its key released, its flag cleared, StandBy lit again.
void endMode(std::int16_t modeKeyX, std::int16_t& modeFlag)
{
    drawButton(modeKeyX, modeKeyY, ButtonSize::Wide, released);
    modeFlag = 0;
    dimModeRow();
    putText(8, 24, controller.colourStandBy, "StandBy");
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
        drawButton(manualKeyX, modeKeyY, ButtonSize::Wide, released);
        drawButton(autoKeyX, modeKeyY, ButtonSize::Wide, pressed);
        controller.manualMode = 0;
        controller.autoMode = 1;
        controller.currentChannel = 0;
        runRunningLight();
    }
    endMode(autoKeyX, controller.autoMode);
    setHotKey(trap::automatic, true);
}

void toggleManual()
{
    if (controller.autoMode == 1) {
        host().beep();
        return;
    }
    if (controller.manualMode == 0) {
        drawButton(autoKeyX, modeKeyY, ButtonSize::Wide, released);
        drawButton(manualKeyX, modeKeyY, ButtonSize::Wide, pressed);
        controller.autoMode = 0;
        controller.manualMode = 1;
        controller.currentChannel = 1;
        controller.savedSpeed = controller.speed;
        controller.speed = 0; // every step now waits for a key
        showSpeed();
        runRunningLight();
    }
    endMode(manualKeyX, controller.manualMode);
    controller.speed = controller.savedSpeed;
    showSpeed();
    setHotKey(trap::manual, true);
}

void runRunningLight()
{
    std::int16_t rising = 0;
    int passesWithoutStep = 0;

    clearUnlatchedIndicators();
    putText(10, 16, controller.colourEffectLabel, "EFFECT");
    if (controller.manualMode == 1) {
        dimModeRow();
        putText(8, 33, controller.colourManual, "Manual");
    }
    if (controller.autoMode == 1) {
        dimModeRow();
        putText(8, 41, controller.colourAuto, "Auto");
    }
    // The key that entered the mode becomes an ordinary key, so it also ends it.
    if (controller.manualMode == 1) {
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
        if (keyboard().read()) return;

        if (passesWithoutStep > fullSweepPasses) {
            waitForInput();
            passesWithoutStep = 0;
        }
        ++passesWithoutStep;
        std::int16_t& channel = controller.currentChannel;
        switch (controller.direction) {
        case directionBackward:
            // C++'s % truncates toward zero, as the rule wants: 0 gives -1.
            channel = static_cast<std::int16_t>((channel - 1) % 9);
            if (channel <= 0) channel = lastChannel;
            if (eligible(channel)) stepOn(channel, passesWithoutStep);
            break;
        case directionForward:
            if (channel == 0) channel = 1;
            if (eligible(channel)) stepOn(channel, passesWithoutStep);
            channel = static_cast<std::int16_t>((channel + 1) % 9);
            break;
        case directionBounce:
            if (channel == 0) channel = 1;
            if (eligible(channel)) stepOn(channel, passesWithoutStep);
            if (rising == 1) {
                channel = static_cast<std::int16_t>((channel + 1) % 9);
                if (channel == 0) {
                    channel = lastChannel - 1;
                    rising = 0;
                }
            } else {
                channel = static_cast<std::int16_t>((channel - 1) % 9);
                if (channel <= 0) {
                    channel = 2;
                    rising = 1;
                }
            }
            break;
        default: break;
        }
    }
}
