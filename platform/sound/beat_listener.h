#pragma once
// What every audio capture feeds, whichever library the sound comes through: pieces of mono
// samples as they arrive, and now and then where a sample stands on the steady clock. Behind
// it the beat follower and its timer (BeatMode::Beat) or the hit detector (Hits); each beat
// goes to the callback, from the timer's thread or the capture's.

#include "platform/sound/beat_detector.h"
#include "platform/sound/beat_follower.h"
#include "platform/sound/beat_timer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class BeatListener {
public:
    using Clock = BeatTimer::Clock;

    // The followed tempo when the follower locks or takes another, none when it lets go.
    using TempoCallback = std::function<void(std::optional<double> bpm)>;

    BeatListener(BeatMode mode, const BeatSettings& settings, std::function<void()> onBeat);
    ~BeatListener();
    BeatListener(const BeatListener&) = delete;
    BeatListener& operator=(const BeatListener&) = delete;

    // The beat timer's thread, at the given scheduling (Beat only); stop() ends it.
    void start(int policy, int priority);
    void stop();
    // A fresh analysis for a stream at `sampleRate`. Only while no stream delivers.
    void restart(unsigned sampleRate);
    // The stream closed: no grid of it goes on giving beats. Only while no stream delivers.
    void forget();

    // Where the tempo reports go (on the capture's thread). Only while no stream delivers.
    void reportTempo(TempoCallback callback) { onTempo = std::move(callback); }

    // On the capture's thread: the next samples of the stream.
    void hear(std::span<const float> samples);
    // The sample at `position` (frames since the stream began) is heard at `instant`.
    void place(double position, Clock::time_point instant);
    // The newest sample so far arrived at `arrived`: for a capture that can say nothing better.
    void placeNewest(Clock::time_point arrived);

    std::uint64_t beatsHeard() const { return beats.load(std::memory_order_relaxed); }
    unsigned sampleRate() const { return rate; }

private:
    void beat();
    void tellTempo(std::optional<double> bpm);

    BeatMode mode;
    BeatSettings settings;
    std::function<void()> onBeat;
    TempoCallback onTempo;
    std::optional<double> saidTempo; // the last tempo reported
    unsigned rate = 0;
    std::unique_ptr<BeatDetector> detector;
    std::unique_ptr<BeatFollower> follower;
    std::unique_ptr<BeatTimer> timer; // BeatMode::Beat only
    std::atomic<std::uint64_t> beats{0};
};
