/*
 * Judges a request to upgrade to a WebSocket and builds the 101 answer. The calls go in order:
 * asksForWebSocket(), then handshakeRefusal(), and handshakeAnswer() only when nothing was
 * refused, since it puts the key into the answer without looking at it again.
 */
#include "platform/remote/websocket_handshake.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::string_view handshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The base64 of 16 bytes: 22 characters and "==".
bool isKey(std::string_view key)
{
    // Only the form is judged; the key is not decoded, as acceptKey() hashes its characters as
    // they are.
    if (key.size() != 24 || !key.ends_with("==")) return false;
    return std::all_of(key.begin(), key.end() - 2, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/';
    });
}

} // namespace

bool asksForWebSocket(const HttpRequest& request) { return request.listHas("upgrade", "websocket"); }

std::optional<HandshakeRefusal> handshakeRefusal(const HttpRequest& request)
{
    if (request.method != "GET" || request.http10) return HandshakeRefusal{400, "a WebSocket is a GET of HTTP/1.1\n"};
    if (!request.listHas("connection", "upgrade")) return HandshakeRefusal{400, "an upgrade without Connection: upgrade\n"};
    if (request.value("sec-websocket-version") != "13") return HandshakeRefusal{426, "WebSocket version 13 only\n"};
    if (!isKey(request.value("sec-websocket-key"))) return HandshakeRefusal{400, "no WebSocket key\n"};
    // The answer names this subprotocol, and a browser fails a connection whose answer names one
    // it did not offer.
    if (!request.listHas("sec-websocket-protocol", panelSubprotocol))
        return HandshakeRefusal{400, "not the panel's WebSocket\n"};
    return std::nullopt;
}

std::string acceptKey(std::string_view key)
{
    std::string text(key);
    text += handshakeGuid;
    std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    // The digest's 20 bytes make 4 * 7 = 28 characters. The one byte more is for the zero that
    // EVP_EncodeBlock() adds and leaves out of the length it returns.
    std::array<unsigned char, 4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
    const int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
    return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
}

std::string handshakeAnswer(const HttpRequest& request)
{
    return "HTTP/1.1 101 Switching Protocols\r\nupgrade: websocket\r\nconnection: Upgrade\r\nsec-websocket-accept: " +
           acceptKey(request.value("sec-websocket-key")) + "\r\nsec-websocket-protocol: " +
           std::string(panelSubprotocol) + "\r\n\r\n";
}
