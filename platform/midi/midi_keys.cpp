#include "platform/midi/midi_keys.h"

#include <cstdlib>

namespace {
// Channel voice messages: the status nibble, the channel in the low nibble.
constexpr std::uint8_t noteOff = 0x80;
constexpr std::uint8_t noteOn = 0x90;
constexpr std::uint8_t controlChange = 0xB0;
// A button's control change is down from this value on.
constexpr int buttonDownFrom = 64;
// An encoder's relative value: 1-63 up by that many, 65-127 down by 128 minus it (two's
// complement in seven bits); 0 and 64 do not move.
constexpr int encoderUpBelow = 64;
constexpr int encoderDownFrom = 65;

KeyTransition transitionOf(MappedKey key, bool down) { return {key.scanCode, key.extended, down}; }
} // namespace

// Both vectors get one entry per binding, at the binding's own index. The map is kept by
// reference, so it must outlive this object and keep its bindings as they are.
MidiKeys::MidiKeys(const MidiMap& midiMap)
    : map(midiMap), held(midiMap.bindings().size(), false), faderAt(midiMap.bindings().size(), -1)
{
}

void MidiKeys::translate(std::span<const std::uint8_t> message, KeyInbox::Sender& keys)
{
    if (message.size() != 3 || message[1] >= 0x80 || message[2] >= 0x80) return;
    const std::uint8_t status = message[0];
    const int channel = (status & 0x0F) + 1;
    const int number = message[1];
    const int value = message[2];
    switch (status & 0xF0) {
    case noteOn:
    case noteOff: {
        const int binding = map.find(MidiMap::Message::Note, channel, number);
        if (binding >= 0) keyEdge(binding, (status & 0xF0) == noteOn && value > 0, keys);
        return;
    }
    case controlChange: {
        const int binding = map.find(MidiMap::Message::ControlChange, channel, number);
        if (binding < 0) return;
        if (map.bindings()[static_cast<std::size_t>(binding)].speed) speedMove(binding, value, keys);
        else keyEdge(binding, value >= buttonDownFrom, keys);
        return;
    }
    default: return;
    }
}

void MidiKeys::keyEdge(int binding, bool down, KeyInbox::Sender& keys)
{
    const auto at = static_cast<std::size_t>(binding);
    const MappedKey key = map.bindings()[at].key;
    // A second on without an off between gives no second down: a pad is held or it is not.
    if (down && !held[at]) held[at] = keys.send(transitionOf(key, true));
    if (!down && held[at]) {
        keys.send(transitionOf(key, false));
        held[at] = false;
    }
}

void MidiKeys::speedMove(int binding, int value, KeyInbox::Sender& keys)
{
    const auto at = static_cast<std::size_t>(binding);
    int change = 0;
    if (map.bindings()[at].kind == ControlKind::Encoder) {
        if (value >= encoderDownFrom) change = value - 128;
        else if (value < encoderUpBelow) change = value;
    } else {
        if (faderAt[at] >= 0) change = value - faderAt[at];
        faderAt[at] = value;
    }
    if (change == 0) return;
    const MappedKey key = change > 0 ? speedUpKey : speedDownKey;
    keys.pressRepeatedly(transitionOf(key, true), std::abs(change), mostSpeedPresses);
}
