// How well BeatDetector hears beats, offline on synthesized signals with the default settings:
// a 120 BPM click track for 60 s, the same under steady white noise 20 dB below the clicks,
// and a low kick drum (a sine falling from 135 to 45 Hz) instead of the clicks, alone and
// under noise. Prints one row per figure, tab-separated: figure, value, goal, verdict (ok,
// MISS or - for a figure without a goal), as bench/lib.sh's table takes them.
//   usage: beat_quality [SAMPLE_RATE]   (default 48000)

#include "platform/sound/beat_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double beatSeconds = 0.5; // 120 BPM
constexpr int beatCount = 120;      // 60 s
constexpr double firstBeatSeconds = 0.25;
// A detection this long after an onset still belongs to it.
constexpr double matchSeconds = 0.06;

struct Signal {
    std::vector<float> samples;
    std::vector<double> onsets; // in samples
};

// A metronome click: 5 ms of 2 kHz, decaying with 1.5 ms.
float click(double t)
{
    if (t < 0 || t >= 0.005) return 0;
    return static_cast<float>(0.5 * std::exp(-t / 0.0015) * std::sin(2 * std::numbers::pi * 2000 * t));
}

// A kick drum: a sine whose pitch falls from 135 Hz to 45 Hz in a few tens of ms, a 2 ms
// rise (no click of its own) and a 150 ms decay; nearly all of it lies under 150 Hz.
float kick(double t)
{
    constexpr double length = 0.35, drop = 0.025, rise = 0.002;
    if (t < 0 || t >= length) return 0;
    // Phase: the integral of 45 + 90 e^(-t/drop) Hz.
    const double phase = 2 * std::numbers::pi * (45 * t + 90 * drop * (1 - std::exp(-t / drop)));
    const double attack = t < rise ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / rise) : 1.0;
    return static_cast<float>(0.8 * attack * std::exp(-t / 0.15) * std::sin(phase));
}

double rmsOver(const std::function<float(double)>& sound, double seconds, unsigned rate)
{
    double sum = 0;
    const int frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < frames; ++i) {
        const double v = sound(static_cast<double>(i) / rate);
        sum += v * v;
    }
    return std::sqrt(sum / frames);
}

// The beat track of `sound`, plus white noise `noiseDb` below the sound's RMS over its first
// `soundSeconds` when noiseDb is set.
Signal track(const std::function<float(double)>& sound, double soundSeconds, unsigned rate,
             bool noisy, double noiseDb = -20)
{
    Signal signal;
    const double total = firstBeatSeconds + beatCount * beatSeconds + 0.25;
    signal.samples.assign(static_cast<std::size_t>(total * rate), 0.0f);
    for (int k = 0; k < beatCount; ++k) {
        const double onsetSeconds = firstBeatSeconds + k * beatSeconds;
        // A little jitter puts the onsets at every phase of the analysis hop.
        const double onset = std::round(onsetSeconds * rate) + (k * 37) % 101;
        signal.onsets.push_back(onset);
        const auto start = static_cast<std::size_t>(onset);
        const auto frames = static_cast<std::size_t>(soundSeconds * rate * 4);
        for (std::size_t i = 0; i < frames && start + i < signal.samples.size(); ++i)
            signal.samples[start + i] += sound(static_cast<double>(i) / rate);
    }
    if (noisy) {
        std::mt19937 random(12345);
        const double sigma = rmsOver(sound, soundSeconds, rate) * std::pow(10.0, noiseDb / 20);
        std::normal_distribution<double> noise(0.0, sigma);
        for (auto& sample : signal.samples) sample += static_cast<float>(noise(random));
    }
    return signal;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Score {
    int matched = 0;
    int extra = 0;
    double intervalSdMs = 0;
    double medianDelayMs = 0;
};

Score score(const Signal& signal, const std::vector<std::uint64_t>& beats, unsigned rate)
{
    Score result;
    std::vector<double> matchedAt(signal.onsets.size(), -1);
    std::vector<bool> used(beats.size(), false);
    std::vector<double> delays;
    for (std::size_t k = 0; k < signal.onsets.size(); ++k) {
        const double onset = signal.onsets[k];
        for (std::size_t b = 0; b < beats.size(); ++b) {
            const auto at = static_cast<double>(beats[b]);
            if (used[b] || at < onset || at >= onset + matchSeconds * rate) continue;
            used[b] = true;
            matchedAt[k] = at;
            delays.push_back((at - onset) * 1000.0 / rate);
            ++result.matched;
            break;
        }
    }
    result.extra = static_cast<int>(std::count(used.begin(), used.end(), false));
    std::vector<double> intervals;
    for (std::size_t k = 1; k < matchedAt.size(); ++k)
        if (matchedAt[k] >= 0 && matchedAt[k - 1] >= 0)
            intervals.push_back((matchedAt[k] - matchedAt[k - 1]) * 1000.0 / rate);
    if (!intervals.empty()) {
        double mean = 0, square = 0;
        for (const double v : intervals) mean += v;
        mean /= static_cast<double>(intervals.size());
        for (const double v : intervals) square += (v - mean) * (v - mean);
        result.intervalSdMs = std::sqrt(square / static_cast<double>(intervals.size()));
    }
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        result.medianDelayMs = delays[delays.size() / 2];
    }
    return result;
}

void row(const std::string& figure, const std::string& value, const std::string& goal, bool ok)
{
    std::printf("%s\t%s\t%s\t%s\n", figure.c_str(), value.c_str(), goal.c_str(), ok ? "ok" : "MISS");
}

std::string fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned rate = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 48000;
    if (rate < 8000) {
        std::fputs("usage: beat_quality [SAMPLE_RATE]\n", stderr);
        return 2;
    }
    const struct {
        const char* name;
        Signal signal;
    } scenarios[] = {
        {"clicks", track(click, 0.005, rate, false)},
        {"clicks, noise -20 dB", track(click, 0.005, rate, true)},
        {"kick drum", track(kick, 0.1, rate, false)},
        {"kick drum, noise -20 dB", track(kick, 0.1, rate, true)},
    };

    double cpuSeconds = 0, audioSeconds = 0;
    for (const auto& scenario : scenarios) {
        BeatDetector detector(rate, BeatSettings{});
        std::vector<std::uint64_t> beats;
        const double before = threadCpuSeconds();
        // In blocks as the capture delivers them.
        constexpr std::size_t block = 256;
        const std::span<const float> all(scenario.signal.samples);
        for (std::size_t at = 0; at < all.size(); at += block)
            detector.feed(all.subspan(at, std::min(block, all.size() - at)),
                          [&](std::uint64_t position) { beats.push_back(position); });
        cpuSeconds += threadCpuSeconds() - before;
        audioSeconds += static_cast<double>(all.size()) / rate;

        const Score s = score(scenario.signal, beats, rate);
        const double total = static_cast<double>(scenario.signal.onsets.size());
        const std::string label = std::string(scenario.name) + ", 120 BPM for 60 s, " +
                                  std::to_string(rate) + " Hz";
        const double found = 100.0 * s.matched / total, extra = 100.0 * s.extra / total;
        row(label + ": beats detected", fixed(found, 1) + " %", ">= 97 %", found >= 97);
        row(label + ": extra beats", fixed(extra, 1) + " %", "<= 2 %", extra <= 2);
        row(label + ": beat-interval sd", fixed(s.intervalSdMs, 2) + " ms", "< 5 ms", s.intervalSdMs < 5);
        row(label + ": delay after onset, median", fixed(s.medianDelayMs, 1) + " ms", "< 20 ms",
            s.matched > 0 && s.medianDelayMs < 20);
    }
    const double cpuMsPerSecond = 1000 * cpuSeconds / audioSeconds;
    std::printf("%s\t%s\t%s\t%s\n", "detector CPU time per second of audio", (fixed(cpuMsPerSecond, 2) + " ms").c_str(),
                "", "-");
    return 0;
}
