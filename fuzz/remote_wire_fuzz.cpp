// Feeds arbitrary bytes, cut in pieces of a size the input's first byte picks, to the remote
// panel's reader of HTTP requests and to its reader of WebSocket frames, as a hostile peer would
// send them, and checks what each made: a request within its bounds, with lower-case header
// names; every piece taken, nothing read past a frame's end or after the close; a message no
// longer than the server's bound, binary or (where text is taken) UTF-8; control payloads of 125 bytes at most; a refusal
// with a close code of the RFC's and a reason that fits a close frame. A message read is
// written again as a page's frame and must read back the same. A violation aborts, so
// libFuzzer keeps the input.

#include "platform/remote/http_request.h"
#include "platform/remote/websocket_frames.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

namespace {

[[noreturn]] void violation(const char* what)
{
    std::fprintf(stderr, "remote_wire_fuzz: %s\n", what);
    std::abort();
}

constexpr std::size_t maxMessage = 3;

void checkRequests(std::span<const std::uint8_t> bytes, std::size_t piece)
{
    HttpRequestReader reader;
    std::size_t head = 0;
    while (!bytes.empty()) {
        const std::span<const std::uint8_t> part = bytes.first(std::min(piece, bytes.size()));
        const std::size_t used = reader.read(part);
        if (used > part.size()) violation("a request read past its bytes");
        bytes = bytes.subspan(used);
        head += used;
        if (reader.state() == HttpRequestReader::State::Reading) {
            if (used != part.size()) violation("a piece left while reading");
            if (head > maxRequestHead) violation("a head read past its bound");
            continue;
        }
        if (reader.state() == HttpRequestReader::State::Refused) {
            const unsigned status = reader.refusal().status;
            if (status < 400 || status > 599 || reader.refusal().reason.empty()) violation("a refusal without its status");
            return;
        }
        const HttpRequest& request = reader.request();
        if (request.target.empty() || request.target.size() > maxTarget || request.target.front() != '/')
            violation("a target out of its bounds");
        if (request.headers.size() > maxHeaders) violation("too many headers");
        for (const auto& [name, value] : request.headers) {
            for (const char c : name)
                if (std::isupper(static_cast<unsigned char>(c)) != 0) violation("a header name not in lower case");
            if (request.find(name) != std::string_view(value)) violation("a header not found by its name");
        }
        reader.reset();
        head = 0;
    }
}

// The message again, as a page sends it: masked, in one frame.
std::vector<std::uint8_t> asPageFrame(const std::vector<std::uint8_t>& payload, bool binary)
{
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(binary ? 0x82 : 0x81), static_cast<std::uint8_t>(0x80 | payload.size()), 1, 2, 3, 4};
    for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<std::uint8_t>(payload[i] ^ (i % 4 + 1)));
    return frame;
}

void checkFrames(std::span<const std::uint8_t> bytes, std::size_t piece, bool takesText)
{
    FrameReader reader(maxMessage, takesText);
    bool ended = false;
    while (!bytes.empty()) {
        std::span<const std::uint8_t> part = bytes.first(std::min(piece, bytes.size()));
        bytes = bytes.subspan(part.size());
        while (!part.empty()) {
            std::optional<Frame> frame;
            const std::size_t used = reader.read(part, frame);
            if (used == 0 || used > part.size()) violation("a piece not taken");
            part = part.subspan(used);
            if (!frame) {
                if (!part.empty()) violation("bytes left without a frame");
                continue;
            }
            if (ended) violation("a frame after the close");
            switch (frame->kind) {
            case Frame::Kind::Message: {
                if (frame->payload.size() > maxMessage) violation("a message past its bound");
                if (!frame->binary && (!takesText || !isUtf8(frame->payload))) violation("text not to be taken");
                FrameReader again(maxMessage, takesText);
                std::optional<Frame> read;
                const std::vector<std::uint8_t> written = asPageFrame(frame->payload, frame->binary);
                if (again.read(written, read) != written.size() || !read || read->payload != frame->payload ||
                    read->binary != frame->binary)
                    violation("a message that does not read back");
                break;
            }
            case Frame::Kind::Ping:
            case Frame::Kind::Pong:
                if (frame->payload.size() > maxControlPayload) violation("a control frame over 125 bytes");
                break;
            case Frame::Kind::Close:
                if (frame->code != wsClose::noCode && !closeCodeAllowed(frame->code)) violation("a close code not allowed");
                ended = true;
                break;
            case Frame::Kind::Refused:
                if (frame->code != wsClose::protocolError && frame->code != wsClose::unacceptable &&
                    frame->code != wsClose::notUtf8 && frame->code != wsClose::tooLarge)
                    violation("a refusal with another code");
                if (frame->reason.empty() || frame->reason.size() > maxControlPayload - 2)
                    violation("a reason that does not fit a close frame");
                ended = true;
                break;
            case Frame::Kind::Fragment: break;
            }
            if (ended != reader.ended()) violation("the end not known");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    checkRequests(bytes, piece);
    // The panel takes no text; a reader that takes it is tried as well, with a message of text
    // no longer than the bound.
    const bool takesText = (data[0] & 0x80) != 0;
    checkFrames(bytes, piece, takesText);
    checkFrames(bytes, bytes.size() + 1, takesText);
    return 0;
}
