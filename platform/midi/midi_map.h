#pragma once
// The mapping of a MIDI controller's pads, buttons, faders and encoders to the keys of the
// PC keyboard: plain text, one line a control.
//
//   # a comment, from '#' to the end of the line; blank lines are allowed
//   note 36 = q               the pad that plays note 36 is the key q while it is held
//   note 40 channel 10 = f1   ... only on MIDI channel 10 (without it: every channel)
//   cc 64 = x                 a button that sends controller 64: 64-127 down, 0-63 up
//   cc 7 = speed              a fader: each unit it moves is a press of "=" (up) or "-" (down)
//   encoder 16 = speed        an encoder, 1-63 up and 127-65 down by that many
//
// Numbers are 0-127, channels 1-16; kinds and key names may be written in any case. Each
// control is mapped once; a line that says anything else is refused with its number.

#include "platform/outcome.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ControlKind { Note, Cc, Encoder };

// A key of the PC keyboard as its set-1 transitions name it.
struct MappedKey {
    std::uint8_t scanCode = 0;
    bool extended = false;
    bool operator==(const MappedKey&) const = default;
};

struct MidiBinding {
    ControlKind kind = ControlKind::Note;
    std::uint8_t number = 0;  // note or controller number, 0-127
    std::uint8_t channel = 0; // 1-16; 0: every channel
    bool speed = false;       // moves the speed by "=" and "-"; else it is `key`
    MappedKey key;
    bool operator==(const MidiBinding&) const = default;
};

inline constexpr int midiChannels = 16;
inline constexpr int midiNumbers = 128;
// Bounds on a mapping file, far past any controller's: what a file may hold before it is
// refused unread, and the longest line.
inline constexpr std::size_t mostMidiMapBytes = 64 * 1024;
inline constexpr std::size_t mostMidiMapLineLength = 200;

class MidiMap {
public:
    // The messages a binding answers to: a note on or off, or a control change.
    enum class Message { Note, ControlChange };

    const std::vector<MidiBinding>& bindings() const { return all; }
    // The index in bindings() of what a message on `channel` (1-16) for `number` is mapped
    // to, or -1.
    int find(Message message, int channel, int number) const;
    // Adds a binding; false when a binding of the same message and number on any of its
    // channels is there already.
    [[nodiscard]] bool add(const MidiBinding& binding);

private:
    static std::size_t slot(Message message, int channel, int number);

    std::vector<MidiBinding> all;
    // Binding index + 1 for each message, channel and number; 0: none.
    std::array<std::uint16_t, 2 * midiChannels * midiNumbers> index{};
};

// The key named `name` ("q", "F1", "pgup", "=", …), any case; the names are in the manual.
std::optional<MappedKey> keyNamed(std::string_view name);
// The name a mapping file gives `key` ("q", "f1", "pgup"); "?" for one it has no name for.
std::string keyNameOf(MappedKey key);

// Reads a mapping, after a byte-order mark if it starts with one. `source` names it in the
// messages: "FILE:LINE: what is wrong".
Result<MidiMap> parseMidiMap(std::string_view text, const std::string& source);

// The mapping the program uses without --midi-map: docs/midi-map, compiled in.
std::string_view builtInMidiMapText();
MidiMap builtInMidiMap();

// Reads the mapping file at `path`: a regular file of at most mostMidiMapBytes, opened without
// waiting (a FIFO is refused), then parseMidiMap.
Result<MidiMap> readMidiMapFile(const std::string& path);
