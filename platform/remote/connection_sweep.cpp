#include "platform/remote/connection_sweep.h"

#include <algorithm>
#include <vector>

void ConnectionSweep::opened(lws* wsi)
{
    const auto admission = limits.admit(limitsId(wsi), limitedAddress(peerAddress(wsi)), SteadyClock::now());
    for (const ConnectionLimits::Id dropped : admission.dropped) hangUp(reinterpret_cast<lws*>(dropped));
    if (!admission.admitted) hangUp(wsi);
    schedule();
}

void ConnectionSweep::gone(lws* wsi)
{
    limits.closed(limitsId(wsi));
    closing.erase(wsi);
}

void ConnectionSweep::requestRead(lws* wsi) { limits.requestRead(limitsId(wsi), SteadyClock::now()); }

void ConnectionSweep::answered(lws* wsi)
{
    limits.answered(limitsId(wsi), SteadyClock::now());
    schedule();
}

void ConnectionSweep::becameViewer(lws* wsi)
{
    limits.becameViewer(limitsId(wsi));
    schedule();
}

void ConnectionSweep::hangUp(lws* wsi)
{
    // Closed from the sweep, where no connection is being served; until then nothing it sends
    // is heard.
    closing.insert(wsi);
    closeAtOnce = true;
}

void ConnectionSweep::schedule()
{
    std::optional<SteadyClock::time_point> next = limits.nextDeadline();
    if (otherDeadline) {
        if (const auto other = otherDeadline(); other && (!next || *other < *next)) next = other;
    }
    if (!closing.empty()) {
        // Closed at the sweep; one that would not go is tried again a little later.
        const auto again = SteadyClock::now() + (closeAtOnce ? std::chrono::milliseconds(0) : std::chrono::milliseconds(100));
        if (!next || again < *next) next = again;
    }
    if (!next) {
        lws_sul_cancel(&timer.timer);
        return;
    }
    timer.owner = this;
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(*next - SteadyClock::now());
    lws_sul_schedule(loop, 0, &timer.timer,
                     [](lws_sorted_usec_list_t* fired) { reinterpret_cast<Timer*>(fired)->owner->sweep(); },
                     std::max<lws_usec_t>(wait.count(), 1000));
}

void ConnectionSweep::sweep()
{
    const auto now = SteadyClock::now();
    for (const ConnectionLimits::Id late : limits.expired(now)) hangUp(reinterpret_cast<lws*>(late));
    // Each close calls back to gone(), which takes it out of the set.
    const std::vector<lws*> toClose(closing.begin(), closing.end());
    for (lws* wsi : toClose) {
        // The first close only shuts the sending side and waits for the peer's end, which one
        // that holds connections never sends; the second closes.
        for (int attempt = 0; attempt < 2 && closing.contains(wsi); ++attempt)
            lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_SYNC);
    }
    closeAtOnce = false;
    if (atSweep) atSweep(now);
    schedule();
}
