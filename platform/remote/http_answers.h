#pragma once
// The remote panel's HTTP side: the page's files, the session a page asks for, and the login
// with its pause after a wrong password (login_pause.h). Every answer forbids framing and
// foreign scripts; a request whose body this server will not read is answered and its
// connection ended. The server thread's alone.

#include "platform/remote/connection_sweep.h"
#include "platform/remote/login_pause.h"
#include "platform/remote/server_connection.h"
#include "platform/remote/session_tokens.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class HttpAnswers {
public:
    struct Settings {
        const std::string& passwordHash; // empty: no password
        bool tls = false;
        // A line for standard error (a wrong password); may be empty.
        const std::function<void(const std::string&)>& report;
    };
    HttpAnswers(Settings settings, SessionTokens& tokens, ConnectionSweep& connections);

    // libwebsockets' HTTP callbacks, each returning what the library is to be told: 0 to go on,
    // else to close.
    int onRequest(lws* wsi, SessionData& session, std::string_view path);
    int onBody(lws* wsi, std::string_view bytes);
    int onBodyComplete(lws* wsi);
    int onWritable(lws* wsi);
    // The request and its answer are done with (the connection closed or upgraded).
    void forget(lws* wsi) { exchanges.erase(wsi); }

private:
    // One request and its answer.
    struct Exchange {
        bool login = false;
        std::string body;
        bool bodyTooLarge = false;
        std::string ownAnswer;                // an answer made for this request
        std::span<const std::uint8_t> answer; // what is sent: a page file or ownAnswer
        std::size_t sent = 0;
    };

    int respond(lws* wsi, Exchange& exchange, unsigned status, const char* type,
                std::span<const std::uint8_t> body, bool cacheable);
    int respondText(lws* wsi, Exchange& exchange, unsigned status, std::string text, bool cacheable = false);
    // An answer after which the connection ends: its request's body, if any, is never read.
    int refuseAndHangUp(lws* wsi, SessionData& session, unsigned status, std::string text);
    int transactionDone(lws* wsi);
    int issueSession(lws* wsi, Exchange& exchange);

    Settings settings;
    SessionTokens& tokens;
    ConnectionSweep& connections;
    LoginPause loginPause;
    std::unordered_map<lws*, Exchange> exchanges;
    std::vector<std::uint8_t> out;
};
