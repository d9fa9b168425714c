/*
 * Feeds FrameReader the frames a page would send, well formed and not, and checks what it reports;
 * then checks the frames the server writes and the UTF-8 test that close reasons and text rely on.
 * clientFrame builds the bytes, readAll passes them to the reader in pieces and collects the
 * frames, and kinds turns those into a short text that the tables compare. A reader keeps its
 * state between calls, so each table row gets a new one.
 */
#include "platform/remote/websocket_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Four different bytes, none zero: a payload left masked, or unmasked from the wrong place in the
// key, comes out changed.
constexpr std::uint8_t maskKey[4] = {0x37, 0xFA, 0x21, 0x3D};

// A page's frame: masked unless told, the length in the form `lengthForm` (0: the shortest,
// 126 or 127: that form) or a length claimed other than the payload's.
Bytes clientFrame(std::uint8_t first, const Bytes& payload, bool masked = true, int lengthForm = 0,
                  std::optional<std::uint64_t> claimed = std::nullopt)
{
    // A claimed length changes the header alone; the payload stays as given. This lets a row
    // announce 2^63 bytes without having to send them.
    const std::uint64_t length = claimed.value_or(payload.size());
    Bytes out{first};
    const std::uint8_t maskBit = masked ? 0x80 : 0;
    // The shortest form: up to 125 the length sits in the second byte (0 here), up to 65535 it
    // takes two more bytes (126), and beyond that eight (127).
    const int form = lengthForm != 0 ? lengthForm : length < 126 ? 0 : length <= 0xFFFF ? 126 : 127;
    if (form == 0) {
        // The mask bit and the length share this byte: three masked bytes give 0x83.
        out.push_back(static_cast<std::uint8_t>(maskBit | length));
    } else {
        out.push_back(static_cast<std::uint8_t>(maskBit | form));
        // High byte first, two bytes for form 126 and eight for 127. A length of 3 in form 126 is
        // 00 03.
        for (int shift = form == 126 ? 8 : 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    if (masked) out.insert(out.end(), maskKey, maskKey + 4);
    // The key starts again at its first byte in each frame, also in a continuation.
    for (std::size_t i = 0; i < payload.size(); ++i)
        out.push_back(masked ? static_cast<std::uint8_t>(payload[i] ^ maskKey[i % 4]) : payload[i]);
    return out;
}

// The top bit of the first byte, set on the last frame of a message. With a binary opcode it gives
// 0x82; without it the frame is a fragment.
constexpr std::uint8_t fin = 0x80;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes closePayload(std::uint16_t code, const std::string& reason = "")
{
    Bytes payload(2 + reason.size());
    // High byte first: 1001 is 0x03E9, sent as 03 E9.
    payload[0] = static_cast<std::uint8_t>(code >> 8);
    payload[1] = static_cast<std::uint8_t>(code);
    std::copy(reason.begin(), reason.end(), payload.begin() + 2);
    return payload;
}

// Every frame the reader gives for `bytes`, fed `step` bytes at a time (0: all at once).
std::vector<Frame> readAll(FrameReader& reader, const Bytes& bytes, std::size_t step = 0)
{
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t piece = step == 0 ? bytes.size() - at : std::min(step, bytes.size() - at);
        std::span<const std::uint8_t> left(bytes.data() + at, piece);
        // The reader may take less than it is offered, for instance when a frame ends inside the
        // piece, so the rest is offered again. This goes on after a close or a refusal too, so the
        // reader must go on taking bytes then, even though they give no more frames.
        while (!left.empty()) {
            std::optional<Frame> frame;
            const std::size_t used = reader.read(left, frame);
            EXPECT_GT(used, 0u);
            left = left.subspan(used);
            if (frame) frames.push_back(std::move(*frame));
        }
        at += piece;
    }
    return frames;
}

// For example "fragment ping message". Closes and refusals carry their code, so a comparison also
// tells one refusal from another.
std::string kinds(const std::vector<Frame>& frames)
{
    std::string said;
    for (const Frame& frame : frames) {
        if (!said.empty()) said += ' ';
        switch (frame.kind) {
        case Frame::Kind::Fragment: said += "fragment"; break;
        case Frame::Kind::Message: said += "message"; break;
        case Frame::Kind::Ping: said += "ping"; break;
        case Frame::Kind::Pong: said += "pong"; break;
        case Frame::Kind::Close: said += "close " + std::to_string(frame.code); break;
        case Frame::Kind::Refused: said += "refused " + std::to_string(frame.code); break;
        }
    }
    return said;
}

TEST(FrameReader, HoldsAPageToTheRfcsRulesAndTheServersBounds)
{
    const Bytes key{0x01, 0x1C, 0x02};
    // The rows up to the blank line are allowed, those after it refused: 1002 for a broken
    // protocol rule, 1003 for text where none is taken, 1007 for bad UTF-8, 1009 for too many
    // bytes. The bound holds for the whole message, so 2 + 2 bytes over two frames exceed 3. A
    // claim of 2^63 - 1 is merely too large, but 2^63 sets the top bit, which the protocol
    // forbids. Those claims come without payload, so the header alone must bring the refusal.
    const struct {
        const char* name;
        Bytes bytes;
        std::string frames;
    } cases[] = {
        {"a key message", clientFrame(fin | 0x2, key), "message"},
        {"an empty binary message", clientFrame(fin | 0x2, {}), "message"},
        {"a key in the 16-bit length form", clientFrame(fin | 0x2, key, true, 126), "message"},
        {"a key in the 64-bit length form", clientFrame(fin | 0x2, key, true, 127), "message"},
        {"a key in three frames",
         clientFrame(0x2, {0x01}) + clientFrame(0x0, {0x1C}) + clientFrame(fin | 0x0, {0x02}),
         "fragment fragment message"},
        {"empty continuations, each a frame",
         clientFrame(0x2, {}) + clientFrame(0x0, {}) + clientFrame(0x0, {}) + clientFrame(fin | 0x0, key),
         "fragment fragment fragment message"},
        {"a ping between fragments", clientFrame(0x2, {0x01}) + clientFrame(fin | 0x9, {7}) +
                                         clientFrame(fin | 0x0, {0x1C, 0x02}),
         "fragment ping message"},
        {"a ping of 125 bytes", clientFrame(fin | 0x9, Bytes(125, 1)), "ping"},
        {"an empty pong", clientFrame(fin | 0xA, {}), "pong"},
        {"a close without a code", clientFrame(fin | 0x8, {}), "close 1005"},
        {"a close with a reason", clientFrame(fin | 0x8, closePayload(1001, "gone")), "close 1001"},
        {"a close of a private code", clientFrame(fin | 0x8, closePayload(4000)), "close 4000"},
        {"nothing after a close", clientFrame(fin | 0x8, {}) + clientFrame(fin | 0x2, key), "close 1005"},

        {"an unmasked frame", clientFrame(fin | 0x2, key, false), "refused 1002"},
        {"an unmasked empty pong", clientFrame(fin | 0xA, {}, false), "refused 1002"},
        {"an unmasked close", clientFrame(fin | 0x8, closePayload(1000), false), "refused 1002"},
        {"reserved bit 1", clientFrame(fin | 0x40 | 0x2, key), "refused 1002"},
        {"reserved bit 2", clientFrame(fin | 0x20 | 0x2, key), "refused 1002"},
        {"reserved bit 3", clientFrame(fin | 0x10 | 0x2, key), "refused 1002"},
        {"opcode 3", clientFrame(fin | 0x3, key), "refused 1002"},
        {"opcode 7", clientFrame(fin | 0x7, key), "refused 1002"},
        {"opcode 0xB", clientFrame(fin | 0xB, {}), "refused 1002"},
        {"opcode 0xF", clientFrame(fin | 0xF, {}), "refused 1002"},
        {"a continuation of nothing", clientFrame(fin | 0x0, key), "refused 1002"},
        {"a message inside another", clientFrame(0x2, {0x01}) + clientFrame(fin | 0x2, key), "fragment refused 1002"},
        {"a fragmented ping", clientFrame(0x9, {}), "refused 1002"},
        {"a fragmented close", clientFrame(0x8, closePayload(1000)), "refused 1002"},
        {"a ping of 126 bytes", clientFrame(fin | 0x9, Bytes(126, 1)), "refused 1002"},
        {"a close of 126 bytes", clientFrame(fin | 0x8, closePayload(1000, std::string(124, 'a'))), "refused 1002"},
        {"a close of one byte", clientFrame(fin | 0x8, {0x03}), "refused 1002"},
        {"close code 999", clientFrame(fin | 0x8, closePayload(999)), "refused 1002"},
        {"close code 1004", clientFrame(fin | 0x8, closePayload(1004)), "refused 1002"},
        {"close code 1005", clientFrame(fin | 0x8, closePayload(1005)), "refused 1002"},
        {"close code 1006", clientFrame(fin | 0x8, closePayload(1006)), "refused 1002"},
        {"close code 1015", clientFrame(fin | 0x8, closePayload(1015)), "refused 1002"},
        {"close code 2999", clientFrame(fin | 0x8, closePayload(2999)), "refused 1002"},
        {"close code 5000", clientFrame(fin | 0x8, closePayload(5000)), "refused 1002"},
        {"a close reason not UTF-8", clientFrame(fin | 0x8, closePayload(1000, "\xC0\xAF")), "refused 1007"},
        {"a text message", clientFrame(fin | 0x1, {'h', 'i'}), "refused 1003"},
        {"a message of four bytes", clientFrame(fin | 0x2, {1, 2, 3, 4}), "refused 1009"},
        {"four bytes over two frames", clientFrame(0x2, {1, 2}) + clientFrame(fin | 0x0, {3, 4}),
         "fragment refused 1009"},
        {"a megabyte", clientFrame(fin | 0x2, Bytes(1 << 20, 1)), "refused 1009"},
        {"2^63 - 1 bytes claimed", clientFrame(fin | 0x2, {}, true, 127, (1ull << 63) - 1), "refused 1009"},
        {"2^63 bytes claimed", clientFrame(fin | 0x2, {}, true, 127, 1ull << 63), "refused 1002"},
        {"2^64 - 1 bytes claimed", clientFrame(fin | 0x2, {}, true, 127, ~0ull), "refused 1002"},
        {"a ping claiming 2^63", clientFrame(fin | 0x9, {}, true, 127, 1ull << 63), "refused 1002"},
    };
    for (const auto& c : cases) {
        // Step 0 gives all bytes in one call; step 1 cuts every header and payload at each byte,
        // so the reader has to carry its state from call to call.
        for (const std::size_t step : {std::size_t{0}, std::size_t{1}}) {
            FrameReader reader(3, false);
            EXPECT_EQ(kinds(readAll(reader, c.bytes, step)), c.frames) << c.name << (step == 1 ? ", a byte at a time" : "");
        }
    }
}

TEST(FrameReader, GivesTheMessageUnmaskedAndTheControlFramesTheirPayloads)
{
    FrameReader reader(3, false);
    const std::vector<Frame> frames = readAll(
        reader, clientFrame(0x2, {0x01}) + clientFrame(fin | 0x9, {'a', 'b', 'c', 'd', 'e'}) +
                    clientFrame(fin | 0x0, {0x1C, 0x02}) + clientFrame(fin | 0x8, closePayload(1001, "bye")));
    // The order must hold before the frames are looked up by index below.
    ASSERT_EQ(kinds(frames), "fragment ping message close 1001");
    EXPECT_EQ(frames[1].payload, (Bytes{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_TRUE(frames[2].binary);
    // The two fragments are joined, and the ping that came between them has left nothing in the
    // message.
    EXPECT_EQ(frames[2].payload, (Bytes{0x01, 0x1C, 0x02}));
    EXPECT_EQ(frames[3].reason, "bye");
}

// A header cut short must be seen as a frame begun, whatever byte it stops at: the server
// gives such a frame a deadline.
TEST(FrameReader, KnowsAFrameBegunAtEveryByteOfItsHeaderAndPayload)
{
    // The 64-bit form gives the longest header: 2 + 8 + 4 bytes, then 3 of payload, 17 in all.
    const Bytes frame = clientFrame(fin | 0x2, {0x01, 0x1C, 0x02}, true, 127);
    FrameReader reader(3, false);
    EXPECT_FALSE(reader.midFrame());
    // Stops before the last byte, which would complete the frame; it is fed on its own below.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        EXPECT_TRUE(readAll(reader, {frame[i]}).empty()) << "byte " << i;
        EXPECT_TRUE(reader.midFrame()) << "after byte " << i;
    }
    EXPECT_EQ(kinds(readAll(reader, {frame.back()})), "message");
    EXPECT_FALSE(reader.midFrame());
}

TEST(FrameReader, TakesTextWhenAskedAndOnlyUtf8)
{
    // UTF-8 is judged over the message, not the frame: C3 may end one frame if A9 begins the next.
    // At the end of the message nothing more can come, so E2 82 without its third byte is refused.
    const struct {
        const char* name;
        Bytes bytes;
        std::string frames;
    } cases[] = {
        {"text in two frames", clientFrame(0x1, {'h'}) + clientFrame(fin | 0x0, {'i'}), "fragment message"},
        {"a character cut between frames", clientFrame(0x1, {0xC3}) + clientFrame(fin | 0x0, {0xA9}),
         "fragment message"},
        {"an overlong slash", clientFrame(fin | 0x1, {0xC0, 0xAF}), "refused 1007"},
        {"a character cut at the end", clientFrame(fin | 0x1, {'a', 0xE2, 0x82}), "refused 1007"},
    };
    for (const auto& c : cases) {
        // Here text is taken, and 16 bytes are more than any row sends, so size cannot be the
        // reason for a refusal.
        FrameReader reader(16, true);
        EXPECT_EQ(kinds(readAll(reader, c.bytes)), c.frames) << c.name;
    }
}

TEST(ServerFrames, AreUnmaskedFinalAndInTheShortestLengthForm)
{
    // The lengths lie on both sides of each change of form. In the head, 0x82 is a final binary
    // frame, and the second byte has no mask bit. 65536 is 0x10000, so the 1 stands third from the
    // end of its eight bytes.
    const struct {
        std::size_t length;
        Bytes head;
    } cases[] = {
        {0, {0x82, 0}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0, 126}},
        {65535, {0x82, 126, 0xFF, 0xFF}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        std::string out;
        appendFrame(out, wsOpcode::binary, Bytes(c.length, 7));
        // The size must be right first, since the next line takes the head from the front of out.
        ASSERT_EQ(out.size(), c.head.size() + c.length) << c.length;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.head.size())), c.head) << c.length;
    }
}

TEST(ServerFrames, ACloseFitsAControlFrameAndCutsNoCharacter)
{
    std::string out;
    // A control frame holds 125 bytes, of which the code takes 2, leaving 123 for the reason. The
    // two-byte character after the 122 letters would need bytes 123 and 124, so it is dropped
    // whole and 122 letters remain.
    appendCloseFrame(out, 1008, std::string(122, 'a') + "\xC3\xA9" + "tail");
    ASSERT_LE(out.size(), 2 + maxControlPayload);
    EXPECT_EQ(static_cast<std::uint8_t>(out[0]), 0x88);
    // The code follows the two header bytes: 1008 is 0x03F0.
    EXPECT_EQ(out.substr(2, 2), "\x03\xF0");
    const std::string reason = out.substr(4);
    EXPECT_EQ(reason, std::string(122, 'a'));
    EXPECT_TRUE(isUtf8({reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size()}));
}

TEST(Utf8, TakesWhatIsAndRefusesOverlongSurrogatesAndCutSequences)
{
    // The first row has characters of one to four bytes. The second has a slash written in two and
    // in three bytes, then U+D800, a surrogate, and U+110000, one past the last code point. The
    // third has two sequences cut short, a continuation byte with no start, and a byte that UTF-8
    // does not use.
    const struct {
        const char* text;
        bool utf8;
    } cases[] = {
        {"plain", true},         {"\xC3\xA9t\xC3\xA9", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x92\xA1", true},
        {"\xC0\xAF", false},     {"\xE0\x80\xAF", false},     {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\xC3", false},         {"\xE2\x82", false},         {"\x80", false},         {"\xFF", false},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(isUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), c.utf8) << c.text;
    }
}

} // namespace
