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
// A message refused is read to its end before the close frame, within secondsToClose, when
// what it claims is no more than this; past it the connection closes at once.
constexpr std::size_t maxDiscarded = 2u << 20;
// libwebsockets hands on no frame header, only payloads: a header whose payload does not come
// shows only in the length its parser waits for, looked at this often while anyone watches.
// Past what a control frame may claim it is a message refused at once, as at its first byte;
// a shorter one must see its payload move within frameStall.
constexpr auto frameLook = std::chrono::milliseconds(250);
constexpr auto frameStall = std::chrono::milliseconds(2500);
constexpr std::size_t maxControlPayload = 125;
// Pings and empty pongs the library answers or drops unseen, so the rate of messages cannot
// count them; the bytes a viewer sends bound them instead. A page at its most (60 keys a
// second, each in a TLS record of its own) sends some 2 KB a second.
constexpr double bytesPerSecond = 16 * 1024;
constexpr double byteBurst = 64 * 1024;
// A connection that must go closes at its next writable, after what it is being sent: a close
// frame cannot pass a message half written. It gets a few seconds for that.
constexpr int secondsToClose = 3;

bool lastOfMessage(lws* wsi) { return lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0; }

void closeWithReason(lws* wsi, std::uint16_t code, std::string_view reason)
{
    lws_close_reason(wsi, static_cast<lws_close_status>(code),
                     reinterpret_cast<unsigned char*>(const_cast<char*>(reason.data())), reason.size());
}

} // namespace

// One WebSocket viewer.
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
    Allowance messages{messagesPerSecond, messageBurst, SteadyClock::now()};
    // The payload the frame being read still waits for, as last looked at, and since when.
    std::size_t restSeen = 0;
    SteadyClock::time_point restSince{};
    // The bytes it had sent at the last look, and what it may send more.
    std::optional<std::uint64_t> bytesSeen;
    Allowance bytes{bytesPerSecond, byteBurst, SteadyClock::now()};

    // Every frame counts against the rate, an empty continuation or a pong as much as a key;
    // false, and the close begun, past it.
    bool withinRate(SteadyClock::time_point now)
    {
        if (messages.take(now)) return true;
        closeSoon(closeCode::policy, "too many messages");
        return false;
    }

    // False, and the close begun, when it has sent more bytes than its allowance.
    bool withinBytes(SteadyClock::time_point now)
    {
        const std::optional<std::uint64_t> total = bytesReceived(lws_get_socket_fd(wsi));
        if (!total || !bytesSeen) return true;
        const double left = bytes.spend(now, static_cast<double>(*total - *bytesSeen));
        bytesSeen = total;
        if (left >= 0) return true;
        closeSoon(closeCode::policy, "too many messages");
        return false;
    }

    void closeSoon(std::uint16_t code, std::string_view reason, bool restOfMessageToCome = false)
    {
        if (closeWith != 0) return;
        closeWith = code;
        closeReason = std::string(reason);
        discarding = restOfMessageToCome;
        lws_set_timeout(wsi, PENDING_TIMEOUT_CLOSE_SEND, secondsToClose);
        if (!discarding) lws_callback_on_writable(wsi);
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

bool Viewers::accept(lws* wsi)
{
    if (stopping) return false;
    std::string path = header(wsi, WSI_TOKEN_GET_URI);
    path = path.substr(0, path.find('?'));
    if (path != panelPath) return false;
    const std::string host = header(wsi, WSI_TOKEN_HOST);
    if (!hostAllowed(host, !settings.passwordHash.empty())) return false;
    if (!originIsHost(header(wsi, WSI_TOKEN_ORIGIN), host, settings.tls)) return false;
    return tokens.valid(subprotocolToken(header(wsi, WSI_TOKEN_PROTOCOL)));
}

void Viewers::onEstablished(lws* wsi, SessionData& session)
{
    Viewer& viewer = *viewers.emplace_back(std::make_unique<Viewer>(inbox));
    viewer.wsi = wsi;
    viewer.bytesSeen = bytesReceived(lws_get_socket_fd(wsi)); // the upgrade's own not counted
    session.viewer = &viewer;
    connections.becameViewer(wsi); // and its deadlines join the sweep's
    if (const std::optional<int> slot = slots.claim()) viewer.slot = *slot;
    if (viewer.slot < 0)
        viewer.closeSoon(closeCode::tryAgainLater, std::to_string(slots.places()) + " viewers watch already");
    else changed(viewersNow.fetch_add(1) + 1);
    if (stopping) viewer.closeSoon(closeCode::goingAway, "the controller has ended");
    lws_callback_on_writable(wsi);
}

int Viewers::onReceive(lws* wsi, SessionData& session, std::span<const std::uint8_t> bytes)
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
    const auto now = SteadyClock::now();
    viewer->lastHeard = now;
    viewer->restSeen = 0;
    if (!viewer->withinRate(now)) return 0;

    if (lws_is_first_fragment(wsi)) viewer->received.clear();
    const bool binary = lws_frame_is_binary(wsi) != 0;
    const bool last = lastOfMessage(wsi);
    const std::size_t rest = lws_remaining_packet_payload(wsi);
    // Only a short rest is read to the end before the close; a length claimed huge is not waited for.
    const bool readRest = !last && rest <= maxDiscarded;
    if (!binary) {
        viewer->closeSoon(closeCode::unacceptable, "the panel takes binary messages only", readRest);
        return 0;
    }
    if (viewer->received.size() + bytes.size() + rest > maxViewerMessage) {
        viewer->closeSoon(closeCode::tooLarge, "message too large", readRest);
        return 0;
    }
    viewer->received.insert(viewer->received.end(), bytes.begin(), bytes.end());
    if (!last) return 0;

    const ViewerMessage message = parseViewerMessage(viewer->received, binary);
    viewer->received.clear();
    if (const auto* key = std::get_if<ViewerKey>(&message)) {
        viewer->keys.send(key->transition);
        connections.schedule();
        return 0;
    }
    if (std::holds_alternative<ViewerStillThere>(message)) {
        viewer->pongDue = true;
        lws_callback_on_writable(wsi);
        return 0;
    }
    const auto& refused = std::get<ViewerRefused>(message);
    viewer->closeSoon(refused.code, refused.reason);
    return 0;
}

void Viewers::onPong(SessionData& session)
{
    // The page's own pongs answer the pings, one in ten seconds; a pong is not a word from the
    // page (its held keys wait for a still-there), but it is a frame.
    Viewer* viewer = session.viewer;
    if (viewer == nullptr || viewer->closeWith != 0) return;
    static_cast<void>(viewer->withinRate(SteadyClock::now()));
}

int Viewers::onWritable(lws* wsi, SessionData& session)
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
        const std::string& hello = settings.hello;
        out.insert(out.end(), hello.begin(), hello.end());
        if (lws_write(wsi, out.data() + LWS_PRE, hello.size(), LWS_WRITE_TEXT) < static_cast<int>(hello.size()))
            return -1;
        lws_callback_on_writable(wsi);
        return 0;
    }
    bool more = false;
    if (viewer->pongDue) {
        viewer->pongDue = false;
        out.push_back(panelMessage::pong);
        more = slots.hasWork(viewer->slot);
    } else {
        more = slots.appendNext(viewer->slot, out);
    }
    const std::size_t length = out.size() - LWS_PRE;
    if (length > 0 &&
        lws_write(wsi, out.data() + LWS_PRE, length, LWS_WRITE_BINARY) < static_cast<int>(length))
        return -1;
    if (more || viewer->pongDue) lws_callback_on_writable(wsi);
    return 0;
}

void Viewers::onClosed(SessionData& session)
{
    Viewer* viewer = session.viewer;
    if (viewer == nullptr) return;
    session.viewer = nullptr;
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
        if (work) lws_callback_on_writable(viewer->wsi);
    }
}

std::optional<SteadyClock::time_point> Viewers::nextDeadline() const
{
    std::optional<SteadyClock::time_point> next;
    if (!viewers.empty()) next = lastFrameLook + frameLook;
    for (const std::unique_ptr<Viewer>& viewer : viewers) {
        if (!viewer->keys.holdsAny()) continue;
        const auto silentUntil = viewer->lastHeard + heldKeySilence;
        if (!next || silentUntil < *next) next = silentUntil;
    }
    return next;
}

void Viewers::atDeadline(SteadyClock::time_point now)
{
    for (const std::unique_ptr<Viewer>& viewer : viewers) {
        if (!viewer->keys.holdsAny() || now - viewer->lastHeard < heldKeySilence) continue;
        viewer->keys.releaseAll();
    }
    if (now - lastFrameLook >= frameLook) lookAtFrames(now);
}

void Viewers::lookAtFrames(SteadyClock::time_point now)
{
    lastFrameLook = now;
    for (const std::unique_ptr<Viewer>& viewer : viewers) {
        if (viewer->closeWith != 0) continue; // its close has a deadline of its own
        if (!viewer->withinBytes(now)) continue;
        const std::size_t rest = lws_remaining_packet_payload(viewer->wsi);
        if (rest == 0) {
            viewer->restSeen = 0;
        } else if (rest > maxControlPayload) {
            // A message this long would have been refused at its first byte.
            viewer->closeSoon(closeCode::tooLarge, "message too large");
        } else if (rest != viewer->restSeen) {
            viewer->restSeen = rest;
            viewer->restSince = now;
        } else if (now - viewer->restSince >= frameStall) {
            viewer->closeSoon(closeCode::policy, "a frame not finished");
        }
    }
}
