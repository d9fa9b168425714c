#include "platform/link/link_beats.h"

#include "platform/sound/beat_timer.h"

#include <ableton/Link.hpp>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace {
// Link's clock in microseconds is the timer's stream.
constexpr unsigned microsPerSecond = 1'000'000;
// Link asks for a tempo to found a session with; the program never sets one of its own.
constexpr double foundingBpm = 120;
// How often the timeline is looked at again between Link's own calls: its grid is trusted this
// long ahead, and the timer's clock line gets a point.
constexpr auto lookInterval = std::chrono::milliseconds(100);
// How long the peers already in a session take to be found, about; "no peer" waits this long.
constexpr auto discoveryTime = std::chrono::seconds(1);
// Beats between the two timeline points that give the period, for a period finer than a microsecond.
constexpr double periodSpan = 16;

std::string tempoText(double bpm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", bpm);
    return text;
}
} // namespace

struct LinkBeats::Session {
    Session(std::function<void()> onBeat, Report reportLine) : report(std::move(reportLine)), timer(std::move(onBeat)) {}

    void watch()
    {
        pthread_setname_np(pthread_self(), "link session");
        std::unique_lock held(lock);
        std::size_t saidPeers = SIZE_MAX;
        const auto joined = std::chrono::steady_clock::now();
        while (!stopping) {
            held.unlock();
            const std::size_t now = follow();
            held.lock();
            // At the start the peers already there take a moment to be found.
            const bool settled = saidPeers != SIZE_MAX || std::chrono::steady_clock::now() - joined >= discoveryTime;
            if (now != saidPeers && (now != 0 || settled)) {
                if (now == 0) {
                    report("link: no peer in the session: Line steps wait until one joins");
                } else {
                    report("link: " + std::to_string(now) + (now == 1 ? " peer" : " peers") + " at " +
                           tempoText(tempo.load()) + " BPM");
                }
                saidPeers = now;
            }
            wake.wait_for(held, lookInterval, [this] { return stopping || changed; });
            changed = false;
        }
    }

    // The timeline now: the timer's grid of its beats, or none without a peer.
    std::size_t follow()
    {
        const std::size_t count = link.numPeers();
        const auto state = link.captureAppSessionState();
        // Link's clock first: the instant read after it is when that time had come, or later.
        const std::chrono::microseconds linkNow = link.clock().micros();
        const auto steadyNow = std::chrono::steady_clock::now();
        timer.place(static_cast<double>(linkNow.count()), steadyNow, microsPerSecond);
        tempo = state.tempo();
        peerCount = count;
        if (count == 0) {
            timer.update(std::nullopt);
            return count;
        }
        const double beat = std::ceil(state.beatAtTime(linkNow, quantum));
        const double first = static_cast<double>(state.timeAtBeat(beat, quantum).count());
        const double later = static_cast<double>(state.timeAtBeat(beat + periodSpan, quantum).count());
        const double period = (later - first) / periodSpan;
        const double trusted = static_cast<double>(linkNow.count()) + 2.0 * std::chrono::microseconds(lookInterval).count();
        timer.update(BeatGrid{first, period, trusted + period});
        return count;
    }

    void nudge()
    {
        {
            const std::lock_guard held(lock);
            changed = true;
        }
        wake.notify_all();
    }

    Report report;
    ableton::Link link{foundingBpm};
    BeatTimer timer;
    std::atomic<std::size_t> peerCount{0};
    std::atomic<double> tempo{foundingBpm};
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    bool changed = false;
    std::thread watcher;
};

LinkBeats::LinkBeats(std::function<void()> onBeat, Report report)
    : session(std::make_unique<Session>(std::move(onBeat), std::move(report)))
{
}

LinkBeats::~LinkBeats() { stop(); }

void LinkBeats::start(int policy, int priority)
{
    Session& s = *session;
    if (s.watcher.joinable()) return;
    // Link's own thread calls these; the watcher reads the timeline again at once.
    s.link.setNumPeersCallback([&s](std::size_t) { s.nudge(); });
    s.link.setTempoCallback([&s](double) { s.nudge(); });
    s.timer.start(policy, priority);
    s.link.enable(true);
    s.watcher = std::thread([&s] { s.watch(); });
}

void LinkBeats::stop()
{
    Session& s = *session;
    {
        const std::lock_guard held(s.lock);
        s.stopping = true;
    }
    s.wake.notify_all();
    if (s.watcher.joinable()) s.watcher.join();
    s.timer.stop();
    s.link.enable(false);
}

std::size_t LinkBeats::peers() const { return session->peerCount.load(); }

std::optional<double> LinkBeats::bpm() const
{
    if (peers() == 0) return std::nullopt;
    return session->tempo.load();
}

std::string LinkBeats::describe() const { return "the Ableton Link session on the network (quantum 4)"; }
