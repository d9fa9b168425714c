#pragma once
// --midi-monitor: each message a controller sends, written as the line of a mapping file
// that would map it ("note 36 channel 10 = ?"), or that maps it now ("note 36 channel 10 = q"),
// so a user maps a new controller by pressing its pads and copying the lines.

#include "platform/midi/midi_map.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// What the monitor said last, so a fader's sweep is one line, not a hundred.
struct MidiMonitorState {
    std::string lastLine;
};

// The line for one complete message, or none: a note off (its on said it), a message of
// another kind, the same control change as the line before.
std::optional<std::string> midiMonitorLine(std::span<const std::uint8_t> message, const MidiMap& map,
                                           MidiMonitorState& state);
