#include "platform/sound/beat_follower.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// A kick's and a bass's energy lies mostly under this; hi-hats and most of a snare above.
constexpr double lowPassHz = 180;
// An onset: the low band's level rises this much within about 20 ms ...
constexpr float riseDb = 9;
// ... to this far above the floor: the low band's quietest level lately, so a steady noise
// floor, however loud, is no onset.
constexpr float aboveFloorDb = 12;
// A kick over a bass note that still rings rises less low down, but its beater strikes the
// whole band at once: this much just after a broadband attack is a low hit too, heard only to
// tell where the kicks are.
constexpr float attackRiseDb = 6;
constexpr double attackRiseSeconds = 0.02;
constexpr double strongAttackShare = 0.4;
// The floor is the 20th percentile of the level sampled every 25 ms over 2 s.
constexpr std::size_t floorEveryHops = 9;
constexpr std::size_t floorPercentile = 20;
constexpr std::size_t floorSettledLevels = 40; // a second's
// The envelope's decay: slow beside a kick's cycle (20 ms at 50 Hz), so its ripple is a few
// dB, quick beside the time between two drums.
constexpr double envelopeSeconds = 0.03;
// A low drum's low band holds a fair share of its sound; a hi-hat's barely any.
constexpr float lowShareDb = 20;
constexpr float quietestOnsetDb = -70;
// Sound quieter than this (full band, over about 100 ms) is silence: the grid ends.
constexpr float silenceDb = -55;
// One hit, one onset: a flam or a kick's second bump counts once.
constexpr double onsetGapSeconds = 0.06;
constexpr float strongerOnsetDb = 6;
// A low drum's onset is where its rise began, not where it crossed the threshold: a kick whose
// body swells slowly crosses it late. The rise begins where the level first stands this far
// above the level before it.
constexpr float riseStartDb = 3;
// A kick's beater strikes before its body swells: the loudest broadband attack this little
// before the low band's rise is the drum's start.
constexpr double attackLeadSeconds = 0.012;
constexpr double attackShare = 0.3;
// A beat's broadband attack lies this near its low-band onset; the beats and off-beats weighed
// for it, and how much louder the off-beats' hits must be to move the grid onto them.
constexpr double accentBeforeSeconds = 0.003;
constexpr double accentAfterSeconds = 0.02;
constexpr int accentBeats = 8;
constexpr double accentMargin = 1.3;
// A kick's pitch falls over its first cycles (its shell's tension relaxes), a bass note's stays:
// the mean cycle of the low band's second three cycles after the onset against its first three.
constexpr std::size_t pitchCycles = 3;
constexpr double pitchFallShare = 1.15;
constexpr double pitchWaitSeconds = 0.12;
// Kicks known on this many of the beats weighed keep the grid; on this many off-beats and
// none on the beats, they move it.
constexpr int knownKicks = 2;
constexpr int movingKicks = 3;

// Four onsets one period apart, each within this of its place, lock the grid.
constexpr double chainToleranceSeconds = 0.02;
// An onset this near a beat of the locked grid corrects it; the corrections' shares.
constexpr double followToleranceSeconds = 0.06;
constexpr double followToleranceShare = 0.12; // of a period, at fast tempi
constexpr double phaseGain = 0.4;
constexpr double periodGain = 0.15;
// An onset this far off its beat corrects the grid only as much as one this far would; two in a
// row as far off the same way are a new tempo.
constexpr double steadyErrorSeconds = 0.015;
// A break of up to eight beats without drums keeps the grid while music plays.
constexpr double breakBeats = 10.5;
// Strong onsets off the grid in a row: the music changed under it.
constexpr int offGridLimit = 6;
// A tempo from a chain of onsets differing this much from the grid's replaces it (unless the
// chain keeps to the grid's subdivisions).
constexpr double tempoChangeShare = 0.03;
// One that keeps to the grid but differs this much is taken too: 7 ms a beat at 120 BPM.
constexpr double tempoTakenShare = 0.015;
// A chain of onsets this near the grid's sixteenths or triplets is a rhythm on the grid.
constexpr double subdivisionToleranceSeconds = 0.015;
// A grid this slow whose half-beats hold onsets is at half the tempo; one this fast whose
// every second beat is clearly weaker is at double the tempo.
constexpr double slowPeriodSeconds = 0.8;
constexpr double fastPeriodSeconds = 0.4;
constexpr float weakerBeatDb = 4;

double toDb(double meanSquare) { return 10.0 * std::log10(meanSquare + 1e-14); }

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

double BeatFollower::Biquad::step(double x)
{
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

BeatFollower::BeatFollower(unsigned sampleRate) : rate(sampleRate), frameSeconds(1.0 / sampleRate)
{
    assert(sampleRate > 0);
    // A fourth-order Butterworth low-pass as two biquads (the bilinear transform's cookbook form).
    const std::array<double, 2> qualities{0.5411961, 1.3065630};
    const double w = 2 * std::numbers::pi * lowPassHz / sampleRate;
    for (std::size_t i = 0; i < lowPass.size(); ++i) {
        const double alpha = std::sin(w) / (2 * qualities[i]);
        const double a0 = 1 + alpha;
        Biquad& f = lowPass[i];
        f.b0 = (1 - std::cos(w)) / 2 / a0;
        f.b1 = (1 - std::cos(w)) / a0;
        f.b2 = f.b0;
        f.a1 = -2 * std::cos(w) / a0;
        f.a2 = (1 - alpha) / a0;
    }
    lowLevel.fill(-280);
    envelopeDecay = std::exp(-1.0 / (envelopeSeconds * sampleRate));

}

void BeatFollower::feed(std::span<const float> samples)
{
    for (const float sample : samples) {
        hop[filled++] = sample;
        if (filled < hopFrames) continue;
        filled = 0;
        fed += hopFrames;
        analyseHop();
    }
}

double BeatFollower::withinTempi(double frames) const
{
    return std::clamp(frames, rate * 60.0 / fastestBpm, rate * 60.0 / slowestBpm);
}

bool BeatFollower::near(double at, double to, double tolerance) const { return std::abs(at - to) <= tolerance; }

void BeatFollower::analyseHop()
{
    double full = 0;
    lastFullEnvelope = fullEnvelope;
    const double hopStart = static_cast<double>(fed - hopFrames);
    for (std::size_t i = 0; i < hopFrames; ++i) {
        double x = hop[i];
        full += x * x;
        fullEnvelope = std::max(std::abs(x), fullEnvelope * envelopeDecay);
        for (Biquad& f : lowPass) x = f.step(x);
        envelope = std::max(std::abs(x), envelope * envelopeDecay);
        if (lastLow < 0 && x >= 0) {
            crossings[crossingCount % keptCrossings] = hopStart + static_cast<double>(i) - x / (x - lastLow);
            ++crossingCount;
        }
        lastLow = x;
    }
    full /= hopFrames;
    const double hopSeconds = hopFrames * frameSeconds;
    fullSmooth += (full - fullSmooth) * std::min(1.0, hopSeconds / 0.1);
    music = toDb(fullSmooth) > silenceDb;

    const float level = static_cast<float>(toDb(envelope * envelope));
    float before = std::numeric_limits<float>::max();
    for (std::size_t i = 2; i < levelHops; ++i) before = std::min(before, lowLevel[(nextHop + levelHops - i) % levelHops]);
    lowLevel[nextHop] = level;
    nextHop = (nextHop + 1) % levelHops;
    ++hopsCounted;
    accents[(hopsCounted - 1) % accentHops] = static_cast<float>(std::max(0.0, fullEnvelope - lastFullEnvelope));

    // The floor: a low percentile of the level over the last seconds, so the moments between
    // the drums set it, not the drums, and a steady noise however loud sits at it. Silence sets
    // none: noise that comes in after it would stand far above a floor of silence, an onset at
    // every flicker, for seconds. The sound's own floor is its quietest moment until a second
    // of it is in: a percentile of the first few levels is the first hits'.
    if (!music) {
        floorLevelsKept = 0;
        nextFloorLevel = 0;
        floorDb = std::min(floorDb, level);
    } else if (hopsCounted % floorEveryHops == 0) {
        floorLevels[nextFloorLevel] = level;
        nextFloorLevel = (nextFloorLevel + 1) % floorHistory;
        floorLevelsKept = std::min(floorHistory, floorLevelsKept + 1);
        std::array<float, floorHistory> sorted = floorLevels;
        const std::size_t kept = floorLevelsKept;
        const std::size_t rank = kept < floorSettledLevels ? 0 : kept * floorPercentile / 100;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank),
                         sorted.begin() + static_cast<std::ptrdiff_t>(kept));
        floorDb = sorted[rank];
    }

    const double now = static_cast<double>(fed);
    const bool lowDrum = level >= toDb(fullEnvelope * fullEnvelope) - lowShareDb;
    const bool loud = hopsCounted > levelHops && lowDrum && level >= floorDb + aboveFloorDb && level >= quietestOnsetDb;
    // Until the grid is locked, a much stronger rise just after an onset is the hit, the onset
    // before it a flicker of the noise: it takes that onset's place.
    const bool stronger = !locked && onsetTotal > 0 && level - floorDb >= onsetBack(0).strength + strongerOnsetDb;
    const bool onset = loud && level - before >= riseDb && (now - lastOnsetAt >= onsetGapSeconds * rate || stronger);
    const bool struck = loud && level - before >= attackRiseDb && struckWithin(attackRiseSeconds);
    if ((onset || struck) && now - lastHitAt >= onsetGapSeconds * rate) {
        lastHitAt = now;
        hits[nextHit] = {attackBefore(riseStart(now, before)), 0};
        nextHit = (nextHit + 1) % keptOnsets;
        hitTotal = std::min(hitTotal + 1, keptOnsets);
    }
    if (onset) {
        const bool replaces = now - lastOnsetAt < onsetGapSeconds * rate;
        lastOnsetAt = now;
        heard(attackBefore(riseStart(now, before)), level - floorDb, replaces);
    }

    for (std::size_t back = 0; back < hitTotal; ++back) {
        Onset& o = hits[(nextHit + keptOnsets - 1 - back) % keptOnsets];
        if (o.measured) continue;
        const std::optional<bool> falls = pitchFallsAfter(o.at);
        if (!falls && now < o.at + pitchWaitSeconds * rate) continue;
        o.measured = true;
        o.fallingPitch = falls.value_or(false);
    }

    if (locked && (!music || now - lastSupport > breakBeats * period || missedRun >= offGridLimit)) locked = false;
}

double BeatFollower::riseStart(double now, float before) const
{
    const float mark = before + riseStartDb;
    float above = lowLevel[(nextHop + levelHops - 1) % levelHops];
    for (std::size_t back = 1; back < levelHops; ++back) {
        const float level = lowLevel[(nextHop + levelHops - 1 - back) % levelHops];
        if (level <= mark) {
            // Between two hops' ends the level is taken to rise evenly in dB.
            const double share = (mark - level) / std::max(1e-3f, above - level);
            return now - (static_cast<double>(back) - share) * hopFrames;
        }
        above = level;
    }
    return now - static_cast<double>(levelHops - 1) * hopFrames;
}

bool BeatFollower::struckWithin(double seconds) const
{
    const auto hops = std::min<std::size_t>({hopsCounted, accentHops, static_cast<std::size_t>(seconds * rate / hopFrames) + 1});
    for (std::size_t back = 1; back <= hops; ++back) {
        if (accents[(hopsCounted - back) % accentHops] >= strongAttackShare * fullEnvelope) return true;
    }
    return false;
}

double BeatFollower::attackBefore(double at) const
{
    // Hop j ends at frame (j + 1) × hopFrames; the loudest rise among them is the attack.
    const auto newest = static_cast<double>(hopsCounted) - 1;
    const double first = std::max(0.0, std::ceil((at - attackLeadSeconds * rate) / hopFrames) - 1);
    const double last = std::min(newest, std::floor(at / hopFrames));
    float loudest = 0;
    double attack = at;
    for (double j = first; j <= last; ++j) {
        const float rise = accents[static_cast<std::size_t>(j) % accentHops];
        // A rise that is most of the band's level is an attack; noise's flicker is not.
        if (rise > loudest && rise >= attackShare * fullEnvelope) {
            loudest = rise;
            attack = std::min(at, (j + 0.5) * hopFrames);
        }
    }
    return attack;
}

std::optional<bool> BeatFollower::pitchFallsAfter(double at) const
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
    const double early = crossing(pitchCycles) - crossing(0);
    const double late = crossing(2 * pitchCycles) - crossing(pitchCycles);
    return late > pitchFallShare * early;
}

double BeatFollower::accentNear(double at) const
{
    const auto newest = static_cast<double>(hopsCounted) - 1;
    // Hop j ends at frame (j + 1) × hopFrames.
    const double first = std::max({0.0, newest - accentHops + 1, std::ceil((at - accentBeforeSeconds * rate) / hopFrames) - 1});
    const double last = std::min(newest, std::floor((at + accentAfterSeconds * rate) / hopFrames) - 1);
    double sum = 0;
    for (double j = first; j <= last; ++j) sum += accents[static_cast<std::size_t>(j) % accentHops];
    return sum;
}

BeatGrid BeatFollower::onAccents(BeatGrid candidate) const
{
    double on = 0;
    double off = 0;
    // Only beats wholly past: the newest one's attack may not all be in yet.
    for (int k = 0; k < accentBeats; ++k) {
        on += accentNear(candidate.anchor - (k + 1) * candidate.period);
        off += accentNear(candidate.anchor - (k + 0.5) * candidate.period);
    }
    // The accents decide only where the low band leaves it open: off-beats with low onsets
    // too. Hi-hats alone on the off-beats never move the grid off the kicks.
    int lowOn = 0;
    int lowOff = 0;
    int kicksOn = 0;
    int kicksOff = 0;
    const double oldest = candidate.anchor - (accentBeats + 0.5) * candidate.period;
    for (std::size_t i = 0; i < onsetTotal; ++i) {
        const double at = onsetBack(i).at;
        if (at < oldest) continue;
        const double beats = (at - candidate.anchor) / candidate.period;
        const double share = std::abs(beats - std::round(beats));
        lowOn += share < 0.1;
        lowOff += std::abs(share - 0.5) < 0.1;
    }
    for (std::size_t i = 0; i < hitTotal; ++i) {
        const Onset& hit = hits[(nextHit + keptOnsets - 1 - i) % keptOnsets];
        if (hit.at < oldest || !hit.fallingPitch) continue;
        const double beats = (hit.at - candidate.anchor) / candidate.period;
        const double share = std::abs(beats - std::round(beats));
        kicksOn += share < 0.1;
        kicksOff += std::abs(share - 0.5) < 0.1;
    }
    // Where the kicks are known, they decide: a bass note on the off-beats may be louder than
    // the kick low down and its attack loud too. A fill puts some kicks between the beats, and
    // a kick's pitch is not always heard to fall: only kicks off the beats alone move the grid,
    // and only where they are half the low onsets there at least. A soft kick's or a tom's
    // pitch falls now and then where the kicks on the beats are not heard as kicks at all.
    if (kicksOff >= movingKicks && kicksOn == 0 && 2 * kicksOff >= lowOff) {
        candidate.anchor -= candidate.period / 2;
        return candidate;
    }
    if (kicksOn >= knownKicks && kicksOn >= kicksOff) return candidate;
    if (off > accentMargin * on && 2 * lowOff >= lowOn) candidate.anchor -= candidate.period / 2;
    return candidate;
}

void BeatFollower::heard(double at, float strength, bool replacing)
{
    if (replacing) {
        onsets[(nextOnset + keptOnsets - 1) % keptOnsets] = {at, strength};
    } else {
        onsets[nextOnset] = {at, strength};
        nextOnset = (nextOnset + 1) % keptOnsets;
        onsetTotal = std::min(onsetTotal + 1, keptOnsets);
        ++onsetCount;
    }
    if (locked) {
        follow(at);
        anchor = onAccents(BeatGrid{anchor, period, 0}).anchor;
    }
    std::optional<BeatGrid> chain = chainThroughNewest();
    if (!chain) return;
    *chain = onAccents(*chain);
    const double tolerance = std::min(followToleranceSeconds * rate, followToleranceShare * period);
    const bool sameGrid = locked && std::abs(chain->period - period) <= tempoChangeShare * period &&
                          near(chain->anchor, anchor + std::round((chain->anchor - anchor) / period) * period, tolerance);
    if (sameGrid) {
        // Onsets between the beats that keep to the grid (an off-beat bass) are no change.
        missedRun = 0;
        // A chain on the grid at a tempo this far off its own is the music's new tempo, which
        // the corrections of its phase would reach only over many beats.
        if (std::abs(chain->period - period) > tempoTakenShare * period) {
            anchor = chain->anchor;
            period = chain->period;
            lastSupport = at;
            supportsInRow = 1;
        }
        return;
    }
    // Fills and syncopation put chains of onsets at other spacings (a dotted beat, say), but
    // on the grid's sixteenths or triplets: the music still keeps to it.
    const auto onSubdivisions = [&](double parts) {
        const double part = period / parts;
        for (int k = 0; k < 4; ++k) {
            const double t = chain->anchor - k * chain->period;
            if (!near(t, anchor + std::round((t - anchor) / part) * part, subdivisionToleranceSeconds * rate)) return false;
        }
        return true;
    };
    if (locked && (onSubdivisions(4) || onSubdivisions(3))) return;
    const bool offGrid = locked && !near(at, anchor + std::round((at - anchor) / period) * period, tolerance);
    const bool newTempo = locked && std::abs(chain->period - period) > tempoChangeShare * period;
    if (!locked || (offGrid && missedRun >= 2) || newTempo) {
        locked = true;
        anchor = chain->anchor;
        period = chain->period;
        lastSupport = at;
        supportsInRow = 1;
        missedRun = 0;
    }
}

void BeatFollower::follow(double at)
{
    const double beats = std::round((at - anchor) / period);
    const double beat = anchor + beats * period;
    const double error = at - beat;
    const double tolerance = std::min(followToleranceSeconds * rate, followToleranceShare * period);
    if (!near(at, beat, tolerance)) {
        ++missedRun;
        return;
    }
    // An error after a break is spread over the beats since the last onset on the grid.
    const double since = std::max(1.0, std::round((beat - lastSupport) / period));
    const bool consecutive = since == 1 && supportsInRow >= 2;
    if (consecutive && std::abs(error) >= steadyErrorSeconds * rate && std::abs(lastError) >= steadyErrorSeconds * rate &&
        (error > 0) == (lastError > 0)) {
        // Two beats in a row as far off the same way: the tempo changed, which the small
        // corrections would reach only over many beats. The last three onsets give it.
        period = withinTempi((at - supportBeforeLast) / 2);
        anchor = at;
    } else {
        // One onset far off its beat is more likely a late tom or a flam than the beat moving.
        const double limit = steadyErrorSeconds * rate;
        const double weighed = std::clamp(error, -limit, limit);
        anchor = beat + phaseGain * weighed;
        period = withinTempi(period + periodGain * weighed / since);
    }
    supportsInRow = since == 1 ? supportsInRow + 1 : 1;
    supportBeforeLast = lastSupport;
    lastError = error;
    lastSupport = at;
    missedRun = 0;
}

std::optional<BeatGrid> BeatFollower::chainThroughNewest() const
{
    if (onsetTotal < 4) return std::nullopt;
    const double tolerance = chainToleranceSeconds * rate;
    const double shortest = rate * 60.0 / fastestBpm;
    const double longest = rate * 60.0 / slowestBpm;
    const Onset& newest = onsetBack(0);
    // The strongest onset within the tolerance of `at`, if any.
    const auto onsetNear = [this, tolerance](double at) -> const Onset* {
        const Onset* found = nullptr;
        for (std::size_t i = 0; i < onsetTotal; ++i) {
            const Onset& o = onsetBack(i);
            if (near(o.at, at, tolerance) && (!found || o.strength > found->strength)) found = &o;
        }
        return found;
    };

    std::optional<BeatGrid> best;
    float bestScore = 0;
    std::array<const Onset*, 4> bestChain{};
    for (std::size_t j = 1; j < onsetTotal; ++j) {
        const double first = newest.at - onsetBack(j).at;
        if (first < shortest - tolerance) continue;
        if (first > longest + tolerance) break;
        std::array<const Onset*, 4> chain{&newest, &onsetBack(j), nullptr, nullptr};
        bool whole = true;
        // Each next place one spacing of those found so far back: from the first spacing alone
        // a few ms of a drum's onset put the fourth place out of reach.
        for (std::size_t k = 2; k < chain.size() && whole; ++k) {
            const double spacing = (newest.at - chain[k - 1]->at) / static_cast<double>(k - 1);
            chain[k] = onsetNear(chain[k - 1]->at - spacing);
            whole = chain[k] != nullptr;
        }
        if (!whole) continue;
        // The period through all four by least squares; each must sit near its place.
        double sum = 0;
        for (std::size_t k = 0; k < chain.size(); ++k) sum += (chain[0]->at - chain[k]->at) * static_cast<double>(k);
        const double fitted = sum / (0 + 1 + 4 + 9);
        bool fits = fitted >= shortest && fitted <= longest;
        float score = 0;
        for (std::size_t k = 0; k < chain.size(); ++k) {
            fits = fits && near(chain[k]->at, newest.at - static_cast<double>(k) * fitted, tolerance);
            score += chain[k]->strength;
        }
        if (fits && score > bestScore) {
            bestScore = score;
            best = BeatGrid{newest.at, fitted, 0};
            bestChain = chain;
        }
    }
    if (!best) return best;

    // The half and double tempo guard: the pulse people clap to lies between them.
    if (best->period >= slowPeriodSeconds * rate && best->period / 2 >= shortest) {
        int halves = 0;
        for (int k = 0; k < 3; ++k) halves += onsetNear(newest.at - (k + 0.5) * best->period) != nullptr;
        if (halves >= 2) best->period /= 2;
    } else if (best->period < fastPeriodSeconds * rate && best->period * 2 <= longest) {
        const float even = bestChain[0]->strength + bestChain[2]->strength;
        const float odd = bestChain[1]->strength + bestChain[3]->strength;
        if (odd < even - 2 * weakerBeatDb) best->period *= 2;
        else if (even < odd - 2 * weakerBeatDb) {
            best->anchor = bestChain[1]->at;
            best->period *= 2;
        }
    }
    return best;
}

std::optional<BeatGrid> BeatFollower::grid() const
{
    if (!locked || !music) return std::nullopt;
    // A grid reaches one period past the samples: if they stop coming, so do the beats.
    return BeatGrid{anchor, period, static_cast<double>(position()) + period};
}

std::vector<double> followedBeats(std::span<const float> samples, unsigned sampleRate, std::size_t blockFrames)
{
    BeatFollower follower(sampleRate);
    std::vector<double> given;
    std::optional<double> last;
    for (std::size_t start = 0; start < samples.size(); start += blockFrames) {
        follower.feed(samples.subspan(start, std::min(blockFrames, samples.size() - start)));
        const auto grid = follower.grid();
        if (!grid) continue;
        const double now = static_cast<double>(follower.position());
        while (const auto beat = nextBeatOf(*grid, last, now - BeatFollower::latestBeatSeconds * sampleRate)) {
            if (*beat > now + static_cast<double>(blockFrames)) break;
            given.push_back(std::max(*beat, now));
            last = *beat;
        }
    }
    return given;
}
