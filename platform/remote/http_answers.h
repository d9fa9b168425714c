#pragma once
// The remote panel's HTTP side: the page's files, the session a page asks for, and the login
// with its pause after a wrong password (login_pause.h). Every answer has its body and
// forbids framing and foreign scripts; a request whose body this server will not read is
// answered and its connection ended. The server thread's alone.

#include "platform/remote/connection_sweep.h"
#include "platform/remote/http_request.h"
#include "platform/remote/login_pause.h"
#include "platform/remote/server_connection.h"
#include "platform/remote/session_tokens.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

class HttpAnswers {
public:
    struct Settings {
        const std::string& passwordHash; // empty: no password
        bool tls = false;
        // A line for standard error (a wrong password); may be empty.
        const std::function<void(const std::string&)>& report;
    };
    HttpAnswers(Settings settings, SessionTokens& tokens, ConnectionSweep& connections);

    // A request's head is in: it is answered, or (a login) its body is to be read first
    // (`connection.login`, `bodyLeft`).
    void onRequest(Connection& connection, const HttpRequest& request);
    // The login's body is in `connection.body`.
    void onBody(Connection& connection);
    // An answer after which the connection ends: nothing more it sends is read.
    void refuseAndHangUp(Connection& connection, unsigned status, std::string_view text,
                         std::string_view moreHeaders = {});
    // The answer is sent whole.
    void answered(Connection& connection);

private:
    void respond(Connection& connection, unsigned status, std::string_view type, std::span<const std::uint8_t> body,
                 bool cacheable, bool lastAnswer = false, std::string_view moreHeaders = {});
    void respondText(Connection& connection, unsigned status, std::string_view text);
    void issueSession(Connection& connection);

    Settings settings;
    SessionTokens& tokens;
    ConnectionSweep& connections;
    LoginPause loginPause;
};
