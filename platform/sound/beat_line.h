#pragma once
// The line through the last beats of a followed grid: the grid a tracker offers, so that where
// a kick swells a few ms after the snare beside it the steps do not rock beat by beat while
// the tracker corrects its grid at each beat. A beat off the line by more than the jump given,
// or a grid at a new period, starts the line afresh. Positions and periods in any one unit
// (the tracker's hops).

#include <array>
#include <cstddef>
#include <optional>

class BeatLine {
public:
    static constexpr std::size_t beats = 8;       // the line goes through this many, the last
    static constexpr std::size_t leastBeats = 4;  // and is offered from this many on

    // The grid's newest beat, once a beat, and the grid's period.
    void note(double beat, double period, double jump);
    void clear() { count = 0; }

    struct Offered {
        double beat;
        double period;
    };
    // The line's newest beat and its period, while its newest beat is `beat` (the grid has not
    // moved since) and its period is near `period`.
    std::optional<Offered> through(double beat, double period) const;

private:
    Offered fit() const;

    std::array<double, beats> recent{}; // a ring
    std::size_t count = 0;              // beats on the line so far
    double lastPeriod = 0;
};
