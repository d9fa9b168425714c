/*
 * Finds the quarter notes in a MIDI clock stream by counting timing clocks modulo 24. beatAt drops
 * what isClockMessage rejects, lets the transport messages set `running` and `position`, and
 * advances the count only for a timing clock while running.
 */
#include "platform/midi/midi_clock.h"

namespace {
// System real-time and common messages of the clock.
constexpr std::uint8_t timingClock = 0xF8;
constexpr std::uint8_t start = 0xFA;
constexpr std::uint8_t continueAt = 0xFB;
constexpr std::uint8_t stop = 0xFC;
constexpr std::uint8_t songPosition = 0xF2; // two data bytes: sixteenths, low 7 bits first
constexpr int clocksPerSixteenth = 6;
} // namespace

bool MidiClock::isClockMessage(std::span<const std::uint8_t> message)
{
    if (message.empty()) return false;
    switch (message[0]) {
    case timingClock:
    case start:
    case continueAt:
    case stop: return message.size() == 1;
    // Data bytes have the top bit clear; the check also keeps the 14-bit sum in beatAt in range.
    case songPosition: return message.size() == 3 && message[1] < 0x80 && message[2] < 0x80;
    default: return false;
    }
}

bool MidiClock::beatAt(std::span<const std::uint8_t> message)
{
    if (!isClockMessage(message)) return false;
    switch (message[0]) {
    case start:
        running = true;
        position = 0;
        return false;
    case continueAt: running = true; return false;
    case stop: running = false; return false;
    case songPosition: {
        // Data bytes 5 and 1 give 5 + 128 = 133 sixteenths, or 798 clocks; 798 % 24 = 6, so 18
        // more clocks pass before the next downbeat.
        const int sixteenths = message[1] | (message[2] << 7);
        position = (sixteenths * clocksPerSixteenth) % clocksPerQuarter;
        return false;
    }
    default: break;
    }
    if (!running) return false;
    // Tested before the count moves on, so the first clock after Start, at position 0, is itself
    // the beat.
    const bool downbeat = position == 0;
    position = (position + 1) % clocksPerQuarter;
    return downbeat;
}
