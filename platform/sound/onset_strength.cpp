#include "platform/sound/onset_strength.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace {

constexpr double lowHz = 150;
constexpr double midFromHz = 200;
constexpr double midToHz = 2500;
constexpr double highHz = 5000;
// The envelopes: each band's peak over the last hops, as long low down as a kick's cycle (20
// ms at 50 Hz), so its ripple is no onset, and a hop up high where a hi-hat is over in 30 ms.
// A peak rises at once with an attack.
constexpr std::array<std::size_t, OnsetHop::bandCount> envelopeHops{9, 2, 1};
constexpr std::array<float, OnsetHop::bandCount> weights{1.0f, 1.0f, 0.7f};
constexpr double levelSeconds = 0.02;
// The memory a rise is measured from falls this fast: a ringing note's slow decay rises never,
// a drum 120 ms after the last one rises from 60 dB under its peak.
constexpr double memoryFallDbPerSecond = 250;
// Flicker of a steady sound this small is no rise.
constexpr double flickerDb = 1.0;
// Each band's gain follows its rises over a few seconds.
constexpr double meanSeconds = 3;
constexpr double leastMeanRiseDb = 0.05;
// While a band's gain is still settling (the stream's first seconds) one hit weighs no more
// than this many mean ones.
constexpr double mostRise = 30;
constexpr double mostCountedRiseDb = 20;
// Sound this far under the loudest lately is taken as silence in every band: the tails of the
// music and a quiet room's hiss rise from nothing.
constexpr double rangeDb = 65;
constexpr double peakFallDbPerSecond = 3;
constexpr double quietestDb = -150;
// A kick's pitch falls over its first cycles: the mean cycle of the low band's second three
// cycles after a strong low onset against its first three.
constexpr double kickRiseDb = 6;
constexpr double kickGapSeconds = 0.08;
constexpr std::size_t pitchCycles = 3;
constexpr double pitchFallShare = 1.12;
constexpr double wanderShare = 1.35;
constexpr double pitchWaitSeconds = 0.15;


double toDb(double meanSquare) { return 10.0 * std::log10(meanSquare + 1e-30); }

// The bilinear transform's cookbook biquads.
enum class Kind { LowPass, HighPass };
void design(auto& f, Kind kind, double hz, double q, unsigned rate)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    if (kind == Kind::LowPass) {
        f.b0 = (1 - c) / 2 / a0;
        f.b1 = (1 - c) / a0;
    } else {
        f.b0 = (1 + c) / 2 / a0;
        f.b1 = -(1 + c) / a0;
    }
    f.b2 = f.b0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
}

} // namespace

OnsetStrength::OnsetStrength(unsigned sampleRate) : rate(sampleRate)
{
    assert(sampleRate > 0);
    // Fourth-order Butterworth sections where the band edge matters; second order for the mid.
    constexpr double q1 = 0.5411961;
    constexpr double q2 = 1.3065630;
    constexpr double butterworth = std::numbers::sqrt2 / 2;
    design(bands[OnsetHop::Low].filter[0], Kind::LowPass, lowHz, q1, rate);
    design(bands[OnsetHop::Low].filter[1], Kind::LowPass, lowHz, q2, rate);
    design(bands[OnsetHop::Mid].filter[0], Kind::HighPass, midFromHz, butterworth, rate);
    design(bands[OnsetHop::Mid].filter[1], Kind::LowPass, std::min(midToHz, 0.45 * rate), butterworth, rate);
    design(bands[OnsetHop::High].filter[0], Kind::HighPass, std::min(highHz, 0.4 * rate), q1, rate);
    design(bands[OnsetHop::High].filter[1], Kind::HighPass, std::min(highHz, 0.4 * rate), q2, rate);
    for (std::size_t b = 0; b < bands.size(); ++b) bands[b].hops = std::min(envelopeHops[b], Band::keptPeaks);
    fullSmoothing = 1 - std::exp(-1.0 / (levelSeconds * rate));
    const double hopSeconds = static_cast<double>(hopFrames) / rate;
    memoryFall = memoryFallDbPerSecond * hopSeconds;
    peakFall = peakFallDbPerSecond * hopSeconds;
    meanShare = hopSeconds / meanSeconds;
}

double OnsetStrength::latencyFrames() const
{
    // A hop's strength is reported at its end, half a hop after an attack within it on
    // average; the peaks rise at once.
    return hopFrames / 2.0;
}

void OnsetStrength::step(float sample)
{
    const double x = sample;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        Band& band = bands[b];
        double y = x;
        for (Biquad& f : band.filter) y = f.step(y);
        band.hopPeak = std::max(band.hopPeak, y * y);
        if (b == OnsetHop::Low) {
            if (lastLow < 0 && y >= 0) {
                const double at = static_cast<double>(fed + filled) - y / (y - lastLow);
                crossings[crossingCount++ % keptCrossings] = at;
            }
            lastLow = y;
        }
    }
    fullEnvelope += fullSmoothing * (x * x - fullEnvelope);
}

OnsetHop OnsetStrength::endHop()
{
    OnsetHop hop;
    hop.end = static_cast<double>(fed);
    hop.levelDb = static_cast<float>(std::max(quietestDb, toDb(fullEnvelope)));
    peakDb = std::max<double>(hop.levelDb, peakDb - peakFall);
    const double floor = std::pow(10.0, (peakDb - rangeDb) / 10);
    float sum = 0;
    float weightSum = 0;
    double lowRiseDb = 0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        Band& band = bands[b];
        band.peaks[band.nextPeak] = band.hopPeak;
        band.nextPeak = (band.nextPeak + 1) % Band::keptPeaks;
        band.hopPeak = 0;
        double envelope = 0;
        for (std::size_t k = 0; k < band.hops; ++k) envelope = std::max(envelope, band.peaks[(band.nextPeak + Band::keptPeaks - 1 - k) % Band::keptPeaks]);
        const double level = toDb(envelope + floor);
        if (band.memoryDb <= quietestDb) band.memoryDb = level; // the stream's start is no onset
        const double rise = std::max(0.0, level - band.memoryDb - flickerDb);
        band.memoryDb = std::max(level, band.memoryDb - memoryFall);
        // A plain mean over the first rises, so the gain is right from the music's start.
        if (rise > 0) ++band.rises;
        // The first sound after silence rises from nothing: it counts as a loud hit, no more.
        const double counted = std::min(rise, mostCountedRiseDb);
        band.meanRise += std::max(meanShare, 1.0 / static_cast<double>(std::max<std::size_t>(1, band.rises))) * (counted - band.meanRise);
        hop.bands[b] = static_cast<float>(std::min(mostRise, rise / std::max(leastMeanRiseDb, band.meanRise)));
        if (b == OnsetHop::Low) lowRiseDb = rise;
        sum += weights[b] * hop.bands[b];
        weightSum += weights[b];
    }
    hop.strength = sum / weightSum;

    // A strong low onset waits for its cycles to tell a kick from a bass note.
    const double now = hop.end;
    if (lowRiseDb >= kickRiseDb && now - lastLowOnset >= kickGapSeconds * rate) {
        lastLowOnset = now;
        if (pendingOnset < 0) pendingOnset = now - hopFrames;
    }
    if (pendingOnset >= 0) {
        const std::optional<bool> falls = pitchFallsAfter(pendingOnset);
        if (falls || now - pendingOnset > pitchWaitSeconds * rate) {
            if (falls.value_or(false)) hop.kickAt = pendingOnset;
            pendingOnset = -1;
        }
    }
    return hop;
}

std::optional<bool> OnsetStrength::pitchFallsAfter(double at) const
{
    const std::size_t kept = std::min(crossingCount, keptCrossings);
    std::size_t first = crossingCount;
    for (std::size_t back = 1; back <= kept; ++back) {
        const std::size_t i = crossingCount - back;
        if (crossings[i % keptCrossings] < at) break;
        first = i;
    }
    if (crossingCount - first < 2 * pitchCycles + 1) return std::nullopt;
    const auto crossing = [this, first](std::size_t k) { return crossings[(first + k) % keptCrossings]; };
    // The cycles must be the onset's own, not a later note's.
    if (crossing(2 * pitchCycles) - at > pitchWaitSeconds * rate) return false;
    const double early = crossing(pitchCycles) - crossing(0);
    const double late = crossing(2 * pitchCycles) - crossing(pitchCycles);
    // A drum's cycles wander too (its shell's modes beat with the bass note it lands on); a
    // bass note's keep their length from its second cycle on.
    double shortest = 1e300;
    double longest = 0;
    for (std::size_t k = 1; k < 2 * pitchCycles; ++k) {
        const double cycle = crossing(k + 1) - crossing(k);
        shortest = std::min(shortest, cycle);
        longest = std::max(longest, cycle);
    }
    return late > pitchFallShare * early || longest > wanderShare * shortest;
}
