#include "platform/sound/tempo_tracker.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The autocorrelation remembers this long: a tempo change is followed by the phase at once and
// by the estimate within a few seconds.
constexpr double memorySeconds = 4;
constexpr double meanSeconds = 2;
// A period is weighed with this many of its multiples.
constexpr int multiples = 6;
// The tempi people clap to: a log-normal weight around this, this many octaves wide.
constexpr double preferredBpm = 115;
constexpr double preferenceOctaves = 1.2;
// How clearly periodic the strength must be to lock, and under which it lets go.
constexpr double lockConfidence = 0.15;
constexpr double dropConfidence = 0.04;
constexpr double lockHoldSeconds = 0.5;
constexpr double firstEstimateSeconds = 2.4;
constexpr int estimateEveryHops = 16;
// Another tempo must be this much better for this long to replace the followed one.
constexpr double betterTempo = 1.3;
constexpr double otherTempoSeconds = 4.0;
constexpr double sameTempoShare = 0.04;
// Only a tempo this near the followed one takes over as a change of tempo: a half-time bar's
// snare does not halve it, a 3+3+2 kick does not make it 4/3.
constexpr double nearestOtherShare = 0.2;
// The metrical level chosen at the lock, from the first seconds, gives way to a level related
// to it by three (2/3, 3/2, 3/4, 4/3 of its period) whose evidence, weighed by the tempi
// people clap to, beats it by betterTempo for otherTempoSeconds: in the first seconds a
// syncopated kick's 3+3+2 or a sixteenth pattern's dotted eighths may stand out, which the
// longer autocorrelation shows for what they are. Half and double stay as the lock chose
// them: the autocorrelation favours the bar's period, and the alternation at the lock says
// more of them.
constexpr std::array<double, 4> relatedLevels{2.0 / 3, 0.75, 4.0 / 3, 1.5};
constexpr double relatedShare = 0.03;
// A pulse whose every second beat is this much the weaker at the lock is the beat's half (a
// slow ballad's beat against its eighths comes to 1.7-4.6 by where the analysis starts and
// the level) ...
constexpr int alternationBeats = 8;
constexpr double alternation = 1.6;
// ... but only of a pulse faster than this, and only where the hi-hats do not play between
// its beats: eighths against the pulse make it the beat (a rock groove at 140, whose kick
// against its snare comes to 1.7-2.0; a half-time groove, drum and bass, whose kick on 1 and
// the snare on 3 or a grid on the off-beats alternate far more). The hats play between where
// the high band's autocorrelation at half the pulse comes to this share of its energy.
constexpr double alternationAboveBpm = 130;
constexpr double hatsBetweenShare = 0.25;
// Only a pulse faster than this may be halved after the lock (metrical_level.cpp).
constexpr double eighthsAboveBpm = 165;
// The grid offered is the line through its last beats (BeatLine); a beat this far off the line
// (a jump of the grid) starts the line afresh.
constexpr double lineJumpSeconds = 0.04;
// The low band counts again for the phase: the kick places the beat where it plays.
constexpr float kickWeight = 1.0f;
constexpr float snareWeight = 1.0f;
// The comb's best lies in a drum's attack, after its first sound where the body swells a few
// ms later (a kick's shell after its beater's click): the beat is placed on the earliest hop
// within this long before it (and a hop or two after) that comes to this share of the
// attack's strongest.
constexpr double attackSeconds = 0.02;
constexpr double attackAfterHops = 2;
constexpr float attackShare = 0.5f;
constexpr int attackGapHops = 2;
// A beat's neighbourhood is looked at this long after it, so its attack is in.
constexpr double checkDelaySeconds = 0.05;
// Each beat corrects the grid within this share of a period, by these gains.
constexpr double searchShare = 0.1;
constexpr double phaseGain = 0.5;
constexpr double emptyShare = 0.02;
constexpr double ownReach = 2;
constexpr double periodGain = 0.15;
// The correction looks at the last few beats only: at a tempo change the older ones lie
// where the old tempo put them.
constexpr int correctionBeats = 3;
// The periods tried about the followed one, and how much a step away must gain to be taken.
constexpr int periodSteps = 24;
constexpr double periodStep = 0.005;
constexpr double periodStepCost = 0.005;
constexpr double tempoGain = 0.3;
// A beat this share of a period off, where the last beats bear out a period this share away
// the same way, is a tempo change.
constexpr double changeShare = 0.06;
constexpr double changePeriodShare = 0.02;
constexpr int changeBeats = 3;
// The best phase elsewhere by this much on this many beats in a row moves the grid there.
constexpr double elsewhereMargin = 1.3;
constexpr int elsewhereBeats = 3;
// A beat is supported when the strength near it stands this far over its mean between beats;
// the sound is busy when that mean is this much of the music's; unsupported busy beats in a
// row (noise, speech) or quiet ones (silence, a long break) let go.
constexpr double supportSeconds = 0.03;
constexpr double supportRatio = 2.0;
constexpr double busyShare = 0.5;
constexpr double weakestShare = 0.2;
// The kicks of the last beats, within this share of a beat of a beat or of a half-beat.
constexpr int kickBeats = 8;
constexpr double kickShare = 0.1;
constexpr int movingKicks = 3;
constexpr int knownKicks = 2;
constexpr int unsupportedLimit = 6;
constexpr int quietLimit = 10;
// Silence: this far under the loudest lately, or under the floor, for this long.
constexpr float silenceRangeDb = 50;
constexpr float silenceFloorDb = -90;
constexpr double silenceSeconds = 0.15;
constexpr double silenceBeats = 0.9;
constexpr double forgetSilenceSeconds = 2;
constexpr double loudestFallDbPerSecond = 3;

double preference(double bpm)
{
    const double octaves = std::log2(bpm / preferredBpm) / preferenceOctaves;
    return std::exp(-0.5 * octaves * octaves);
}

} // namespace

std::optional<double> nextBeatOf(const BeatGrid& grid, std::optional<double> lastGiven, double earliest)
{
    if (grid.period <= 0) return std::nullopt;
    double from = earliest;
    if (lastGiven) from = std::max(from, *lastGiven + grid.period / 2);
    const double beat = grid.anchor + std::ceil((from - grid.anchor) / grid.period) * grid.period;
    if (beat > grid.validUntil) return std::nullopt;
    return beat;
}

TempoTracker::TempoTracker(unsigned sampleRate, std::size_t hopFrameCount, double latencyFrames)
    : rate(sampleRate), hopFrames(static_cast<double>(hopFrameCount)), latency(latencyFrames)
{
    assert(sampleRate > 0 && hopFrameCount > 0);
    const double perSecond = rate / hopFrames;
    slowest = 60.0 / slowestBpm * perSecond;
    fastAlternation = 2 * 60.0 / alternationAboveBpm * perSecond;
    fastEighths = 60.0 / eighthsAboveBpm * perSecond;
    fastest = 60.0 / fastestBpm * perSecond;
    maxLag = static_cast<std::size_t>(std::ceil(multiples * slowest)) + 2;
    assert(maxLag < ring);
    strength.assign(ring, 0);
    phase.assign(ring, 0);
    lowRing.assign(ring, 0);
    hatRing.assign(ring, 0);
    hatAcf.assign(static_cast<std::size_t>(std::ceil(fastAlternation / 4)) + 2, 0);
    snareRing.assign(ring, 0);
    acf.assign(maxLag + 1, 0);
    decay = std::exp(-1.0 / (memorySeconds * perSecond));
}

double TempoTracker::acfAt(double lag) const
{
    const auto below = static_cast<std::size_t>(std::floor(lag));
    if (below + 1 > maxLag) return 0;
    const double share = lag - static_cast<double>(below);
    return acf[below] * (1 - share) + acf[below + 1] * share;
}

double TempoTracker::strengthAt(double hop) const
{
    // A triangle two hops wide each side: a comb a little off still finds its peaks.
    const double newest = static_cast<double>(hops) - 1;
    double sum = 0;
    for (auto j = static_cast<long>(std::ceil(hop - 2)); j <= static_cast<long>(std::floor(hop + 2)); ++j) {
        if (j < 0 || static_cast<double>(j) > newest || newest - static_cast<double>(j) >= ring) continue;
        sum += phase[static_cast<std::size_t>(j) % ring] * (1 - std::abs(static_cast<double>(j) - hop) / 2);
    }
    return sum;
}

double TempoTracker::comb(double beat, double beatPeriod, int beats, double fade) const
{
    double sum = 0;
    double weight = 1;
    for (int k = 0; k < beats; ++k) {
        sum += weight * strengthAt(beat - k * beatPeriod);
        weight *= fade;
    }
    return sum;
}

double TempoTracker::attackOf(double beat) const
{
    const double perSecond = rate / hopFrames;
    const double newest = static_cast<double>(hops) - 1;
    const double from = std::max({0.0, beat - attackSeconds * perSecond, newest - static_cast<double>(ring) + 1});
    const double to = std::min(newest, beat + attackAfterHops);
    const auto at = [this](double h) { return phase[static_cast<std::size_t>(h) % ring]; };
    // The attack is the run of hops with a rise (its bands rise a hop or two apart) that
    // holds the comb's best: in a soft passage the whole window may flicker, and its earliest
    // hop would move the grid on each beat.
    const auto rising = [&](double h, double step) {
        for (int k = 1; k <= attackGapHops + 1; ++k) {
            if (h + k * step < std::ceil(from) || h + k * step > to) return 0.0;
            if (at(h + k * step) > 0) return k * step;
        }
        return 0.0;
    };
    double start = std::clamp(std::round(beat), std::ceil(from), std::floor(to));
    double end = start;
    for (double d = rising(end, 1); d != 0; d = rising(end, 1)) end += d;
    for (double d = rising(start, -1); d != 0; d = rising(start, -1)) start += d;
    float peak = 0;
    for (double h = start; h <= end; h += 1) peak = std::max(peak, at(h));
    if (peak <= 0) return beat;
    for (double h = start; h <= end; h += 1) {
        if (at(h) >= attackShare * peak) return h;
    }
    return beat;
}

std::pair<double, double> TempoTracker::bestBeat(double from, double to, double beatPeriod, int beats, double fade) const
{
    double best = from;
    double bestScore = -1;
    for (double b = from; b <= to; b += 0.5) {
        const double score = comb(b, beatPeriod, beats, fade);
        if (score > bestScore) {
            bestScore = score;
            best = b;
        }
    }
    return {best, bestScore};
}

void TempoTracker::hear(const OnsetHop& hop)
{
    const std::size_t n = hops++;
    const auto now = static_cast<double>(n);
    lastEnd = hop.end;
    const double perSecond = rate / hopFrames;
    mean += std::max(1.0 / static_cast<double>(hops), 1.0 / (meanSeconds * perSecond)) * (hop.strength - mean);
    const auto centred = static_cast<float>(hop.strength - mean);
    strength[n % ring] = centred;
    // A drum strikes several bands at once, a bass or a piano note mostly one.
    const float low = hop.bands[OnsetHop::Low];
    const float mid = hop.bands[OnsetHop::Mid];
    const float high = hop.bands[OnsetHop::High];
    phase[n % ring] = low + mid + kickWeight * std::sqrt(low * mid) + snareWeight * std::sqrt(mid * high);
    lowRing[n % ring] = low;
    snareRing[n % ring] = std::sqrt(mid * high);
    if (hop.kickAt > 0) kicks[kickCount++ % keptKicks] = hop.kickAt / hopFrames - 1;
    const std::size_t lags = std::min(maxLag, n);
    for (std::size_t l = 0; l <= lags; ++l) acf[l] = decay * acf[l] + centred * strength[(n - l) % ring];
    hatMean += std::max(1.0 / static_cast<double>(hops), 1.0 / (meanSeconds * perSecond)) * (high - hatMean);
    hatRing[n % ring] = static_cast<float>(high - hatMean);
    for (std::size_t l = 0; l <= std::min(hatAcf.size() - 1, n); ++l) hatAcf[l] = decay * hatAcf[l] + hatRing[n % ring] * hatRing[(n - l) % ring];

    loudestDb = std::max(hop.levelDb, loudestDb - static_cast<float>(loudestFallDbPerSecond / perSecond));
    const bool silent = hop.levelDb < std::max(silenceFloorDb, loudestDb - silenceRangeDb);
    if (!silent) quietSince = -1;
    else if (quietSince < 0) quietSince = static_cast<double>(n);
    // A rest in the music is no silence: while locked it must last most of a beat to end the
    // steps, and a while to end what was learnt of the music before it.
    const double silentFor = quietSince >= 0 ? now - quietSince : 0;
    const bool silence = quietSince >= 0 && silentFor >= std::max(silenceSeconds * perSecond, locked ? silenceBeats * period : 0.0);
    if (silence && locked) lose();
    if (silentFor >= forgetSilenceSeconds * perSecond) forget(now);

    if (n % estimateEveryHops == 0) estimateTempo();
    if (silence) return;

    const double delay = checkDelaySeconds * perSecond;
    if (locked) {
        if (confidence < dropConfidence) lose();
        else if (now >= nextCheck + delay) checkBeat();
        return;
    }
    if (periodicSince >= 0 && now - periodicSince >= lockHoldSeconds * perSecond) {
        period = estimate;
        double beat = bestBeat(now - delay - period, now - delay, period).first;
        // A pulse whose every second beat is much the weaker is the beat's half: a slow song's
        // eighths.
        double even = 0;
        double odd = 0;
        for (int k = 0; k < alternationBeats; ++k) (k % 2 != 0 ? odd : even) += strengthAt(beat - k * period);
        if (2 * period <= fastAlternation && !hatsBetween(period) && std::max(even, odd) > alternation * std::min(even, odd)) {
            if (odd > even) beat -= period;
            period *= 2;
        }
        anchor = onTheKicks(beat);
        nextCheck = anchor + period;
        locked = true;
        line.clear();
        unsupported = quiet = elsewhere = 0;
        otherTempoSince = -1;
        double sum = 0;
        const auto span = static_cast<std::size_t>(std::min(now, 4 * period));
        for (std::size_t j = 0; j < span; ++j) sum += phase[(n - j) % ring];
        musicMean = span > 0 ? sum / static_cast<double>(span) : 0;
        beatMean = 0;
        for (int k = 0; k < 4; ++k) beatMean += strengthAt(anchor - k * period) / 2 / 4;
    }
}

double TempoTracker::periodScore(double p) const
{
    // Each period with its multiples, the autocorrelation's best within a hop or so of each.
    const double heard = static_cast<double>(hops) - historyStart;
    double sum = 0;
    int terms = 0;
    for (int k = 1; k <= multiples; ++k) {
        const double lag = k * p;
        if (lag + k > static_cast<double>(maxLag) || (k > 4 && lag > heard)) break;
        ++terms;
        double best = acfAt(lag);
        for (double d = -0.5 * k; d <= 0.5 * k; d += 0.5) best = std::max(best, acfAt(lag + d));
        sum += std::max(0.0, best);
    }
    return terms > 0 ? sum / terms : 0.0;
}

double TempoTracker::weighedScore(double p) const
{
    return periodScore(p) * preference(60.0 * rate / hopFrames / p);
}

void TempoTracker::estimateTempo()
{
    const double perSecond = rate / hopFrames;
    const auto now = static_cast<double>(hops);
    if (now - historyStart < firstEstimateSeconds * perSecond || acf[0] <= 0) {
        confidence = 0;
        periodicSince = -1;
        return;
    }
    const auto score = [this](double p) { return periodScore(p); };
    double bestPeriod = 0;
    double bestWeighed = 0;
    double bestScore = 0;
    for (double p = std::floor(fastest); p <= std::ceil(slowest); p += 1) {
        const double s = score(p);
        const double weighed = s * preference(60.0 * perSecond / p);
        if (weighed > bestWeighed) {
            bestWeighed = weighed;
            bestPeriod = p;
            bestScore = s;
        }
    }
    if (bestPeriod <= 0) return;
    // The period to a fraction of a hop: the autocorrelation's peak at its fourth multiple.
    constexpr int fine = 4;
    const double far = fine * bestPeriod;
    double peakLag = far;
    double peak = acfAt(far);
    for (double d = -fine; d <= fine; d += 0.25) {
        if (acfAt(far + d) > peak) {
            peak = acfAt(far + d);
            peakLag = far + d;
        }
    }
    const double refined = std::clamp(peakLag / fine, fastest, slowest);
    confidence = bestScore / acf[0];
    const auto n = now - 1;
    // The lock waits for one tempo held a while: the metrical level chosen then stays, and in
    // the first seconds a pulse and its 3/2 or 4/3 take turns as the best.
    const bool moved = !locked && std::abs(refined - estimate) > sameTempoShare * estimate;
    if (confidence >= lockConfidence) {
        if (periodicSince < 0 || moved) periodicSince = n;
    } else {
        periodicSince = -1;
    }
    if (!locked) {
        estimate = refined;
        return;
    }
    // Followed: another tempo takes over only when clearly better for a while.
    const double followed = score(period) * preference(60.0 * perSecond / period);
    const double change = std::abs(refined - period);
    double other = 0; // its period, hops
    if (change > sameTempoShare * period && change < nearestOtherShare * period && bestWeighed > betterTempo * followed) {
        other = refined;
    } else {
        // A level related by three: clearly the best, or one that fits the bar where the
        // followed one does not, and is not clearly worse.
        const std::optional<double> bar = barPeriod();
        const bool followedFits = !bar || fitsBar(period, *bar);
        double otherWeighed = 0;
        for (const double r : relatedLevels) {
            const double level = period * r;
            if (level < fastest || level > slowest) continue;
            const double weighed = score(level) * preference(60.0 * perSecond / level);
            const bool best = std::abs(refined / level - 1) < relatedShare && bestWeighed > betterTempo * followed;
            const bool fits = !followedFits && fitsBar(level, *bar) && betterTempo * weighed >= followed;
            if ((best || fits) && weighed > otherWeighed) {
                otherWeighed = weighed;
                other = best ? refined : level;
            }
        }
    }
    // The same other tempo all the while.
    if (other == 0 || (otherTempoSince >= 0 && std::abs(other - otherPeriod) > sameTempoShare * otherPeriod)) {
        otherTempoSince = -1;
        if (other == 0) return;
    }
    if (otherTempoSince < 0) {
        otherTempoSince = n;
        otherPeriod = other;
    }
    if (n - otherTempoSince < otherTempoSeconds * perSecond) return;
    estimate = other;
    period = other;
    const double delay = checkDelaySeconds * perSecond;
    // A level the longer history chose is placed by the longer history too, every beat of it
    // counted alike.
    anchor = bestBeat(n - delay - period, n - delay, period, 2 * combBeats, 1).first;
    line.clear();
    nextCheck = anchor + period;
    otherTempoSince = -1;
}

void TempoTracker::checkBeat()
{
    const double perSecond = rate / hopFrames;
    const double predicted = nextCheck;
    const double reach = searchShare * period;
    // The beat and the period that the last beats bear out best near the followed ones: a
    // tempo change is taken within a few beats, before the autocorrelation has learnt it.
    double local = predicted;
    double localPeriod = period;
    double localScore = -1;
    for (int j = -periodSteps; j <= periodSteps; ++j) {
        const double p = period * (1 + periodStep * j);
        const auto [beat, score] = bestBeat(predicted - reach, predicted + reach, p, correctionBeats);
        const double weighed = score * (1 - periodStepCost * std::abs(j));
        if (weighed > localScore) {
            localScore = weighed;
            local = beat;
            localPeriod = p;
        }
    }
    const double near = supportSeconds * perSecond;
    // The last beats' comb may find its best where this beat has no sound at all, its own
    // attack just out of reach after a tempo change: the beat's own attack, further out.
    double own = 0;
    for (double h = local - near; h <= local + near; h += 1) own = std::max(own, strengthAt(h) / 2);
    if (own <= emptyShare * beatMean && kicksAround(predicted).first >= kickBeats / 2)
        local = bestBeat(predicted - ownReach * reach, predicted + ownReach * reach, period, 1).first;
    local = attackOf(local);
    // Whether the sound near the beat bears it out.
    double on = 0;
    for (double h = local - near; h <= local + near; h += 1) on = std::max(on, strengthAt(h) / 2);
    double between = 0;
    int count = 0;
    for (double h = predicted - period; h < predicted; h += 1, ++count) between += strengthAt(h) / 2;
    between /= std::max(1, count);
    const bool busy = between > busyShare * musicMean;
    // A beat stands out of what lies between and is a fair share of the beats before: a
    // pad's flicker, however the gain lifts it in a break, is none.
    const bool supported = on > supportRatio * between && on > weakestShare * beatMean;
    if (supported) {
        unsupported = quiet = 0;
        musicMean += 0.1 * (between - musicMean);
        beatMean += 0.1 * (on - beatMean);
    } else if (busy) {
        ++unsupported;
        quiet = 0;
    } else {
        ++quiet;
    }

    const auto [global, globalScore] = bestBeat(predicted - period / 2, predicted + period / 2, period);
    const double localComb = comb(local, period, combBeats, combFade);
    // Kicks on the beats hold the grid there, whatever else is louder between them.
    const auto [kicksOn, kicksOff] = kicksAround(predicted);
    const bool kicksHold = kicksOn >= knownKicks && kicksOn >= kicksOff;
    if (!kicksHold && globalScore > elsewhereMargin * localComb && std::abs(global - predicted) > 2 * reach) ++elsewhere;
    else elsewhere = 0;
    if (elsewhere >= elsewhereBeats) {
        anchor = global;
        elsewhere = 0;
    } else if (supported) {
        const double error = local - predicted;
        // A beat far off the grid, the way a period clearly other on the last beats points,
        // while kicks stand on the grid, is a tempo change: taken whole, or the grid lags it
        // by a share of a beat for beats. (In a break the bass and pads alone show such beats.)
        const bool changed = kicksOn >= kickBeats / 2 && std::abs(error) > changeShare * period &&
                             std::abs(localPeriod - period) > changePeriodShare * period &&
                             error * (localPeriod - period) > 0;
        if (changed) {
            // The one beat at the new tempo after the last before it, and the last beats,
            // which span the old tempo too, each give the period.
            period = std::clamp((localPeriod + local - (predicted - period)) / 2, fastest, slowest);
            anchor = changeFrom = local;
            sinceChange = 1;
        } else if (sinceChange > 0 && sinceChange < changeBeats) {
            // The beats that follow bring in the period from the beats since the change, each
            // a few ms off where a kick alone swells late.
            period = std::clamp((period + (local - changeFrom) / sinceChange) / 2, fastest, slowest);
            anchor = predicted + phaseGain * error;
            ++sinceChange;
        } else {
            anchor = predicted + phaseGain * error;
            period = std::clamp(period + periodGain * error + tempoGain * (localPeriod - period), fastest, slowest);
        }
    } else {
        // A beat the sound does not bear out (a break, a fill) leaves the grid as it was.
        anchor = predicted;
    }
    anchor = onTheKicks(anchor);
    nextCheck = anchor + period;
    if (supported) checkLevel();
    line.note(anchor, period, lineJumpSeconds * rate / hopFrames);

    // Sound without the beat is other music or none: its periodicity is learnt afresh.
    if (unsupported >= unsupportedLimit) forget(static_cast<double>(hops));
    else if (quiet >= quietLimit) lose();
}

bool TempoTracker::hatsBetween(double pulse) const
{
    const double half = pulse / 2;
    if (hatAcf[0] <= 0 || half + 1 >= static_cast<double>(hatAcf.size() - 1)) return false;
    double best = 0;
    for (auto l = static_cast<std::size_t>(std::floor(half - 1)); static_cast<double>(l) <= half + 1; ++l) best = std::max(best, hatAcf[l]);
    return best >= hatsBetweenShare * hatAcf[0];
}

void TempoTracker::forget(double now)
{
    lose();
    std::fill(acf.begin(), acf.end(), 0.0);
    std::fill(hatAcf.begin(), hatAcf.end(), 0.0);
    historyStart = now;
    confidence = 0;
}

double TempoTracker::onTheKicks(double beat) const
{
    const auto [on, off] = kicksAround(beat);
    // A fill puts a kick between the beats now and then: only kicks off the beats alone move it.
    if (off >= movingKicks && on == 0) return beat + (beat + period / 2 <= static_cast<double>(hops) ? period / 2 : -period / 2);
    if (on > 0) return beat;
    // Kicks all at one other place in the beat (a grid on a shuffle's swung off-beat): there.
    const double oldest = beat - kickBeats * period;
    std::vector<double> shares;
    for (std::size_t i = 0; i < std::min(kickCount, keptKicks); ++i) {
        const double at = kicks[(kickCount - 1 - i) % keptKicks];
        if (at < oldest) break;
        const double beats = (at - beat) / period;
        shares.push_back(beats - std::floor(beats));
    }
    if (static_cast<int>(shares.size()) < movingKicks) return beat;
    std::sort(shares.begin(), shares.end());
    const double median = shares[shares.size() / 2];
    for (const double share : shares) {
        if (std::abs(share - median) > kickShare) return beat;
    }
    const double moved = beat + median * period;
    return moved <= static_cast<double>(hops) ? moved : moved - period;
}

std::pair<int, int> TempoTracker::kicksAround(double beat) const
{
    int on = 0;
    int off = 0;
    const double oldest = beat - kickBeats * period;
    for (std::size_t i = 0; i < std::min(kickCount, keptKicks); ++i) {
        const double at = kicks[(kickCount - 1 - i) % keptKicks];
        if (at < oldest) break;
        const double beats = (at - beat) / period;
        const double share = std::abs(beats - std::round(beats));
        on += share < kickShare;
        off += std::abs(share - 0.5) < kickShare;
    }
    return {on, off};
}

void TempoTracker::lose()
{
    locked = false;
    eighthsBeats = 0;
    line.clear();
    sinceChange = 0;
    periodicSince = -1;
}

std::optional<BeatGrid> TempoTracker::grid() const
{
    if (!locked) return std::nullopt;
    const BeatLine::Offered offered = line.through(anchor, period).value_or(BeatLine::Offered{anchor, period});
    const double frames = offered.period * hopFrames;
    // Hop h's strength stands at its end, (h + 1) hops, and shows an attack `latency` after it.
    return BeatGrid{(offered.beat + 1) * hopFrames - latency, frames, lastEnd + frames};
}

std::optional<double> TempoTracker::bpm() const
{
    if (!locked) return std::nullopt;
    return 60.0 * rate / (period * hopFrames);
}
