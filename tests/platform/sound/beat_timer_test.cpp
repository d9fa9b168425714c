// The beat timer's clock of the stream, fed arrivals as a sound server gives them: late by
// varying amounts, never early. Beats placed by it must keep the stream's own spacing.

#include "platform/sound/beat_timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned rate = 48000;
constexpr double block = 1024;
constexpr double start = 1000; // the stream's first sample on the system's clock, seconds

// How late each block arrives, seconds, at the stream's second `t`.
struct Lateness {
    std::string name;
    double (*late)(double t, std::mt19937& random);
};

double jitter(std::mt19937& random) { return std::uniform_real_distribution(0.0, 0.004)(random); }

const std::vector<Lateness> latenesses{
    {"steady with jitter", [](double, std::mt19937& r) { return 0.01 + jitter(r); }},
    // A sound server that lets the lateness grow 4.5 ms a second and catches up every 4 s
    // (pulseaudio's monitor of a null sink, measured).
    {"growing and caught up", [](double t, std::mt19937& r) { return 0.005 + 0.0045 * std::fmod(t, 4.0) + jitter(r); }},
    // The first blocks of a stream come later than the rest.
    {"late at the start", [](double t, std::mt19937& r) { return (t < 0.3 ? 0.02 : 0.008) + jitter(r); }},
};

TEST(BeatTimerClock, BeatsKeepTheStreamsSpacingWhateverTheArrivalsLateness)
{
    for (const Lateness& lateness : latenesses) {
        for (const double drift : {0.0, 1e-4, -1e-4}) {
            SCOPED_TRACE(lateness.name + ", drift " + std::to_string(drift));
            std::mt19937 random(3);
            StreamClock clock;
            const double truth = 1 + drift; // seconds of the system's clock per second of stream
            double previous = 0;
            std::vector<double> intervals;
            for (double position = block; position < 20 * rate; position += block) {
                const double t = position / rate;
                clock.note(position, start + truth * t + lateness.late(t, random), rate);
                ASSERT_TRUE(clock.known());
                // A beat every half second, placed as the timer places it from this block on.
                if (std::fmod(position, 24000) < block && t > 1) {
                    const double beat = std::floor(position / 24000) * 24000 + 24000;
                    const double instant = clock.instantOf(beat);
                    // Never before the beat's sound, and not long after it.
                    EXPECT_GE(instant - (start + truth * beat / rate), -0.001) << "at " << t << " s";
                    EXPECT_LE(instant - (start + truth * beat / rate), 0.015) << "at " << t << " s";
                    if (previous > 0) intervals.push_back(instant - previous);
                    previous = instant;
                }
            }
            double mean = 0;
            for (const double i : intervals) mean += i;
            mean /= static_cast<double>(intervals.size());
            double variance = 0;
            for (const double i : intervals) variance += (i - mean) * (i - mean);
            EXPECT_LT(std::sqrt(variance / static_cast<double>(intervals.size())), 0.0015);
            for (const double i : intervals) EXPECT_NEAR(i, 0.5 * truth, 0.005);
        }
    }
}

// How late the blocks arrive when, after lock, a much earlier arrival comes: the line under
// the earliest ones moves back ~20 ms at once.
const std::vector<Lateness> lowerAfterLock{
    {"one early block", [](double t, std::mt19937& r) { return t >= 5.3 && t < 5.3 + block / rate ? 0.008 : 0.03 + jitter(r); }},
    {"earlier from then on", [](double t, std::mt19937& r) { return (t < 5.3 ? 0.03 : 0.008) + jitter(r); }},
};

TEST(BeatTimerClock, ACorrectionOfTheLineMovesEachBeatLittleAndTheBeatsReachTheNewLine)
{
    for (const Lateness& lateness : lowerAfterLock) {
        SCOPED_TRACE(lateness.name);
        std::mt19937 random(5);
        StreamClock clock;
        std::optional<GivenBeat> last;
        double beat = 1.5 * rate; // a beat every half second from lock on
        for (double position = block; position < 25 * rate; position += block) {
            const double t = position / rate;
            clock.note(position, start + t + lateness.late(t, random), rate);
            // Placed from the last block before it, as the timer last reckons it.
            if (position + block <= beat) continue;
            const double instant = clock.instantOf(beat) + offsetOfNextBeat(clock, last);
            if (last) {
                EXPECT_NEAR(instant - last->instant, 0.5, 0.005) << "at " << t << " s";
            }
            // Once the correction is spent the beats lie on the line again.
            if (t > 23) {
                EXPECT_NEAR(instant, clock.instantOf(beat), 0.0005) << "at " << t << " s";
            }
            last = GivenBeat{beat, instant, clock.line(), 0};
            beat += 0.5 * rate;
        }
    }
}

// The beat that locks the grid is given when the onsets show it, 20 ms after its instant; the
// next ones came back onto the line at the slew of a line's correction, 2 ms a beat, so the
// lamps changed well after the kicks for ten beats.
TEST(BeatTimerClock, BeatsAfterOneGivenLateComeBackOntoTheLineWithinAFewBeats)
{
    StreamClock clock;
    for (double position = block; position < 5 * rate; position += block) clock.note(position, start + position / rate + 0.01, rate);
    double beat = 3 * rate;
    std::optional<GivenBeat> last = GivenBeat{beat, clock.instantOf(beat) + 0.02, clock.line(), 0.02};
    for (int k = 1; k <= 4; ++k) {
        beat += 0.5 * rate;
        const double instant = clock.instantOf(beat) + offsetOfNextBeat(clock, last);
        // None comes sooner after the last than by half that one's lateness.
        EXPECT_GE(instant - last->instant, 0.5 - last->late / 2 - 1e-9) << "beat " << k;
        last = GivenBeat{beat, instant, clock.line(), lateOfNextBeat(clock, last)};
    }
    EXPECT_NEAR(last->instant, clock.instantOf(beat), 0.0015);
}

TEST(BeatTimerClock, AStreamThatJumpsStartsANewLine)
{
    StreamClock clock;
    for (double position = block; position < 5 * rate; position += block) clock.note(position, start + position / rate + 0.01, rate);
    // A beat given 20 ms off the line, its correction not yet spent.
    const GivenBeat beforeTheJump{5 * rate, start + 5 + 0.01 + 0.02, clock.line(), 0};
    // Samples lost: the count goes on, two seconds of them came at once.
    for (double position = 7 * rate; position < 12 * rate; position += block)
        clock.note(position, start + position / rate - 2 + 0.01, rate);
    EXPECT_NEAR(clock.instantOf(12 * rate), start + 10 + 0.01, 0.002);
    // The beats follow the new line at once.
    EXPECT_EQ(offsetOfNextBeat(clock, beforeTheJump), 0);
    // A stream that paused (a null sink's monitor sends nothing while idle) goes on counting
    // where it stopped: a whole second well after the line is a new one.
    const unsigned beforeThePause = clock.line();
    for (double position = 12 * rate; position < 15 * rate; position += block)
        clock.note(position, start + position / rate - 2 + 30 + 0.01, rate);
    EXPECT_NE(clock.line(), beforeThePause);
    EXPECT_NEAR(clock.instantOf(15 * rate), start + 13 + 30 + 0.01, 0.002);
    // A new stream counts from 0 again.
    clock.restart();
    EXPECT_FALSE(clock.known());
    clock.note(block, start + 50 + 0.01, rate);
    EXPECT_NEAR(clock.instantOf(block), start + 50 + 0.01, 1e-9);
}

} // namespace
