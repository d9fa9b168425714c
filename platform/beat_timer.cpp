#include "platform/beat_timer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <utility>

namespace {

// How far the origin may move later per second of stream: the sound card's clock and the
// system's drift apart by about 0.1 %, and an origin that could only go earlier would put the
// beats ever further off.
constexpr double originDriftPerSecond = 0.002;

double secondsOf(BeatTimer::Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

} // namespace

BeatTimer::BeatTimer(std::function<void()> beatCallback) : onBeat(std::move(beatCallback)) {}

BeatTimer::~BeatTimer() { stop(); }

void BeatTimer::start(int policy, int priority)
{
    if (thread.joinable()) return;
    stopping = false;
    thread = std::thread(&BeatTimer::run, this);
    if (policy != SCHED_OTHER) {
        sched_param parameter{};
        parameter.sched_priority = priority;
        static_cast<void>(pthread_setschedparam(thread.native_handle(), policy, &parameter));
    }
}

void BeatTimer::stop()
{
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void BeatTimer::restart()
{
    const std::lock_guard lock(mutex);
    grid.reset();
    origin.reset();
    lastPosition = 0;
    lastGiven.reset();
}

void BeatTimer::update(const std::optional<BeatGrid>& newGrid, double position, Clock::time_point arrived,
                       unsigned sampleRate)
{
    {
        const std::lock_guard lock(mutex);
        const double seen = secondsOf(arrived) - position / sampleRate;
        if (!origin || rate != sampleRate) origin = seen;
        else origin = std::min(seen, *origin + originDriftPerSecond * std::max(0.0, position - lastPosition) / sampleRate);
        rate = sampleRate;
        lastPosition = position;
        grid = newGrid;
        if (!grid) lastGiven.reset();
    }
    wake.notify_all();
}

void BeatTimer::run()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        std::optional<double> beat;
        if (grid && origin) {
            const double now = (secondsOf(Clock::now()) - *origin) * rate;
            beat = nextBeatOf(*grid, lastGiven, now - BeatFollower::latestBeatSeconds * rate);
        }
        if (!beat) {
            wake.wait(lock);
            continue;
        }
        const auto due = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(*origin + *beat / rate)));
        if (Clock::now() < due) {
            // Woken early by a new grid, it reckons the beat again.
            wake.wait_until(lock, due);
            continue;
        }
        lastGiven = beat;
        lock.unlock();
        onBeat();
        lock.lock();
    }
}
