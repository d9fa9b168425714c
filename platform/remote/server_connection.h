#pragma once
// What every part of the remote panel's server knows of a libwebsockets connection: the data
// the library keeps for it, its request's headers and its peer. The server thread's alone.

#include "platform/remote/connection_limits.h"

#include <libwebsockets.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct Viewer;

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::string_view panelPath = "/panel";
inline constexpr std::string_view sessionPath = "/session";

// What libwebsockets keeps per connection (zeroed memory): what it points to is owned by the
// viewers, flags only besides.
struct SessionData {
    Viewer* viewer;
    // Answered and its sending side shut: whatever else comes is not read as a request
    // (a body left unread, a request smuggled behind one).
    bool hangingUp;
};

// A request header's value; empty when it is missing or longer than any this server reads.
std::string header(lws* wsi, lws_token_indexes which);
// The peer's numeric address.
std::string peerAddress(lws* wsi);

inline ConnectionLimits::Id limitsId(lws* wsi) { return reinterpret_cast<ConnectionLimits::Id>(wsi); }

inline std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Without a password only a request to a loopback name is served (DNS rebinding).
bool hostAllowed(std::string_view host, bool passwordSet);
