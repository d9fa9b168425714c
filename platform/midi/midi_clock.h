#pragma once
// The quarter notes of an incoming MIDI clock, one beat each for the Line trigger: 24 clocks
// make a quarter note. Start sets the count back, so the next clock is a downbeat; Stop gives
// no beats until Continue (which counts on) or Start; Song Position moves the count to the
// sixteenth it names. A clock heard before any Start counts from its first tick.

#include <cstdint>
#include <span>

class MidiClock {
public:
    static constexpr int clocksPerQuarter = 24;

    // Whether `message` is one of the clock's: timing clock, Start, Continue, Stop or Song
    // Position Pointer.
    static bool isClockMessage(std::span<const std::uint8_t> message);
    // Takes one message; true when it begins a quarter note.
    bool beatAt(std::span<const std::uint8_t> message);

private:
    bool running = true;
    int position = 0; // clocks since the last downbeat, 0-23
};
