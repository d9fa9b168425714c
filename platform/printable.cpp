#include "platform/printable.h"

#include <cstddef>

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Code points that show nothing or move the text around them: the byte-order mark, zero-width
// spaces and joiners, the direction marks and overrides, the soft hyphen, the tags. In a
// message they would hide what a name really holds.
bool invisible(char32_t code)
{
    return code == 0xAD || code == 0x61C || code == 0x180E || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF ||
           (code >= 0xFFF9 && code <= 0xFFFB) || (code >= 0xE0000 && code <= 0xE007F);
}

char32_t codePointOf(std::string_view sequence)
{
    const auto lead = static_cast<unsigned char>(sequence[0]);
    char32_t code = sequence.size() == 2 ? lead & 0x1F : sequence.size() == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < sequence.size(); ++i) code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    return code;
}

// The length of the well-formed UTF-8 sequence at text[at] for a code point from U+00A0 up,
// or 0: a stray or overlong byte, a surrogate, a C1 control, an invisible code point, a
// sequence cut short.
std::size_t printableSequenceAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xBF;
    if (lead == 0xC2) {
        length = 2;
        secondMin = 0xA0; // C2 80 to C2 9F are the C1 controls
    } else if (lead >= 0xC3 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        length = 3;
        secondMin = 0xA0;
    } else if (lead == 0xED) {
        length = 3;
        secondMax = 0x9F; // above are the UTF-16 surrogates
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        length = 3;
    } else if (lead == 0xF0) {
        length = 4;
        secondMin = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else if (lead == 0xF4) {
        length = 4;
        secondMax = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < secondMin || second > secondMax) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
    }
    return invisible(codePointOf(text.substr(at, length))) ? 0 : length;
}

void appendHex(std::string& out, unsigned char byte)
{
    constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and miss the
        // test for 0x80.
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            if (const std::size_t length = printableSequenceAt(text, at); length > 0) {
                out.append(text.substr(at, length));
                at += length;
            } else {
                // Only the lead is escaped, so a good character after it survives: E2 41 becomes
                // \xe2A, while C2 85 becomes \xc2\x85 in two rounds.
                appendHex(out, byte);
                ++at;
            }
            continue;
        }
        switch (byte) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                appendHex(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++at;
    }
    return out;
}
