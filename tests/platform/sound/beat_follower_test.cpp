// The beat follower on short synthesized signals, fed as the capture feeds it (followedBeats):
// one beat per quarter note through off-beat hi-hats, none in noise, the half and double
// tempo guard, a break, silence and a tempo change.

#include "platform/sound/beat_follower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned rate = 48000;
constexpr std::size_t block = 1024; // the capture's block while it follows the beat

struct Track {
    std::vector<float> samples;
    std::vector<double> beats; // seconds: the grid
    std::mt19937 random{5};

    explicit Track(double seconds) : samples(static_cast<std::size_t>(seconds * rate)) {}

    void add(double at, const std::vector<float>& sound, float gain)
    {
        const auto first = static_cast<std::size_t>(at * rate);
        for (std::size_t i = 0; i < sound.size() && first + i < samples.size(); ++i) samples[first + i] += gain * sound[i];
    }
    // A kick: a sine falling from 120 to 45 Hz, fading over 150 ms.
    void kick(double at, float gain = 0.8f)
    {
        std::vector<float> sound(static_cast<std::size_t>(0.25 * rate));
        double phase = 0;
        for (std::size_t i = 0; i < sound.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            phase += 2 * std::numbers::pi * (45 + 75 * std::exp(-t / 0.03)) / rate;
            sound[i] = static_cast<float>(std::sin(phase) * std::exp(-t / 0.15));
        }
        add(at, sound, gain);
    }
    // A hi-hat: 40 ms of differentiated noise, nearly all of it above a few kHz.
    void hat(double at, float gain = 0.4f)
    {
        std::normal_distribution<float> noise;
        std::vector<float> sound(static_cast<std::size_t>(0.04 * rate));
        float previous = 0;
        for (std::size_t i = 0; i < sound.size(); ++i) {
            const float white = noise(random);
            sound[i] = (white - previous) * std::exp(-static_cast<float>(i) / (0.01f * rate));
            previous = white;
        }
        add(at, sound, gain);
    }
    // A snare: noise with a 190 Hz body.
    void snare(double at, float gain = 0.5f)
    {
        std::normal_distribution<float> noise;
        std::vector<float> sound(static_cast<std::size_t>(0.15 * rate));
        for (std::size_t i = 0; i < sound.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            sound[i] = static_cast<float>((0.3 * noise(random) + std::sin(2 * std::numbers::pi * 190 * t)) *
                                          std::exp(-t / 0.05));
        }
        add(at, sound, gain);
    }
    // A bass note: a low sine that swells in 10 ms and rings for about 200 ms.
    void bass(double at, float gain)
    {
        std::vector<float> sound(static_cast<std::size_t>(0.3 * rate));
        for (std::size_t i = 0; i < sound.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            sound[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 55 * t) * std::min(1.0, t / 0.01) * std::exp(-t / 0.2));
        }
        add(at, sound, gain);
    }
    // A held chord above the bass, from `from` to `to`: music without drums.
    void pad(double from, double to)
    {
        for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate) && i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            samples[i] += static_cast<float>(0.05 * (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 330 * t)));
        }
    }
    void noise(float rms)
    {
        std::normal_distribution<float> white(0, rms);
        // Brownish: white noise through a gentle low-pass, so the low band is full of it.
        float low = 0;
        for (float& s : samples) {
            low += (white(random) - low) * 0.05f;
            s += white(random) * 0.3f + low * 4;
        }
    }
};

std::vector<double> followed(const Track& track)
{
    std::vector<double> seconds;
    for (const double frame : followedBeats(track.samples, rate, block)) seconds.push_back(frame / rate);
    return seconds;
}

// Each grid beat from `from` on: the distance to the nearest given beat; and the given beats
// that are near no grid beat.
struct Match {
    std::vector<double> errors;
    int strays = 0;
};
Match match(const std::vector<double>& given, const std::vector<double>& grid, double from, double to = 1e9)
{
    Match m;
    for (const double g : grid) {
        if (g < from || g > to) continue;
        double best = 1e9;
        for (const double b : given) best = std::abs(b - g) < std::abs(best) ? b - g : best;
        m.errors.push_back(best);
    }
    // The grid may run on one beat past the music's end.
    for (const double b : given) {
        if (!grid.empty() && b > grid.back() + 0.3) continue;
        bool near = false;
        for (const double g : grid) near = near || std::abs(b - g) <= 0.04;
        m.strays += !near;
    }
    return m;
}

// A groove at `bpm`: a kick on the given beats of each bar, hats on every eighth.
Track groove(double bpm, double seconds, std::vector<int> kickBeats, bool snares, double first = 0.3)
{
    Track track(seconds);
    const double beat = 60 / bpm;
    for (int n = 0; first + n * beat < seconds - 0.3; ++n) {
        const double at = first + n * beat;
        track.beats.push_back(at);
        for (const int k : kickBeats) {
            if (n % 4 == k) track.kick(at);
        }
        if (snares && n % 2 == 1) track.snare(at);
        track.hat(at + beat / 2);
        track.hat(at, 0.25f);
    }
    return track;
}

} // namespace

TEST(BeatFollower, OneBeatPerQuarterNoteThroughOffBeatHats)
{
    const Track track = groove(120, 12, {0, 1, 2, 3}, false);
    const std::vector<double> given = followed(track);
    // Locked by the ninth kick at the latest; every beat from there on, on time.
    const Match m = match(given, track.beats, track.beats[8]);
    for (std::size_t i = 0; i < m.errors.size(); ++i)
        EXPECT_LE(std::abs(m.errors[i]), 0.005) << "beat " << i + 8 << " off by " << m.errors[i];
    EXPECT_EQ(m.strays, 0);
    EXPECT_LE(given.size(), track.beats.size());
}

TEST(BeatFollower, NothingInNoiseAloneNorInSilence)
{
    Track noisy(20);
    noisy.noise(0.05f);
    EXPECT_EQ(followed(noisy).size(), 0u);
    // Hits at random, with no pulse.
    Track hits(12);
    std::uniform_real_distribution<double> gap(0.08, 0.9);
    for (double t = 0.3; t < 11.5; t += gap(hits.random)) (static_cast<int>(t * 10) % 3 == 0 ? hits.kick(t) : hits.snare(t));
    EXPECT_TRUE(followed(hits).empty());
    EXPECT_TRUE(followed(Track(5)).empty());
}

TEST(BeatFollower, KicksUnderLoudNoiseStillFollowed)
{
    Track track = groove(120, 12, {0, 1, 2, 3}, false);
    track.noise(0.02f);
    const Match m = match(followed(track), track.beats, track.beats[8]);
    for (const double e : m.errors) EXPECT_LE(std::abs(e), 0.01);
    EXPECT_EQ(m.strays, 0);
}

// The pulse is the quarter note, not the bar's half nor the eighth.
struct TempoCase {
    std::string name;
    double bpm;
    std::vector<int> kicks;
    bool snares;
    bool eighthKicks; // a weaker kick on every off-beat too
};

class TempoGuard : public testing::TestWithParam<TempoCase> {};

TEST_P(TempoGuard, StepsOnEveryQuarterNote)
{
    const TempoCase& c = GetParam();
    Track track = groove(c.bpm, 14, c.kicks, c.snares);
    if (c.eighthKicks) {
        for (const double at : std::vector<double>(track.beats)) track.kick(at + 30 / c.bpm, 0.25f);
    }
    const std::vector<double> given = followed(track);
    const Match m = match(given, track.beats, track.beats[8]);
    int hit = 0;
    for (const double e : m.errors) hit += std::abs(e) <= 0.02;
    EXPECT_GE(hit, static_cast<int>(m.errors.size()) - 1) << c.name;
    EXPECT_LE(m.strays, 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(BeatFollower, TempoGuard,
                         testing::Values(
                             // Kick on 1 and 3, snare on 2 and 4: not half the tempo.
                             TempoCase{"rock", 110, {0, 2}, true, false},
                             // A slow song's kicks on every beat.
                             TempoCase{"slow", 70, {0, 1, 2, 3}, false, false},
                             // Kicks on the eighths, the off-beats weaker: not double.
                             TempoCase{"eighths", 95, {0, 1, 2, 3}, false, true}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(BeatFollower, KeepsTheGridThroughABreakAndStopsAtSilence)
{
    // 8 s of kicks, 8 beats of a pad alone, kicks again to 16 s, then silence.
    Track track(20);
    const double beat = 0.5;
    for (int n = 0; n < 32; ++n) {
        const double at = 0.3 + n * beat;
        track.beats.push_back(at);
        if (n < 16 || n >= 24) track.kick(at);
    }
    track.pad(0.3, 16.3);
    const std::vector<double> given = followed(track);
    const Match m = match(given, track.beats, track.beats[8]);
    for (std::size_t i = 0; i < m.errors.size(); ++i) EXPECT_LE(std::abs(m.errors[i]), 0.02) << "beat " << i + 8;
    // The last kick at 15.8 s: at most two beats after it.
    ASSERT_FALSE(given.empty());
    EXPECT_LE(given.back(), 15.8 + 2 * beat + 0.01);
}

TEST(BeatFollower, FollowsATempoChangeWithinFourBeats)
{
    Track track(20);
    double at = 0.3;
    std::size_t change = 0;
    for (int n = 0; at < 19.5; ++n) {
        track.beats.push_back(at);
        track.kick(at);
        track.hat(at + (n < 20 ? 0.25 : 60.0 / 128 / 2));
        if (n == 19) change = track.beats.size();
        at += n < 19 ? 0.5 : 60.0 / 128;
    }
    const Match m = match(followed(track), track.beats, track.beats[change + 4]);
    // On the beat (well inside the 40 ms a step counts as on it) four beats after the change.
    for (std::size_t i = 0; i < m.errors.size(); ++i) EXPECT_LE(std::abs(m.errors[i]), 0.025) << "beat " << change + 4 + i;
    EXPECT_LE(m.strays, 4);
}

// Music that puts strong low onsets off the beat: the grid stays on the beat, at its tempo.
struct OffBeatCase {
    std::string name;
    Track (*make)();
};

class GridStays : public testing::TestWithParam<OffBeatCase> {};

TEST_P(GridStays, OnTheKicksAtTheirTempo)
{
    const Track track = GetParam().make();
    const Match m = match(followed(track), track.beats, track.beats[8]);
    for (std::size_t i = 0; i < m.errors.size(); ++i) EXPECT_LE(std::abs(m.errors[i]), 0.01) << "beat " << i + 8 << " off by " << m.errors[i];
    EXPECT_EQ(m.strays, 0);
}

INSTANTIATE_TEST_SUITE_P(
    BeatFollower, GridStays,
    testing::Values(
        // A bass on every off-beat, louder low down than the kick on the beat.
        OffBeatCase{"offBeatBass",
                    [] {
                        Track track = groove(140, 14, {0, 1, 2, 3}, true);
                        for (const double at : std::vector<double>(track.beats)) track.bass(at + 30.0 / 140, 1.5f);
                        return track;
                    }},
        // Two bars of kicks on dotted quarters (every beat and a half) in a groove at 120.
        OffBeatCase{"dottedFill",
                    [] {
                        Track track(16);
                        for (int n = 0; n < 31; ++n) {
                            const double at = 0.3 + n * 0.5;
                            track.beats.push_back(at);
                            if (n < 12 || n >= 20) track.kick(at);
                            if (n % 2 == 1) track.snare(at);
                            track.hat(at + 0.25);
                        }
                        for (double at = 0.3 + 12 * 0.5; at < 0.3 + 20 * 0.5 - 0.1; at += 0.75) track.kick(at);
                        return track;
                    }}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(BeatFollower, NextBeatOfAGrid)
{
    const BeatGrid grid{1000, 500, 3000};
    EXPECT_EQ(nextBeatOf(grid, std::nullopt, 1200), 1500);
    EXPECT_EQ(nextBeatOf(grid, std::nullopt, 1000), 1000);
    // A beat given at 1490 is the grid's 1500 moved by a correction: not given again.
    EXPECT_EQ(nextBeatOf(grid, 1490.0, 1400), 2000);
    EXPECT_EQ(nextBeatOf(grid, 2900.0, 2900), std::nullopt); // past the grid's end
}
