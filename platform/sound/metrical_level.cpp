// The metrical level the tracker follows: the bar a beat must fit, and the eighths' pulse that
// halves to its beat after the lock.
#include "platform/sound/tempo_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The bar: the period of 1.4-4 s over which the strength repeats best, when it repeats this
// clearly and has been heard at least twice. A beat fits it a whole number of times (within
// this share of a beat); a pulse of 3/4 or 3/2 beats in a bar of four does not.
constexpr double barShortestSeconds = 1.4;
constexpr double barLongestSeconds = 4;
constexpr double barClarity = 0.5;
constexpr double barsHeard = 2;
constexpr double barFit = 0.1;
// Half a fast pulse, by where the kick and the snare fall on a row of this many pulses (the
// last ones), asked for this many beats in a row: the low band's onsets on every second pulse
// only, and the snare no more off them than on them, is the eighths' pulse of a beat twice as
// long (a funk groove's sixteenths under a bass on the beats). A backbeat at the followed pulse
// (the kick on one pulse, the snare on the next) keeps it. Only a pulse faster than
// fastEighths: slower, a half-time groove (the kick on 1, the snare on 3) looks the same, and
// a bass on the eighths hides every second kick of four on the floor.
constexpr int levelPulses = 16;
constexpr double kickAlternation = 3;
constexpr double snareOnTheKicks = 0.9;
constexpr int levelHoldBeats = 6;
// ... and only to a level the autocorrelation, weighed by the tempi people clap to, does not
// clearly put below: four on the floor under an off-beat bass hides every second kick.
constexpr double slowerLevelShare = 0.8;

} // namespace

std::optional<double> TempoTracker::barPeriod() const
{
    const double perSecond = rate / hopFrames;
    const double heard = static_cast<double>(hops) - historyStart;
    const auto shortest = static_cast<std::size_t>(barShortestSeconds * perSecond);
    const auto longest = static_cast<std::size_t>(std::min({barLongestSeconds * perSecond, heard / barsHeard,
                                                            static_cast<double>(maxLag)}));
    std::size_t bar = 0;
    for (std::size_t lag = shortest; lag <= longest; ++lag) {
        if (bar == 0 || acf[lag] > acf[bar]) bar = lag;
    }
    if (bar == 0 || acf[bar] < barClarity * acf[0]) return std::nullopt;
    return static_cast<double>(bar);
}

bool TempoTracker::fitsBar(double beatPeriod, double bar)
{
    const double beats = bar / beatPeriod;
    return std::round(beats) >= 2 && std::abs(beats - std::round(beats)) <= barFit;
}

std::pair<double, double> TempoTracker::parityRatios(double beat, double step) const
{
    const double newest = static_cast<double>(hops) - 1;
    const double oldest = std::max(historyStart, newest - static_cast<double>(ring) + 1);
    if (beat - (levelPulses - 1) * step - 2 < oldest || beat + 2 > newest) return {1, 1};
    std::array<double, 2> lows{};
    std::array<double, 2> snares{};
    for (int k = 0; k < levelPulses; ++k) {
        const double at = beat - k * step;
        float lowPeak = 0;
        float snarePeak = 0;
        for (auto j = static_cast<std::size_t>(std::ceil(at - 2)); static_cast<double>(j) <= at + 2; ++j) {
            lowPeak = std::max(lowPeak, lowRing[j % ring]);
            snarePeak = std::max(snarePeak, snareRing[j % ring]);
        }
        lows[k % 2] += lowPeak;
        snares[k % 2] += snarePeak;
    }
    // A pulse or two of sound on a side with none is no alternation to divide by nothing.
    return {(lows[0] + 1) / (lows[1] + 1), (snares[0] + 1) / (snares[1] + 1)};
}

bool TempoTracker::eighthsPulse() const
{
    if (2 * period > slowest || period > fastEighths) return false;
    auto [kicked, snared] = parityRatios(anchor, period);
    // Each band's ratio taken from the side the kick is on.
    if (kicked < 1) {
        kicked = 1 / kicked;
        snared = 1 / snared;
    }
    return kicked >= kickAlternation && snared >= snareOnTheKicks &&
           weighedScore(2 * period) >= slowerLevelShare * weighedScore(period);
}

void TempoTracker::checkLevel()
{
    // A beat or two that says nothing (a fill, a weak pulse between) does not start it over.
    if (!eighthsPulse()) {
        eighthsBeats = std::max(0, eighthsBeats - 1);
        return;
    }
    if (++eighthsBeats < levelHoldBeats) return;
    eighthsBeats = 0;
    // The beat is on the pulses with the kick.
    if (parityRatios(anchor, period).first < 1) anchor -= period;
    period *= 2;
    estimate = period;
    otherTempoSince = -1;
    sinceChange = 0;
    nextCheck = anchor + period;
}
