/*
 * Turns a raw MIDI message into text: the status byte gives kind and channel, the map gives the
 * meaning, and the caller's state holds the last line for comparison.
 */
#include "platform/midi/midi_monitor.h"

namespace {

constexpr std::uint8_t noteOff = 0x80;
constexpr std::uint8_t noteOn = 0x90;
constexpr std::uint8_t controlChange = 0xB0;

} // namespace

std::optional<std::string> midiMonitorLine(std::span<const std::uint8_t> message, const MidiMap& map,
                                           MidiMonitorState& state)
{
    // Also guarantees that the three bytes read below exist.
    if (message.size() != 3) return std::nullopt;
    const std::uint8_t kind = message[0] & 0xF0;
    // Channels count from 1 in the text: status 0x99 gives 9 + 1 = 10.
    const int channel = (message[0] & 0x0F) + 1;
    const int number = message[1] & 0x7F;
    // In MIDI a note on with velocity 0 is a release.
    const bool isNoteOn = kind == noteOn && message[2] != 0;
    if (kind == noteOff || (kind == noteOn && !isNoteOn)) return std::nullopt;
    if (kind != noteOn && kind != controlChange) return std::nullopt;
    const MidiMap::Message looked = isNoteOn ? MidiMap::Message::Note : MidiMap::Message::ControlChange;
    const int found = map.find(looked, channel, number);
    std::string control = isNoteOn ? "note" : "cc";
    std::string meaning = "?";
    if (found >= 0) {
        const MidiBinding& binding = map.bindings()[static_cast<std::size_t>(found)];
        if (binding.kind == ControlKind::Encoder) control = "encoder";
        meaning = binding.speed ? "speed" : keyNameOf(binding.key);
    }
    std::string line = control + " " + std::to_string(number) + " channel " + std::to_string(channel) + " = " + meaning;
    // The value byte is not in the line, so only another control or a note in between lets this
    // one through again.
    if (!isNoteOn && line == state.lastLine) return std::nullopt;
    state.lastLine = line;
    return line;
}
