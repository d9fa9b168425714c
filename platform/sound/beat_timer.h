#pragma once
// Gives the beats of a followed grid at their instants. The audio arrives in blocks, so the
// samples that show a beat come after it; the follower predicts the grid ahead and this
// thread of its own sleeps to each predicted instant and gives the beat there, off the
// controller's thread and off the audio callback. No SDL here.

#include "platform/sound/beat_follower.h"

#include <array>
#include <cstddef>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Stream positions on the steady clock, from points that come late by varying amounts, never
// early: the arrivals of the blocks, or the sound server's word on which sample it captures
// (or, from a monitor, plays) at an instant, which is late when its count of the samples
// written lags. So the earliest point of each second of stream lies near the stream's clock,
// and the line under those of the last seconds is that clock: its slope, the sound card's
// drift against the system's clock, is small. The lateness itself need not be steady: a sound
// server may let it grow for seconds and catch up at once, so the line lies under the points,
// not through them.
class StreamClock {
public:
    // A sound card's clock is this near the system's.
    static constexpr double largestDrift = 5e-4;

    // The sample at `position` (frames) was there at `arrived` (seconds) or before.
    void note(double position, double arrived, unsigned sampleRate);
    // A new stream starts counting its samples from 0.
    void restart();
    bool known() const { return origin.has_value(); }
    // Counts the lines: a new one each time the stream jumps or starts again.
    unsigned line() const { return lines; }
    unsigned sampleRate() const { return rate; }
    // Only once known.
    double instantOf(double position) const { return *origin + (1 + drift) * position / rate; }
    double positionAt(double seconds) const { return (seconds - *origin) / (1 + drift) * rate; }

private:
    struct Earliest {
        double seconds = 0; // the position's, in the stream
        double seen = 0;    // arrival less that
    };
    double offLine(const Earliest& e) const { return e.seen - (*origin + drift * e.seconds); }
    void fit();

    unsigned rate = 0;
    unsigned lines = 0;
    // Clock time of position p, in seconds since the clock's epoch: origin + (1 + drift) × p / rate.
    std::optional<double> origin;
    double drift = 0;
    static constexpr std::size_t keptSeconds = 8;
    std::array<Earliest, keptSeconds> earliest{};
    std::size_t secondsKept = 0;
    std::optional<Earliest> current; // the second under way
};

// A beat as given: its position, the instant it was given at, the clock's line it was reckoned
// on, and how much of its distance from the line was lateness: the beat that locks the grid,
// or one that a new grid put in the past, is given when it is known, after its instant.
struct GivenBeat {
    double position = 0;
    double instant = 0;
    unsigned line = 0;
    double late = 0;
};

// A correction of the clock's line reaches the beats at most this much a beat, so the light's
// rhythm does not jump with it (a sound server's earliest arrival can come 20 ms lower after
// seconds of later ones).
constexpr double beatSlewSeconds = 0.002;

// Of a beat given late, this share of the lateness is carried to the next one: the beats come
// back onto the kicks within a few beats, and no beat after a late one comes much sooner.
constexpr double lateCarriedShare = 0.5;

// The lateness of the last beat carried to the next one. None after a new line.
double lateOfNextBeat(const StreamClock& clock, const std::optional<GivenBeat>& last);

// Seconds to add to the clock's instant of the next beat after `last`: the last beat's own
// distance from the line, its correction brought toward 0 by at most beatSlewSeconds, its
// lateness by lateCarriedShare. None after a new line: a stream that jumped is followed at once.
double offsetOfNextBeat(const StreamClock& clock, const std::optional<GivenBeat>& last);

class BeatTimer {
public:
    using Clock = std::chrono::steady_clock;

    // `onBeat` runs on the timer's thread, at each beat's instant.
    explicit BeatTimer(std::function<void()> onBeat);
    ~BeatTimer();
    BeatTimer(const BeatTimer&) = delete;
    BeatTimer& operator=(const BeatTimer&) = delete;

    // Starts the thread with the given scheduling (a refusal leaves it as it is).
    void start(int policy, int priority);
    void stop();

    // The audio thread, after each block: the follower's grid (none: no beats).
    void update(const std::optional<BeatGrid>& grid);
    // A point of the stream's clock: the sample at `position` was heard at `instant` or before
    // (its block's arrival, or the sound server's timing). Positions become instants by the
    // line under these points.
    void place(double position, Clock::time_point instant, unsigned sampleRate);
    // A new stream starts counting its samples from 0.
    void restart();

private:
    void run();

    std::function<void()> onBeat;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::optional<BeatGrid> grid;
    StreamClock clock;
    std::optional<GivenBeat> lastGiven;
    std::thread thread;
};
