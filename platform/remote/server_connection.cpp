/*
 * Queues bytes for a connection until libwebsockets gives it a turn to write, shuts its sending
 * side at most once, and answers two small questions about peer and Host.
 */
#include "platform/remote/server_connection.h"

#include "platform/remote/request_checks.h"

#include <sys/socket.h>

Connection::Connection(lws* socket) : wsi(socket), peer(peerAddress(socket)) {}

void Connection::send(std::string_view bytes)
{
    // All that was queued has gone, so the buffer starts over instead of growing for the
    // connection's whole life.
    if (sent == output.size()) {
        output.clear();
        sent = 0;
    }
    output.append(bytes);
    lws_callback_on_writable(wsi);
}

void Connection::shutSending()
{
    if (sendingShut) return;
    sendingShut = true;
    shutdown(lws_get_socket_fd(wsi), SHUT_WR);
}

std::string peerAddress(lws* wsi)
{
    char peer[64] = {};
    lws_get_peer_simple(wsi, peer, sizeof peer);
    return peer;
}

bool hostAllowed(std::string_view host, bool passwordSet) { return passwordSet || hostIsLoopback(host); }
