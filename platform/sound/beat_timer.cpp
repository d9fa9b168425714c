/*
 * Turns a grid of beats in stream frames into callbacks at clock instants. place() reports
 * arrivals, from which StreamClock fits a line between positions and time, and update() brings the
 * grid. The thread in run() picks the next beat from both, sleeps until its instant and calls
 * back; a new grid or arrival wakes it to reckon again. The last beat given shifts the next one,
 * so corrections come in gradually. One mutex guards the grid, the clock and the last beat.
 */
#include "platform/sound/beat_timer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <limits>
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
        // Set under the mutex, so run() cannot test the flag, miss the notification and then sleep
        // while the join waits for it.
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void StreamClock::restart()
{
    // The new number also voids the last beat's offset in offsetOfNextBeat().
    ++lines;
    origin.reset();
    drift = 0;
    secondsKept = 0;
    current.reset();
}

void StreamClock::note(double position, double arrived, unsigned sampleRate)
{
    if (rate != sampleRate) restart();
    rate = sampleRate;
    const double at = position / sampleRate;
    // Arrival less stream time: frame 96000 at 48000 Hz, arriving at 102.01 s, gives 100.01.
    const Earliest now{at, arrived - at};
    // A stream that jumped (samples lost, a new stream's count) starts a new line: an arrival
    // well before the line, or a whole second well after it.
    if (origin && offLine(now) < -jumpSeconds) {
        ++lines;
        secondsKept = 0;
        current.reset();
    }
    if (current && std::floor(at) != std::floor(current->seconds)) {
        // A late jump is judged on a finished second's earliest point, so one delayed block cannot
        // start a new line. The origin is known here, since fit() ran after current was stored.
        if (offLine(*current) > jumpSeconds) {
            ++lines;
            secondsKept = 0;
        }
        earliest[secondsKept % keptSeconds] = *current;
        ++secondsKept;
        current.reset();
    }
    if (!current || now.seen < current->seen) current = now;
    fit();
}

void StreamClock::fit()
{
    // The seconds kept and the one under way, each a lower bound of the line.
    std::array<Earliest, keptSeconds + 1> points{};
    std::size_t n = std::min(secondsKept, keptSeconds);
    std::copy_n(earliest.begin(), n, points.begin());
    points[n++] = *current;
    // Of the lines under every point, the nearest to them all (least sum of distances): one
    // through two of them, its slope no steeper than a sound card drifts.
    const auto lineUnder = [&](double slope) {
        double lowest = std::numeric_limits<double>::max();
        for (std::size_t i = 0; i < n; ++i) lowest = std::min(lowest, points[i].seen - slope * points[i].seconds);
        double distance = 0;
        for (std::size_t i = 0; i < n; ++i) distance += points[i].seen - slope * points[i].seconds - lowest;
        return std::pair{lowest, distance};
    };
    double bestSlope = 0;
    // Slope 0 is the starting candidate, and the answer while there is a single point.
    auto [bestOrigin, bestDistance] = lineUnder(0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double run = points[j].seconds - points[i].seconds;
            if (run == 0) continue;
            // Points (1, 100.000) and (3, 100.004) ask for slope 0.002, clamped to 0.0005; the
            // line then starts at 99.9995 and its distances sum to 0.003, against 0.004 for slope
            // 0.
            const double slope = std::clamp((points[j].seen - points[i].seen) / run, -largestDrift, largestDrift);
            const auto [under, distance] = lineUnder(slope);
            if (distance < bestDistance) {
                bestSlope = slope;
                bestOrigin = under;
                bestDistance = distance;
            }
        }
    }
    origin = bestOrigin;
    drift = bestSlope;
}

double lateOfNextBeat(const StreamClock& clock, const std::optional<GivenBeat>& last)
{
    if (!last || last->line != clock.line()) return 0;
    return lateCarriedShare * last->late;
}

double offsetOfNextBeat(const StreamClock& clock, const std::optional<GivenBeat>& last)
{
    if (!last || last->line != clock.line()) return 0;
    // A beat given 25 ms after the line, 20 of them lateness, leaves 5 to correct: 2 are taken off
    // and 10 of lateness are carried, so the next beat comes 13 ms after the line.
    const double corrected = last->instant - last->late - clock.instantOf(last->position);
    return corrected - std::clamp(corrected, -beatSlewSeconds, beatSlewSeconds) + lateOfNextBeat(clock, last);
}

void BeatTimer::restart()
{
    const std::lock_guard lock(mutex);
    // Needs no wake: a thread sleeping toward a beat finds no grid when it wakes, and waits.
    grid.reset();
    clock.restart();
    lastGiven.reset();
}

void BeatTimer::update(const std::optional<BeatGrid>& newGrid)
{
    {
        const std::lock_guard lock(mutex);
        grid = newGrid;
        if (!grid) lastGiven.reset();
    }
    wake.notify_all();
}

void BeatTimer::place(double position, Clock::time_point instant, unsigned sampleRate)
{
    {
        const std::lock_guard lock(mutex);
        clock.note(position, secondsOf(instant), sampleRate);
    }
    wake.notify_all();
}

void BeatTimer::run()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        std::optional<double> beat;
        double offset = 0;
        double carried = 0;
        if (grid && clock.known()) {
            offset = offsetOfNextBeat(clock, lastGiven);
            carried = lateOfNextBeat(clock, lastGiven);
            // Beats are given `offset` seconds after the line, so it comes off the time before
            // that becomes a position comparable with the grid.
            const double now = clock.positionAt(secondsOf(Clock::now()) - offset);
            const auto lastPosition = lastGiven ? std::optional(lastGiven->position) : std::nullopt;
            beat = nextBeatOf(*grid, lastPosition, now - BeatFollower::latestBeatSeconds * clock.sampleRate());
        }
        if (!beat) {
            wake.wait(lock);
            continue;
        }
        const double instant = clock.instantOf(*beat) + offset;
        const auto due =
            Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(instant)));
        if (Clock::now() < due) {
            // Woken early by a new grid, it reckons the beat again.
            wake.wait_until(lock, due);
            continue;
        }
        const double given = std::max(instant, secondsOf(Clock::now()));
        // Stored before unlocking, so a restart() during the callback clears it and nothing writes
        // it back. A first beat given 20 ms after its instant stores 0.020 as late, of which the
        // next carries 0.010.
        lastGiven = GivenBeat{*beat, given, clock.line(), carried + (given - instant)};
        // The callback runs without the mutex, so the audio thread's update() and place() do not
        // wait for it.
        lock.unlock();
        onBeat();
        lock.lock();
    }
}
