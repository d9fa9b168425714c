/*
 * Keeps the raw bytes of each token and hands out only their hex text; a text shown later is
 * turned back into bytes and compared with those kept, oldest first.
 */
#include "platform/remote/session_tokens.h"

#include <sys/random.h>

#include <cerrno>

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The bytes of a token written as hex, or nothing for text that is not one.
std::optional<std::array<std::uint8_t, SessionTokens::tokenBytes>> tokenBytesOf(std::string_view text)
{
    if (text.size() != 2 * SessionTokens::tokenBytes) return std::nullopt;
    std::array<std::uint8_t, SessionTokens::tokenBytes> bytes{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int nibble = -1;
        if (c >= '0' && c <= '9') nibble = c - '0';
        else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        // Upper-case digits are refused too, since issue() writes lower case only.
        if (nibble < 0) return std::nullopt;
        // The first digit of a pair is the high half: "a7" gives 10 << 4 = 160, then 160 | 7 =
        // 167.
        bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] | (i % 2 == 0 ? nibble << 4 : nibble));
    }
    return bytes;
}

} // namespace

std::optional<std::string> SessionTokens::issue()
{
    std::array<std::uint8_t, tokenBytes> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        // A signal may interrupt the call before any byte came; a short read just continues at
        // got.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    // Done only once all bytes are there, so a failed call ends no session.
    if (tokens.size() == capacity) tokens.erase(tokens.begin());
    tokens.push_back(bytes);
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0x0F];
    }
    return text;
}

bool SessionTokens::valid(std::string_view token) const
{
    const auto wanted = tokenBytesOf(token);
    if (!wanted) return false;
    bool found = false;
    for (const auto& known : tokens) {
        std::uint8_t difference = 0;
        for (std::size_t i = 0; i < tokenBytes; ++i) difference |= known[i] ^ (*wanted)[i];
        found |= difference == 0;
    }
    return found;
}
