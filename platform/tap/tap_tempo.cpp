/*
 * Fits a straight line through the times of recent taps and decides whether a new tap continues
 * the run or starts another. tap() asks fit() for the line so far and gives the tap a beat number
 * on it; grid() shows that line once enough taps stand on it.
 */
#include "platform/tap/tap_tempo.h"

#include "platform/keyboard.h"

#include <algorithm>
#include <cmath>

bool isTapKey(const KeyTransition& transition) { return transition.scanCode == scanCode::tab && !transition.extended; }

Instant TapGrid::beatFrom(Instant t) const
{
    const double beats = std::ceil(TapSpan(t - anchor) / period);
    return anchor + std::chrono::round<Duration>(beats * period);
}

std::optional<TapGrid> TapTempo::fit() const
{
    // Beat numbers rise within a run, so two taps already keep `spread` above zero.
    if (count < 2) return std::nullopt;
    // Least squares of the taps' times on their beat numbers, about the first tap's time.
    const Instant origin = kept[0].at;
    double meanBeat = 0;
    double meanTime = 0;
    for (std::size_t i = 0; i < count; ++i) {
        meanBeat += kept[i].beat;
        meanTime += TapSpan(kept[i].at - origin).count();
    }
    meanBeat /= static_cast<double>(count);
    meanTime /= static_cast<double>(count);
    double covariance = 0;
    double spread = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double beat = kept[i].beat - meanBeat;
        covariance += beat * (TapSpan(kept[i].at - origin).count() - meanTime);
        spread += beat * beat;
    }
    const double period =
        std::clamp(covariance / spread, shortestPeriod.count(), longestPeriod.count());
    // The line turns about the mean tap, so a clamped period still passes through the middle of
    // the taps.
    const double newest = meanTime + (kept[count - 1].beat - meanBeat) * period;
    return TapGrid{origin + std::chrono::round<Duration>(TapSpan(newest)), TapSpan(period)};
}

void TapTempo::tap(Instant at)
{
    std::optional<double> beat;
    if (count == 1) {
        // The second tap only sets the tempo, if it is one the grid can have.
        if (TapSpan(at - kept[0].at) <= longestPeriod * (1 + farOffShare)) beat = 1;
    } else if (const std::optional<TapGrid> line = fit()) {
        // With a period of 500,000 and a tap 1,040,000 after the anchor, `off` is 2.08 and
        // `nearest` 2: one beat was left out, and the run goes on.
        const double off = TapSpan(at - line->anchor) / line->period;
        const double nearest = std::round(off);
        if (nearest >= 1 && std::abs(off - nearest) <= farOffShare) beat = kept[count - 1].beat + nearest;
    }
    if (!beat) {
        kept[0] = Tap{0, at};
        count = 1;
        return;
    }
    if (count == fittedTaps) {
        std::rotate(kept.begin(), kept.begin() + 1, kept.end());
        --count;
    }
    kept[count++] = Tap{*beat, at};
}

std::optional<TapGrid> TapTempo::grid() const
{
    if (count < tapsForAGrid) return std::nullopt;
    return fit();
}
