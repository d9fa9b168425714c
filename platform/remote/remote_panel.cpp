#include "platform/remote/remote_panel.h"

#include "platform/key_inbox.h"
#include "platform/printable.h"
#include "platform/system/process_signals.h"
#include "platform/remote/connection_limits.h"
#include "platform/remote/login_pause.h"
#include "platform/remote/page_files.h"
#include "platform/remote/password_file.h"
#include "platform/remote/panel_state.h"
#include "platform/remote/pending_areas.h"
#include "platform/remote/request_checks.h"
#include "platform/remote/session_tokens.h"

#include <libwebsockets.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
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
// How long leave() lets the viewers take their close before the thread ends regardless.
constexpr auto leaveLimit = std::chrono::milliseconds(400);
constexpr std::size_t httpChunk = 4096;
// The viewers, the connections not logged in, and room for the listener, the library's own
// and a few being refused as they come.
constexpr unsigned maxDescriptors = RemotePanel::maxViewers + ConnectionLimits::anonymous + 16;
// A page holding a key says it is still there every second; after this much silence the
// viewer is taken for gone and its keys are let go, long before the ping's timeout.
constexpr auto heldKeySilence = std::chrono::seconds(3);
// A message refused is read to its end before the close frame, within secondsToClose, when
// what it claims is no more than this; past it the connection closes at once.
constexpr std::size_t maxDiscarded = 2u << 20;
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
    bool stateDue = false; // the newest of the controls' state and of the rig's line
    bool rigDue = false;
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
    // The keys down on this page; they go up when the viewer goes, or falls silent.
    KeyInbox::Sender keys;
    SteadyClock::time_point lastHeard = SteadyClock::now();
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

// What libwebsockets keeps per connection (zeroed memory): pointers and flags only.
struct SessionData {
    Viewer* viewer;
    HttpExchange* http;
    // Answered and its sending side shut: whatever else comes is not read as a request
    // (a body left unread, a request smuggled behind one).
    bool hangingUp;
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
        if (bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
            const int error = errno;
            problem = std::strerror(error);
            if (error == EADDRINUSE)
                problem += " (another program listens there): give another port, or --remote=0 for any free one";
        }
        close(fd);
    }
    freeaddrinfo(found);
    return problem;
}

// OpenSSL asks for a pass-phrase on the terminal unless told otherwise: never.
int noPassPhrase(char*, int, int, void* asked)
{
    if (asked != nullptr) *static_cast<bool*>(asked) = true;
    return 0;
}

bool keyIsEncrypted(const std::string& key)
{
    BIO* file = BIO_new_file(key.c_str(), "r");
    if (file == nullptr) return false;
    bool asked = false;
    EVP_PKEY* read = PEM_read_bio_PrivateKey(file, nullptr, noPassPhrase, &asked);
    EVP_PKEY_free(read);
    BIO_free(file);
    ERR_clear_error();
    return asked;
}

// A file that cannot be read, said as the system says it ("No such file or directory"), before
// OpenSSL would call it no PEM file.
std::string tlsFileProblem(const char* what, const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::string("cannot read the ") + what + " " + printable(path) + ": " + std::strerror(errno);
    close(fd);
    return {};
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
    if (std::string problem = tlsFileProblem("certificate", certificate); !problem.empty()) return problem;
    if (std::string problem = tlsFileProblem("key", key); !problem.empty()) return problem;
    if (keyIsEncrypted(key))
        return "the key " + printable(key) + " is encrypted with a pass-phrase, which the panel " +
               "does not ask for; write it out plain (mode 0600) with: openssl pkey -in " +
               printable(key) + " -out PLAIN, and give PLAIN";
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) return "cannot start TLS: " + sslReason("out of memory");
    SSL_CTX_set_default_passwd_cb(context, noPassPhrase);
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

// The server's connections on top of what the rest of the program opens (the window, sound,
// MIDI, the lamps): a process limit below that is raised, within the hard limit.
constexpr rlim_t descriptorsBesides = 128;
std::string roomForDescriptors()
{
    rlimit limit{};
    const rlim_t wanted = maxDescriptors + descriptorsBesides;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return {};
    limit.rlim_cur = wanted;
    if ((limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted) && setrlimit(RLIMIT_NOFILE, &limit) == 0)
        return {};
    return "the remote panel needs " + std::to_string(wanted) + " open files and the limit is " +
           std::to_string(limit.rlim_max) + "; raise it (ulimit -n " + std::to_string(wanted) + ")";
}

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
    std::vector<std::uint8_t> stateMessage; // empty until the first
    std::vector<std::uint8_t> rigLine;

    // The server thread's own.
    std::vector<Viewer*> viewers;
    std::array<std::uint8_t, screenWidth * screenHeight> sending{}; // the areas being sent
    std::vector<std::uint8_t> out;
    SessionTokens tokens;
    LoginPause loginPause;
    ConnectionLimits limits;
    std::unordered_set<lws*> doomed; // told to close; nothing more they send counts
    bool closeAtOnce = false;
    struct SweepTimer {
        lws_sorted_usec_list_t timer; // first: the library hands back its address
        Server* server;
    } sweep{};

    void onConnection(lws* wsi);
    void onConnectionGone(lws* wsi);
    void hangUp(lws* wsi);
    void scheduleSweep();
    void onSweep();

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
    // An answer after which the connection ends: its request's body, if any, is never read.
    int refuseAndHangUp(lws* wsi, SessionData& session, unsigned status, std::string text);
    int transactionDone(lws* wsi);
    int onHttpWritable(lws* wsi, SessionData& session);

    bool acceptViewer(lws* wsi);
    void onEstablished(lws* wsi, SessionData& session);
    int onReceive(lws* wsi, SessionData& session, std::span<const std::uint8_t> bytes);
    int onViewerWritable(lws* wsi, SessionData& session);
    void onViewerClosed(SessionData& session);
    void onWake();
    // Keeps `message` as the newest of its kind and has every viewer sent it.
    void latest(std::vector<std::uint8_t>& kept, std::vector<std::uint8_t> message, bool Slot::*due);
    void viewersChanged(int count)
    {
        if (config.viewersChanged) config.viewersChanged(count);
    }
    // True when the slot has something to send; under pictureMutex.
    bool slotHasWork(const Slot& slot) const
    {
        return slot.paletteDue || slot.beeps > 0 || (havePicture && !slot.areas.empty()) ||
               slot.stateDue || slot.rigDue;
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

// Reasons at which a connection told to close stops being heard.
bool closesWhenDoomed(lws_callback_reasons reason)
{
    switch (reason) {
    case LWS_CALLBACK_HTTP:
    case LWS_CALLBACK_HTTP_BODY:
    case LWS_CALLBACK_HTTP_BODY_COMPLETION:
    case LWS_CALLBACK_HTTP_WRITEABLE:
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
    case LWS_CALLBACK_RECEIVE:
    case LWS_CALLBACK_SERVER_WRITEABLE: return true;
    default: return false;
    }
}

int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len)
{
    auto* session = static_cast<SessionData*>(user);
    if (closesWhenDoomed(reason) && serverOf(wsi).doomed.contains(wsi)) return -1;
    // `user` is a connection's session only at a connection's own reasons; at the TLS set-up's
    // it is something else of the library's.
    switch (reason) {
    case LWS_CALLBACK_HTTP:
    case LWS_CALLBACK_HTTP_BODY:
    case LWS_CALLBACK_HTTP_BODY_COMPLETION:
        if (session != nullptr && session->hangingUp) return 0; // heard no more; the deadline ends it
        break;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        if (session != nullptr && session->hangingUp) return 1;
        break;
    default: break;
    }
    switch (reason) {
    case LWS_CALLBACK_SERVER_NEW_CLIENT_INSTANTIATED: serverOf(wsi).onConnection(wsi); return 0;
    case LWS_CALLBACK_WSI_DESTROY: serverOf(wsi).onConnectionGone(wsi); return 0;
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
    if (server->config.sessionKey) server->tokens = SessionTokens(*server->config.sessionKey, server->config.passwordHash);
    server->hello = helloMessage(server->config.taps, server->config.beep);

    lws_set_log_level(LLL_ERR, keepLibraryError);
    lws_context_creation_info contextInfo{};
    contextInfo.port = CONTEXT_PORT_NO_LISTEN;
    contextInfo.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS |
                          (tls ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0);
    contextInfo.user = server.get();
    contextInfo.count_threads = 1;
    // The viewers, the connections not logged in and the listener; libwebsockets would
    // otherwise size its tables by the process's descriptor limit, which may be a million.
    contextInfo.fd_limit_per_thread = maxDescriptors;
    if (const std::string problem = roomForDescriptors(); !problem.empty()) return Outcome::failure(problem);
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
        // An empty pass-phrase given: the library's own load never prompts on the terminal.
        hostInfo.ssl_private_key_password = "";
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
                const int x2 = std::min(area.pastRight(), screenWidth);
                for (int y = std::max(area.y, 0); y < std::min(area.pastBottom(), screenHeight); ++y) {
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

void RemotePanel::showState(const PanelState& state) { server->latest(server->stateMessage, panelStateMessage(state), &Slot::stateDue); }

void RemotePanel::showRig(const std::string& line) { server->latest(server->rigLine, rigMessage(line), &Slot::rigDue); }

void RemotePanel::Server::latest(std::vector<std::uint8_t>& kept, std::vector<std::uint8_t> message, bool Slot::*due)
{
    {
        const std::lock_guard lock(pictureMutex);
        if (kept == message) return;
        kept = std::move(message);
        for (Slot& slot : slots)
            if (slot.used) slot.*due = true;
    }
    if (viewersNow.load() > 0) lws_cancel_service(context);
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

namespace {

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

int RemotePanel::Server::respond(lws* wsi, HttpExchange& exchange, unsigned status,
                                 const char* type, std::span<const std::uint8_t> body, bool cacheable)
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

int RemotePanel::Server::transactionDone(lws* wsi)
{
    limits.answered(reinterpret_cast<ConnectionLimits::Id>(wsi), SteadyClock::now());
    scheduleSweep();
    return lws_http_transaction_completed(wsi) != 0 ? -1 : 0;
}

int RemotePanel::Server::refuseAndHangUp(lws* wsi, SessionData& session, unsigned status, std::string text)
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
    delete session.http;
    session.http = nullptr;
    limits.answered(reinterpret_cast<ConnectionLimits::Id>(wsi), SteadyClock::now());
    scheduleSweep();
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
        if (!hostAllowed(host)) return refuseAndHangUp(wsi, session, 403, "this panel answers to its own address only\n");
        if (get) return refuseAndHangUp(wsi, session, 400, "a GET has no body\n");
        return refuseAndHangUp(wsi, session, 405, path == sessionPath ? "GET or POST\n" : "GET only\n");
    }
    if (!hostAllowed(host)) return respondText(wsi, exchange, 403, "this panel answers to its own address only\n");
    if (!login) limits.requestRead(reinterpret_cast<ConnectionLimits::Id>(wsi), SteadyClock::now());
    if (path == sessionPath) {
        if (post) {
            // A form of another site may post here; its answer it could not read, but the
            // guess would count.
            const std::string origin = header(wsi, WSI_TOKEN_ORIGIN);
            if (!origin.empty() && !originIsHost(origin, host, tls))
                return refuseAndHangUp(wsi, session, 403, "not from this panel's page\n");
            exchange.login = true;
            return 0; // the body follows, within the request's deadline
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
    limits.requestRead(reinterpret_cast<ConnectionLimits::Id>(wsi), SteadyClock::now());
    if (config.passwordHash.empty()) {
        const auto token = tokens.issue();
        if (!token) return respondText(wsi, exchange, 503, "no randomness for a session\n");
        return respondText(wsi, exchange, 201, *token);
    }
    if (exchange.bodyTooLarge) return respondText(wsi, exchange, 413, "too long for a password\n");
    // Never a session for no password, whatever the hash.
    if (password.empty()) return respondText(wsi, exchange, 403, "a password is needed\n");
    char peer[64] = {};
    lws_get_peer_simple(wsi, peer, sizeof peer);
    const std::string guesser = limitedAddress(peer);
    if (!loginPause.mayTry(guesser, SteadyClock::now())) {
        explicit_bzero(password.data(), password.size());
        return respondText(wsi, exchange, 429, "wait a second\n");
    }
    const bool right = passwordMatches(config.passwordHash, password);
    explicit_bzero(password.data(), password.size());
    if (!right) {
        loginPause.wrong(guesser, SteadyClock::now());
        if (config.report) config.report("remote panel: a wrong password from " + printable(peer));
        return respondText(wsi, exchange, 403, "wrong password\n");
    }
    loginPause.right(guesser);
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
    return transactionDone(wsi);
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
    limits.becameViewer(reinterpret_cast<ConnectionLimits::Id>(wsi));
    scheduleSweep();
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
            slots[i].stateDue = !stateMessage.empty();
            slots[i].rigDue = !rigLine.empty();
            viewer->slot = static_cast<int>(i);
            break;
        }
    }
    if (viewer->slot < 0) closeSoon(*viewer, closeCode::tryAgainLater, std::to_string(maxViewers) + " viewers watch already");
    else viewersChanged(viewersNow.fetch_add(1) + 1);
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
    // Every piece of a message counts against the rate, an empty continuation as much as a key.
    const auto now = SteadyClock::now();
    viewer->lastHeard = now;
    const double seconds = std::chrono::duration<double>(now - viewer->refilled).count();
    viewer->refilled = now;
    viewer->allowance = std::min(messageBurst, viewer->allowance + seconds * messagesPerSecond);
    if (viewer->allowance < 1) {
        closeSoon(*viewer, closeCode::policy, "too many messages");
        return 0;
    }
    viewer->allowance -= 1;

    if (lws_is_first_fragment(wsi)) viewer->received.clear();
    const bool binary = lws_frame_is_binary(wsi) != 0;
    const bool last = lastOfMessage(wsi);
    const std::size_t rest = lws_remaining_packet_payload(wsi);
    // Only a short rest is read to the end before the close; a length claimed huge is not waited for.
    const bool readRest = !last && rest <= maxDiscarded;
    if (!binary) {
        closeSoon(*viewer, closeCode::unacceptable, "the panel takes binary messages only", readRest);
        return 0;
    }
    if (viewer->received.size() + bytes.size() + rest > maxViewerMessage) {
        closeSoon(*viewer, closeCode::tooLarge, "message too large", readRest);
        return 0;
    }
    viewer->received.insert(viewer->received.end(), bytes.begin(), bytes.end());
    if (!last) return 0;

    const ViewerMessage message = parseViewerMessage(viewer->received, binary);
    viewer->received.clear();
    if (const auto* key = std::get_if<ViewerKey>(&message)) {
        viewer->keys.send(key->transition);
        scheduleSweep();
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
        } else if (slot.stateDue || slot.rigDue) {
            const bool state = slot.stateDue;
            (state ? slot.stateDue : slot.rigDue) = false;
            const std::vector<std::uint8_t>& message = state ? stateMessage : rigLine;
            out.insert(out.end(), message.begin(), message.end());
        } else if (havePicture && !slot.areas.empty()) {
            // Only the rows of the areas are copied here; the message is made after the lock.
            for (const PixelRect& area : slot.areas.areas()) {
                areas[areaCount++] = area;
                for (int y = area.y; y < area.pastBottom(); ++y) {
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
    }
    if (viewer->slot >= 0) viewersChanged(viewersNow.fetch_sub(1) - 1);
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

// --- Connections ---------------------------------------------------------------------------

void RemotePanel::Server::onConnection(lws* wsi)
{
    char peer[64] = {};
    lws_get_peer_simple(wsi, peer, sizeof peer);
    const auto admission =
        limits.admit(reinterpret_cast<ConnectionLimits::Id>(wsi), limitedAddress(peer), SteadyClock::now());
    for (const ConnectionLimits::Id dropped : admission.dropped) hangUp(reinterpret_cast<lws*>(dropped));
    if (!admission.admitted) hangUp(wsi);
    scheduleSweep();
}

void RemotePanel::Server::onConnectionGone(lws* wsi)
{
    limits.closed(reinterpret_cast<ConnectionLimits::Id>(wsi));
    doomed.erase(wsi);
}

void RemotePanel::Server::hangUp(lws* wsi)
{
    // Closed from the sweep, where no connection is being served; until then nothing it sends
    // is heard.
    doomed.insert(wsi);
    closeAtOnce = true;
}

void RemotePanel::Server::scheduleSweep()
{
    std::optional<SteadyClock::time_point> next = limits.nextDeadline();
    for (const Viewer* viewer : viewers) {
        if (!viewer->keys.holdsAny()) continue;
        const auto silentUntil = viewer->lastHeard + heldKeySilence;
        if (!next || silentUntil < *next) next = silentUntil;
    }
    if (!doomed.empty()) {
        // Closed at the sweep; one that would not go is tried again a little later.
        const auto again = SteadyClock::now() + (closeAtOnce ? std::chrono::milliseconds(0) : std::chrono::milliseconds(100));
        if (!next || again < *next) next = again;
    }
    if (!next) {
        lws_sul_cancel(&sweep.timer);
        return;
    }
    sweep.server = this;
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(*next - SteadyClock::now());
    lws_sul_schedule(context, 0, &sweep.timer,
                     [](lws_sorted_usec_list_t* timer) {
                         reinterpret_cast<SweepTimer*>(timer)->server->onSweep();
                     },
                     std::max<lws_usec_t>(wait.count(), 1000));
}

void RemotePanel::Server::onSweep()
{
    const auto now = SteadyClock::now();
    for (const ConnectionLimits::Id late : limits.expired(now)) hangUp(reinterpret_cast<lws*>(late));
    // Each close calls back to onConnectionGone, which takes it out of the set.
    const std::vector<lws*> closing(doomed.begin(), doomed.end());
    for (lws* wsi : closing) {
        // The first close only shuts the sending side and waits for the peer's end, which one
        // that holds connections never sends; the second closes.
        for (int attempt = 0; attempt < 2 && doomed.contains(wsi); ++attempt)
            lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_SYNC);
    }
    closeAtOnce = false;
    for (Viewer* viewer : viewers) {
        if (!viewer->keys.holdsAny() || now - viewer->lastHeard < heldKeySilence) continue;
        viewer->keys.releaseAll();
    }
    scheduleSweep();
}
