#include "platform/remote/http_answers.h"

#include "platform/printable.h"
#include "platform/remote/page_files.h"
#include "platform/remote/password_file.h"
#include "platform/remote/request_checks.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t maxLoginBody = 1024;

// Headers of every HTTP answer: nothing but this server's own files may run or be fetched,
// no other site may frame the panel (a tap through a disguised page would drive the lamps).
constexpr std::string_view guards =
    "content-security-policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'\r\n"
    "x-content-type-options: nosniff\r\nx-frame-options: DENY\r\nreferrer-policy: no-referrer\r\n";

std::string_view statusText(unsigned status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

constexpr std::string_view plainText = "text/plain; charset=utf-8";

// Whether the client means to send another request on this connection.
bool keptAlive(const HttpRequest& request)
{
    if (request.http10) return request.listHas("connection", "keep-alive");
    return !request.listHas("connection", "close");
}

} // namespace

HttpAnswers::HttpAnswers(Settings given, SessionTokens& sessionTokens, ConnectionSweep& sweep)
    : settings(given), tokens(sessionTokens), connections(sweep)
{
}

void HttpAnswers::respond(Connection& connection, unsigned status, std::string_view type,
                          std::span<const std::uint8_t> body, bool cacheable, bool lastAnswer,
                          std::string_view moreHeaders)
{
    if (lastAnswer) connection.closeAfterAnswer = true;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(statusText(status)) +
                       "\r\ncontent-type: " + std::string(type) + "\r\ncontent-length: " + std::to_string(body.size()) +
                       "\r\n" + std::string(guards) + "cache-control: " + (cacheable ? "no-cache" : "no-store") + "\r\n";
    head += moreHeaders;
    if (connection.closeAfterAnswer) head += "connection: close\r\n";
    head += "\r\n";
    head.append(reinterpret_cast<const char*>(body.data()), body.size());
    connection.answering = true;
    connection.send(head);
}

void HttpAnswers::respondText(Connection& connection, unsigned status, std::string_view text)
{
    respond(connection, status, plainText, bytesOf(text), false);
}

void HttpAnswers::refuseAndHangUp(Connection& connection, unsigned status, std::string_view text,
                                  std::string_view moreHeaders)
{
    connection.hangingUp = true;
    connection.login = false;
    connection.bodyLeft = 0;
    connection.input.clear();
    respond(connection, status, plainText, bytesOf(text), false, true, moreHeaders);
}

void HttpAnswers::answered(Connection& connection)
{
    connection.answering = false;
    connections.answered(connection.wsi);
    if (connection.closeAfterAnswer) {
        // The answer goes out before the end of the stream; closing with a request's bytes
        // unread would reset the connection and could lose it on the way.
        connection.hangingUp = true;
        connection.input.clear();
        connection.shutSending();
    }
}

void HttpAnswers::issueSession(Connection& connection)
{
    const auto token = tokens.issue();
    if (!token) return respondText(connection, 503, "no randomness for a session\n");
    respondText(connection, 201, *token);
}

void HttpAnswers::onRequest(Connection& connection, const HttpRequest& request)
{
    // An answer to a HEAD has no body, which this server's answers always have: the client
    // would take the body for the next answer, so the connection ends after it.
    connection.closeAfterAnswer = !keptAlive(request) || request.method == "HEAD";
    const std::string_view path = request.path();
    const std::string_view host = request.value("host");
    const bool passwordSet = !settings.passwordHash.empty();
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    // A body's length said twice, two ways: which one a proxy in front believed decides where
    // the next request starts, so none is read after it.
    const bool lengthGiven = request.has("content-length");
    const bool chunked = request.has("transfer-encoding");
    if (lengthGiven && chunked)
        return refuseAndHangUp(connection, 400, "Content-Length with Transfer-Encoding\n");
    const bool login = post && path == sessionPath;
    if (login && !lengthGiven) return refuseAndHangUp(connection, 411, "a password with its Content-Length\n");
    const std::string_view length = request.value("content-length");
    std::size_t bodyLength = 0;
    const auto [lengthEnd, lengthRead] = std::from_chars(length.data(), length.data() + length.size(), bodyLength);
    const bool lengthIsNumber = !length.empty() && lengthRead == std::errc{} && lengthEnd == length.data() + length.size();
    if (lengthGiven && !lengthIsNumber) return refuseAndHangUp(connection, 400, "a Content-Length that is no number\n");
    if (login && bodyLength > maxLoginBody) return refuseAndHangUp(connection, 413, "too long for a password\n");
    if (!login && (chunked || bodyLength != 0)) {
        // A body this server will not read: answered, and the connection ends.
        if (!hostAllowed(host, passwordSet))
            return refuseAndHangUp(connection, 403, "this panel answers to its own address only\n");
        if (get) return refuseAndHangUp(connection, 400, "a GET has no body\n");
        return refuseAndHangUp(connection, 405, path == sessionPath ? "GET or POST\n" : "GET only\n");
    }
    if (!hostAllowed(host, passwordSet))
        return respondText(connection, 403, "this panel answers to its own address only\n");
    if (!login) connections.requestRead(connection.wsi);
    if (path == sessionPath) {
        if (post) {
            // A form of another site may post here; its answer it could not read, but the
            // guess would count.
            const std::string_view origin = request.value("origin");
            if (!origin.empty() && !originIsHost(origin, host, settings.tls))
                return refuseAndHangUp(connection, 403, "not from this panel's page\n");
            connection.login = true;
            connection.bodyLeft = bodyLength;
            connection.body.clear();
            return; // the body follows, within the request's deadline
        }
        if (!get) return respondText(connection, 405, "GET or POST\n");
        if (tokens.valid(bearerToken(request.value("authorization")))) return respondText(connection, 200, "valid\n");
        if (passwordSet) return respondText(connection, 401, "password\n");
        return issueSession(connection);
    }
    if (!get) return respondText(connection, 405, "GET only\n");
    for (const PageFile& file : pageFiles())
        if (file.path == path) return respond(connection, 200, file.contentType, file.bytes, true);
    respondText(connection, 404, "not here\n");
}

void HttpAnswers::onBody(Connection& connection)
{
    connection.login = false;
    std::string password = std::exchange(connection.body, {});
    connections.requestRead(connection.wsi);
    if (settings.passwordHash.empty()) return issueSession(connection);
    // Never a session for no password, whatever the hash.
    if (password.empty()) return respondText(connection, 403, "a password is needed\n");
    const std::string guesser = limitedAddress(connection.peer);
    if (!loginPause.mayTry(guesser, SteadyClock::now())) {
        explicit_bzero(password.data(), password.size());
        return respondText(connection, 429, "wait a second\n");
    }
    const bool right = passwordMatches(settings.passwordHash, password);
    explicit_bzero(password.data(), password.size());
    if (!right) {
        loginPause.wrong(guesser, SteadyClock::now());
        if (settings.report) settings.report("remote panel: a wrong password from " + printable(connection.peer));
        return respondText(connection, 403, "wrong password\n");
    }
    loginPause.right(guesser);
    issueSession(connection);
}
