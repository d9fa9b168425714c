#include "platform/sound/beat_detector.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace {

// The spectral energy: a low kick drum is mostly energy. The methods that weigh the spectrum
// (hfc, complex, specflux, kl, mkl, phase) raise their threshold with a steady noise floor and
// lose clicks under noise 20 dB down; the spectral difference fires again on a kick's falling
// pitch. bench/beat_quality measures them.
constexpr const char* onsetMethod = "energy";

} // namespace

struct BeatDetector::Aubio {
    aubio_onset_t* onset = nullptr;
    fvec_t* input = nullptr;
    fvec_t* output = nullptr;

    ~Aubio()
    {
        if (onset) del_aubio_onset(onset);
        if (input) del_fvec(input);
        if (output) del_fvec(output);
    }
};

BeatDetector::BeatDetector(unsigned sampleRate, const BeatSettings& beatSettings)
    : rate(sampleRate),
      settings(beatSettings),
      gapFrames(static_cast<std::uint64_t>(sampleRate) *
                static_cast<std::uint64_t>(std::max<long long>(0, beatSettings.minimumGap.count())) / 1000),
      aubio(std::make_unique<Aubio>())
{
    assert(sampleRate > 0);
    aubio->onset = new_aubio_onset(onsetMethod, windowFrames, hopFrames, sampleRate);
    aubio->input = new_fvec(hopFrames);
    aubio->output = new_fvec(1);
    assert(aubio->onset && aubio->input && aubio->output);
    aubio_onset_set_threshold(aubio->onset, settings.threshold);
    // The gate and the gap are ours. aubio tests for silence on the hop in which it finds the
    // attack, two hops after a short click has ended, so it would drop clean clicks.
    aubio_onset_set_silence(aubio->onset, -std::numeric_limits<smpl_t>::infinity());
    aubio_onset_set_minioi(aubio->onset, 0);
    // No delay compensation: positions are when a beat is known. With none, aubio also does
    // not mark a beat at the very start of the stream.
    aubio_onset_set_delay(aubio->onset, 0);
}

BeatDetector::~BeatDetector() = default;

bool BeatDetector::analyseHop()
{
    double power = 0;
    for (std::size_t i = 0; i < hopFrames; ++i) {
        aubio->input->data[i] = hop[i];
        power += static_cast<double>(hop[i]) * hop[i];
    }
    hopPower[nextPower] = static_cast<float>(power / hopFrames);
    nextPower = (nextPower + 1) % gateHops;

    aubio_onset_do(aubio->onset, aubio->input, aubio->output);
    if (aubio->output->data[0] <= 0 || fed <= warmUpFrames) return false;

    const float loudest = *std::max_element(hopPower.begin(), hopPower.end());
    if (10.0f * std::log10(loudest) < settings.silenceDb) return false;
    if (beatBefore && fed - lastBeat < gapFrames) return false;
    beatBefore = true;
    lastBeat = fed;
    return true;
}
