#include "platform/remote/viewers.h"

#include "platform/remote/allowance.h"
#include "platform/remote/remote_messages.h"
#include "platform/remote/request_checks.h"
#include "platform/remote/socket_bytes.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// What a page may send: a key auto-repeats some 30 times a second, and a hand on the panel's
// keys makes a few edges more; a page past this is not a person.
constexpr double messagesPerSecond = 60;
constexpr double messageBurst = 120;
// A page holding a key says it is still there every second; after this much silence the
// viewer is taken for gone and its keys are let go, long before the ping's timeout.
constexpr auto heldKeySilence = std::chrono::seconds(3);
// A frame is at most 14 bytes of header and 125 of payload: one begun and not ended in this
// time is no page's.
constexpr auto frameStall = std::chrono::seconds(2);
// A viewer not heard from for this long is sent a ping; one that answers none is gone (a
// tablet whose screen locked), and its place and its held keys are freed.
constexpr auto silenceBeforePing = std::chrono::seconds(10);
constexpr auto silenceBeforeHangUp = std::chrono::seconds(25);
// Besides the frames counted, the bytes a viewer sends are bounded, as the kernel counts them
// (a page at its most, 60 keys a second each in a TLS record of its own, sends some 2 KB a
// second), looked at this often while anyone watches.
constexpr double bytesPerSecond = 16 * 1024;
constexpr double byteBurst = 64 * 1024;
constexpr auto bytesLook = std::chrono::milliseconds(250);
// A viewer that must go is sent its close frame after what it is being sent (a close frame
// cannot pass a message half written), and gets a few seconds for the peer's end.
constexpr int secondsToClose = 3;

} // namespace

// One WebSocket viewer.
struct Viewer {
    explicit Viewer(KeyInbox& inbox) : keys(inbox) {}

    Connection* connection = nullptr;
    int slot = -1;
    bool helloSent = false;
    bool pongDue = false;                          // the page's still-there, answered in a message
    std::optional<std::vector<std::uint8_t>> pingToAnswer; // a WebSocket ping's payload
    bool pingDue = false;
    bool pingSent = false;
    std::uint16_t closeWith = 0; // close at the next writable, with this code and reason
    std::string closeReason;
    bool closeSent = false;
    bool peerClosed = false; // its close frame came: ours answers it, then the connection ends
    FrameReader frames{maxViewerMessage, false};
    std::optional<SteadyClock::time_point> frameBegun;
    // The keys down on this page; they go up when the viewer goes, or falls silent.
    KeyInbox::Sender keys;
    SteadyClock::time_point lastHeard = SteadyClock::now(); // its last message
    SteadyClock::time_point lastFrame = SteadyClock::now(); // its last frame of any kind
    Allowance messages{messagesPerSecond, messageBurst, SteadyClock::now()};
    // The bytes it had sent at the last look, and what it may send more.
    std::optional<std::uint64_t> bytesSeen;
    Allowance bytes{bytesPerSecond, byteBurst, SteadyClock::now()};

    lws* wsi() const { return connection->wsi; }

    // Every frame counts against the rate, an empty continuation, a ping or a pong as much as
    // a key; false, and the close begun, past it.
    bool withinRate(SteadyClock::time_point now)
    {
        if (messages.take(now)) return true;
        closeSoon(closeCode::policy, "too many messages");
        return false;
    }

    // False, and the close begun, when it has sent more bytes than its allowance.
    bool withinBytes(SteadyClock::time_point now)
    {
        const std::optional<std::uint64_t> total = bytesReceived(lws_get_socket_fd(wsi()));
        if (!total || !bytesSeen) return true;
        const double left = bytes.spend(now, static_cast<double>(*total - *bytesSeen));
        bytesSeen = total;
        if (left >= 0) return true;
        closeSoon(closeCode::policy, "too many messages");
        return false;
    }

    void closeSoon(std::uint16_t code, std::string_view reason)
    {
        if (closeWith != 0) return;
        closeWith = code;
        closeReason = std::string(reason);
        lws_set_timeout(wsi(), PENDING_TIMEOUT_CLOSE_SEND, secondsToClose);
        lws_callback_on_writable(wsi());
    }
};

Viewers::Viewers(Settings given, ViewerSlots& viewerSlots, SessionTokens& sessionTokens, KeyInbox& keyInbox,
                 ConnectionSweep& sweep, const std::atomic<bool>& ending)
    : settings(std::move(given)), slots(viewerSlots), tokens(sessionTokens), inbox(keyInbox), connections(sweep),
      stopping(ending)
{
}

Viewers::~Viewers() = default;

void Viewers::changed(int count) const
{
    if (settings.viewersChanged) settings.viewersChanged(count);
}

bool Viewers::accept(const HttpRequest& request) const
{
    if (stopping || request.path() != panelPath) return false;
    const std::string_view host = request.value("host");
    if (!hostAllowed(host, !settings.passwordHash.empty())) return false;
    if (!originIsHost(request.value("origin"), host, settings.tls)) return false;
    return tokens.valid(subprotocolToken(request.value("sec-websocket-protocol")));
}

void Viewers::onEstablished(Connection& connection)
{
    Viewer& viewer = *viewers.emplace_back(std::make_unique<Viewer>(inbox));
    viewer.connection = &connection;
    viewer.bytesSeen = bytesReceived(lws_get_socket_fd(connection.wsi)); // the upgrade's own not counted
    connection.viewer = &viewer;
    connections.becameViewer(connection.wsi); // and its deadlines join the sweep's
    if (const std::optional<int> slot = slots.claim()) viewer.slot = *slot;
    if (viewer.slot < 0)
        viewer.closeSoon(closeCode::tryAgainLater, std::to_string(slots.places()) + " viewers watch already");
    else changed(viewersNow.fetch_add(1) + 1);
    if (stopping) viewer.closeSoon(closeCode::goingAway, "the controller has ended");
    lws_callback_on_writable(connection.wsi);
}

int Viewers::onReceive(Connection& connection, std::span<const std::uint8_t> bytes)
{
    Viewer* viewer = connection.viewer;
    if (viewer == nullptr) return -1;
    const auto now = SteadyClock::now();
    bool begunBefore = viewer->frames.midFrame();
    // Once the close is begun nothing more counts; the frames are read for the peer's close.
    while (!bytes.empty()) {
        std::optional<Frame> frame;
        bytes = bytes.subspan(viewer->frames.read(bytes, frame));
        if (!frame) continue;
        begunBefore = false;
        onFrame(*viewer, std::move(*frame), now);
    }
    const bool wasWaited = viewer->frameBegun.has_value();
    if (!viewer->frames.midFrame()) viewer->frameBegun.reset();
    else if (!begunBefore) viewer->frameBegun = now;
    if (viewer->frameBegun.has_value() != wasWaited || viewer->frameBegun) connections.schedule();
    return 0;
}

void Viewers::onFrame(Viewer& viewer, Frame frame, SteadyClock::time_point now)
{
    if (frame.kind == Frame::Kind::Close) {
        viewer.peerClosed = true;
        viewer.closeSoon(frame.code == wsClose::noCode ? wsClose::normal : frame.code, "");
        lws_callback_on_writable(viewer.wsi()); // ours may be out already: the end follows
        return;
    }
    if (viewer.closeWith != 0) return;
    viewer.lastFrame = now;
    viewer.pingSent = false;
    if (frame.kind == Frame::Kind::Refused) {
        viewer.closeSoon(frame.code, frame.reason);
        return;
    }
    if (!viewer.withinRate(now)) return;
    switch (frame.kind) {
    case Frame::Kind::Ping:
        viewer.pingToAnswer = std::move(frame.payload);
        lws_callback_on_writable(viewer.wsi());
        return;
    case Frame::Kind::Pong:
        // The page's pongs answer the pings; a pong is not a word from the page (its held keys
        // wait for a still-there), but it is a frame.
        return;
    case Frame::Kind::Fragment: viewer.lastHeard = now; return;
    default: break;
    }
    viewer.lastHeard = now;
    const ViewerMessage message = parseViewerMessage(frame.payload, frame.binary);
    if (const auto* key = std::get_if<ViewerKey>(&message)) {
        viewer.keys.send(key->transition);
        connections.schedule();
        return;
    }
    if (std::holds_alternative<ViewerStillThere>(message)) {
        viewer.pongDue = true;
        lws_callback_on_writable(viewer.wsi());
        return;
    }
    const auto& refused = std::get<ViewerRefused>(message);
    viewer.closeSoon(refused.code, refused.reason);
}

int Viewers::onWritable(Connection& connection)
{
    Viewer* viewer = connection.viewer;
    if (viewer == nullptr) return -1;
    if (viewer->closeWith != 0) {
        if (!viewer->closeSent) {
            viewer->closeSent = true;
            std::string close;
            appendCloseFrame(close, viewer->closeWith, viewer->closeReason);
            connection.send(close);
            return 0;
        }
        // Sent: the peer's close ends it, or its end, or the timeout.
        if (viewer->peerClosed) return -1;
        connection.shutSending();
        return 0;
    }
    std::string frames;
    if (viewer->pingToAnswer) {
        appendFrame(frames, wsOpcode::pong, *viewer->pingToAnswer);
        viewer->pingToAnswer.reset();
    }
    if (viewer->pingDue) {
        viewer->pingDue = false;
        viewer->pingSent = true;
        appendFrame(frames, wsOpcode::ping, std::string_view{});
    }
    out.clear();
    bool more = false;
    if (!viewer->helloSent) {
        viewer->helloSent = true;
        appendFrame(frames, wsOpcode::text, settings.hello);
        more = true;
    } else if (viewer->pongDue) {
        viewer->pongDue = false;
        out.push_back(panelMessage::pong);
        more = slots.hasWork(viewer->slot);
    } else {
        more = slots.appendNext(viewer->slot, out);
    }
    if (!out.empty()) appendFrame(frames, wsOpcode::binary, out);
    if (!frames.empty()) connection.send(frames);
    else if (more) lws_callback_on_writable(connection.wsi);
    return 0;
}

void Viewers::onClosed(Connection& connection)
{
    Viewer* viewer = connection.viewer;
    if (viewer == nullptr) return;
    connection.viewer = nullptr;
    // Whatever this page still held goes up, as if the hand had left the keys.
    viewer->keys.releaseAll();
    if (viewer->slot >= 0) {
        slots.release(viewer->slot);
        changed(viewersNow.fetch_sub(1) - 1);
    }
    std::erase_if(viewers, [viewer](const std::unique_ptr<Viewer>& one) { return one.get() == viewer; });
}

void Viewers::onWake()
{
    const bool ending = stopping;
    for (const std::unique_ptr<Viewer>& viewer : viewers) {
        if (ending) viewer->closeSoon(closeCode::goingAway, "the controller has ended");
        const bool work = viewer->closeWith != 0 || (viewer->slot >= 0 && slots.hasWork(viewer->slot));
        if (work) lws_callback_on_writable(viewer->wsi());
    }
}

std::optional<SteadyClock::time_point> Viewers::nextDeadline() const
{
    std::optional<SteadyClock::time_point> next;
    const auto sooner = [&next](SteadyClock::time_point at) {
        if (!next || at < *next) next = at;
    };
    if (!viewers.empty()) sooner(lastBytesLook + bytesLook);
    for (const std::unique_ptr<Viewer>& viewer : viewers) {
        if (viewer->closeWith != 0) continue; // its close has a deadline of its own
        if (viewer->keys.holdsAny()) sooner(viewer->lastHeard + heldKeySilence);
        if (viewer->frameBegun) sooner(*viewer->frameBegun + frameStall);
        sooner(viewer->lastFrame + (viewer->pingSent ? silenceBeforeHangUp : silenceBeforePing));
    }
    return next;
}

void Viewers::atDeadline(SteadyClock::time_point now)
{
    for (const std::unique_ptr<Viewer>& viewer : viewers) {
        if (viewer->keys.holdsAny() && now - viewer->lastHeard >= heldKeySilence) viewer->keys.releaseAll();
        if (viewer->closeWith != 0) continue;
        if (viewer->frameBegun && now - *viewer->frameBegun >= frameStall) {
            viewer->closeSoon(closeCode::policy, "a frame not finished");
        } else if (now - viewer->lastFrame >= silenceBeforeHangUp) {
            // No close frame: nothing comes back from there.
            lws_set_timeout(viewer->wsi(), PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        } else if (!viewer->pingSent && now - viewer->lastFrame >= silenceBeforePing) {
            viewer->pingDue = true;
            viewer->pingSent = true;
            lws_callback_on_writable(viewer->wsi());
        }
    }
    if (now - lastBytesLook >= bytesLook) lookAtBytes(now);
}

void Viewers::lookAtBytes(SteadyClock::time_point now)
{
    lastBytesLook = now;
    for (const std::unique_ptr<Viewer>& viewer : viewers)
        if (viewer->closeWith == 0) static_cast<void>(viewer->withinBytes(now));
}
