#pragma once
// The sessions of the remote panel: a page that has given the password (or needs none) gets
// a token and shows it on every WebSocket connect. Tokens are random (getrandom), live in
// this process's memory only, and are never written anywhere.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SessionTokens {
public:
    // At most this many sessions at once; a new one ends the oldest.
    static constexpr std::size_t capacity = 64;
    static constexpr std::size_t tokenBytes = 32; // shown as twice as many hex digits

    // A new token, or nothing when the system has no randomness to give.
    std::optional<std::string> issue();
    // True for a token issue() gave and that has not been pushed out; the comparison takes
    // the same time wherever a guess differs.
    bool valid(std::string_view token) const;

private:
    std::vector<std::array<std::uint8_t, tokenBytes>> tokens;
};
