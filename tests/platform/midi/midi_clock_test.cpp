#include "platform/midi/midi_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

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

// Two clocks at 120 BPM (a clock every 1/48 s), the second half a beat behind the first, as
// the MIDI ports choose between them: each clock counts its own quarter notes, and only the
// chosen one's beats count. `firstStopsAt` (s): the first sends Stop then (stop) or falls silent
// (silent). Gives the beats as (seconds, clock).
struct TwoClocks {
    double firstStopsAt = 1e9;
    bool stopMessage = false;
    double until = 4;
};

std::vector<std::pair<double, int>> beatsOfTwoClocks(const TwoClocks& c)
{
    struct Event {
        double at;
        int clock;
        std::uint8_t byte;
    };
    std::vector<Event> events;
    constexpr double tick = 0.5 / MidiClock::clocksPerQuarter;
    for (int i = 0; i * tick < c.until; ++i) {
        const double at = i * tick;
        if (at < c.firstStopsAt) events.push_back({at, 0, 0xF8});
        events.push_back({at + 0.25 + tick / 2, 1, 0xF8});
    }
    if (c.stopMessage) events.push_back({c.firstStopsAt, 0, 0xFC});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    MidiClock clocks[2];
    const MidiClock* owner = nullptr;
    std::vector<std::pair<double, int>> beats;
    for (const Event& e : events) {
        const std::vector<std::uint8_t> message{e.byte};
        const bool beat = clocks[e.clock].beatAt(message, e.at);
        if (takesOverBeats(owner, clocks[e.clock], message, e.at)) owner = &clocks[e.clock];
        if (beat && owner == &clocks[e.clock]) beats.emplace_back(e.at, e.clock);
    }
    return beats;
}

TEST(MidiClocks, TheSecondClockTakesOverWhenTheFirstStops)
{
    const struct {
        const char* what;
        TwoClocks clocks;
        int firstBeats;           // beats of the first clock, all before any of the second
        double secondFrom;        // the second's first beat, s (0: none)
    } cases[] = {
        {"the first that ticks gives every beat while it runs", {}, 8, 0},
        // Its last beat at 1.5 s; the second's next downbeat after the Stop at 1.6 s is 1.76 s.
        {"a Stop hands over at once", {1.6, true}, 4, 1.76},
        // Silent after 1.6 s: the first tick of the second more than a beat (0.5 s) later is
        // past 2.1 s, its next downbeat at 2.26 s.
        {"no clock for a beat's time hands over", {1.6, false}, 4, 2.26},
    };
    for (const auto& c : cases) {
        const auto beats = beatsOfTwoClocks(c.clocks);
        int first = 0;
        while (first < static_cast<int>(beats.size()) && beats[first].second == 0) ++first;
        EXPECT_EQ(first, c.firstBeats) << c.what;
        if (c.secondFrom == 0) {
            EXPECT_EQ(beats.size(), static_cast<std::size_t>(first)) << c.what << ": the second gave beats";
            continue;
        }
        ASSERT_LT(first, static_cast<int>(beats.size())) << c.what << ": the second never took over";
        EXPECT_NEAR(beats[first].first, c.secondFrom, 0.011) << c.what;
        for (std::size_t i = first; i < beats.size(); ++i) {
            EXPECT_EQ(beats[i].second, 1) << c.what << ": the first came back at " << beats[i].first;
            if (i > static_cast<std::size_t>(first)) {
                EXPECT_NEAR(beats[i].first - beats[i - 1].first, 0.5, 1e-6) << c.what << ": a beat off the second's";
            }
        }
    }
}

TEST(MidiClocks, AClockStopsAtStopOrAfterABeatsTimeWithoutAClock)
{
    MidiClock clock;
    const std::vector<std::uint8_t> tick{0xF8};
    EXPECT_FALSE(clock.stoppedAt(100)) << "a clock not yet heard has not stopped";
    clock.beatAt(tick, 0);
    EXPECT_FALSE(clock.stoppedAt(MidiClock::unknownBeatSeconds - 0.01));
    EXPECT_TRUE(clock.stoppedAt(MidiClock::unknownBeatSeconds + 0.01)) << "no tempo yet: the longest beat";
    // 60 BPM: a second a quarter note.
    for (int i = 1; i <= 2 * MidiClock::clocksPerQuarter; ++i) clock.beatAt(tick, i / 24.0);
    EXPECT_FALSE(clock.stoppedAt(2 + 0.99));
    EXPECT_TRUE(clock.stoppedAt(2 + 1.01));
    clock.beatAt(std::vector<std::uint8_t>{0xFC}, 2.1);
    EXPECT_TRUE(clock.stoppedAt(2.1));
}

} // namespace
