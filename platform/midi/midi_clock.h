#pragma once
// The quarter notes of an incoming MIDI clock, one beat each for the Line trigger: 24 clocks
// make a quarter note. Start sets the count back, so the next clock is a downbeat; Stop gives
// no beats until Continue (which counts on) or Start; Song Position moves the count to the
// sixteenth it names. A clock heard before any Start counts from its first tick.
//
// With two clocks, the first that ticks gives the beats until it stops (Stop, or no clock for a
// beat's time); then the next one that ticks takes over.

#include <cstdint>
#include <optional>
#include <span>

class MidiClock {
public:
    static constexpr int clocksPerQuarter = 24;

    // Whether `message` is one of the clock's: timing clock, Start, Continue, Stop or Song
    // Position Pointer.
    static bool isClockMessage(std::span<const std::uint8_t> message);
    // Before a clock has told its tempo (two quarter notes), a beat's time is taken as this.
    static constexpr double unknownBeatSeconds = 1.5;

    // Takes one message, heard at `seconds` (on any steady clock); true when it begins a
    // quarter note.
    bool beatAt(std::span<const std::uint8_t> message, double seconds = 0);
    // Whether the clock has stopped by `seconds`: Stop, or no clock for a beat's time (the
    // last quarter note's length).
    bool stoppedAt(double seconds) const;

private:
    bool running = true;
    int position = 0; // clocks since the last downbeat, 0-23
    std::optional<double> lastClock;
    std::optional<double> lastDownbeat;
    std::optional<double> beatSeconds;
};

// Whether `heard`, which has just taken `message` at `seconds`, gives the beats from now on,
// `owner` having given them (none yet: null): the first clock that ticks, and the next one
// that ticks once the owner has stopped.
bool takesOverBeats(const MidiClock* owner, const MidiClock& heard, std::span<const std::uint8_t> message,
                    double seconds);
