#pragma once
// The connection: a connection's bytes in and out over libwebsockets' raw socket (which keeps
// doing TLS and the event loop). Its HTTP requests are read and handed to HttpAnswers, an
// upgrade to a WebSocket is answered and the connection handed to Viewers, and what either
// queues is written as the socket takes it. The server thread's alone.

#include "platform/remote/connection_sweep.h"
#include "platform/remote/http_answers.h"
#include "platform/remote/server_connection.h"
#include "platform/remote/viewers.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

class ConnectionIo {
public:
    ConnectionIo(HttpAnswers& answers, Viewers& panelViewers, ConnectionSweep& sweep)
        : http(answers), viewers(panelViewers), connections(sweep)
    {
    }

    // libwebsockets' raw socket callbacks, each returning what the library is to be told: 0 to
    // go on, else to close.
    void opened(lws* wsi, SessionData& session);
    int received(SessionData& session, std::span<const std::uint8_t> bytes);
    int writable(SessionData& session);
    void closed(lws* wsi, SessionData* session);

private:
    // Reads what has come as far as it can be answered now.
    int serve(Connection& connection);
    void upgrade(Connection& connection, const HttpRequest& request);
    int writeSome(Connection& connection);

    HttpAnswers& http;
    Viewers& viewers;
    ConnectionSweep& connections;
    std::unordered_map<lws*, std::unique_ptr<Connection>> open;
    std::vector<unsigned char> out;
};
