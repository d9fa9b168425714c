// The onset strength on short synthesized sounds: each drum rises in its own band at its
// attack, a note that rings on or a steady noise rises in none, the input's level makes no
// difference within 40 dB, and a kick is told from a bass note by its cycles.

#include "platform/sound/onset_strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned rate = 48000;

std::vector<float> silence(double seconds) { return std::vector<float>(static_cast<std::size_t>(seconds * rate)); }

// A recording's own noise, 60 dB down: no sound ends in digital silence.
void hiss(std::vector<float>& samples)
{
    std::mt19937 random(11);
    std::normal_distribution<float> white(0, 0.001f);
    for (float& s : samples) s += white(random);
}

void add(std::vector<float>& to, double at, const std::vector<float>& sound, float gain = 1)
{
    const auto first = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < sound.size() && first + i < to.size(); ++i) to[first + i] += gain * sound[i];
}

// A kick: a sine falling from 120 to 45 Hz over its first cycles, fading over 150 ms.
std::vector<float> kick()
{
    std::vector<float> s(static_cast<std::size_t>(0.8 * rate));
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2 * std::numbers::pi * (45 + 75 * std::exp(-t / 0.03)) / rate;
        s[i] = static_cast<float>(0.8 * std::sin(phase) * std::exp(-t / 0.15));
    }
    return s;
}

// A bass note: 55 Hz, swelling in 10 ms, held for `seconds` and let go over 20 ms.
std::vector<float> bass(double seconds)
{
    std::vector<float> s(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope = std::min({1.0, t / 0.01, (seconds - t) / 0.02});
        s[i] = static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * 55 * t) * envelope);
    }
    return s;
}

// Noise shaped by a one-pole filter: `low` keeps the lows, else differentiated (the highs).
std::vector<float> noise(double seconds, double decaySeconds, bool low, unsigned seed = 3)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> white;
    std::vector<float> s(static_cast<std::size_t>(seconds * rate));
    float previous = 0;
    float smooth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const float w = white(random);
        smooth += 0.3f * (w - smooth);
        const float shaped = low ? smooth : w - previous;
        previous = w;
        s[i] = 0.3f * shaped * static_cast<float>(std::exp(-static_cast<double>(i) / rate / decaySeconds));
    }
    return s;
}

// A snare: noise over the mids and highs with a 190 Hz body.
std::vector<float> snare()
{
    std::vector<float> s = noise(0.15, 0.05, true, 7);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        s[i] += static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 190 * t) * std::exp(-t / 0.05));
    }
    return s;
}

std::vector<OnsetHop> hopsOf(const std::vector<float>& samples)
{
    OnsetStrength onsets(rate);
    std::vector<OnsetHop> hops;
    onsets.feed(samples, [&hops](const OnsetHop& hop) { hops.push_back(hop); });
    return hops;
}

// The hop whose band `band` rises most, and how much.
std::pair<double, float> strongest(const std::vector<OnsetHop>& hops, OnsetHop::Band band, double from = 0, double to = 1e9)
{
    std::pair<double, float> best{0, 0};
    for (const OnsetHop& hop : hops) {
        if (hop.end >= from * rate && hop.end <= to * rate && hop.bands[band] > best.second) best = {hop.end / rate, hop.bands[band]};
    }
    return best;
}

} // namespace

struct DrumCase {
    std::string name;
    std::vector<float> (*sound)();
    OnsetHop::Band band;
};

class OnsetStrengthBand : public testing::TestWithParam<DrumCase> {};

// After a second of music in the other bands, so each band's gain has settled.
TEST_P(OnsetStrengthBand, RisesAtTheDrumsAttack)
{
    const DrumCase& c = GetParam();
    std::vector<float> samples = silence(3);
    const std::vector<float> others[] = {kick(), snare(), noise(0.04, 0.01, false)};
    for (double t = 0.2; t < 1.8; t += 0.25) {
        for (const auto& other : others) add(samples, t, other, 0.3f);
    }
    add(samples, 2.5, c.sound());
    hiss(samples);
    const OnsetStrength onsets(rate);
    const auto [at, rise] = strongest(hopsOf(samples), c.band, 2.0);
    EXPECT_NEAR(at - onsets.latencyFrames() / rate, 2.5, 0.006) << c.name;
    EXPECT_GT(rise, 5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(OnsetStrength, OnsetStrengthBand,
                         testing::Values(DrumCase{"kick", kick, OnsetHop::Low}, DrumCase{"snare", snare, OnsetHop::Mid},
                                         DrumCase{"hat", [] { return noise(0.04, 0.01, false); }, OnsetHop::High}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

// Under a steady noise 40 dB down, as a room or a recording has.
TEST(OnsetStrength, ARingingNoteRisesLittleAfterItsStart)
{
    std::vector<float> samples = silence(6);
    for (double t = 0.2; t < 1.4; t += 0.5) add(samples, t, kick());
    add(samples, 2.2, bass(3.5));
    std::mt19937 random(9);
    std::normal_distribution<float> white(0, 0.01f);
    for (float& s : samples) s += white(random);
    const std::vector<OnsetHop> hops = hopsOf(samples);
    const float kicks = strongest(hops, OnsetHop::Low).second;
    // From 100 ms after the note began to its end.
    EXPECT_LT(strongest(hops, OnsetHop::Low, 2.3, 5.6).second, 0.25f * kicks);
}

TEST(OnsetStrength, TheLevelMakesNoDifferenceWithinFortyDecibels)
{
    std::vector<float> groove = silence(6);
    for (double t = 0.2; t < 5.8; t += 0.5) {
        add(groove, t, kick());
        add(groove, t + 0.25, noise(0.04, 0.01, false));
        if (static_cast<int>(t * 2) % 2 == 1) add(groove, t, snare());
    }
    const std::vector<OnsetHop> loud = hopsOf(groove);
    for (const float gain : {0.1f, 0.01f}) {
        std::vector<float> quiet(groove);
        for (float& s : quiet) s *= gain;
        const std::vector<OnsetHop> hops = hopsOf(quiet);
        ASSERT_EQ(hops.size(), loud.size());
        double difference = 0;
        double total = 0;
        for (std::size_t i = 0; i < hops.size(); ++i) {
            difference += std::abs(hops[i].strength - loud[i].strength);
            total += loud[i].strength;
        }
        EXPECT_LT(difference, 0.02 * total) << "at " << 20 * std::log10(gain) << " dB";
    }
}

TEST(OnsetStrength, AKickIsToldFromABassNoteByItsCycles)
{
    std::vector<float> samples = silence(4);
    for (const double t : {0.5, 1.5, 2.5}) add(samples, t, kick());
    for (const double t : {1.0, 2.0, 3.0}) add(samples, t, bass(0.3));
    std::vector<double> kicks;
    for (const OnsetHop& hop : hopsOf(samples)) {
        if (hop.kickAt > 0) kicks.push_back(hop.kickAt / rate);
    }
    ASSERT_EQ(kicks.size(), 3u);
    for (std::size_t i = 0; i < kicks.size(); ++i) EXPECT_NEAR(kicks[i], 0.5 + static_cast<double>(i), 0.01);
}
