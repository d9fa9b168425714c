#pragma once
// The beat of music in live audio: the quarter-note pulse people clap to, not every drum hit.
// The onset strength (OnsetStrength) feeds the tempo and phase tracker (TempoTracker); once
// locked, a grid of beats ahead of the samples is offered, so a beat can be given at the
// instant the grid predicts, not when the samples that hold it arrive. Unlocked (the start,
// silence, noise, speech) it offers none. Positions count sample frames from the stream's
// start. Used on the audio capture thread; no SDL here.

#include "platform/sound/onset_strength.h"
#include "platform/sound/tempo_tracker.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What a sound input's beats are: the followed quarter-note pulse, or every onset (a strobe
// of each drum hit, BeatDetector).
enum class BeatMode { Beat, Hits };

class BeatFollower {
public:
    // A beat of the grid that the samples showed only after its instant is still given this
    // late (the one that locks the grid, mostly); a later one is let go.
    static constexpr double latestBeatSeconds = 0.025;

    explicit BeatFollower(unsigned sampleRate);

    void feed(std::span<const float> samples);

    // The beats ahead while locked.
    std::optional<BeatGrid> grid() const { return tracker.grid(); }
    // The tempo followed while locked, beats a minute.
    std::optional<double> bpm() const { return tracker.bpm(); }
    // Samples fed so far.
    std::uint64_t position() const { return onsets.position(); }
    unsigned sampleRate() const { return onsets.sampleRate(); }

private:
    OnsetStrength onsets;
    TempoTracker tracker;
};

// The beats the live path gives for `samples` arriving in blocks of `blockFrames` exactly on
// time, as positions in frames: each at its grid's instant, or at the block that showed it
// when that came later. For tests and benchmarks.
std::vector<double> followedBeats(std::span<const float> samples, unsigned sampleRate, std::size_t blockFrames);
