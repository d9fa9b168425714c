/*
 * Checks the one-line texts made from a rig's state, the tempo worked out from beat times, and the
 * board that carries both between threads. The first two tests are tables whose rows each start
 * from a fresh object. The last takes one board through an ordered sequence: beats come in on
 * another thread, the descriptor turns readable, the host takes the change and the watcher gets
 * the new text, then the due service drops the tempo.
 */
#include "platform/rig_status.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Counts from a default Instant, not the clock, so the gaps between beats are exact on every run.
Instant at(int millis) { return Instant{} + milliseconds(millis); }

TEST(RigStatusTest, TheSummarySaysEveryFact)
{
    RigStatus status;
    status.lamps = "ppdev /dev/parport0";
    // Each row names only the fields it changes. Link alone has a tempo of 120 set, yet its line
    // leaves it out because there is no peer. Viewers left unset add nothing, while a count of 0
    // is shown.
    const struct {
        const char* name;
        void (*change)(RigStatus&);
        const char* line;
    } cases[] = {
        {"the port", [](RigStatus&) {}, "lamps: ppdev /dev/parport0 · Line: the status register"},
        {"lost", [](RigStatus& s) { s.lampsLost = true; }, "lamps: ppdev /dev/parport0 lost, retrying · Line: the status register"},
        {"audio listening", [](RigStatus& s) { s.line = LineSignal::Audio; },
         "lamps: ppdev /dev/parport0 · Line: audio, listening"},
        {"audio with a tempo, from a device", [](RigStatus& s) { s.line = LineSignal::Audio; s.lineSource = "usb"; s.tempo = 122; },
         "lamps: ppdev /dev/parport0 · Line: audio (usb), 122 BPM"},
        {"no clock", [](RigStatus& s) { s.line = LineSignal::MidiClock; },
         "lamps: ppdev /dev/parport0 · Line: MIDI clock, no clock"},
        {"a clock and viewers", [](RigStatus& s) { s.line = LineSignal::MidiClock; s.tempo = 128; s.viewers = 2; },
         "lamps: ppdev /dev/parport0 · Line: MIDI clock, 128 BPM · 2 viewers"},
        {"not tapped", [](RigStatus& s) { s.line = LineSignal::Tap; }, "lamps: ppdev /dev/parport0 · Line: taps, not tapped"},
        {"tapped", [](RigStatus& s) { s.line = LineSignal::Tap; s.tempo = 120; }, "lamps: ppdev /dev/parport0 · Line: taps, 120 BPM"},
        {"Link alone", [](RigStatus& s) { s.line = LineSignal::Link; s.tempo = 120; }, "lamps: ppdev /dev/parport0 · Line: Link, no peer"},
        {"Link with peers", [](RigStatus& s) { s.line = LineSignal::Link; s.peers = 2; s.tempo = 128; },
         "lamps: ppdev /dev/parport0 · Line: Link, 2 peers, 128 BPM"},
        {"one viewer", [](RigStatus& s) { s.viewers = 1; }, "lamps: ppdev /dev/parport0 · Line: the status register · 1 viewer"},
        {"none yet", [](RigStatus& s) { s.viewers = 0; }, "lamps: ppdev /dev/parport0 · Line: the status register · 0 viewers"},
    };
    for (const auto& c : cases) {
        RigStatus changed = status;
        c.change(changed);
        EXPECT_EQ(rigSummary(changed), c.line) << c.name;
    }
}

// The tempo is the median beat: a late or a missed beat does not move it, three beats make
// one, a pause starts it again.
TEST(RigStatusTest, TheTempoFollowsTheMedianBeat)
{
    // The gaps decide each row. The late beat gives 500, 500, 620, 380 and 500 ms, whose median
    // 500 is 120 BPM. The missed one gives 469, 469, 938 and 469, and 60000 / 469 rounds to 128.
    // After the pause only the 400 ms gaps count: one is too few, two give 150.
    const struct {
        const char* name;
        std::vector<int> beats; // ms
        std::optional<int> tempo;
    } cases[] = {
        {"two beats are no tempo", {0, 500}, std::nullopt},
        {"120 BPM", {0, 500, 1000}, 120},
        {"a late beat", {0, 500, 1000, 1620, 2000, 2500}, 120},
        {"one missed", {0, 469, 938, 1876, 2345}, 128},
        {"a pause starts again", {0, 500, 1000, 1500, 6000, 6400}, std::nullopt},
        {"after the pause", {0, 500, 1000, 6000, 6400, 6800}, 150},
    };
    for (const auto& c : cases) {
        TempoMeter meter;
        for (const int beat : c.beats) meter.beat(at(beat));
        EXPECT_EQ(meter.tempo(), c.tempo) << c.name;
    }
}

// Beats from another thread wake the host's wait; the watcher hears of the tempo on the
// host's own call, and of its end once the beats stop.
TEST(RigStatusTest, TheBoardWakesItsHostAndLetsTheTempoGo)
{
    RigStatusBoard board;
    std::vector<std::string> shown;
    board.watch([&](const RigStatus& s) { shown.push_back(lineSummary(s)); });
    // Watching calls the watcher once at once, so shown.back() below always has an element.
    ASSERT_EQ(shown.size(), 1u);
    board.report([](RigStatus& s) { s.line = LineSignal::MidiClock; });
    std::thread([&] {
        for (const int beat : {0, 500, 1000}) board.beat(at(beat));
    }).join();
    // The thread has been joined, so a poll with no timeout must already find the wake.
    pollfd readable{board.descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 0), 1);
    board.takeTransitions({});
    EXPECT_EQ(shown.back(), "MIDI clock, 120 BPM");
    EXPECT_EQ(poll(&readable, 1, 0), 0) << "the wake is taken";
    // Counts the calls, since a repeat of the same text would not show in shown.back().
    const std::size_t before = shown.size();
    board.takeTransitions({});
    EXPECT_EQ(shown.size(), before) << "nothing new, nothing shown";

    ASSERT_TRUE(board.serviceDue());
    // The deadline runs from the last beat, at 1000 ms, not from the first.
    EXPECT_EQ(*board.serviceDue(), at(1000) + TempoMeter::silence);
    board.service();
    EXPECT_EQ(shown.back(), "MIDI clock, no clock");
    EXPECT_FALSE(board.serviceDue());
}

} // namespace
