// Feeds arbitrary bytes to the MIDI map reader and the same bytes, as messages, to the keys of
// the map it read (the built-in one where the bytes are no map). A map that is read must mean
// what its lines say: as many bindings as lines that are not blank, each within its ranges and
// found by its messages, and its text written out again reads as the same map. A refused one
// names a line of the input. The keys from any messages stay within their bounds and never
// give an up without its down. A violation aborts, so libFuzzer keeps the input.

#include "platform/midi/midi_keys.h"
#include "platform/midi/midi_map.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void violation(const char* what)
{
    std::fprintf(stderr, "midi_map_fuzz: %s\n", what);
    std::abort();
}

// The lines of `text` that hold something once their comment is gone; a byte-order mark
// before the first is no part of it.
std::size_t controlLines(std::string_view text, std::size_t& lines)
{
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t controls = 0;
    lines = 0;
    while (!text.empty()) {
        ++lines;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) ++controls;
    }
    return controls;
}

// A binding as a line of the file, with its key by number: the key names are not kept.
std::string lineOf(const MidiBinding& binding, const std::map<std::uint16_t, std::string>& names)
{
    static const char* const kinds[] = {"note", "cc", "encoder"};
    std::string line = std::string(kinds[static_cast<int>(binding.kind)]) + " " + std::to_string(binding.number);
    if (binding.channel != 0) line += " channel " + std::to_string(binding.channel);
    const auto name = names.find(static_cast<std::uint16_t>(binding.key.scanCode | (binding.key.extended ? 0x100 : 0)));
    return line + " = " + (binding.speed ? std::string("speed") : name == names.end() ? "?" : name->second);
}

std::map<std::uint16_t, std::string> keyNames()
{
    std::map<std::uint16_t, std::string> names;
    const char* const all[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
                               "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5",
                               "6", "7", "8", "9", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10",
                               "f11", "f12", "enter", "escape", "space", "tab", "tap", "backspace", "minus", "equals",
                               "ins", "del", "home", "end", "pgup", "pgdn", "up", "down", "left", "right",
                               "leftshift", "rightshift", "ctrl", "alt"};
    for (const char* name : all) {
        const auto key = keyNamed(name);
        if (!key) violation("a documented key name is not known");
        names[static_cast<std::uint16_t>(key->scanCode | (key->extended ? 0x100 : 0))] = name;
    }
    return names;
}

void checkMap(const MidiMap& map, std::string_view text)
{
    std::size_t lines = 0;
    if (map.bindings().size() != controlLines(text, lines)) violation("a read map has not one binding a line");
    static const std::map<std::uint16_t, std::string> names = keyNames();
    std::string written;
    for (std::size_t i = 0; i < map.bindings().size(); ++i) {
        const MidiBinding& b = map.bindings()[i];
        if (b.number >= midiNumbers || b.channel > midiChannels) violation("a binding out of range");
        if (b.speed && b.kind == ControlKind::Note) violation("a note on the speed");
        if (b.kind == ControlKind::Encoder && !b.speed) violation("an encoder that is not the speed");
        const auto message = b.kind == ControlKind::Note ? MidiMap::Message::Note : MidiMap::Message::ControlChange;
        for (int channel = 1; channel <= midiChannels; ++channel) {
            const bool answers = b.channel == 0 || b.channel == channel;
            if (answers && map.find(message, channel, b.number) != static_cast<int>(i))
                violation("a binding is not found by its message");
        }
        written += lineOf(b, names) + "\n";
    }
    const Result<MidiMap> again = parseMidiMap(written, "written");
    if (!again.ok()) violation("a read map written out is refused");
    if (again.value().bindings() != map.bindings()) violation("a read map written out reads otherwise");
}

void checkRefusal(const Outcome& refused, std::string_view text)
{
    std::size_t lines = 0;
    controlLines(text, lines);
    const std::string message = refused.message();
    if (!message.starts_with("fuzz:")) violation("a refusal does not name the map");
    const std::size_t colon = message.find(':', 5);
    if (colon == std::string::npos) violation("a refusal names no line");
    const long line = std::strtol(message.substr(5, colon - 5).c_str(), nullptr, 10);
    if (line < 1 || static_cast<std::size_t>(line) > lines) violation("a refusal names a line the map does not have");
}

// The bytes as a stream of three-byte messages through the map's keys.
void checkKeys(const MidiMap& map, std::string_view bytes)
{
    MidiKeys keys(map);
    KeyInbox inbox;
    KeyInbox::Sender pads(inbox);
    std::map<std::uint16_t, int> down; // per key: downs not yet released
    const auto onSpeedKey = [](const MappedKey& key) { return key == speedUpKey || key == speedDownKey; };
    bool padsOnSpeedKeys = false;
    for (const MidiBinding& binding : map.bindings()) padsOnSpeedKeys |= !binding.speed && onSpeedKey(binding.key);
    const std::size_t bound = KeyInbox::capacity + map.bindings().size() + 2;
    for (std::size_t at = 0; at + 3 <= bytes.size(); at += 3) {
        const auto* message = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        keys.translate({message, 3}, pads);
        if (inbox.waiting() > bound) violation("the pending keys outgrow their bound");
        if (message[0] % 7 != 0) continue; // now and then the host takes them
        int speedPresses = 0;
        inbox.takeTransitions([&](const KeyTransition& t) {
            const auto key = static_cast<std::uint16_t>(t.scanCode | (t.extended ? 0x100 : 0));
            if (t.down) {
                ++down[key];
                if (onSpeedKey({t.scanCode, t.extended})) ++speedPresses;
            } else if (down[key]-- <= 0) {
                violation("an up without its down");
            }
        });
        // Pads may be mapped to = and - too; the faders' presses alone are bounded by the buffer.
        if (!padsOnSpeedKeys && speedPresses > MidiKeys::mostSpeedPresses)
            violation("more presses of the speed at once than the type-ahead buffer takes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<MidiMap> parsed = parseMidiMap(text, "fuzz");
    if (parsed.ok()) {
        checkMap(parsed.value(), text);
        checkKeys(parsed.value(), text);
    } else {
        checkRefusal(parsed.outcome(), text);
        checkKeys(builtInMidiMap(), text);
    }
    return 0;
}
