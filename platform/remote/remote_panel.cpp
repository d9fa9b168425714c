#include "platform/remote/remote_panel.h"

#include "platform/key_inbox.h"
#include "platform/printable.h"
#include "platform/system/process_signals.h"
#include "platform/remote/page_files.h"
#include "platform/remote/password_file.h"
#include "platform/remote/pending_areas.h"
#include "platform/remote/request_checks.h"
#include "platform/remote/session_tokens.h"

#include <libwebsockets.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* panelProtocol = "glowmasterian-panel";
constexpr std::string_view panelPath = "/panel";
constexpr std::string_view sessionPath = "/session";

// What a page may send: a key auto-repeats some 30 times a second, and a hand on the panel's
// keys makes a few edges more; a page past this is not a person.
constexpr double messagesPerSecond = 60;
constexpr double messageBurst = 120;
constexpr std::size_t maxLoginBody = 1024;
constexpr std::size_t maxHeader = 1024;
// After a wrong password every attempt waits this long, so guessing goes slowly.
constexpr auto wrongPasswordPause = std::chrono::seconds(1);
// How long leave() lets the viewers take their close before the thread ends regardless.
constexpr auto leaveLimit = std::chrono::milliseconds(400);
constexpr std::size_t httpChunk = 4096;
constexpr unsigned maxDescriptors = 128;
// A viewer that answers no ping for this long is gone (a tablet whose screen locked); its
// place and its held keys are freed.
constexpr std::uint16_t secondsBeforePing = 10;
constexpr std::uint16_t secondsBeforeHangUp = 25;

const lws_retry_bo_t idlePolicy = {nullptr, 0, 0, secondsBeforePing, secondsBeforeHangUp, 0};

// Headers of every HTTP answer: nothing but this server's own files may run or be fetched,
// no other site may frame the panel (a tap through a disguised page would drive the lamps).
constexpr const char* contentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

struct Slot {
    bool used = false;
    PendingAreas areas;
    bool paletteDue = false;
    int beeps = 0;
};

// One WebSocket viewer, the server thread's own.
struct Viewer {
    explicit Viewer(KeyInbox& inbox) : keys(inbox) {}

    lws* wsi = nullptr;
    int slot = -1;
    bool helloSent = false;
    bool pongDue = false;
    std::uint16_t closeWith = 0; // close at the next writable, with this code and reason
    std::string closeReason;
    // Closing waits for the end of the message being refused: closing with the rest of it
    // unread would reset the connection and lose the close frame with its reason.
    bool discarding = false;
    std::vector<std::uint8_t> received;
    // The keys down on this page; they go up when the viewer goes.
    KeyInbox::Sender keys;
    double allowance = messageBurst;
    SteadyClock::time_point refilled = SteadyClock::now();
};

// One HTTP request and its answer.
struct HttpExchange {
    bool login = false;
    std::string body;
    bool bodyTooLarge = false;
    std::string ownAnswer;                // an answer made for this request
    std::span<const std::uint8_t> answer; // what is sent: a page file or ownAnswer
    std::size_t sent = 0;
};

// What libwebsockets keeps per connection (zeroed memory): pointers only.
struct SessionData {
    Viewer* viewer;
    HttpExchange* http;
};

// A connection that must go closes at its next writable, after what it is being sent: a close
// frame cannot pass a message half written. It gets a few seconds for that.
constexpr int secondsToClose = 3;
void closeSoon(Viewer& viewer, std::uint16_t code, std::string_view reason, bool restOfMessageToCome = false)
{
    if (viewer.closeWith != 0) return;
    viewer.closeWith = code;
    viewer.closeReason = std::string(reason);
    viewer.discarding = restOfMessageToCome;
    lws_set_timeout(viewer.wsi, PENDING_TIMEOUT_CLOSE_SEND, secondsToClose);
    if (!viewer.discarding) lws_callback_on_writable(viewer.wsi);
}

bool lastOfMessage(lws* wsi) { return lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0; }

std::string header(lws* wsi, lws_token_indexes which)
{
    const int length = lws_hdr_total_length(wsi, which);
    if (length <= 0 || static_cast<std::size_t>(length) > maxHeader) return {};
    std::string value(static_cast<std::size_t>(length) + 1, '\0');
    if (lws_hdr_copy(wsi, value.data(), length + 1, which) < 0) return {};
    value.resize(static_cast<std::size_t>(length));
    return value;
}

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// libwebsockets' own lines: the last error is kept for start()'s message, nothing printed.
std::mutex logMutex;
std::string lastLibraryError;
void keepLibraryError(int level, const char* line)
{
    if (level != LLL_ERR || line == nullptr) return;
    const std::lock_guard lock(logMutex);
    lastLibraryError = line;
    while (!lastLibraryError.empty() &&
           (lastLibraryError.back() == '\n' || lastLibraryError.back() == '\r'))
        lastLibraryError.pop_back();
}

std::string takeLibraryError()
{
    const std::lock_guard lock(logMutex);
    return std::exchange(lastLibraryError, {});
}

// "localhost" listens on the IPv4 loopback.
std::string listeningAddress(const std::string& address)
{
    return address == "localhost" ? "127.0.0.1" : address;
}

bool isIpv6(const std::string& address) { return address.find(':') != std::string::npos; }

std::string hostPort(const std::string& address, std::uint16_t port)
{
    return (isIpv6(address) ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// Binds a socket to the address and port as the server will, so that the port in use or an
// address that is not this machine's can be said in plain words; empty when it binds.
std::string bindProblem(const std::string& address, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || found == nullptr)
        return printable(address) + " is not an IPv4 or IPv6 address";
    std::string problem;
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = std::strerror(errno);
    } else {
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (found->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) problem = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    return problem;
}

// OpenSSL's reason for the last failure, or `fallback`.
std::string sslReason(const char* fallback)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : fallback;
}

// Loads the certificate chain and key as the server will, to say what is wrong with them.
std::string tlsProblem(const std::string& certificate, const std::string& key)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) return "cannot start TLS: " + sslReason("out of memory");
    std::string problem;
    if (SSL_CTX_use_certificate_chain_file(context, certificate.c_str()) != 1) {
        problem = "cannot use the certificate " + printable(certificate) + ": " +
                  sslReason("not a PEM certificate");
    } else if (SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        problem = "cannot use the key " + printable(key) + ": " + sslReason("not a PEM key");
    } else if (SSL_CTX_check_private_key(context) != 1) {
        problem = "the key " + printable(key) + " does not belong to the certificate " +
                  printable(certificate);
    }
    SSL_CTX_free(context);
    ERR_clear_error();
    return problem;
}

int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len);

const lws_protocols protocols[] = {
    {"http", callback, sizeof(SessionData), 0, 0, nullptr, 0},
    {panelProtocol, callback, sizeof(SessionData), 64, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

} // namespace

struct RemotePanel::Server {
    RemotePanelConfig config;
    bool tls = false;
    std::string hello;
    lws_context* context = nullptr;
    lws_vhost* vhost = nullptr;
    std::uint16_t listenPort = 0;
    KeyInbox inbox; // the viewers' keys
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> viewersNow{0};
    std::mutex finishMutex;
    std::condition_variable finishedChanged;
    bool finished = false;

    // Shared with the controller's thread, under pictureMutex.
    std::mutex pictureMutex;
    std::array<std::uint8_t, screenWidth * screenHeight> picture{};
    RgbPalette palette{};
    bool havePicture = false;
    std::array<Slot, maxViewers> slots{};

    // The server thread's own.
    std::vector<Viewer*> viewers;
    std::array<std::uint8_t, screenWidth * screenHeight> sending{}; // the areas being sent
    std::vector<std::uint8_t> out;
    SessionTokens tokens;
    SteadyClock::time_point loginAllowedFrom{};

    void run();

    bool hostAllowed(const std::string& host) const
    {
        return !config.passwordHash.empty() || hostIsLoopback(host);
    }

    int onHttp(lws* wsi, SessionData& session, std::string_view path);
    int onHttpBody(SessionData& session, std::string_view bytes);
    int onLogin(lws* wsi, SessionData& session);
    int respond(lws* wsi, HttpExchange& exchange, unsigned status, const char* type,
                std::span<const std::uint8_t> body, bool cacheable);
    int respondText(lws* wsi, HttpExchange& exchange, unsigned status, std::string text,
                    bool cacheable = false);
    int onHttpWritable(lws* wsi, SessionData& session);

    bool acceptViewer(lws* wsi);
    void onEstablished(lws* wsi, SessionData& session);
    int onReceive(lws* wsi, SessionData& session, std::span<const std::uint8_t> bytes);
    int onViewerWritable(lws* wsi, SessionData& session);
    void onViewerClosed(SessionData& session);
    void onWake();
    // True when the slot has something to send; under pictureMutex.
    bool slotHasWork(const Slot& slot) const
    {
        return slot.paletteDue || slot.beeps > 0 || (havePicture && !slot.areas.empty());
    }
};

namespace {

RemotePanel::Server& serverOf(lws* wsi)
{
    return *static_cast<RemotePanel::Server*>(lws_context_user(lws_get_context(wsi)));
}

void closeWithReason(lws* wsi, std::uint16_t code, std::string_view reason)
{
    lws_close_reason(wsi, static_cast<lws_close_status>(code),
                     reinterpret_cast<unsigned char*>(const_cast<char*>(reason.data())), reason.size());
}

int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len)
{
    auto* session = static_cast<SessionData*>(user);
    switch (reason) {
    case LWS_CALLBACK_HTTP:
        return serverOf(wsi).onHttp(wsi, *session, std::string_view(static_cast<const char*>(in), len));
    case LWS_CALLBACK_HTTP_BODY:
        return serverOf(wsi).onHttpBody(*session, std::string_view(static_cast<const char*>(in), len));
    case LWS_CALLBACK_HTTP_BODY_COMPLETION: return serverOf(wsi).onLogin(wsi, *session);
    case LWS_CALLBACK_HTTP_WRITEABLE: return serverOf(wsi).onHttpWritable(wsi, *session);
    case LWS_CALLBACK_CLOSED_HTTP:
    case LWS_CALLBACK_HTTP_DROP_PROTOCOL:
        if (session != nullptr) {
            delete session->http;
            session->http = nullptr;
        }
        return 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return serverOf(wsi).acceptViewer(wsi) ? 0 : 1;
    case LWS_CALLBACK_ESTABLISHED: serverOf(wsi).onEstablished(wsi, *session); return 0;
    case LWS_CALLBACK_RECEIVE:
        return serverOf(wsi).onReceive(wsi, *session,
                                       {static_cast<const std::uint8_t*>(in), len});
    case LWS_CALLBACK_SERVER_WRITEABLE: return serverOf(wsi).onViewerWritable(wsi, *session);
    case LWS_CALLBACK_CLOSED:
        if (session != nullptr) serverOf(wsi).onViewerClosed(*session);
        return 0;
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED: serverOf(wsi).onWake(); return 0;
    default: return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

} // namespace

Result<std::unique_ptr<RemotePanel>> RemotePanel::start(RemotePanelConfig config)
{
    const std::string address = listeningAddress(config.address);
    const std::string where = hostPort(address, config.port);
    if (!addressIsLoopback(address) && config.passwordHash.empty())
        return Outcome::failure("the remote panel listens beyond this machine (" + printable(where) +
                                ") only with a password");
    const bool tls = !config.tlsCertificate.empty() || !config.tlsKey.empty();
    if (tls) {
        if (std::string problem = tlsProblem(config.tlsCertificate, config.tlsKey); !problem.empty())
            return Outcome::failure(std::move(problem));
    }
    if (const std::string problem = bindProblem(address, config.port); !problem.empty())
        return Outcome::failure("cannot listen on " + printable(where) + " for the remote panel: " + problem);

    auto server = std::make_unique<Server>();
    server->config = std::move(config);
    server->tls = tls;
    server->hello = helloMessage(server->config.taps, server->config.beep);

    lws_set_log_level(LLL_ERR, keepLibraryError);
    lws_context_creation_info contextInfo{};
    contextInfo.port = CONTEXT_PORT_NO_LISTEN;
    contextInfo.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS |
                          (tls ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0);
    contextInfo.user = server.get();
    contextInfo.count_threads = 1;
    // 16 viewers, a few page loads and the listener; libwebsockets would otherwise size its
    // tables by the process's descriptor limit, which may be a million.
    contextInfo.fd_limit_per_thread = maxDescriptors;
    server->context = lws_create_context(&contextInfo);
    if (server->context == nullptr) {
        return Outcome::failure("cannot start the remote panel: " + takeLibraryError());
    }
    lws_context_creation_info hostInfo{};
    hostInfo.port = server->config.port;
    hostInfo.iface = address.c_str();
    hostInfo.protocols = protocols;
    hostInfo.vhost_name = "glowmasterian";
    hostInfo.options = LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND | LWS_SERVER_OPTION_VALIDATE_UTF8 |
                       (isIpv6(address) ? LWS_SERVER_OPTION_IPV6_V6ONLY_MODIFY |
                                              LWS_SERVER_OPTION_IPV6_V6ONLY_VALUE
                                        : LWS_SERVER_OPTION_DISABLE_IPV6);
    hostInfo.retry_and_idle_policy = &idlePolicy;
    // HTTP/1.1 only: the page's WebSocket is an HTTP/1.1 upgrade.
    hostInfo.alpn = "http/1.1";
    if (tls) {
        // libwebsockets looks for this on the vhost too before it speaks TLS there.
        hostInfo.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
        hostInfo.ssl_cert_filepath = server->config.tlsCertificate.c_str();
        hostInfo.ssl_private_key_filepath = server->config.tlsKey.c_str();
    }
    server->vhost = lws_create_vhost(server->context, &hostInfo);
    if (server->vhost == nullptr) {
        const std::string reason = takeLibraryError();
        lws_context_destroy(server->context);
        return Outcome::failure("cannot listen on " + printable(where) + " for the remote panel" +
                                (reason.empty() ? "" : ": " + reason));
    }
    server->listenPort = static_cast<std::uint16_t>(lws_get_vhost_listen_port(server->vhost));
    {
        // The ending signals stay with the controller's thread.
        const EndingSignalsBlocked forTheServer;
        Server* running = server.get();
        server->thread = std::thread([running] {
            pthread_setname_np(pthread_self(), "remote panel");
            running->run();
        });
    }
    return std::unique_ptr<RemotePanel>(new RemotePanel(std::move(server)));
}

RemotePanel::RemotePanel(std::unique_ptr<Server> running) : server(std::move(running)) {}

RemotePanel::~RemotePanel()
{
    if (server) leave();
}

std::uint16_t RemotePanel::port() const { return server->listenPort; }

std::string RemotePanel::pageAddress() const
{
    return std::string(server->tls ? "https://" : "http://") +
           hostPort(listeningAddress(server->config.address), server->listenPort) + "/";
}

int RemotePanel::viewerCount() const { return server->viewersNow.load(); }

int RemotePanel::descriptor() { return server->inbox.descriptor(); }

void RemotePanel::takeTransitions(const Take& take) { server->inbox.takeTransitions(take); }

void RemotePanel::present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                          const RgbPalette& palette)
{
    if (pixels.size() != server->picture.size()) return;
    {
        const std::lock_guard lock(server->pictureMutex);
        const bool paletteChanged = !server->havePicture || palette != server->palette;
        if (!server->havePicture) {
            std::copy(pixels.begin(), pixels.end(), server->picture.begin());
        } else {
            for (const PixelRect& area : changed) {
                const int x1 = std::max(area.x, 0);
                const int x2 = std::min(area.right(), screenWidth);
                for (int y = std::max(area.y, 0); y < std::min(area.bottom(), screenHeight); ++y) {
                    if (x2 <= x1) break;
                    const auto from = static_cast<std::size_t>(y * screenWidth + x1);
                    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(from), x2 - x1,
                                server->picture.begin() + static_cast<std::ptrdiff_t>(from));
                }
            }
        }
        server->havePicture = true;
        server->palette = palette;
        for (Slot& slot : server->slots) {
            if (!slot.used) continue;
            if (paletteChanged) {
                slot.paletteDue = true;
                slot.areas.addWholeScreen();
            } else {
                for (const PixelRect& area : changed) slot.areas.add(area);
            }
        }
    }
    if (server->viewersNow.load() > 0) lws_cancel_service(server->context);
}

void RemotePanel::beep()
{
    {
        const std::lock_guard lock(server->pictureMutex);
        for (Slot& slot : server->slots)
            if (slot.used && slot.beeps < 4) ++slot.beeps; // a burst sounds as a few, not as a queue
    }
    if (server->viewersNow.load() > 0) lws_cancel_service(server->context);
}

void RemotePanel::leave()
{
    if (!server || !server->thread.joinable()) return;
    server->stopping = true;
    std::unique_lock lock(server->finishMutex);
    const auto limit = SteadyClock::now() + leaveLimit + std::chrono::milliseconds(200);
    // The service loop sleeps in poll; each cancel wakes it to look at the clock.
    while (!server->finished && SteadyClock::now() < limit) {
        lws_cancel_service(server->context);
        server->finishedChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
    const bool finished = server->finished;
    lock.unlock();
    if (finished) {
        server->thread.join();
        return;
    }
    // A thread stuck in the network library keeps using the server: leave both to the
    // end of the process.
    server->thread.detach();
    static_cast<void>(server.release());
}

void RemotePanel::Server::run()
{
    SteadyClock::time_point deadline{};
    bool closing = false;
    for (;;) {
        lws_service(context, 0);
        if (!stopping) continue;
        if (!closing) {
            closing = true;
            deadline = SteadyClock::now() + leaveLimit;
            onWake();
        }
        if (viewers.empty() || SteadyClock::now() >= deadline) break;
    }
    lws_context_destroy(context);
    context = nullptr;
    const std::lock_guard lock(finishMutex);
    finished = true;
    finishedChanged.notify_all();
}

// --- HTTP ---------------------------------------------------------------------------------

int RemotePanel::Server::respond(lws* wsi, HttpExchange& exchange, unsigned status,
                                 const char* type, std::span<const std::uint8_t> body, bool cacheable)
{
    std::array<unsigned char, LWS_PRE + 2048> buffer{};
    unsigned char* start = buffer.data() + LWS_PRE;
    unsigned char* p = start;
    unsigned char* end = buffer.data() + buffer.size() - 1;
    const auto addHeader = [&](const char* name, const char* value) {
        return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                           reinterpret_cast<const unsigned char*>(value),
                                           static_cast<int>(std::strlen(value)), &p, end) == 0;
    };
    if (lws_add_http_common_headers(wsi, status, type, body.size(), &p, end) != 0 ||
        !addHeader("content-security-policy:", contentSecurityPolicy) ||
        !addHeader("x-content-type-options:", "nosniff") ||
        !addHeader("x-frame-options:", "DENY") ||
        !addHeader("referrer-policy:", "no-referrer") ||
        !addHeader("cache-control:", cacheable ? "no-cache" : "no-store") ||
        lws_finalize_write_http_header(wsi, start, &p, end) != 0)
        return 1;
    exchange.answer = body;
    exchange.sent = 0;
    if (body.empty()) return lws_http_transaction_completed(wsi) != 0 ? -1 : 0;
    lws_callback_on_writable(wsi);
    return 0;
}

int RemotePanel::Server::respondText(lws* wsi, HttpExchange& exchange, unsigned status,
                                     std::string text, bool cacheable)
{
    exchange.ownAnswer = std::move(text);
    return respond(wsi, exchange, status, "text/plain; charset=utf-8", bytesOf(exchange.ownAnswer),
                   cacheable);
}

int RemotePanel::Server::onHttp(lws* wsi, SessionData& session, std::string_view path)
{
    delete session.http;
    session.http = new HttpExchange;
    HttpExchange& exchange = *session.http;
    const std::string host = header(wsi, WSI_TOKEN_HOST);
    if (!hostAllowed(host)) return respondText(wsi, exchange, 403, "this panel answers to its own address only\n");
    const bool get = lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) > 0;
    const bool post = lws_hdr_total_length(wsi, WSI_TOKEN_POST_URI) > 0;
    if (path == sessionPath) {
        if (post) {
            // A form of another site may post here; its answer it could not read, but the
            // guess would count.
            const std::string origin = header(wsi, WSI_TOKEN_ORIGIN);
            if (!origin.empty() && !originIsHost(origin, host, tls))
                return respondText(wsi, exchange, 403, "not from this panel's page\n");
            exchange.login = true;
            return 0; // the body follows
        }
        if (!get) return respondText(wsi, exchange, 405, "GET or POST\n");
        if (tokens.valid(bearerToken(header(wsi, WSI_TOKEN_HTTP_AUTHORIZATION))))
            return respondText(wsi, exchange, 200, "valid\n");
        if (!config.passwordHash.empty()) return respondText(wsi, exchange, 401, "password\n");
        const auto token = tokens.issue();
        if (!token) return respondText(wsi, exchange, 503, "no randomness for a session\n");
        return respondText(wsi, exchange, 201, *token);
    }
    if (!get) return respondText(wsi, exchange, 405, "GET only\n");
    for (const PageFile& file : pageFiles())
        if (file.path == path)
            return respond(wsi, exchange, 200, std::string(file.contentType).c_str(), file.bytes, true);
    return respondText(wsi, exchange, 404, "not here\n");
}

int RemotePanel::Server::onHttpBody(SessionData& session, std::string_view bytes)
{
    if (session.http == nullptr || !session.http->login) return 1;
    HttpExchange& exchange = *session.http;
    if (exchange.body.size() + bytes.size() > maxLoginBody) exchange.bodyTooLarge = true;
    else exchange.body.append(bytes);
    return 0;
}

int RemotePanel::Server::onLogin(lws* wsi, SessionData& session)
{
    if (session.http == nullptr || !session.http->login) return 1;
    HttpExchange& exchange = *session.http;
    std::string password = std::move(exchange.body);
    exchange.body.clear();
    if (config.passwordHash.empty()) {
        const auto token = tokens.issue();
        if (!token) return respondText(wsi, exchange, 503, "no randomness for a session\n");
        return respondText(wsi, exchange, 201, *token);
    }
    if (exchange.bodyTooLarge) return respondText(wsi, exchange, 413, "too long for a password\n");
    const auto now = SteadyClock::now();
    if (now < loginAllowedFrom) return respondText(wsi, exchange, 429, "wait a second\n");
    const bool right = passwordMatches(config.passwordHash, password);
    explicit_bzero(password.data(), password.size());
    if (!right) {
        loginAllowedFrom = SteadyClock::now() + wrongPasswordPause;
        char peer[64] = {};
        lws_get_peer_simple(wsi, peer, sizeof peer);
        if (config.report) config.report("remote panel: a wrong password from " + printable(peer));
        return respondText(wsi, exchange, 403, "wrong password\n");
    }
    const auto token = tokens.issue();
    if (!token) return respondText(wsi, exchange, 503, "no randomness for a session\n");
    return respondText(wsi, exchange, 201, *token);
}

int RemotePanel::Server::onHttpWritable(lws* wsi, SessionData& session)
{
    if (session.http == nullptr) return -1;
    HttpExchange& exchange = *session.http;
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
    return lws_http_transaction_completed(wsi) != 0 ? -1 : 0;
}

// --- WebSocket ----------------------------------------------------------------------------

bool RemotePanel::Server::acceptViewer(lws* wsi)
{
    if (stopping) return false;
    std::string path = header(wsi, WSI_TOKEN_GET_URI);
    path = path.substr(0, path.find('?'));
    if (path != panelPath) return false;
    const std::string host = header(wsi, WSI_TOKEN_HOST);
    if (!hostAllowed(host)) return false;
    if (!originIsHost(header(wsi, WSI_TOKEN_ORIGIN), host, tls)) return false;
    return tokens.valid(subprotocolToken(header(wsi, WSI_TOKEN_PROTOCOL)));
}

void RemotePanel::Server::onEstablished(lws* wsi, SessionData& session)
{
    auto* viewer = new Viewer(inbox);
    viewer->wsi = wsi;
    session.viewer = viewer;
    viewers.push_back(viewer);
    {
        const std::lock_guard lock(pictureMutex);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].used) continue;
            slots[i] = Slot{};
            slots[i].used = true;
            slots[i].paletteDue = true;
            slots[i].areas.addWholeScreen();
            viewer->slot = static_cast<int>(i);
            break;
        }
    }
    if (viewer->slot < 0) closeSoon(*viewer, closeCode::tryAgainLater, std::to_string(maxViewers) + " viewers watch already");
    else viewersNow.fetch_add(1);
    if (stopping) closeSoon(*viewer, closeCode::goingAway, "the controller has ended");
    lws_callback_on_writable(wsi);
}

int RemotePanel::Server::onReceive(lws* wsi, SessionData& session, std::span<const std::uint8_t> bytes)
{
    Viewer* viewer = session.viewer;
    if (viewer == nullptr) return -1;
    if (viewer->closeWith != 0) {
        // Being closed: nothing more counts.
        if (viewer->discarding && lastOfMessage(wsi)) {
            viewer->discarding = false;
            lws_callback_on_writable(wsi);
        }
        return 0;
    }
    if (lws_is_first_fragment(wsi)) viewer->received.clear();
    const bool binary = lws_frame_is_binary(wsi) != 0;
    const bool last = lastOfMessage(wsi);
    if (!binary) {
        closeSoon(*viewer, closeCode::unacceptable, "the panel takes binary messages only", !last);
        return 0;
    }
    if (viewer->received.size() + bytes.size() > maxViewerMessage) {
        closeSoon(*viewer, closeCode::tooLarge, "message too large", !last);
        return 0;
    }
    viewer->received.insert(viewer->received.end(), bytes.begin(), bytes.end());
    if (!last) return 0;

    const auto now = SteadyClock::now();
    const double seconds = std::chrono::duration<double>(now - viewer->refilled).count();
    viewer->refilled = now;
    viewer->allowance = std::min(messageBurst, viewer->allowance + seconds * messagesPerSecond);
    if (viewer->allowance < 1) {
        closeSoon(*viewer, closeCode::policy, "too many messages");
        return 0;
    }
    viewer->allowance -= 1;

    const ViewerMessage message = parseViewerMessage(viewer->received, binary);
    viewer->received.clear();
    if (const auto* key = std::get_if<ViewerKey>(&message)) {
        viewer->keys.send(key->transition);
        return 0;
    }
    if (std::holds_alternative<ViewerStillThere>(message)) {
        viewer->pongDue = true;
        lws_callback_on_writable(wsi);
        return 0;
    }
    const auto& refused = std::get<ViewerRefused>(message);
    closeSoon(*viewer, refused.code, refused.reason);
    return 0;
}

int RemotePanel::Server::onViewerWritable(lws* wsi, SessionData& session)
{
    Viewer* viewer = session.viewer;
    if (viewer == nullptr) return -1;
    if (viewer->closeWith != 0) {
        if (viewer->discarding) return 0;
        closeWithReason(wsi, viewer->closeWith, viewer->closeReason);
        return -1;
    }
    out.assign(LWS_PRE, 0);
    if (!viewer->helloSent) {
        viewer->helloSent = true;
        out.insert(out.end(), hello.begin(), hello.end());
        if (lws_write(wsi, out.data() + LWS_PRE, hello.size(), LWS_WRITE_TEXT) < static_cast<int>(hello.size()))
            return -1;
        lws_callback_on_writable(wsi);
        return 0;
    }
    std::array<PixelRect, PendingAreas::capacity> areas{};
    std::size_t areaCount = 0;
    bool more = false;
    if (viewer->pongDue) {
        viewer->pongDue = false;
        out.push_back(panelMessage::pong);
        const std::lock_guard lock(pictureMutex);
        more = slotHasWork(slots[static_cast<std::size_t>(viewer->slot)]);
    } else {
        const std::lock_guard lock(pictureMutex);
        Slot& slot = slots[static_cast<std::size_t>(viewer->slot)];
        if (slot.paletteDue && havePicture) {
            slot.paletteDue = false;
            appendPaletteMessage(out, palette);
        } else if (slot.beeps > 0) {
            --slot.beeps;
            out.push_back(panelMessage::beep);
        } else if (havePicture && !slot.areas.empty()) {
            // Only the rows of the areas are copied here; the message is made after the lock.
            for (const PixelRect& area : slot.areas.areas()) {
                areas[areaCount++] = area;
                for (int y = area.y; y < area.bottom(); ++y) {
                    const auto from = static_cast<std::ptrdiff_t>(y * screenWidth + area.x);
                    std::copy_n(picture.begin() + from, area.width, sending.begin() + from);
                }
            }
            slot.areas.clear();
        }
        more = slotHasWork(slot);
    }
    if (areaCount > 0) appendAreasMessage(out, sending, {areas.data(), areaCount});
    const std::size_t length = out.size() - LWS_PRE;
    if (length > 0 &&
        lws_write(wsi, out.data() + LWS_PRE, length, LWS_WRITE_BINARY) < static_cast<int>(length))
        return -1;
    if (more || viewer->pongDue) lws_callback_on_writable(wsi);
    return 0;
}

void RemotePanel::Server::onViewerClosed(SessionData& session)
{
    Viewer* viewer = session.viewer;
    if (viewer == nullptr) return;
    session.viewer = nullptr;
    // Whatever this page still held goes up, as if the hand had left the keys.
    viewer->keys.releaseAll();
    if (viewer->slot >= 0) {
        const std::lock_guard lock(pictureMutex);
        slots[static_cast<std::size_t>(viewer->slot)].used = false;
        viewersNow.fetch_sub(1);
    }
    viewers.erase(std::remove(viewers.begin(), viewers.end(), viewer), viewers.end());
    delete viewer;
}

void RemotePanel::Server::onWake()
{
    const bool ending = stopping;
    const std::lock_guard lock(pictureMutex);
    for (Viewer* viewer : viewers) {
        if (ending) closeSoon(*viewer, closeCode::goingAway, "the controller has ended");
        const bool work = viewer->closeWith != 0 ||
                          (viewer->slot >= 0 && slotHasWork(slots[static_cast<std::size_t>(viewer->slot)]));
        if (work) lws_callback_on_writable(viewer->wsi);
    }
}
