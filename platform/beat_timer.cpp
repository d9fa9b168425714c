/*
 * Turns sample positions into clock instants and calls back at each predicted beat. update keeps
 * the earliest arrival of each whole stream second and fits a line through them; run uses that
 * line and the latest grid to choose the next beat, sleeps until it is due and calls onBeat. Both
 * share the grid, the line and the last beat given under one mutex, and update wakes run after
 * changing them.
 */
#include "platform/beat_timer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Arrivals this far off the fitted line: the stream jumped.
constexpr double jumpSeconds = 0.05;

double secondsOf(BeatTimer::Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

} // namespace

BeatTimer::BeatTimer(std::function<void()> beatCallback) : onBeat(std::move(beatCallback)) {}

BeatTimer::~BeatTimer() { stop(); }

void BeatTimer::start(int policy, int priority)
{
    if (thread.joinable()) return;
    // Cleared before the thread exists: a flag left set by an earlier stop would end run at once.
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
        // Set under the mutex so that run cannot miss it between testing the flag and going to
        // sleep.
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void BeatTimer::restart()
{
    const std::lock_guard lock(mutex);
    // No wake is needed: a run asleep until a beat wakes then, finds no grid and gives nothing.
    grid.reset();
    origin.reset();
    drift = 0;
    secondsKept = 0;
    current.reset();
    lastGiven.reset();
}

void BeatTimer::update(const std::optional<BeatGrid>& newGrid, double position, Clock::time_point arrived,
                       unsigned sampleRate)
{
    {
        const std::lock_guard lock(mutex);
        if (rate != sampleRate) {
            origin.reset();
            secondsKept = 0;
            current.reset();
        }
        rate = sampleRate;
        const double at = position / sampleRate;
        const double seen = secondsOf(arrived) - at;
        // A stream that jumped (samples lost, a new stream's count) starts a new line: an
        // arrival well before the line, or a whole second well after it.
        const auto offLine = [this](const Earliest& e) { return e.seen - (*origin + drift * e.seconds); };
        if (origin && offLine(Earliest{at, seen}) < -jumpSeconds) {
            secondsKept = 0;
            current.reset();
        }
        // The stream has entered another whole second, say 3.9 to 4.1, so the finished second's
        // earliest arrival joins the ring, replacing the oldest once it is full.
        if (current && std::floor(at) != std::floor(current->seconds)) {
            if (offLine(*current) > jumpSeconds) secondsKept = 0;
            earliest[secondsKept % keptSeconds] = *current;
            ++secondsKept;
            current.reset();
        }
        if (!current || seen < current->seen) current = Earliest{at, seen};
        // The line through the earliest arrivals (least squares); with fewer than two seconds
        // the earliest arrival so far, as the drift is small.
        const std::size_t n = std::min(secondsKept, keptSeconds);
        if (n < 2) {
            double lowest = current->seen;
            for (std::size_t i = 0; i < n; ++i) lowest = std::min(lowest, earliest[i].seen);
            origin = lowest;
            drift = 0;
        } else {
            double mx = 0, my = 0;
            for (std::size_t i = 0; i < n; ++i) {
                mx += earliest[i].seconds;
                my += earliest[i].seen;
            }
            mx /= static_cast<double>(n);
            my /= static_cast<double>(n);
            double sxy = 0, sxx = 0;
            for (std::size_t i = 0; i < n; ++i) {
                sxy += (earliest[i].seconds - mx) * (earliest[i].seen - my);
                sxx += (earliest[i].seconds - mx) * (earliest[i].seconds - mx);
            }
            // Seconds 10 and 11 with seen 100.000 and 100.001 give drift 0.001 and origin 100.0005
            // - 0.001 * 10.5 = 99.99.
            drift = sxx > 0 ? sxy / sxx : 0;
            origin = my - drift * mx;
        }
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
            // The line solved for the position: clock = origin + (1 + drift) * seconds, so origin
            // 100, drift 0 and clock 102 at rate 48000 give 96000.
            const double now = (secondsOf(Clock::now()) - *origin) / (1 + drift) * rate;
            beat = nextBeatOf(*grid, lastGiven, now - BeatFollower::latestBeatSeconds * rate);
        }
        if (!beat) {
            wake.wait(lock);
            continue;
        }
        const auto due = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(instantOf(*beat))));
        if (Clock::now() < due) {
            // Woken early by a new grid, it reckons the beat again.
            wake.wait_until(lock, due);
            continue;
        }
        // Recorded before unlocking, so a restart during the callback is not overwritten; with the
        // mutex free, a slow callback does not hold up update.
        lastGiven = beat;
        lock.unlock();
        onBeat();
        lock.lock();
    }
}
