#include "platform/remote/connection_io.h"

#include "platform/remote/websocket_handshake.h"

#include <algorithm>

namespace {

// One write's bytes; the library keeps what the socket does not take and offers no writable
// turn until it is out.
constexpr std::size_t writeChunk = 16 * 1024;
// What a connection may have sent ahead while its answer is being written (a browser sends
// nothing ahead; one that does is told to go).
constexpr std::size_t maxInputAhead = maxRequestHead + 4096;

} // namespace

void ConnectionIo::opened(lws* wsi, SessionData& session)
{
    auto made = std::make_unique<Connection>(wsi);
    session.connection = made.get();
    open[wsi] = std::move(made);
    connections.opened(wsi);
}

void ConnectionIo::closed(lws* wsi, SessionData* session)
{
    const auto found = open.find(wsi);
    if (found == open.end()) return;
    viewers.onClosed(*found->second);
    connections.gone(wsi);
    if (session != nullptr) session->connection = nullptr;
    open.erase(found);
}

int ConnectionIo::received(SessionData& session, std::span<const std::uint8_t> bytes)
{
    Connection* connection = session.connection;
    if (connection == nullptr) return -1;
    if (!connection->heard) {
        // The TLS handshake's timeout stays set on a raw socket; the connection's deadlines
        // are the sweep's from here.
        connection->heard = true;
        lws_set_timeout(connection->wsi, NO_PENDING_TIMEOUT, 0);
    }
    if (connection->webSocket) return viewers.onReceive(*connection, bytes);
    if (connection->hangingUp) return 0; // heard no more; its end or the deadline closes it
    connection->input.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (connection->input.size() > maxInputAhead) return -1;
    return serve(*connection);
}

int ConnectionIo::serve(Connection& connection)
{
    while (!connection.webSocket && !connection.answering && !connection.hangingUp && !connection.input.empty()) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(connection.input.data()),
                                     connection.input.size());
        if (connection.login) {
            const std::size_t take = std::min(connection.bodyLeft, bytes.size());
            connection.body.append(connection.input, 0, take);
            connection.input.erase(0, take);
            connection.bodyLeft -= take;
            if (connection.bodyLeft == 0) http.onBody(connection);
            continue;
        }
        HttpRequestReader& reader = connection.requestReader;
        connection.input.erase(0, reader.read(bytes));
        if (reader.state() == HttpRequestReader::State::Reading) break;
        if (reader.state() == HttpRequestReader::State::Refused) {
            http.refuseAndHangUp(connection, reader.refusal().status, reader.refusal().reason);
            break;
        }
        const HttpRequest request = reader.request();
        reader.reset();
        if (asksForWebSocket(request)) {
            upgrade(connection, request);
        } else {
            http.onRequest(connection, request);
            if (connection.login && connection.bodyLeft == 0) http.onBody(connection);
        }
    }
    if (connection.webSocket && !connection.input.empty()) {
        // Frames sent right behind the upgrade.
        const std::string early = std::exchange(connection.input, {});
        return viewers.onReceive(connection, bytesOf(early));
    }
    return 0;
}

void ConnectionIo::upgrade(Connection& connection, const HttpRequest& request)
{
    if (const std::optional<HandshakeRefusal> refusal = handshakeRefusal(request)) {
        http.refuseAndHangUp(connection, refusal->status, refusal->reason,
                             refusal->status == 426 ? "sec-websocket-version: 13\r\n" : "");
        return;
    }
    if (!viewers.accept(request)) {
        http.refuseAndHangUp(connection, 403, "not a viewer of this panel\n");
        return;
    }
    connection.send(handshakeAnswer(request));
    connection.webSocket = true;
    viewers.onEstablished(connection);
}

int ConnectionIo::writeSome(Connection& connection)
{
    const std::size_t length = std::min(writeChunk, connection.output.size() - connection.sent);
    out.resize(LWS_PRE + length);
    std::copy_n(connection.output.data() + connection.sent, length, out.data() + LWS_PRE);
    if (lws_write(connection.wsi, out.data() + LWS_PRE, length, LWS_WRITE_RAW) < static_cast<int>(length)) return -1;
    connection.sent += length;
    // Another turn: for the rest, or for what follows once this is out.
    if (connection.outputLeft() || connection.answering || connection.webSocket) lws_callback_on_writable(connection.wsi);
    return 0;
}

int ConnectionIo::writable(SessionData& session)
{
    Connection* connection = session.connection;
    if (connection == nullptr) return -1;
    if (connection->outputLeft()) return writeSome(*connection);
    if (connection->webSocket) {
        if (viewers.onWritable(*connection) != 0) return -1;
        return connection->outputLeft() ? writeSome(*connection) : 0;
    }
    if (!connection->answering) return 0;
    http.answered(*connection);
    return serve(*connection);
}
