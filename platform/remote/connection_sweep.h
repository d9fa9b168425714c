#pragma once
// The remote panel's connections as the server holds them to their limits
// (connection_limits.h): admitted or refused as they come, closed when told to, and the one
// timer that sweeps out what is late. Other deadlines (a viewer's held keys falling silent)
// ride on the same timer. The server thread's alone.

#include "platform/remote/connection_limits.h"
#include "platform/remote/server_connection.h"

#include <functional>
#include <optional>
#include <unordered_set>

class ConnectionSweep {
public:
    // The soonest of the other deadlines, if any, and what to do when the sweep comes.
    std::function<std::optional<SteadyClock::time_point>()> otherDeadline;
    std::function<void(SteadyClock::time_point now)> atSweep;

    // The context whose loop runs the timer; before the first connection.
    void attach(lws_context* context) { loop = context; }

    void opened(lws* wsi);
    void gone(lws* wsi);
    // Told to close: nothing more it sends counts.
    bool doomed(lws* wsi) const { return closing.contains(wsi); }

    // What the connection is at, for its deadlines (ConnectionLimits).
    void requestRead(lws* wsi);
    void answered(lws* wsi);
    void becameViewer(lws* wsi);

    // Sets the timer to the next deadline, or stops it.
    void schedule();

private:
    void hangUp(lws* wsi);
    void sweep();

    ConnectionLimits limits;
    std::unordered_set<lws*> closing;
    bool closeAtOnce = false;
    lws_context* loop = nullptr;
    struct Timer {
        lws_sorted_usec_list_t timer; // first: the library hands back its address
        ConnectionSweep* owner;
    } timer{};
};
