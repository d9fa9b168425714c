#pragma once
// WebSocket frames (RFC 6455): the reader of what a page sends, held to the RFC's rules and to
// this server's bounds before it waits for a byte of payload, and the writer of the server's
// own frames. Pure: bytes in, frames out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wsOpcode {
inline constexpr std::uint8_t continuation = 0x0;
inline constexpr std::uint8_t text = 0x1;
inline constexpr std::uint8_t binary = 0x2;
inline constexpr std::uint8_t close = 0x8;
inline constexpr std::uint8_t ping = 0x9;
inline constexpr std::uint8_t pong = 0xA;
} // namespace wsOpcode

// Close codes of the frames themselves (the messages' own are in remote_messages.h).
namespace wsClose {
inline constexpr std::uint16_t normal = 1000;
inline constexpr std::uint16_t protocolError = 1002;
inline constexpr std::uint16_t unacceptable = 1003; // text, where only binary is taken
inline constexpr std::uint16_t noCode = 1005; // a close frame without a code; never sent
inline constexpr std::uint16_t notUtf8 = 1007;
inline constexpr std::uint16_t tooLarge = 1009;
} // namespace wsClose

// A control frame's payload, a close frame's code and reason included.
inline constexpr std::size_t maxControlPayload = 125;

// One frame read whole, or the end of reading.
struct Frame {
    enum class Kind {
        Fragment, // a data frame that does not end its message: counts, nothing more
        Message,  // the last frame of a message: `payload` is the whole message
        Ping,
        Pong,
        Close,   // `code` (wsClose::noCode without one) and `reason`
        Refused, // the sender broke a rule or a bound: close with `code` and `reason`
    };
    Kind kind = Kind::Fragment;
    bool binary = false; // of a Message
    std::vector<std::uint8_t> payload;
    std::uint16_t code = 0;
    std::string reason;
};

class FrameReader {
public:
    // Messages (all their frames together) longer than `maxMessage` are refused (1009) as soon
    // as a header claims it, and so is text, if not `takesText` (1003); text taken must be
    // UTF-8 (1007).
    FrameReader(std::size_t maxMessage, bool takesText);

    // Reads from `bytes` up to the end of one frame; `frame` is set when one is whole. Returns
    // how many bytes it took. After a Refused or a Close it takes every byte and gives nothing.
    std::size_t read(std::span<const std::uint8_t> bytes, std::optional<Frame>& frame);

    // Some bytes of a frame are in and not all of them.
    bool midFrame() const { return stage == Stage::Payload || (stage == Stage::Start && headerHave > 0); }
    bool ended() const { return stage == Stage::Ended; }

private:
    enum class Stage { Start, Payload, Ended };
    // Judges the header as far as it is in; a refusal when it breaks a rule or a bound.
    std::optional<Frame> judgeHeader();
    Frame finishFrame();
    Frame refuse(std::uint16_t code, std::string_view reason);

    std::size_t maxMessage;
    bool takesText;
    Stage stage = Stage::Start;
    std::uint8_t headerBytes[14] = {};
    std::size_t headerHave = 0;
    // The frame being read.
    std::uint8_t opcode = 0;
    bool fin = false;
    std::uint8_t mask[4] = {};
    std::uint64_t payloadLength = 0;
    std::vector<std::uint8_t> payload;
    // The message its data frames build.
    bool inMessage = false;
    bool messageBinary = false;
    std::vector<std::uint8_t> message;
};

// The server's frames: unmasked, final.
void appendFrame(std::string& out, std::uint8_t opcode, std::span<const std::uint8_t> payload);
void appendFrame(std::string& out, std::uint8_t opcode, std::string_view payload);
// A close frame; the reason is cut to fit a control frame.
void appendCloseFrame(std::string& out, std::uint16_t code, std::string_view reason);

// True for a close code a peer may send (RFC 6455 7.4, and the registered 1012-1014).
bool closeCodeAllowed(std::uint16_t code);
bool isUtf8(std::span<const std::uint8_t> bytes);
