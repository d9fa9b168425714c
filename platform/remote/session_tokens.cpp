/*
 * Makes and checks tokens that carry their own proof, so no list of issued ones is kept. issue()
 * lays out the time, random bytes and a MAC, then writes them as lowercase hex; valid() undoes the
 * hex, computes the MAC again and only then judges the age. Both rely on mac() and on the same
 * byte offsets, so a change to the layout must be made in both.
 */
#include "platform/remote/session_tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr std::size_t issuedBytes = 4;
constexpr std::size_t randomPart = 12;
// The MAC covers the first 16 bytes and is stored from offset 16; with macBytes this must add up
// to tokenBytes, 32.
constexpr std::size_t signedBytes = issuedBytes + randomPart;
// A clock set back a little after a token was issued must not end its session.
constexpr std::int64_t aheadAllowed = 300;

using TokenBytes = std::array<std::uint8_t, SessionTokens::tokenBytes>;

// The bytes of a token written as hex, or nothing for text that is not one.
std::optional<TokenBytes> tokenBytesOf(std::string_view text)
{
    if (text.size() != 2 * SessionTokens::tokenBytes) return std::nullopt;
    TokenBytes bytes{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        int nibble = -1;
        if (c >= '0' && c <= '9') nibble = c - '0';
        else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        // Capital digits are refused too, so a token has one spelling only.
        if (nibble < 0) return std::nullopt;
        // The even digit is the high half: "3f" gives 0x30, then 0x3f.
        bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] | (i % 2 == 0 ? nibble << 4 : nibble));
    }
    return bytes;
}

} // namespace

bool randomBytes(std::uint8_t* bytes, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        // A signal can interrupt the call or cut it short, so it is repeated for the rest.
        const ssize_t n = getrandom(bytes + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Without randomness haveKey stays false: issue() then gives nothing and valid() refuses every
// token.
SessionTokens::SessionTokens() { haveKey = randomBytes(key.data(), key.size()); }

SessionTokens::SessionTokens(const SessionKey& sessionKey, std::string_view passwordHash, Clock wallClock)
    : key(sessionKey), clock(std::move(wallClock)), haveKey(true)
{
    // Digesting the hash gives it a fixed length, so the message in mac() is 48 bytes however long
    // the hash is.
    SHA256(reinterpret_cast<const unsigned char*>(passwordHash.data()), passwordHash.size(), passwordDigest.data());
}

std::int64_t SessionTokens::now() const { return clock ? clock() : static_cast<std::int64_t>(std::time(nullptr)); }

// Reads signedBytes bytes from the pointer, the start of a token, and keeps the first 16 of the
// HMAC's 32.
std::array<std::uint8_t, SessionTokens::macBytes> SessionTokens::mac(const std::uint8_t* issuedAndRandom) const
{
    std::array<std::uint8_t, signedBytes + 32> message{};
    std::memcpy(message.data(), issuedAndRandom, signedBytes);
    std::memcpy(message.data() + signedBytes, passwordDigest.data(), passwordDigest.size());
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> whole{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), whole.data(), &length);
    std::array<std::uint8_t, macBytes> out{};
    std::memcpy(out.data(), whole.data(), out.size());
    return out;
}

std::optional<std::string> SessionTokens::issue() const
{
    if (!haveKey) return std::nullopt;
    TokenBytes bytes{};
    const auto issued = static_cast<std::uint32_t>(now());
    // Highest byte first: 0x01020304 is stored as 01 02 03 04, the order in which valid() shifts
    // it back.
    for (std::size_t i = 0; i < issuedBytes; ++i) bytes[i] = static_cast<std::uint8_t>(issued >> (8 * (issuedBytes - 1 - i)));
    if (!randomBytes(bytes.data() + issuedBytes, randomPart)) return std::nullopt;
    const auto signature = mac(bytes.data());
    std::memcpy(bytes.data() + signedBytes, signature.data(), signature.size());
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0x0F];
    }
    return text;
}

bool SessionTokens::valid(std::string_view token) const
{
    if (!haveKey) return false;
    const auto bytes = tokenBytesOf(token);
    if (!bytes) return false;
    const auto expected = mac(bytes->data());
    // Until this passes, the time in the token is only what the sender wrote.
    if (CRYPTO_memcmp(expected.data(), bytes->data() + signedBytes, expected.size()) != 0) return false;
    std::uint32_t issued = 0;
    for (std::size_t i = 0; i < issuedBytes; ++i) issued = issued << 8 | (*bytes)[i];
    // Signed 64-bit, so a token from ahead of the clock gets a negative age and does not wrap.
    const std::int64_t age = now() - static_cast<std::int64_t>(issued);
    // Both ends count: ages from -300 to 2592000 seconds (30 days) pass, -301 and 2592001 do not.
    return age >= -aheadAllowed && age <= lifetime.count();
}
