#pragma once
// A MIDI controller's messages as key transitions, so that the keyboard layer cannot tell a
// pad from a key: a mapped note's on and off are the down and up of its key (a note on with
// velocity 0 is a note off), a button's control change the same at 64, and a fader or
// encoder on the speed is presses of "=" or "-", one per unit it moved.

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/midi/midi_map.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// The transitions of one or more controllers that the host has not taken yet. Bounded: a
// flood of messages (a stuck controller, a MIDI loop) drops presses, never an up whose down
// went through, so no key stays held.
class PendingKeys {
public:
    // Presses waiting past this many transitions are dropped.
    static constexpr std::size_t mostWaiting = 64;
    // A fader's presses never outrun what the keyboard's type-ahead buffer takes at once.
    static constexpr int mostSpeedPresses = Keyboard::bufferCapacity;

    bool empty() const { return waiting.empty(); }
    std::size_t size() const { return waiting.size(); }
    // Hands over every transition, oldest first, and starts afresh.
    std::deque<KeyTransition> take();

    // A down of `key`; false when there is no room for it.
    [[nodiscard]] bool press(MappedKey key);
    void release(MappedKey key);
    // Up to `presses` presses (down and up) of `key`, as many as there is room for; the rest
    // are dropped.
    void pressRepeatedly(MappedKey key, int presses);

private:
    std::deque<KeyTransition> waiting;
    int speedPresses = 0;
};

// One controller port's messages through a mapping. Keeps what each binding holds: whether
// its key is down, where a fader stands.
class MidiKeys {
public:
    explicit MidiKeys(const MidiMap& map);

    // Adds the transitions of one complete message to `keys`; a message the mapping does not
    // name, a malformed one or one of another kind adds nothing.
    void translate(std::span<const std::uint8_t> message, PendingKeys& keys);

private:
    void keyEdge(int binding, bool down, PendingKeys& keys);
    void speedMove(int binding, int value, PendingKeys& keys);

    const MidiMap& map;
    std::vector<bool> held;
    std::vector<int> faderAt; // -1 until the fader's first value, which only says where it is
};

// The keys a move of the speed presses.
inline constexpr MappedKey speedUpKey{scanCode::equals, false};
inline constexpr MappedKey speedDownKey{scanCode::minus, false};
