#include "platform/remote/server_connection.h"

#include "platform/remote/request_checks.h"

#include <cstddef>

namespace {

// Longer headers (a Host, an Origin, a token) are no request this server answers.
constexpr std::size_t maxHeader = 1024;

} // namespace

std::string header(lws* wsi, lws_token_indexes which)
{
    const int length = lws_hdr_total_length(wsi, which);
    if (length <= 0 || static_cast<std::size_t>(length) > maxHeader) return {};
    std::string value(static_cast<std::size_t>(length) + 1, '\0');
    if (lws_hdr_copy(wsi, value.data(), length + 1, which) < 0) return {};
    value.resize(static_cast<std::size_t>(length));
    return value;
}

std::string peerAddress(lws* wsi)
{
    char peer[64] = {};
    lws_get_peer_simple(wsi, peer, sizeof peer);
    return peer;
}

bool hostAllowed(std::string_view host, bool passwordSet) { return passwordSet || hostIsLoopback(host); }
