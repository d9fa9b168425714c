#include "platform/remote/http_answers.h"

#include "platform/printable.h"
#include "platform/remote/page_files.h"
#include "platform/remote/password_file.h"
#include "platform/remote/request_checks.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t maxLoginBody = 1024;
constexpr std::size_t httpChunk = 4096;

// Headers of every HTTP answer: nothing but this server's own files may run or be fetched,
// no other site may frame the panel (a tap through a disguised page would drive the lamps).
constexpr const char* contentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// An answer's headers, written into a buffer that keeps the library's room before them.
class AnswerHeaders {
public:
    explicit AnswerHeaders(lws* connection) : wsi(connection) {}

    bool add(const char* name, const char* value)
    {
        return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                           reinterpret_cast<const unsigned char*>(value),
                                           static_cast<int>(std::strlen(value)), &p, end) == 0;
    }
    // What every answer of the panel carries: the page runs only its own scripts, in no frame.
    bool addGuards(bool cacheable)
    {
        return add("content-security-policy:", contentSecurityPolicy) && add("x-content-type-options:", "nosniff") &&
               add("x-frame-options:", "DENY") && add("referrer-policy:", "no-referrer") &&
               add("cache-control:", cacheable ? "no-cache" : "no-store");
    }

    lws* const wsi;
    std::array<unsigned char, LWS_PRE + 2048> buffer{};
    unsigned char* const start = buffer.data() + LWS_PRE;
    unsigned char* p = start;
    unsigned char* const end = buffer.data() + buffer.size() - 1;
};

} // namespace

HttpAnswers::HttpAnswers(Settings given, SessionTokens& sessionTokens, ConnectionSweep& sweep)
    : settings(given), tokens(sessionTokens), connections(sweep)
{
}

int HttpAnswers::respond(lws* wsi, Exchange& exchange, unsigned status, const char* type,
                         std::span<const std::uint8_t> body, bool cacheable)
{
    AnswerHeaders headers(wsi);
    if (lws_add_http_common_headers(wsi, status, type, body.size(), &headers.p, headers.end) != 0 ||
        !headers.addGuards(cacheable) ||
        lws_finalize_write_http_header(wsi, headers.start, &headers.p, headers.end) != 0)
        return 1;
    exchange.answer = body;
    exchange.sent = 0;
    if (body.empty()) return transactionDone(wsi);
    lws_callback_on_writable(wsi);
    return 0;
}

int HttpAnswers::transactionDone(lws* wsi)
{
    connections.answered(wsi);
    return lws_http_transaction_completed(wsi) != 0 ? -1 : 0;
}

int HttpAnswers::refuseAndHangUp(lws* wsi, SessionData& session, unsigned status, std::string text)
{
    // Written here and now: the library offers no writable turn while a body waits unread.
    AnswerHeaders headers(wsi);
    unsigned char*& p = headers.p;
    if (lws_add_http_header_status(wsi, status, &p, headers.end) != 0 ||
        !headers.add("content-type:", "text/plain; charset=utf-8") ||
        lws_add_http_header_content_length(wsi, text.size(), &p, headers.end) != 0 ||
        !headers.add("connection:", "close") || !headers.addGuards(false) ||
        lws_finalize_http_header(wsi, &p, headers.end) != 0 || static_cast<std::size_t>(headers.end - p) < text.size())
        return -1;
    std::memcpy(p, text.data(), text.size());
    p += text.size();
    const auto length = static_cast<std::size_t>(p - headers.start);
    if (lws_write(wsi, headers.start, length, LWS_WRITE_RAW) < static_cast<int>(length)) return -1;
    // The answer goes out before the end of the stream; closing with a request's bytes unread
    // would reset the connection and could lose it on the way.
    shutdown(lws_get_socket_fd(wsi), SHUT_WR);
    session.hangingUp = true;
    forget(wsi);
    connections.answered(wsi);
    return 0;
}

int HttpAnswers::respondText(lws* wsi, Exchange& exchange, unsigned status, std::string text, bool cacheable)
{
    exchange.ownAnswer = std::move(text);
    return respond(wsi, exchange, status, "text/plain; charset=utf-8", bytesOf(exchange.ownAnswer), cacheable);
}

int HttpAnswers::issueSession(lws* wsi, Exchange& exchange)
{
    const auto token = tokens.issue();
    if (!token) return respondText(wsi, exchange, 503, "no randomness for a session\n");
    return respondText(wsi, exchange, 201, *token);
}

int HttpAnswers::onRequest(lws* wsi, SessionData& session, std::string_view path)
{
    Exchange& exchange = exchanges[wsi] = Exchange{};
    const std::string host = header(wsi, WSI_TOKEN_HOST);
    const bool passwordSet = !settings.passwordHash.empty();
    const bool get = lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) > 0;
    const bool post = lws_hdr_total_length(wsi, WSI_TOKEN_POST_URI) > 0;
    // A body's length said twice, two ways: which one a proxy in front believed decides where
    // the next request starts, so none is read after it.
    const bool lengthGiven = lws_hdr_total_length(wsi, WSI_TOKEN_HTTP_CONTENT_LENGTH) > 0;
    const bool chunked = lws_hdr_total_length(wsi, WSI_TOKEN_HTTP_TRANSFER_ENCODING) > 0;
    if (lengthGiven && chunked)
        return refuseAndHangUp(wsi, session, 400, "Content-Length with Transfer-Encoding\n");
    const bool login = post && path == sessionPath;
    if (login && !lengthGiven) return refuseAndHangUp(wsi, session, 411, "a password with its Content-Length\n");
    const std::string length = header(wsi, WSI_TOKEN_HTTP_CONTENT_LENGTH);
    std::size_t bodyLength = 0;
    const auto [lengthEnd, lengthRead] = std::from_chars(length.data(), length.data() + length.size(), bodyLength);
    if (login && (lengthRead != std::errc{} || lengthEnd != length.data() + length.size()))
        return refuseAndHangUp(wsi, session, 400, "a Content-Length that is no number\n");
    if (login && bodyLength > maxLoginBody) return refuseAndHangUp(wsi, session, 413, "too long for a password\n");
    if (!login && (chunked || (lengthGiven && length != "0"))) {
        // A body this server will not read: answered, and the connection ends.
        if (!hostAllowed(host, passwordSet))
            return refuseAndHangUp(wsi, session, 403, "this panel answers to its own address only\n");
        if (get) return refuseAndHangUp(wsi, session, 400, "a GET has no body\n");
        return refuseAndHangUp(wsi, session, 405, path == sessionPath ? "GET or POST\n" : "GET only\n");
    }
    if (!hostAllowed(host, passwordSet))
        return respondText(wsi, exchange, 403, "this panel answers to its own address only\n");
    if (!login) connections.requestRead(wsi);
    if (path == sessionPath) {
        if (post) {
            // A form of another site may post here; its answer it could not read, but the
            // guess would count.
            const std::string origin = header(wsi, WSI_TOKEN_ORIGIN);
            if (!origin.empty() && !originIsHost(origin, host, settings.tls))
                return refuseAndHangUp(wsi, session, 403, "not from this panel's page\n");
            exchange.login = true;
            return 0; // the body follows, within the request's deadline
        }
        if (!get) return respondText(wsi, exchange, 405, "GET or POST\n");
        if (tokens.valid(bearerToken(header(wsi, WSI_TOKEN_HTTP_AUTHORIZATION))))
            return respondText(wsi, exchange, 200, "valid\n");
        if (passwordSet) return respondText(wsi, exchange, 401, "password\n");
        return issueSession(wsi, exchange);
    }
    if (!get) return respondText(wsi, exchange, 405, "GET only\n");
    for (const PageFile& file : pageFiles())
        if (file.path == path)
            return respond(wsi, exchange, 200, std::string(file.contentType).c_str(), file.bytes, true);
    return respondText(wsi, exchange, 404, "not here\n");
}

int HttpAnswers::onBody(lws* wsi, std::string_view bytes)
{
    const auto found = exchanges.find(wsi);
    if (found == exchanges.end() || !found->second.login) return 1;
    Exchange& exchange = found->second;
    if (exchange.body.size() + bytes.size() > maxLoginBody) exchange.bodyTooLarge = true;
    else exchange.body.append(bytes);
    return 0;
}

int HttpAnswers::onBodyComplete(lws* wsi)
{
    const auto found = exchanges.find(wsi);
    if (found == exchanges.end() || !found->second.login) return 1;
    Exchange& exchange = found->second;
    std::string password = std::move(exchange.body);
    exchange.body.clear();
    connections.requestRead(wsi);
    if (settings.passwordHash.empty()) return issueSession(wsi, exchange);
    if (exchange.bodyTooLarge) return respondText(wsi, exchange, 413, "too long for a password\n");
    // Never a session for no password, whatever the hash.
    if (password.empty()) return respondText(wsi, exchange, 403, "a password is needed\n");
    const std::string peer = peerAddress(wsi);
    const std::string guesser = limitedAddress(peer);
    if (!loginPause.mayTry(guesser, SteadyClock::now())) {
        explicit_bzero(password.data(), password.size());
        return respondText(wsi, exchange, 429, "wait a second\n");
    }
    const bool right = passwordMatches(settings.passwordHash, password);
    explicit_bzero(password.data(), password.size());
    if (!right) {
        loginPause.wrong(guesser, SteadyClock::now());
        if (settings.report) settings.report("remote panel: a wrong password from " + printable(peer));
        return respondText(wsi, exchange, 403, "wrong password\n");
    }
    loginPause.right(guesser);
    return issueSession(wsi, exchange);
}

int HttpAnswers::onWritable(lws* wsi)
{
    const auto found = exchanges.find(wsi);
    if (found == exchanges.end()) return -1;
    Exchange& exchange = found->second;
    const std::size_t left = exchange.answer.size() - exchange.sent;
    if (left == 0) return 0;
    const std::size_t chunk = std::min(left, httpChunk);
    out.assign(LWS_PRE, 0);
    out.insert(out.end(), exchange.answer.begin() + static_cast<std::ptrdiff_t>(exchange.sent),
               exchange.answer.begin() + static_cast<std::ptrdiff_t>(exchange.sent + chunk));
    const bool last = chunk == left;
    if (lws_write(wsi, out.data() + LWS_PRE, chunk, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) <
        static_cast<int>(chunk))
        return -1;
    exchange.sent += chunk;
    if (!last) {
        lws_callback_on_writable(wsi);
        return 0;
    }
    return transactionDone(wsi);
}
