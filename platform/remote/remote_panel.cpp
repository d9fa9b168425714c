#include "platform/remote/remote_panel.h"

#include "platform/key_inbox.h"
#include "platform/printable.h"
#include "platform/system/process_signals.h"
#include "platform/remote/connection_io.h"
#include "platform/remote/connection_sweep.h"
#include "platform/remote/http_answers.h"
#include "platform/remote/listen_address.h"
#include "platform/remote/server_connection.h"
#include "platform/remote/server_setup.h"
#include "platform/remote/viewer_slots.h"
#include "platform/remote/viewers.h"

#include <libwebsockets.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The library's name for the server's one protocol, under which it hands over every connection.
constexpr const char* rawProtocol = "glowmasterian";

// How long leave() lets the viewers take their close before the thread ends regardless.
constexpr auto leaveLimit = std::chrono::milliseconds(400);
// The viewers, the connections not logged in, and room for the listener, the library's own
// and a few being refused as they come.
constexpr unsigned maxDescriptors = RemotePanel::maxViewers + ConnectionLimits::anonymous + 16;
int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len);

// Every connection is a raw socket of this protocol: HTTP and WebSocket are read here.
const lws_protocols protocols[] = {
    {rawProtocol, callback, sizeof(SessionData), 4096, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

} // namespace

// The server's parts together, and the thread that runs them.
struct RemotePanel::Server {
    explicit Server(RemotePanelConfig given, bool withTls)
        : config(std::move(given)), tls(withTls),
          http({config.passwordHash, tls, config.report}, tokens, connections),
          viewers({config.passwordHash, tls, helloMessage(config.taps, config.beep), config.viewersChanged},
                  slots, tokens, inbox, connections, stopping)
    {
        if (config.sessionKey) tokens = SessionTokens(*config.sessionKey, config.passwordHash);
        connections.otherDeadline = [this] { return viewers.nextDeadline(); };
        connections.atSweep = [this](SteadyClock::time_point now) { viewers.atDeadline(now); };
    }

    void run();
    // Wakes the server thread to send what is new, if anyone watches.
    void wake()
    {
        if (viewers.count() > 0) lws_cancel_service(context.context());
    }

    RemotePanelConfig config;
    bool tls = false;
    KeyInbox inbox; // the viewers' keys
    std::atomic<bool> stopping{false};
    ViewerSlots slots{RemotePanel::maxViewers}; // shared with the controller's thread

    // The server thread's own.
    SessionTokens tokens;
    ConnectionSweep connections;
    HttpAnswers http;
    Viewers viewers;
    ConnectionIo io{http, viewers, connections};
    ServerContext context;

    std::thread thread;
    std::mutex finishMutex;
    std::condition_variable finishedChanged;
    bool finished = false;
};

namespace {

// The pointer is the one start() stored as the context's user data.
RemotePanel::Server& serverOf(lws* wsi)
{
    return *static_cast<RemotePanel::Server*>(lws_context_user(lws_get_context(wsi)));
}

// Hands each of libwebsockets' events to the part of the server it concerns.
int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len)
{
    auto* session = static_cast<SessionData*>(user);
    switch (reason) {
    case LWS_CALLBACK_RAW_ADOPT:
        if (session == nullptr) return -1;
        serverOf(wsi).io.opened(wsi, *session);
        return 0;
    case LWS_CALLBACK_RAW_RX:
        // Told to close: nothing more it sends counts.
        if (session == nullptr || serverOf(wsi).connections.doomed(wsi)) return -1;
        return serverOf(wsi).io.received(*session, {static_cast<const std::uint8_t*>(in), len});
    case LWS_CALLBACK_RAW_WRITEABLE:
        if (session == nullptr || serverOf(wsi).connections.doomed(wsi)) return -1;
        return serverOf(wsi).io.writable(*session);
    case LWS_CALLBACK_RAW_CLOSE:
    case LWS_CALLBACK_WSI_DESTROY: serverOf(wsi).io.closed(wsi, session); return 0;
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED: serverOf(wsi).viewers.onWake(); return 0;
    default: return 0;
    }
}

} // namespace

Result<std::unique_ptr<RemotePanel>> RemotePanel::start(RemotePanelConfig config)
{
    const std::string address = listeningAddress(config.address);
    const std::string where = hostPort(address, config.port);
    if (addressNeedsPassword(address) && config.passwordHash.empty())
        return Outcome::failure("the remote panel listens beyond this machine (" + printable(where) +
                                ") only with a password");
    const bool tls = !config.tlsCertificate.empty() || !config.tlsKey.empty();
    if (tls) {
        if (Outcome files = checkTlsFiles(config.tlsCertificate, config.tlsKey); !files.ok()) return files;
    }
    if (const Outcome bound = checkBind(address, config.port); !bound.ok())
        return Outcome::failure("cannot listen on " + printable(where) + " for the remote panel: " + bound.problem);

    auto server = std::make_unique<Server>(std::move(config), tls);
    if (Outcome room = roomForDescriptors(maxDescriptors); !room.ok()) return room;
    ListenerSettings listener;
    listener.address = address;
    listener.port = server->config.port;
    listener.tls = tls;
    listener.certificate = server->config.tlsCertificate;
    listener.key = server->config.tlsKey;
    listener.protocols = protocols;
    listener.protocolName = rawProtocol;
    listener.user = server.get();
    // The viewers, the connections not logged in and the listener.
    listener.connections = maxDescriptors;
    Result<ServerContext> listening = ServerContext::listen(listener, where);
    if (!listening.ok()) return listening.outcome();
    server->context = std::move(listening.value());
    server->connections.attach(server->context.context());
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

std::uint16_t RemotePanel::port() const { return server->context.port(); }

std::string RemotePanel::pageAddress() const
{
    return std::string(server->tls ? "https://" : "http://") +
           hostPort(listeningAddress(server->config.address), server->context.port()) + "/";
}

int RemotePanel::viewerCount() const { return server->viewers.count(); }

int RemotePanel::descriptor() { return server->inbox.descriptor(); }

void RemotePanel::takeTransitions(const Take& take) { server->inbox.takeTransitions(take); }

void RemotePanel::present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                          const RgbPalette& palette)
{
    if (server->slots.present(pixels, changed, palette)) server->wake();
}

void RemotePanel::beep()
{
    server->slots.beep();
    server->wake();
}

void RemotePanel::showState(const PanelState& state)
{
    if (server->slots.showState(panelStateMessage(state))) server->wake();
}

void RemotePanel::showRig(const std::string& line)
{
    if (server->slots.showRig(rigMessage(line))) server->wake();
}

void RemotePanel::leave()
{
    if (!server || !server->thread.joinable()) return;
    server->stopping = true;
    std::unique_lock lock(server->finishMutex);
    const auto limit = SteadyClock::now() + leaveLimit + std::chrono::milliseconds(200);
    // The service loop sleeps in poll; each cancel wakes it to look at the clock.
    while (!server->finished && SteadyClock::now() < limit) {
        lws_cancel_service(server->context.context());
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
        lws_service(context.context(), 0);
        if (!stopping) continue;
        if (!closing) {
            closing = true;
            deadline = SteadyClock::now() + leaveLimit;
            viewers.onWake();
        }
        if (viewers.empty() || SteadyClock::now() >= deadline) break;
    }
    context.destroy();
    const std::lock_guard lock(finishMutex);
    finished = true;
    finishedChanged.notify_all();
}
