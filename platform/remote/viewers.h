#pragma once
// The remote panel's WebSocket viewers: who may become one (the page's Origin and a session
// token), what a viewer sends (its frames read by websocket_frames.h: keys, still-there, every
// frame counted against a rate), what it is sent when its connection can take more
// (viewer_slots.h), pings and pongs, and its close with a code and reason. Whatever keys a
// viewer held go up when it goes, or falls silent. The server thread's alone, but for count().

#include "platform/key_inbox.h"
#include "platform/remote/connection_sweep.h"
#include "platform/remote/http_request.h"
#include "platform/remote/server_connection.h"
#include "platform/remote/session_tokens.h"
#include "platform/remote/viewer_slots.h"
#include "platform/remote/websocket_frames.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class Viewers {
public:
    struct Settings {
        const std::string& passwordHash; // empty: no password
        bool tls = false;
        std::string hello; // the first message, text
        // Called with the number of viewers after each arrival or departure; may be empty.
        const std::function<void(int)>& viewersChanged;
    };
    Viewers(Settings settings, ViewerSlots& slots, SessionTokens& tokens, KeyInbox& inbox,
            ConnectionSweep& connections, const std::atomic<bool>& stopping);
    ~Viewers();
    Viewers(const Viewers&) = delete;
    Viewers& operator=(const Viewers&) = delete;

    // Whether an upgrade request may become a viewer.
    bool accept(const HttpRequest& request) const;
    // Its upgrade is answered: a viewer now.
    void onEstablished(Connection& connection);
    // What it sent, and its turn to be sent more (into `connection.output`); each returning
    // what the library is to be told: 0 to go on, else to close.
    int onReceive(Connection& connection, std::span<const std::uint8_t> bytes);
    int onWritable(Connection& connection);
    void onClosed(Connection& connection);
    // Something new to send (or the end): each viewer that has something is written to.
    void onWake();

    bool empty() const { return viewers.empty(); }
    // Any thread.
    int count() const { return viewersNow.load(); }

    // The next of the viewers' deadlines, and what they end: the keys of a viewer silent too
    // long go up; a frame begun and not ended in time closes its connection, and so does a
    // viewer that answers no ping.
    std::optional<SteadyClock::time_point> nextDeadline() const;
    void atDeadline(SteadyClock::time_point now);

private:
    void changed(int count) const;
    void onFrame(Viewer& viewer, Frame frame, SteadyClock::time_point now);
    void lookAtBytes(SteadyClock::time_point now);

    Settings settings;
    ViewerSlots& slots;
    SessionTokens& tokens;
    KeyInbox& inbox;
    ConnectionSweep& connections;
    const std::atomic<bool>& stopping;
    std::vector<std::unique_ptr<Viewer>> viewers;
    std::atomic<int> viewersNow{0};
    std::vector<std::uint8_t> out;
    SteadyClock::time_point lastBytesLook{};
};
