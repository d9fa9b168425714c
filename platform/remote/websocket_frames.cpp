/*
 * Turns the bytes a page sends into whole frames and messages, and writes the server's own frames.
 * read() gathers the header, with judgeHeader() looking after each byte, then unmasks the payload
 * and leaves it to finishFrame(), which gives a control frame as it stands or adds data to the
 * message being built. What is half read stays in the reader, so a frame may be split anywhere
 * between calls. read() stops at each frame's end, and the caller must call again with the bytes
 * left over.
 */
#include "platform/remote/websocket_frames.h"

#include <algorithm>

namespace {

bool isControl(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

// Leaves out 0x3 to 0x7 and 0xB to 0xF.
bool opcodeKnown(std::uint8_t opcode)
{
    return opcode <= wsOpcode::binary || (opcode >= wsOpcode::close && opcode <= wsOpcode::pong);
}

// The bytes of a header after its first two: the extended length's, then the mask's.
std::size_t extendedLengthBytes(std::uint8_t second)
{
    // The top bit is the mask flag: 0xFE gives 126 and so two more bytes, 0xFF gives 127 and so
    // eight. Up to 125 the value is the length itself.
    const std::uint8_t length = second & 0x7F;
    return length == 126 ? 2 : length == 127 ? 8 : 0;
}

constexpr std::size_t maskBytes = 4;

} // namespace

FrameReader::FrameReader(std::size_t longest, bool text) : maxMessage(longest), takesText(text) {}

// Ends the reading too, so a reader refuses once at most.
Frame FrameReader::refuse(std::uint16_t code, std::string_view reason)
{
    stage = Stage::Ended;
    Frame refused;
    refused.kind = Frame::Kind::Refused;
    refused.code = code;
    refused.reason = std::string(reason);
    return refused;
}

// Called after every header byte; each rule is judged at the one count where what it needs has
// just come in. nullopt means only that nothing is wrong so far.
std::optional<Frame> FrameReader::judgeHeader()
{
    if (headerHave == 1) {
        const std::uint8_t first = headerBytes[0];
        opcode = first & 0x0F;
        fin = (first & 0x80) != 0;
        if ((first & 0x70) != 0) return refuse(wsClose::protocolError, "reserved bits set");
        if (!opcodeKnown(opcode)) return refuse(wsClose::protocolError, "an unknown opcode");
        if (isControl(opcode) && !fin) return refuse(wsClose::protocolError, "a control frame in fragments");
        // Control frames pass this test and the next, so a ping may come between the fragments of
        // a message.
        if (opcode == wsOpcode::continuation && !inMessage)
            return refuse(wsClose::protocolError, "a continuation of no message");
        if ((opcode == wsOpcode::text || opcode == wsOpcode::binary) && inMessage)
            return refuse(wsClose::protocolError, "a new message inside another");
        if (!takesText && (opcode == wsOpcode::text || (opcode == wsOpcode::continuation && !messageBinary)))
            return refuse(wsClose::unacceptable, "the panel takes binary messages only");
        return std::nullopt;
    }
    const std::uint8_t second = headerBytes[1];
    if (headerHave == 2 && (second & 0x80) == 0)
        return refuse(wsClose::protocolError, "a page's frames must be masked");
    const std::size_t extended = extendedLengthBytes(second);
    // The length is judged as soon as it is in, before the mask and any payload are waited for.
    if (headerHave != 2 + extended) return std::nullopt;
    if (extended == 0) {
        payloadLength = second & 0x7F;
    } else {
        payloadLength = 0;
        // Most significant byte first: 0x01, 0x2C gives (1 << 8) | 0x2C = 300.
        for (std::size_t i = 0; i < extended; ++i) payloadLength = (payloadLength << 8) | headerBytes[2 + i];
        if (extended == 8 && (payloadLength >> 63) != 0)
            return refuse(wsClose::protocolError, "a length with its top bit set");
    }
    // Every fragment has passed the second test before it was added, so message.size() stays
    // within maxMessage and the subtraction cannot wrap. With a bound of 1000 and 600 bytes held,
    // a fragment claiming 401 is refused.
    if (isControl(opcode)) {
        if (payloadLength > maxControlPayload) return refuse(wsClose::protocolError, "a control frame over 125 bytes");
    } else if (payloadLength > maxMessage - message.size()) {
        return refuse(wsClose::tooLarge, "message too large");
    }
    return std::nullopt;
}

Frame FrameReader::finishFrame()
{
    // Set first for the ordinary case; a refusal or a close frame below puts Ended over it.
    stage = Stage::Start;
    headerHave = 0;
    Frame frame;
    switch (opcode) {
    case wsOpcode::ping: frame.kind = Frame::Kind::Ping; frame.payload = std::move(payload); break;
    case wsOpcode::pong: frame.kind = Frame::Kind::Pong; frame.payload = std::move(payload); break;
    case wsOpcode::close:
        if (payload.size() == 1) return refuse(wsClose::protocolError, "a close frame of one byte");
        frame.kind = Frame::Kind::Close;
        frame.code = wsClose::noCode;
        if (payload.size() >= 2) {
            // 0x03, 0xE8 is 1000.
            frame.code = static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
            if (!closeCodeAllowed(frame.code)) return refuse(wsClose::protocolError, "a close code not to be sent");
            const std::span<const std::uint8_t> reason = std::span(payload).subspan(2);
            if (!isUtf8(reason)) return refuse(wsClose::notUtf8, "a close reason not UTF-8");
            frame.reason.assign(reason.begin(), reason.end());
        }
        stage = Stage::Ended;
        break;
    default:
        // Only a message's first frame tells its type; continuations keep what that one set.
        if (opcode != wsOpcode::continuation) {
            inMessage = true;
            messageBinary = opcode == wsOpcode::binary;
        }
        message.insert(message.end(), payload.begin(), payload.end());
        if (!fin) {
            frame.kind = Frame::Kind::Fragment;
            break;
        }
        // Judged on the whole message, since a character's bytes may be split between two
        // fragments.
        if (!messageBinary && !isUtf8(message)) return refuse(wsClose::notUtf8, "a text message not UTF-8");
        frame.kind = Frame::Kind::Message;
        frame.binary = messageBinary;
        frame.payload = std::move(message);
        // A moved-from vector's size is unspecified, and judgeHeader() counts the next message's
        // room from it.
        message.clear();
        inMessage = false;
        break;
    }
    payload.clear();
    return frame;
}

std::size_t FrameReader::read(std::span<const std::uint8_t> bytes, std::optional<Frame>& frame)
{
    frame.reset();
    // Claims every byte, so that a caller looping until its input is used up comes to an end.
    if (stage == Stage::Ended) return bytes.size();
    std::size_t used = 0;
    while (used < bytes.size()) {
        if (stage == Stage::Start) {
            headerBytes[headerHave++] = bytes[used++];
            if (std::optional<Frame> refused = judgeHeader()) {
                frame = std::move(refused);
                return used;
            }
            // A header is 6 bytes (2 and the mask) to 14 (2, 8 and the mask), which is all
            // headerBytes holds.
            if (headerHave < 2 || headerHave < 2 + extendedLengthBytes(headerBytes[1]) + maskBytes) continue;
            std::copy_n(headerBytes + headerHave - maskBytes, maskBytes, mask);
            payload.clear();
            stage = Stage::Payload;
            // Finished here, because the payload step below runs only with another byte at hand:
            // an empty ping would wait for the next frame.
            if (payloadLength == 0) {
                frame = finishFrame();
                return used;
            }
            continue;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(payloadLength - payload.size(), bytes.size() - used));
        // payload.size() is the byte's index in the frame, not in this call, so the mask keeps its
        // place across calls: index 5 takes mask[1].
        for (std::size_t i = 0; i < take; ++i)
            payload.push_back(static_cast<std::uint8_t>(bytes[used + i] ^ mask[payload.size() % maskBytes]));
        used += take;
        if (payload.size() == payloadLength) {
            frame = finishFrame();
            return used;
        }
    }
    return used;
}

// Takes the shortest form of the length: 125 is one byte, 300 is 126, 0x01, 0x2C, and 65536 is 127
// and eight bytes.
void appendFrame(std::string& out, std::uint8_t opcode, std::span<const std::uint8_t> payload)
{
    out.push_back(static_cast<char>(0x80 | opcode));
    const std::uint64_t length = payload.size();
    if (length < 126) {
        out.push_back(static_cast<char>(length));
    } else if (length <= 0xFFFF) {
        out.push_back(static_cast<char>(126));
        for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    } else {
        out.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
}

void appendFrame(std::string& out, std::uint8_t opcode, std::string_view payload)
{
    appendFrame(out, opcode, {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
}

void appendCloseFrame(std::string& out, std::uint16_t code, std::string_view reason)
{
    // The code takes two of the 125 bytes, leaving 123. If a three-byte character begins at index
    // 122, reason[123] is a continuation byte and the cut moves back to 122.
    std::size_t fits = std::min(reason.size(), maxControlPayload - 2);
    // Cut where no UTF-8 sequence is broken.
    while (fits < reason.size() && fits > 0 && (static_cast<std::uint8_t>(reason[fits]) & 0xC0) == 0x80) --fits;
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    payload.append(reason.substr(0, fits));
    appendFrame(out, wsOpcode::close, payload);
}

// 1004 to 1006, 1015 and 1016 to 2999 are among those left out. So 1005 is refused as a code in a
// frame, though finishFrame() itself reports it for a frame without one.
bool closeCodeAllowed(std::uint16_t code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

bool isUtf8(std::span<const std::uint8_t> bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t more = 0;
        std::uint32_t point = 0;
        std::uint32_t least = 0;
        // `least` is the smallest code point that needs this many bytes. 0xE2 0x82 0xAC starts
        // with point 2, then becomes 0x82, then 0x20AC.
        if ((lead & 0xE0) == 0xC0) more = 1, point = lead & 0x1F, least = 0x80;
        else if ((lead & 0xF0) == 0xE0) more = 2, point = lead & 0x0F, least = 0x800;
        else if ((lead & 0xF8) == 0xF0) more = 3, point = lead & 0x07, least = 0x10000;
        else return false;
        // A sequence cut short by the end is refused before anything past it is read.
        if (bytes.size() - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        // Too long a form falls under `least`: 0xC0 0x80 gives 0, below 0x80. Surrogates are not
        // characters of UTF-8.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}
