/*
 * Holds the one shared controller state and resets it in two independent halves: the persisted
 * settings, and the run-time flags with direction and Line trigger value.
 */
#include "core/controller_state.h"

ControllerState controller;

// Leaves checksumLine as it was; loadSettings and writeDefaultSettings recompute it afterwards.
void setDefaultSettings()
{
    controller.inputPort = defaultInputPort;
    controller.outputPort = defaultOutputPort;
    controller.speed = 100;
    controller.delayLoops = 100;
    // 5 units of 5000 passes, at 50 microseconds a pass, last 1.25 seconds.
    controller.flashLength = 5;
    controller.colourDirection = 10;
    controller.colourProgramNumber = 10;
    controller.colourChannelNumber = 7;
    controller.colourChannelFrame = 7;
    controller.colourLampOn = 10;
    controller.colourStandBy = 4;
    controller.colourModeLabel = 10;
    controller.colourEffectLabel = 10;
    controller.colourManual = 10;
    controller.colourAuto = 10;
    controller.colourSpeedLabel = 10;
    controller.colourSpeedValue = 10;
    controller.colourNormal = 10;
    controller.colourSync = 10;
    controller.colourLine = 10;
}

// Persisted settings, currentChannel and savedSpeed keep their values.
void resetControllerState()
{
    // Must stay within 0-255, or no status byte could end waitForLineSignal.
    controller.lineTriggerValue = releaseStatusValue;
    controller.direction = 1;
    controller.powerOn = 0;
    controller.manualMode = 0;
    controller.autoMode = 0;
    controller.outputMuted = 0;
    controller.lineTrigger = 0;
    for (int n = 1; n <= channelCount; ++n) {
        controller.channelLatched[n] = 0;
        controller.channelSelected[n] = 0;
    }
}
