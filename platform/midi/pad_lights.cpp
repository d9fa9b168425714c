/*
 * Compares the wanted lights with those last recorded as shown and turns the differences into
 * three-byte MIDI messages, which the caller has to send.
 */
#include "platform/midi/pad_lights.h"

namespace {
constexpr std::uint8_t noteOff = 0x80;
constexpr std::uint8_t noteOn = 0x90;
constexpr std::uint8_t controlChange = 0xB0;
constexpr std::uint8_t fullOn = 127;
} // namespace

std::optional<LightMessage> lightMessage(const MidiBinding& binding, bool lit)
{
    if (binding.speed) return std::nullopt;
    // Channels 1-16 become 0-15 in the low half of the status byte: lit note 36 on channel 10
    // gives 0x99, 36, 127.
    const auto channelBits = static_cast<std::uint8_t>(binding.channel == 0 ? 0 : binding.channel - 1);
    const std::uint8_t level = lit ? fullOn : 0;
    if (binding.kind == ControlKind::Note) {
        return LightMessage{{static_cast<std::uint8_t>((lit ? noteOn : noteOff) | channelBits), binding.number, level}};
    }
    return LightMessage{{static_cast<std::uint8_t>(controlChange | channelBits), binding.number, level}};
}

PadLights::PadLights(std::size_t bindings) : shown(bindings, Shown::Unknown) {}

std::vector<LightMessage> PadLights::follow(const MidiMap& map, const std::vector<bool>& wanted)
{
    std::vector<LightMessage> messages;
    const auto& bindings = map.bindings();
    for (std::size_t i = 0; i < shown.size() && i < bindings.size() && i < wanted.size(); ++i) {
        const Shown should = wanted[i] ? Shown::On : Shown::Off;
        if (shown[i] == should) continue;
        if (const auto message = lightMessage(bindings[i], wanted[i])) messages.push_back(*message);
        // Recorded even when there was no message, so a speed binding stops at the comparison
        // above until its wanted value changes.
        shown[i] = should;
    }
    return messages;
}
