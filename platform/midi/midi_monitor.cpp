#include "platform/midi/midi_monitor.h"


namespace {

constexpr std::uint8_t noteOff = 0x80;
constexpr std::uint8_t noteOn = 0x90;
constexpr std::uint8_t controlChange = 0xB0;

} // namespace

std::string keyNameOf(MappedKey key)
{
    static const char* const names[] = {
        "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
        "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "f1", "f2",
        "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "enter", "escape", "space", "tab",
        "backspace", "minus", "equals", "ins", "del", "home", "end", "pgup", "pgdn", "up", "down", "left",
        "right", "leftshift", "rightshift", "ctrl", "alt"};
    for (const char* name : names)
        if (keyNamed(name) == key) return name;
    return "?";
}

std::optional<std::string> midiMonitorLine(std::span<const std::uint8_t> message, const MidiMap& map,
                                           MidiMonitorState& state)
{
    if (message.size() != 3) return std::nullopt;
    const std::uint8_t kind = message[0] & 0xF0;
    const int channel = (message[0] & 0x0F) + 1;
    const int number = message[1] & 0x7F;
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
    if (!isNoteOn && line == state.lastLine) return std::nullopt;
    state.lastLine = line;
    return line;
}
