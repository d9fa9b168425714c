// The listener's word on the follower's tempo: one report when it locks, none while the
// corrections wander, one when it takes another tempo and one when it lets go.

#include "platform/sound/beat_listener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr unsigned rate = 48000;

// Kicks (a sine falling from 120 to 45 Hz) and snares (noise) at `bpm` for `seconds`, then
// `silence` seconds of nothing.
std::vector<float> groove(double bpm, double seconds, double silence)
{
    std::vector<float> samples(static_cast<std::size_t>((seconds + silence) * rate));
    unsigned noise = 1;
    for (double at = 0.3; at < seconds - 0.3; at += 60 / bpm) {
        const auto first = static_cast<std::size_t>(at * rate);
        double phase = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.3 * rate) && first + i < samples.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            phase += 2 * std::numbers::pi * (45 + 75 * std::exp(-t / 0.03)) / rate;
            noise = noise * 1103515245u + 12345u;
            const double white = static_cast<double>(noise >> 8) / (1u << 24) - 0.5;
            samples[first + i] += static_cast<float>(0.7 * std::sin(phase) * std::exp(-t / 0.1) + 0.2 * white * std::exp(-t / 0.03));
        }
    }
    return samples;
}

std::vector<std::optional<double>> reports(const std::vector<float>& samples)
{
    std::vector<std::optional<double>> said;
    BeatListener listener(BeatMode::Beat, BeatSettings{}, [] {});
    listener.reportTempo([&said](std::optional<double> bpm) { said.push_back(bpm); });
    listener.restart(rate);
    for (std::size_t start = 0; start < samples.size(); start += 1024)
        listener.hear(std::span<const float>(samples).subspan(start, std::min<std::size_t>(1024, samples.size() - start)));
    listener.forget();
    return said;
}

} // namespace

TEST(BeatListener, SaysTheTempoOnceWhenLockedAndOnceWhenLost)
{
    const auto said = reports(groove(120, 16, 3));
    ASSERT_EQ(said.size(), 2u);
    ASSERT_TRUE(said[0]);
    EXPECT_NEAR(*said[0], 120, 1);
    EXPECT_FALSE(said[1]);
}

TEST(BeatListener, SaysNothingWithoutABeatAndLostOnlyAfterALock)
{
    EXPECT_TRUE(reports(std::vector<float>(10 * rate)).empty());
}
