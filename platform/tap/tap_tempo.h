#pragma once
// Tap tempo: the grid of beats an operator taps on a key or a pad. From the third tap of a
// run on, the grid is the least-squares line through the last taps (tap k at anchor + k ×
// period), its tempo held within 40-240 BPM. A tap more than a third of a beat off the grid,
// or on a beat already tapped, starts a new run; the grid runs on between taps.

#include "platform/host.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

// The tap key: Tab's scan code, from whichever key source it comes (the window, a remote
// panel, a MIDI pad mapped to `tap`). None of its transitions reaches the controller.
bool isTapKey(const KeyTransition& transition);

// Which of the tap key's transitions are taps: its presses, not the downs of its auto-repeat.
class TapKey {
public:
    bool tapped(const KeyTransition& transition)
    {
        const bool repeat = transition.down && held;
        held = transition.down;
        return transition.down && !repeat;
    }

private:
    bool held = false;
};

using TapSpan = std::chrono::duration<double, std::micro>;

struct TapGrid {
    Instant anchor; // the newest tap's place on the grid
    TapSpan period;

    // The first beat of the grid at or after `t`.
    Instant beatFrom(Instant t) const;
};

class TapTempo {
public:
    static constexpr double slowestBpm = 40;
    static constexpr double fastestBpm = 240;
    static constexpr std::size_t fittedTaps = 8;
    static constexpr std::size_t tapsForAGrid = 3;
    // A tap further than this share of a beat from the grid starts a new run.
    static constexpr double farOffShare = 1.0 / 3;

    static constexpr TapSpan shortestPeriod = TapSpan(60e6 / fastestBpm);
    static constexpr TapSpan longestPeriod = TapSpan(60e6 / slowestBpm);

    // A tap at `at`, no earlier than the one before.
    void tap(Instant at);
    // The taps are forgotten, and the grid with them.
    void forget() { count = 0; }

    std::optional<TapGrid> grid() const;
    // The taps the grid stands on (the run's last, at most fittedTaps).
    std::size_t taps() const { return count; }

private:
    struct Tap {
        double beat = 0;  // the tap's beat number in its run
        Instant at;
    };
    // The line through the taps kept, before it is known to stand on enough of them.
    std::optional<TapGrid> fit() const;

    std::array<Tap, fittedTaps> kept{}; // oldest first
    std::size_t count = 0;
};
