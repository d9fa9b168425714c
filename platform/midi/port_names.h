#pragma once
// What the names of MIDI ports say. ALSA names a port "Client:Port 20:0" (its client's and
// its own name, then their numbers), the same for both directions; JACK "client:port", each
// port apart. The choice of ports goes by these rules alone, so they are tested on names.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// ALSA's own client that echoes to its readers whatever it is sent: taken only when named,
// and never sent pad lights, which would come back as presses.
inline constexpr std::string_view midiThroughClient = "Midi Through";

// The client a port belongs to: its name up to the first ':'.
std::string_view clientOf(std::string_view port);
// Whether `port` is one of this program's own: its clients are named `ownClient`, and JACK
// names a second client of the same name `ownClient-01`, a third `-02`, ….
bool isOwnPort(std::string_view port, std::string_view ownClient);
// Whether an input is taken for `wanted`: without it, every one but Midi Through; with it,
// those whose name holds it, in any case.
bool portWanted(std::string_view port, std::string_view wanted);
// The name without ALSA's numbers, which change when a device is plugged in again.
std::string_view portIdentity(std::string_view port);
// Of `outputs`, the one that takes the pad lights of `input`: the output of the same name,
// else, of the outputs of the same client, the one whose name has the most in common with the
// input's at its beginning and end (JACK's names differ by direction; its ALSA bridge a2j
// holds every device in one client, "a2j:Pads [20] (capture): …" beside "(playback)").
std::optional<std::size_t> lightsOutputFor(std::string_view input, std::span<const std::string> outputs);
