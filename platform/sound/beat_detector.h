#pragma once
// Beats in live audio: aubio's onset detection over mono float samples, behind a silence gate
// and a minimum gap between beats of our own. Used on the audio capture thread; no SDL here.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct BeatSettings {
    static constexpr float defaultThreshold = 0.3f;
    static constexpr float lowestThreshold = 0.01f;
    static constexpr float highestThreshold = 1.0f;
    static constexpr std::chrono::milliseconds defaultMinimumGap{100};
    static constexpr float defaultSilenceDb = -60.0f;

    // aubio's peak-picking threshold: lower hears quieter attacks, and more false ones.
    float threshold = defaultThreshold;
    // A beat this close to the previous accepted one is dropped.
    std::chrono::milliseconds minimumGap = defaultMinimumGap;
    // An attack whose loudest hop stays below this RMS level (dB full scale) is no beat.
    float silenceDb = defaultSilenceDb;
};

class BeatDetector {
public:
    // Samples per analysis step (2.7 ms at 48 kHz) and of the spectrum's window (10.7 ms): a
    // beat is known about 10 ms after its attack. A longer window adds its length to that.
    static constexpr std::size_t hopFrames = 128;
    static constexpr std::size_t windowFrames = 512;
    // The stream's start is no attack: beats are heard once the window and aubio's peak
    // picker (seven hops) hold sound that was playing already.
    static constexpr std::uint64_t warmUpFrames = windowFrames + 8 * hopFrames;

    BeatDetector(unsigned sampleRate, const BeatSettings& settings);
    ~BeatDetector();
    BeatDetector(const BeatDetector&) = delete;
    BeatDetector& operator=(const BeatDetector&) = delete;

    // Analyses the next samples of the stream; for each beat calls onBeat(position), the
    // position being the count of samples fed up to the end of the hop that found it.
    template <class OnBeat>
    void feed(std::span<const float> samples, OnBeat&& onBeat)
    {
        for (const float sample : samples) {
            hop[filled++] = sample;
            if (filled < hopFrames) continue;
            filled = 0;
            fed += hopFrames;
            if (analyseHop()) onBeat(fed);
        }
    }

    unsigned sampleRate() const { return rate; }
    // Samples fed so far.
    std::uint64_t position() const { return fed + filled; }

private:
    // The level history covers the analysis window and the peak picker's look-back, so a
    // short click is still heard when it is found a few hops after it ended.
    static constexpr std::size_t gateHops = windowFrames / hopFrames + 3;

    bool analyseHop();

    unsigned rate;
    BeatSettings settings;
    std::uint64_t gapFrames;
    struct Aubio;
    std::unique_ptr<Aubio> aubio;
    std::array<float, hopFrames> hop{};
    std::size_t filled = 0;
    std::uint64_t fed = 0;
    std::array<float, gateHops> hopPower{}; // mean square of the last hops, a ring
    std::size_t nextPower = 0;
    bool beatBefore = false;
    std::uint64_t lastBeat = 0;
};
