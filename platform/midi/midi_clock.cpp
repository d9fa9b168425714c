/*
 * Counts timing clocks modulo 24 and reports as a beat each one that finds the count at zero.
 * Transport messages only change the state that later clocks use. The time between downbeats is
 * also the silence after which stoppedAt gives a clock up, and takesOverBeats chooses between two
 * clocks by that.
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
    case songPosition: return message.size() == 3 && message[1] < 0x80 && message[2] < 0x80;
    default: return false;
    }
}

bool MidiClock::stoppedAt(double seconds) const
{
    if (!running) return true;
    if (!lastClock) return false;
    return seconds - *lastClock > beatSeconds.value_or(unknownBeatSeconds);
}

bool takesOverBeats(const MidiClock* owner, const MidiClock& heard, std::span<const std::uint8_t> message,
                    double seconds)
{
    const bool tick = message.size() == 1 && message[0] == timingClock;
    if (owner == &heard || !tick || heard.stoppedAt(seconds)) return false;
    // The owner's own state decides here: a Stop it has taken, or a silence longer than its beat.
    return owner == nullptr || owner->stoppedAt(seconds);
}

bool MidiClock::beatAt(std::span<const std::uint8_t> message, double seconds)
{
    if (!isClockMessage(message)) return false;
    switch (message[0]) {
    case start:
        running = true;
        position = 0;
        lastDownbeat.reset();
        return false;
    case continueAt:
        running = true;
        // With the last downbeat forgotten, the pause is not measured as a beat; beatSeconds keeps
        // the earlier length.
        lastDownbeat.reset();
        return false;
    case stop: running = false; return false;
    case songPosition: {
        const int sixteenths = message[1] | (message[2] << 7);
        // Sixteenth 5 is 30 clocks, so 6 into its quarter; sixteenth 4 is 24, so 0, and the next
        // clock is a downbeat.
        position = (sixteenths * clocksPerSixteenth) % clocksPerQuarter;
        return false;
    }
    default: break;
    }
    if (!running) return false;
    lastClock = seconds;
    const bool downbeat = position == 0;
    position = (position + 1) % clocksPerQuarter;
    if (downbeat) {
        if (lastDownbeat) beatSeconds = seconds - *lastDownbeat;
        lastDownbeat = seconds;
    }
    return downbeat;
}
