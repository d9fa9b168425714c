/*
 * Answers questions about MIDI ports from their names alone and keeps no state. The part before
 * the first ':' tells the program's own ports, Midi Through and ports of one client; whole names
 * serve to match a wanted text and to pick the output for an input's lights. clientOf and
 * portIdentity return views into the caller's string, which must outlive them.
 */
#include "platform/midi/port_names.h"

#include <algorithm>

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool digitsOnly(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t commonStart(std::string_view a, std::string_view b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

std::size_t commonEnd(std::string_view a, std::string_view b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}
} // namespace

std::string_view clientOf(std::string_view port) { return port.substr(0, port.find(':')); }

bool isOwnPort(std::string_view port, std::string_view ownClient)
{
    const std::string_view client = clientOf(port);
    if (client == ownClient) return true;
    // The length test comes first and keeps the index and substr in range. For "glow", "glow-01"
    // has 7 > 5 characters, '-' at 4 and then digits: own. "glow-" and "glow-x" are not.
    return client.size() > ownClient.size() + 1 && client.starts_with(ownClient) &&
           client[ownClient.size()] == '-' && digitsOnly(client.substr(ownClient.size() + 1));
}

bool portWanted(std::string_view port, std::string_view wanted)
{
    if (wanted.empty()) return clientOf(port) != midiThroughClient;
    const auto found = std::search(port.begin(), port.end(), wanted.begin(), wanted.end(),
                                   [](char a, char b) { return lower(a) == lower(b); });
    return found != port.end();
}

std::string_view portIdentity(std::string_view port)
{
    const auto blank = port.rfind(' ');
    if (blank == std::string_view::npos) return port;
    // "Pads:A 1 20:0" leaves "20:0" here and returns "Pads:A 1"; "pads:out 2" leaves "2", which
    // has no ':', and stays whole.
    const std::string_view numbers = port.substr(blank + 1);
    const auto colon = numbers.find(':');
    if (colon == std::string_view::npos || !digitsOnly(numbers.substr(0, colon)) ||
        !digitsOnly(numbers.substr(colon + 1)))
        return port;
    return port.substr(0, blank);
}

std::optional<std::size_t> lightsOutputFor(std::string_view input, std::span<const std::string> outputs)
{
    // Must precede the search for an equal name, since ALSA names both directions alike and Midi
    // Through would match itself.
    if (clientOf(input) == midiThroughClient) return std::nullopt;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i] == input) return i;
    std::optional<std::size_t> best;
    std::size_t bestShared = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (clientOf(outputs[i]) != clientOf(input)) continue;
        // For "x:in_1", the output "x:out_1" scores 2 + 2 = 4 and "x:out_2" scores 2 + 0 = 2, so
        // the first is chosen.
        const std::size_t start = commonStart(input, outputs[i]);
        // The end is counted only where it does not reach back into the common start.
        const std::size_t end = std::min(commonEnd(input, outputs[i]), std::min(input.size(), outputs[i].size()) - start);
        // The first output of the client is taken whatever its score; after that a tie keeps the
        // earlier one.
        if (!best || start + end > bestShared) {
            best = i;
            bestShared = start + end;
        }
    }
    return best;
}
