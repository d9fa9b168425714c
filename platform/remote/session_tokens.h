#pragma once
// The sessions of the remote panel: a page that has given the password (or needs none) gets
// a token and shows it on every WebSocket connect. A token is its time of issue, random bytes
// and their HMAC-SHA256 under a key of this server and the password's hash: it holds for
// `lifetime` from its issue, in this process and, where the key is kept in a file
// (session_key.h), in the next one after a restart; a new password file ends every session.
// Nothing of a session is written anywhere.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t sessionKeyBytes = 32;
using SessionKey = std::array<std::uint8_t, sessionKeyBytes>;

class SessionTokens {
public:
    static constexpr std::chrono::seconds lifetime = std::chrono::hours(24 * 30);
    // issued (4 bytes, seconds) + random (12) + mac (16, HMAC-SHA256 cut to 128 bits), shown
    // as twice as many hex digits: no longer than libwebsockets takes a subprotocol
    static constexpr std::size_t tokenBytes = 4 + 12 + 16;
    static constexpr std::size_t macBytes = 16;
    using Clock = std::function<std::int64_t()>; // seconds of the wall clock

    // A random key of this process alone, for a server without a key file.
    SessionTokens();
    SessionTokens(const SessionKey& key, std::string_view passwordHash, Clock clock = {});

    // A new token, or nothing when the system has no randomness to give.
    std::optional<std::string> issue() const;
    // True for a token made with this key and password hash, issued within its lifetime (and
    // not ahead of the clock); the comparison takes the same time wherever a guess differs.
    bool valid(std::string_view token) const;

private:
    SessionKey key{};
    std::array<std::uint8_t, 32> passwordDigest{}; // SHA-256 of the hash, in every mac
    Clock clock;
    bool haveKey = false;

    std::array<std::uint8_t, macBytes> mac(const std::uint8_t* issuedAndRandom) const;
    std::int64_t now() const;
};

// Fills `bytes` from the kernel's randomness; false when it has none to give.
bool randomBytes(std::uint8_t* bytes, std::size_t count);
