#pragma once
// The beat people clap to, from an onset strength (OnsetStrength's hops). The tempo comes from
// the periodicity of the whole strength: a running autocorrelation, each period weighed with
// its multiples (a beat's pulse repeats at the bar) and by how near it lies to the tempi people
// clap to, so half, double, 2/3 and 3/2 of the pulse lose to it; a pulse of 3/4 or 3/2 beats
// taken at the lock gives way to the beat once the bar shows that it does not fit, and a fast
// pulse whose kick falls on every second pulse, the snare no more between, to its half; a fast
// pulse whose every second beat is the weaker halves at the lock unless hi-hats play between
// its beats. The phase comes from a comb of the last beats over the strength with the low
// band counted again, so
// the kick places the beat where it plays and the snare and the rest where it does not; the
// beat is the first hop of the attack the comb finds, not where its body swells. Once locked, a grid of
// beats ahead is offered, corrected a little each beat; it holds through a bar without kick,
// a fill, a break of bass or pads and a soft passage, and ends in silence or where the sound
// goes on without the beat (noise, speech). Positions count frames from the stream's start.

#include "platform/sound/beat_line.h"
#include "platform/sound/onset_strength.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

// The beats to come: anchor + k × period for whole k, up to validUntil.
struct BeatGrid {
    double anchor = 0;
    double period = 0;
    double validUntil = 0;
};

// The first beat of `grid` after `lastGiven` (none: -infinity) that is not earlier than
// `earliest` and not past its end. A beat within half a period of the last one given is the
// same beat moved by a correction, so none is given twice.
std::optional<double> nextBeatOf(const BeatGrid& grid, std::optional<double> lastGiven, double earliest);

class TempoTracker {
public:
    // The phase comb's beats.
    static constexpr int combBeats = 6;
    static constexpr double combFade = 0.8; // each older beat weighs this times the next
    static constexpr double slowestBpm = 60;
    static constexpr double fastestBpm = 180;

    // `latencyFrames`: how long after an attack the strength shows it (OnsetStrength's).
    TempoTracker(unsigned sampleRate, std::size_t hopFrames, double latencyFrames);

    void hear(const OnsetHop& hop);

    // The beats ahead while locked; the grid reaches one period past the newest hop.
    std::optional<BeatGrid> grid() const;
    // The tempo followed while locked, beats a minute.
    std::optional<double> bpm() const;

private:
    double strengthAt(double hop) const;   // the phase's strength, between hops linearly
    // The phase's strength on a row of beats, each older one weighing `fade` times the next.
    double comb(double beat, double period, int beats, double fade) const;
    // The best beat within `from`..`to` (hops) for `period`, and its comb.
    std::pair<double, double> bestBeat(double from, double to, double period, int beats = combBeats,
                                       double fade = combFade) const;
    // The first hop of the attack whose strength `beat` lies in.
    double attackOf(double beat) const;
    void estimateTempo();
    void checkBeat();
    void lose();
    // Lets go and learns the periodicity afresh from `now` (hops).
    void forget(double now);
    double acfAt(double lag) const;
    // How well the strength repeats at period `p` (hops) and its multiples, and that weighed
    // by how near it lies to the tempi people clap to.
    double periodScore(double p) const;
    double weighedScore(double p) const;
    // The period (hops) over which the strength repeats best, of the length of a bar, when
    // it clearly does.
    std::optional<double> barPeriod() const;
    static bool fitsBar(double beatPeriod, double bar);
    // `beat` or the beat half a period on, whichever the kicks lie on: the beat is on the
    // kick, not on an off-beat bass that may be louder low down.
    double onTheKicks(double beat) const;
    // The kicks of the last beats on the beats of `beat`'s grid and half-way between.
    std::pair<int, int> kicksAround(double beat) const;
    // The low band and the snare's (mid and high together) on a row of pulses `step` apart
    // back from `beat`: each band's sum on the even pulses over its sum on the odd ones.
    std::pair<double, double> parityRatios(double beat, double step) const;
    // Whether the hi-hats play between the pulses `pulse` hops apart: the high band repeats at
    // half of it.
    bool hatsBetween(double pulse) const;
    // Whether the followed pulse is the eighths of the beat, by where the kick and the snare fall.
    bool eighthsPulse() const;
    // Halves the followed pulse where it has been the eighths for a while.
    void checkLevel();

    static constexpr std::size_t ring = 4096; // hops kept: 11 s at 48 kHz

    double rate;
    double hopFrames;
    double latency;
    double slowest;  // hops a beat
    double fastest;
    double fastAlternation; // hops: twice the slowest pulse whose alternation halves it
    double fastEighths;     // hops: the slowest pulse the kick and the snare may halve after the lock
    std::size_t maxLag;
    std::vector<float> strength; // a ring, one per hop: the whole band's, the mean taken off
    std::vector<float> phase;    // a ring: the strength for the phase, the low band again
    std::vector<float> lowRing;   // a ring: the low band's
    std::vector<float> snareRing; // a ring: the mid and high bands' geometric mean
    std::vector<float> hatRing;   // a ring: the high band's, its mean taken off
    std::vector<double> hatAcf;   // its running autocorrelation, over the shortest lags
    double hatMean = 0;
    std::vector<double> acf;
    std::size_t hops = 0; // hops heard
    double historyStart = 0; // hops: the periodicity learnt since
    double mean = 0;
    double decay = 0;
    double lastEnd = 0;

    // The tempo estimate: the best period (hops, fractional) and how clearly periodic.
    double estimate = 0;
    double confidence = 0;
    double periodicSince = -1; // hops: since when the confidence held
    double otherTempoSince = -1;
    double otherPeriod = 0; // hops: the other tempo since then

    double quietSince = -1; // hops: the sound's silence began
    float loudestDb = -200;

    bool locked = false;
    double anchor = 0; // a beat, in hops
    double period = 0; // hops
    double nextCheck = 0; // hops: the beat whose neighbourhood corrects the grid next
    int unsupported = 0; // beats in a row with busy sound off them
    int quiet = 0;       // beats in a row with little sound at all
    int elsewhere = 0;   // beats in a row whose best phase lay elsewhere
    int sinceChange = 0;   // beats at a new tempo while they still set the period
    int eighthsBeats = 0; // beats, lately, at which the pulse showed the eighths
    BeatLine line; // the grid offered
    double changeFrom = 0; // hops: the first beat at the new tempo
    double musicMean = 0; // the phase's strength's mean between beats while locked
    double beatMean = 0;  // its peaks on the beats
    static constexpr std::size_t keptKicks = 32;
    std::array<double, keptKicks> kicks{}; // hops, a ring
    std::size_t kickCount = 0;
};
