#pragma once
// What every part of the remote panel's server knows of a connection: libwebsockets' raw
// socket under it, the bytes it has sent not yet read and those it is to be sent, the request
// being read, and its peer. The server thread's alone.

#include "platform/remote/connection_limits.h"
#include "platform/remote/http_request.h"

#include <libwebsockets.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct Viewer;
struct Connection;

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::string_view panelPath = "/panel";
inline constexpr std::string_view sessionPath = "/session";

// What libwebsockets keeps per connection (zeroed memory): the connection, owned by the server.
struct SessionData {
    Connection* connection;
};

// One TCP (or TLS) connection: HTTP requests, then perhaps a WebSocket.
struct Connection {
    explicit Connection(lws* socket);

    lws* const wsi;
    const std::string peer; // numeric
    bool webSocket = false;
    bool heard = false; // anything received

    std::string input;  // received and not yet read
    std::string output; // to be sent, from `sent` on
    std::size_t sent = 0;

    // HTTP
    HttpRequestReader requestReader;
    bool login = false;          // a login's body is being read
    std::size_t bodyLeft = 0;    // of it
    std::string body;
    bool answering = false;      // an answer is on its way; the next request waits for its end
    bool closeAfterAnswer = false;
    // Answered, and its sending side to be shut: whatever else comes is not read as a request
    // (a body left unread, a request smuggled behind one).
    bool hangingUp = false;
    bool sendingShut = false;

    // WebSocket
    Viewer* viewer = nullptr;

    bool outputLeft() const { return sent < output.size(); }
    // Appends bytes to be sent, and asks for the turn to send them.
    void send(std::string_view bytes);
    // Shuts the sending side, once: the peer reads what was sent, then the end.
    void shutSending();
};

// The peer's numeric address.
std::string peerAddress(lws* wsi);

inline ConnectionLimits::Id limitsId(lws* wsi) { return reinterpret_cast<ConnectionLimits::Id>(wsi); }

inline std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Without a password only a request to a loopback name is served (DNS rebinding).
bool hostAllowed(std::string_view host, bool passwordSet);
