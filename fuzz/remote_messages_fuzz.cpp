// Feeds arbitrary bytes to the remote panel's parser of what a page sends, as a binary and as
// a text message, and checks each answer against the format: a key is exactly three bytes with
// a make code and known flags, and comes back byte for byte when written again; a still-there
// is exactly one byte; everything else is refused with a close code the page knows and a
// reason that fits a close frame. The request checks get the same bytes as header values. A
// violation aborts, so libFuzzer keeps the input.

#include "platform/remote/remote_messages.h"
#include "platform/remote/request_checks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

[[noreturn]] void violation(const char* what)
{
    std::fprintf(stderr, "remote_messages_fuzz: %s\n", what);
    std::abort();
}

void check(std::span<const std::uint8_t> bytes, bool binary)
{
    const ViewerMessage message = parseViewerMessage(bytes, binary);
    if (const auto* key = std::get_if<ViewerKey>(&message)) {
        if (!binary || bytes.size() != 3 || bytes[0] != viewerMessage::key) violation("a key from something else");
        const KeyTransition& k = key->transition;
        if (k.scanCode == 0 || k.scanCode > 0x7F) violation("a key with no make code");
        const std::uint8_t flags = static_cast<std::uint8_t>((k.extended ? 1 : 0) | (k.down ? 2 : 0));
        if (bytes[1] != k.scanCode || bytes[2] != flags) violation("a key that is not what was sent");
    } else if (std::holds_alternative<ViewerStillThere>(message)) {
        if (!binary || bytes.size() != 1 || bytes[0] != viewerMessage::stillThere)
            violation("a still-there from something else");
    } else {
        const auto& refused = std::get<ViewerRefused>(message);
        const bool known = refused.code == closeCode::unacceptable || refused.code == closeCode::malformed ||
                           refused.code == closeCode::tooLarge;
        if (!known) violation("a close code the page does not know");
        if (refused.reason.empty() || refused.reason.size() > 123) violation("a reason that does not fit a close frame");
        if (!binary && refused.code != closeCode::unacceptable) violation("a text message refused for another reason");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    check(bytes, true);
    check(bytes, false);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto half = text.size() / 2;
    static_cast<void>(originIsHost(text.substr(0, half), text.substr(half), size % 2 == 0));
    static_cast<void>(hostIsLoopback(text));
    static_cast<void>(addressIsLoopback(text));
    if (const std::string_view token = subprotocolToken(text);
        !token.empty() && (token.data() < text.data() || token.data() + token.size() > text.data() + text.size()))
        violation("a token from outside the header");
    if (const std::string_view token = bearerToken(text);
        !token.empty() && (token.data() < text.data() || token.data() + token.size() > text.data() + text.size()))
        violation("a bearer token from outside the header");
    return 0;
}
