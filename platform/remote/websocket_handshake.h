#pragma once
// The WebSocket opening handshake (RFC 6455 4.2) on the server's side: whether a request asks
// to upgrade, what is wrong with one that asks, and the 101 answer. Who may become a viewer
// (Origin, token) is the viewers' to judge.

#include "platform/remote/http_request.h"

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view panelSubprotocol = "glowmasterian-panel";

// The request asks for a WebSocket (its Upgrade names websocket).
bool asksForWebSocket(const HttpRequest& request);
// What keeps an asking request from a WebSocket by the RFC (its method, version, Connection,
// key, the panel's subprotocol among those offered), as the answer's body; nullopt if nothing.
// A version other than 13 is told which it may use (426).
struct HandshakeRefusal {
    unsigned status = 400;
    std::string reason;
};
std::optional<HandshakeRefusal> handshakeRefusal(const HttpRequest& request);
// Sec-WebSocket-Accept for the key the client sent.
std::string acceptKey(std::string_view key);
// The 101 answer to an asking request that handshakeRefusal took.
std::string handshakeAnswer(const HttpRequest& request);
