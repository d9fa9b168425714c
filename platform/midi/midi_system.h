#pragma once
// Which MIDI system the ports come from: ALSA's sequencer, as every desktop has it, or a JACK
// server (the tests run one of their own). GLOWMASTERIAN_MIDI_API chooses; ALSA without it.

#include "platform/outcome.h"

#include <string_view>

enum class MidiSystem { Alsa, Jack };

inline constexpr const char* midiSystemVariable = "GLOWMASTERIAN_MIDI_API";

// The system `value` of the variable names: unset or empty is ALSA, else "alsa" or "jack".
Result<MidiSystem> midiSystemNamed(const char* value);
std::string_view midiSystemName(MidiSystem system);
