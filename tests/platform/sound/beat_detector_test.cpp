#include "platform/sound/beat_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr unsigned rate = 48000;

using Sound = std::function<float(double seconds)>;

// A metronome click: 5 ms of 2 kHz with a 1.5 ms decay, peak `level`.
Sound click(double level = 0.5)
{
    return [level](double t) {
        if (t < 0 || t >= 0.005) return 0.0f;
        return static_cast<float>(level * std::exp(-t / 0.0015) * std::sin(2 * std::numbers::pi * 2000 * t));
    };
}

// A low kick drum: a sine falling from 135 to 45 Hz, 2 ms rise, 150 ms decay; nothing that
// a detector of high-frequency attacks would hear.
float kick(double t)
{
    constexpr double drop = 0.025, rise = 0.002;
    if (t < 0 || t >= 0.35) return 0;
    const double phase = 2 * std::numbers::pi * (45 * t + 90 * drop * (1 - std::exp(-t / drop)));
    const double attack = t < rise ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / rise) : 1.0;
    return static_cast<float>(0.8 * attack * std::exp(-t / 0.15) * std::sin(phase));
}

struct Track {
    std::vector<float> samples;
    std::vector<std::uint64_t> onsets;
};

// `sound` at each onset time (seconds) in `seconds` of audio, with white noise of RMS
// `noiseRms` over all of it.
Track track(const Sound& sound, const std::vector<double>& onsetSeconds, double seconds, double noiseRms = 0)
{
    Track result;
    result.samples.assign(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (const double at : onsetSeconds) {
        const auto onset = static_cast<std::uint64_t>(at * rate);
        result.onsets.push_back(onset);
        for (std::size_t i = 0; i < rate / 2 && onset + i < result.samples.size(); ++i)
            result.samples[onset + i] += sound(static_cast<double>(i) / rate);
    }
    if (noiseRms > 0) {
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, noiseRms);
        for (auto& sample : result.samples) sample += static_cast<float>(noise(random));
    }
    return result;
}

std::vector<double> every(double period, int count, double first = 0.25)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) times.push_back(first + period * i);
    return times;
}

std::vector<std::uint64_t> beatsOf(const std::vector<float>& samples, const BeatSettings& settings = {},
                                   std::size_t block = 256)
{
    BeatDetector detector(rate, settings);
    std::vector<std::uint64_t> beats;
    const std::span<const float> all(samples);
    for (std::size_t at = 0; at < all.size(); at += block)
        detector.feed(all.subspan(at, std::min(block, all.size() - at)),
                      [&](std::uint64_t position) { beats.push_back(position); });
    return beats;
}

// Each onset has its beat, in order, no later than `latest` after it, and there are no others.
void expectOneBeatPerOnset(const std::string& name, const Track& sounds, const std::vector<std::uint64_t>& beats,
                           std::chrono::milliseconds latest = 20ms)
{
    ASSERT_EQ(beats.size(), sounds.onsets.size()) << name;
    const auto lateness = static_cast<std::uint64_t>(latest.count()) * rate / 1000;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        EXPECT_GE(beats[i], sounds.onsets[i]) << name << ": beat " << i << " before its sound";
        EXPECT_LE(beats[i], sounds.onsets[i] + lateness) << name << ": beat " << i << " late by "
                                                         << (beats[i] - sounds.onsets[i]) * 1000.0 / rate << " ms";
    }
}

// A click's RMS over its 5 ms; the noise cases lie 20 dB under it.
double clickRms()
{
    double sum = 0;
    const auto sound = click();
    const int frames = rate / 200;
    for (int i = 0; i < frames; ++i) sum += std::pow(sound(static_cast<double>(i) / rate), 2);
    return std::sqrt(sum / frames);
}

TEST(BeatDetector, HearsClicksAndLowKicksWithTheDefaults)
{
    const auto beats = every(0.5, 16);
    const struct {
        const char* name;
        Track sounds;
    } cases[] = {
        {"clicks", track(click(), beats, 8.5)},
        {"clicks under noise 20 dB down", track(click(), beats, 8.5, clickRms() / 10)},
        {"low kick drum", track(kick, beats, 8.5)},
        {"low kick drum under the same noise", track(kick, beats, 8.5, clickRms() / 10)},
    };
    for (const auto& c : cases) expectOneBeatPerOnset(c.name, c.sounds, beatsOf(c.sounds.samples));
}

// A stream that starts in the middle of sound, or steady noise, is no beat.
TEST(BeatDetector, NoBeatFromTheStreamStartOrSteadyNoise)
{
    EXPECT_TRUE(beatsOf(track(click(), {}, 5.0, 0.05).samples).empty());
    // Noise already playing when a click comes: only the click.
    const Track clickOnNoise = track(click(), {1.0}, 2.0, clickRms() / 10);
    expectOneBeatPerOnset("a click on noise", clickOnNoise, beatsOf(clickOnNoise.samples));
}

// The gap counts from the last accepted beat, not from one it dropped.
TEST(BeatDetector, DropsBeatsCloserThanTheGapToTheLastAcceptedOne)
{
    const struct {
        std::chrono::milliseconds gap;
        std::vector<double> clicks;
        std::vector<std::size_t> heard; // indices into clicks
    } cases[] = {
        {100ms, {0.3, 0.36}, {0}},
        {50ms, {0.3, 0.36}, {0, 1}},
        {100ms, {0.3, 0.37, 0.44}, {0, 2}},
        {100ms, {0.3, 0.41, 0.52}, {0, 1, 2}},
        {250ms, {0.3, 0.41, 0.52, 0.63}, {0, 3}},
    };
    for (const auto& c : cases) {
        BeatSettings settings;
        settings.minimumGap = c.gap;
        const Track all = track(click(), c.clicks, 1.2);
        Track expected;
        for (const std::size_t i : c.heard) expected.onsets.push_back(all.onsets[i]);
        expectOneBeatPerOnset("gap " + std::to_string(c.gap.count()) + " ms, " + std::to_string(c.clicks.size()) +
                                  " clicks",
                              expected, beatsOf(all.samples, settings));
    }
}

TEST(BeatDetector, SilenceGateDropsQuietAttacks)
{
    const struct {
        double clickPeak;
        float silenceDb;
        bool heard;
    } cases[] = {
        {0.5, BeatSettings::defaultSilenceDb, true},
        // About -75 dB RMS over a hop.
        {0.0005, BeatSettings::defaultSilenceDb, false},
        {0.0005, -90.0f, true},
        {0.005, BeatSettings::defaultSilenceDb, true},
    };
    for (const auto& c : cases) {
        BeatSettings settings;
        settings.silenceDb = c.silenceDb;
        const Track sounds = track(click(c.clickPeak), every(0.5, 4), 2.5);
        const auto beats = beatsOf(sounds.samples, settings);
        EXPECT_EQ(beats.size(), c.heard ? 4u : 0u) << "click peak " << c.clickPeak << ", gate " << c.silenceDb << " dB";
    }
}

// The capture hands over blocks of any size; the beats must not depend on it.
TEST(BeatDetector, BeatsDoNotDependOnTheBlockSize)
{
    const Track sounds = track(kick, every(0.5, 6), 3.5, clickRms() / 10);
    const auto reference = beatsOf(sounds.samples, {}, sounds.samples.size());
    ASSERT_EQ(reference.size(), 6u);
    for (const std::size_t block : {1, 100, 128, 257, 4096}) {
        EXPECT_EQ(beatsOf(sounds.samples, {}, block), reference) << "blocks of " << block;
    }
    for (const auto position : reference) EXPECT_EQ(position % BeatDetector::hopFrames, 0u);
}

} // namespace
