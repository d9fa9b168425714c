#pragma once
// How strongly new sound starts, hop by hop, in three bands: the kick and the bass (under 150
// Hz), the snare's body and the comping (200 Hz to 2.5 kHz), the hi-hats and the snare's rattle
// (over 5 kHz). Each band's rise is taken on its level in dB against a memory of its recent
// level that falls off quickly, so a note that rings on is no new onset and the input's level
// makes no difference: a microphone 40 dB down gives the same strengths as the sound card's
// monitor. Each band is then scaled by its own running mean (an automatic gain per band), so a
// quiet band weighs as much as a loud one. Used on the capture's thread; no SDL here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// One hop's onset strength.
struct OnsetHop {
    enum Band { Low, Mid, High };
    static constexpr std::size_t bandCount = 3;

    double end = 0;                     // frames since the stream began, the hop's end
    float strength = 0;                 // all bands together, about 1 on average
    std::array<float, bandCount> bands{}; // each band's, about 1 on average
    float levelDb = -200;               // the whole band's level lately, dB full scale
    // A kick heard: a low onset whose pitch fell over its first cycles (a drum's shell
    // relaxes, a bass note stays), at this frame; known some 100 ms after it, 0 for none.
    double kickAt = 0;
};

class OnsetStrength {
public:
    static constexpr std::size_t hopFrames = 128;

    explicit OnsetStrength(unsigned sampleRate);

    // Analyses the next samples; onHop(const OnsetHop&) for each hop completed.
    template <class OnHop>
    void feed(std::span<const float> samples, OnHop&& onHop)
    {
        for (const float sample : samples) {
            step(sample);
            if (++filled < hopFrames) continue;
            filled = 0;
            fed += hopFrames;
            onHop(endHop());
        }
    }

    // Frames fed so far.
    std::uint64_t position() const { return fed + filled; }
    unsigned sampleRate() const { return rate; }
    // How long after an attack begins its hop's strength peaks, in frames: the envelopes'
    // rise. A beat placed at a peak is this much earlier in the sound.
    double latencyFrames() const;

private:
    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        double step(double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    struct Band {
        std::array<Biquad, 2> filter;
        static constexpr std::size_t keptPeaks = 16;
        double hopPeak = 0;                     // the square's peak in the hop so far
        std::array<double, keptPeaks> peaks{};  // of the last hops, a ring
        std::size_t nextPeak = 0;
        std::size_t hops = 1;                   // the envelope's: the peak of this many
        double memoryDb = -200; // the recent level, falling off
        double meanRise = 0;    // the rises' running mean: the band's gain
        std::size_t rises = 0;  // hops with a rise so far
    };

    void step(float sample);
    OnsetHop endHop();
    // Whether the low band's pitch fell over the cycles after `at`; none until they are in.
    std::optional<bool> pitchFallsAfter(double at) const;

    unsigned rate;
    std::array<Band, OnsetHop::bandCount> bands;
    double fullEnvelope = 0;
    double fullSmoothing = 0;
    double memoryFall = 0; // dB a hop
    double meanShare = 0;  // of a hop, for the running means
    double peakDb = -200;  // the loudest level lately, falling slowly
    double peakFall = 0;   // dB a hop
    std::size_t filled = 0;
    std::uint64_t fed = 0;
    // The low band's last rising zero crossings, frames, a ring.
    static constexpr std::size_t keptCrossings = 64;
    std::array<double, keptCrossings> crossings{};
    std::size_t crossingCount = 0;
    double lastLow = 0;
    double pendingOnset = -1; // a low onset whose pitch is not known yet, frames
    double lastLowOnset = -1e12;
};
