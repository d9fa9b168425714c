#pragma once
// What a controller's pad lights show, and the messages that bring them to what should be
// lit: a note on (velocity 127) or a note off for a pad, a control change of 127 or 0 for a
// button, on the binding's channel (channel 1 where it has none). A light already as it
// should be gets no message, so each change costs at most one.

#include "platform/midi/midi_map.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct LightMessage {
    std::array<std::uint8_t, 3> bytes{};
    bool operator==(const LightMessage&) const = default;
};

// The message that sets the light of `binding`; none for a fader or an encoder.
std::optional<LightMessage> lightMessage(const MidiBinding& binding, bool lit);

// The lights of one output, by binding of the map.
class PadLights {
public:
    // Nothing known of them yet: the first follow() sets every one.
    explicit PadLights(std::size_t bindings);

    // The messages that make the lights show `wanted` (one entry per binding), taking them
    // as shown from then on.
    std::vector<LightMessage> follow(const MidiMap& map, const std::vector<bool>& wanted);

private:
    enum class Shown : std::uint8_t { Unknown, Off, On };
    std::vector<Shown> shown;
};
