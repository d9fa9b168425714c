/*
 * Checks which MIDI clock ticks count as quarter-note beats, at 24 ticks to the quarter. A script
 * is turned into raw messages, fed in order to one MidiClock, and the resulting string of beats is
 * compared with one built from quarter and quiet. The clock carries its count and its running
 * state from message to message, so the order within a script matters. A second test covers which
 * byte sequences are accepted as clock messages at all.
 */
#include "platform/midi/midi_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Plays a script: "c" a clock, "S" Start, "T" Stop, "C" Continue, "P<n>;" Song Position at
// sixteenth n, blanks ignored. Gives one character per clock: '1' for a beat, '.' for none.
std::string beatsOf(const std::string& script)
{
    // A fresh clock for each script, so no case inherits a count or a Stop from the one before.
    MidiClock clock;
    std::string beats;
    for (std::size_t i = 0; i < script.size(); ++i) {
        std::vector<std::uint8_t> message;
        switch (script[i]) {
        case 'c': message = {0xF8}; break;
        case 'S': message = {0xFA}; break;
        case 'T': message = {0xFC}; break;
        case 'C': message = {0xFB}; break;
        case 'P': {
            // Every P needs its closing ';': without one, end is npos and the loop's ++i would
            // wrap to 0 and replay the script.
            const auto end = script.find(';', i);
            const int sixteenth = std::stoi(script.substr(i + 1, end - i - 1));
            // Song Position carries 14 bits as two 7-bit data bytes, low one first: 129 goes out
            // as 1, 1.
            message = {0xF2, static_cast<std::uint8_t>(sixteenth & 0x7F), static_cast<std::uint8_t>(sixteenth >> 7)};
            // Leaves i on the ';', which the loop then steps over.
            i = end;
            break;
        }
        default: continue;
        }
        const bool beat = clock.beatAt(message);
        // Only clocks add a character, so the result lines up with the ticks, including those sent
        // while stopped.
        if (message[0] == 0xF8) beats += beat ? '1' : '.';
        else EXPECT_FALSE(beat) << "only a clock can be a beat";
    }
    return beats;
}

std::string clocks(int n) { return std::string(static_cast<std::size_t>(n), 'c'); }
std::string quiet(int n) { return std::string(static_cast<std::size_t>(n), '.'); }
const std::string quarter = "1" + quiet(23);

TEST(MidiClock, EachQuarterNoteIsOneBeat)
{
    struct Case {
        const char* what;
        std::string script;
        std::string beats;
    };
    // In the Continue case 12 ticks are counted before Stop and the 5 after it are not, so 12 more
    // stay quiet before the next beat. Sixteenth 129 is tick 774, 6 into a quarter, hence 18 quiet
    // ticks.
    const Case cases[] = {
        {"a clock without Start counts from its first tick", clocks(72), quarter + quarter + quarter},
        {"Start makes the next clock a downbeat", clocks(10) + "S" + clocks(30),
         "1" + quiet(9) + quarter + "1" + quiet(5)},
        {"Stop gives no beats", "S" + clocks(12) + "T" + clocks(48), "1" + quiet(11) + quiet(48)},
        {"Continue counts on from where Stop left it", "S" + clocks(12) + "T" + clocks(5) + "C" + clocks(14),
         "1" + quiet(11) + quiet(5) + quiet(12) + "1."},
        {"Start after Stop begins again", "S" + clocks(12) + "T" + "S" + clocks(25), "1" + quiet(11) + quarter + "1"},
        // Sixteenth 5 is 30 clocks in: 6 into the second quarter, so 18 clocks to the next beat.
        {"Song Position moves the count", "T P5; C" + clocks(20), quiet(18) + "1."},
        {"Song Position on a quarter's start", "T P8; C" + clocks(2), "1."},
        {"Song Position past the 14 bits' low byte", "T P129; C" + clocks(19), quiet(18) + "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(beatsOf(c.script), c.beats) << c.what;
}

TEST(MidiClock, OnlyTheClocksOwnMessagesCount)
{
    using Bytes = std::vector<std::uint8_t>;
    for (const Bytes& message : {Bytes{0xF8}, Bytes{0xFA}, Bytes{0xFB}, Bytes{0xFC}, Bytes{0xF2, 0, 0}})
        EXPECT_TRUE(MidiClock::isClockMessage(message)) << int(message[0]);
    // Refused are wrong lengths, a data byte with its top bit set, and other status bytes. The
    // empty message is why the failure text tests empty() before reading message[0].
    for (const Bytes& message : {Bytes{}, Bytes{0xF8, 0}, Bytes{0xF2, 0}, Bytes{0xF2, 0x80, 0}, Bytes{0xF1, 0},
                                 Bytes{0xFE}, Bytes{0xFF}, Bytes{0x90, 36, 100}})
        EXPECT_FALSE(MidiClock::isClockMessage(message)) << (message.empty() ? -1 : int(message[0]));
    // A malformed message changes nothing: the next clock is still the downbeat.
    MidiClock clock;
    // Taken as a Stop, this would silence the clock that follows.
    EXPECT_FALSE(clock.beatAt(std::vector<std::uint8_t>{0xFC, 0}));
    EXPECT_TRUE(clock.beatAt(std::vector<std::uint8_t>{0xF8}));
}

} // namespace
