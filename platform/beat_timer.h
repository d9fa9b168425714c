#pragma once
// Gives the beats of a followed grid at their instants. The audio arrives in blocks, so the
// samples that show a beat come after it; the follower predicts the grid ahead and this
// thread of its own sleeps to each predicted instant and gives the beat there, off the
// controller's thread and off the audio callback. No SDL here.

#include "platform/beat_follower.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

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

    // The audio thread, after each block: the follower's grid (none: no beats), and when the
    // block's newest sample arrived. Positions become instants by the stream's own clock: the
    // earliest arrival of a sample count over the last seconds, as the blocks come late by
    // varying amounts, never early.
    void update(const std::optional<BeatGrid>& grid, double position, Clock::time_point arrived, unsigned sampleRate);
    // A new stream starts counting its samples from 0.
    void restart();

private:
    void run();

    std::function<void()> onBeat;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::optional<BeatGrid> grid;
    unsigned rate = 0;
    // Clock time of position 0, in seconds since the clock's epoch, the earliest seen lately.
    std::optional<double> origin;
    double lastPosition = 0;
    std::optional<double> lastGiven; // position
    std::thread thread;
};
