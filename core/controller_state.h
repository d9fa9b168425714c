#pragma once
// The one record of all settings and run-time flags. Every numeric field is a 16-bit signed
// integer; a flag counts as set only when it equals 1.

#include <array>
#include <cstdint>
#include <string>

// Channel n (1-8) is bit n-1 of the lamp byte; the arrays are indexed 1-8, index 0 unused.
inline constexpr int channelCount = 8;
using ChannelFlags = std::array<std::int16_t, channelCount + 1>;

// The twenty persisted fields, in the order of the settings file.
struct SettingsRecord {
    std::int16_t inputPort = 0;  // status register address
    std::int16_t outputPort = 0; // data register address
    std::int16_t speed = 0;      // percent, 0-100
    std::int16_t delayLoops = 0; // outer passes of a timed step
    std::int16_t flashLength = 0; // flash length in units of 5000 passes
    std::int16_t colourDirection = 0;
    std::int16_t colourProgramNumber = 0;
    std::int16_t colourChannelNumber = 0;
    std::int16_t colourChannelFrame = 0;
    std::int16_t colourLampOn = 0;
    std::int16_t colourStandBy = 0;
    std::int16_t colourModeLabel = 0;
    std::int16_t colourEffectLabel = 0;
    std::int16_t colourManual = 0;
    std::int16_t colourAuto = 0;
    std::int16_t colourSpeedLabel = 0;
    std::int16_t colourSpeedValue = 0;
    std::int16_t colourNormal = 0;
    std::int16_t colourSync = 0;
    std::int16_t colourLine = 0;
};

inline constexpr int settingsFieldCount = 20;
// The persisted fields in file order (file line = position + 2).
inline constexpr std::array<std::int16_t SettingsRecord::*, settingsFieldCount> settingsFields = {
    &SettingsRecord::inputPort,           &SettingsRecord::outputPort,
    &SettingsRecord::speed,               &SettingsRecord::delayLoops,
    &SettingsRecord::flashLength,         &SettingsRecord::colourDirection,
    &SettingsRecord::colourProgramNumber, &SettingsRecord::colourChannelNumber,
    &SettingsRecord::colourChannelFrame,  &SettingsRecord::colourLampOn,
    &SettingsRecord::colourStandBy,       &SettingsRecord::colourModeLabel,
    &SettingsRecord::colourEffectLabel,   &SettingsRecord::colourManual,
    &SettingsRecord::colourAuto,          &SettingsRecord::colourSpeedLabel,
    &SettingsRecord::colourSpeedValue,    &SettingsRecord::colourNormal,
    &SettingsRecord::colourSync,          &SettingsRecord::colourLine,
};

// What paces the steps and whether the port follows: Normal, Sync (lamps painted, port left
// alone), Line (steps wait for the status register).
enum class Trigger { Normal, Sync, Line };

struct ControllerState : SettingsRecord {
    std::int16_t powerOn = 0;
    std::int16_t manualMode = 0;
    std::int16_t autoMode = 0;
    std::int16_t outputMuted = 0; // Sync trigger: lamps painted, port left alone
    std::int16_t lineTrigger = 0; // Line trigger: steps wait for the status register
    std::int16_t lineTriggerValue = 0;
    std::int16_t direction = 0; // 0 backward, 1 forward, 2 bounce
    std::int16_t currentChannel = 0;
    std::int16_t savedSpeed = 0;
    ChannelFlags channelLatched = {};
    ChannelFlags channelSelected = {};
    // 1 while channel n's flash key shows pressed. A power-off during the flash leaves the
    // key drawn pressed, so no reset clears this; the channel's next flash ends it.
    ChannelFlags channelFlashing = {};
    std::int16_t savedShiftFlags = 0;
    std::string settingsFileName;
    std::string checksumLine;

    Trigger trigger() const
    {
        if (lineTrigger == 1) return Trigger::Line;
        return outputMuted == 1 ? Trigger::Sync : Trigger::Normal;
    }
};

inline constexpr std::int16_t defaultInputPort = 889;  // 0x379
inline constexpr std::int16_t defaultOutputPort = 888; // 0x378
inline constexpr std::int16_t releaseStatusValue = 111; // 0x6F, releases a Line step

// The process-wide state.
extern ControllerState controller;

void setDefaultSettings();
void resetControllerState();
