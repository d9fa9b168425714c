/*
 * Turns the variable's text into a MIDI system, and a system into its display name; matching is
 * case-sensitive, so "JACK" is refused though "jack" is taken.
 */
#include "platform/midi/midi_system.h"

#include "platform/printable.h"

#include <string>

Result<MidiSystem> midiSystemNamed(const char* value)
{
    const std::string_view name = value == nullptr ? "" : value;
    if (name.empty() || name == "alsa") return MidiSystem::Alsa;
    if (name == "jack") return MidiSystem::Jack;
    return Outcome::failure(std::string(midiSystemVariable) + " must be alsa or jack, not '" + printable(name) + "'");
}

std::string_view midiSystemName(MidiSystem system) { return system == MidiSystem::Jack ? "JACK" : "ALSA"; }
