#pragma once
// A MIDI controller's messages as key transitions, so that the keyboard layer cannot tell a
// pad from a key: a mapped note's on and off are the down and up of its key (a note on with
// velocity 0 is a note off), a button's control change the same at 64, and a fader or
// encoder on the speed is presses of "=" or "-", one per unit it moved.

#include "platform/host.h"
#include "platform/key_inbox.h"
#include "platform/keyboard.h"
#include "platform/midi/midi_map.h"

#include <cstdint>
#include <span>
#include <vector>

// One controller port's messages through a mapping, into the key inbox: a flood (a stuck
// controller, a MIDI loop) loses presses there, never an up whose down went through. Keeps
// what each binding holds: whether its key is down, where a fader stands.
class MidiKeys {
public:
    // A fader's presses never outrun what the keyboard's type-ahead buffer takes at once.
    static constexpr int mostSpeedPresses = Keyboard::bufferCapacity;

    explicit MidiKeys(const MidiMap& map);

    // Sends the transitions of one complete message; a message the mapping does not name, a
    // malformed one or one of another kind sends nothing.
    void translate(std::span<const std::uint8_t> message, KeyInbox::Sender& keys);

private:
    void keyEdge(int binding, bool down, KeyInbox::Sender& keys);
    void speedMove(int binding, int value, KeyInbox::Sender& keys);

    const MidiMap& map;
    std::vector<bool> held;
    std::vector<int> faderAt; // -1 until the fader's first value, which only says where it is
};

// The keys a move of the speed presses.
inline constexpr MappedKey speedUpKey{scanCode::equals, false};
inline constexpr MappedKey speedDownKey{scanCode::minus, false};
