// The tempo and phase tracker on onset strengths made up hop by hop (no sound): it locks on the
// pulse people clap to within eight beats, at the quarter note whatever the bars' rhythm, holds
// through beats without onsets, follows a tempo change and lets go in silence and in onsets
// without a pulse.

#include "platform/sound/tempo_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr unsigned rate = 48000;
constexpr std::size_t hop = 128;
constexpr double hopSeconds = static_cast<double>(hop) / rate;

struct Hit {
    double at;              // seconds
    float low, mid, high;   // each band's rise
    bool kick = false;
};

// Hops from `hits`, sounding (at -20 dB) from the first hit to `soundTo` seconds, silent after.
struct Strengths {
    std::vector<OnsetHop> hops;

    Strengths(const std::vector<Hit>& hits, double seconds, double soundTo = 1e9)
        : hops(static_cast<std::size_t>(seconds / hopSeconds))
    {
        for (std::size_t i = 0; i < hops.size(); ++i) {
            hops[i].end = static_cast<double>((i + 1) * hop);
            hops[i].levelDb = static_cast<double>(i) * hopSeconds < soundTo ? -20.0f : -120.0f;
        }
        for (const Hit& h : hits) {
            const auto i = static_cast<std::size_t>(h.at / hopSeconds);
            if (i >= hops.size()) continue;
            OnsetHop& o = hops[i];
            o.bands = {o.bands[0] + h.low, o.bands[1] + h.mid, o.bands[2] + h.high};
            o.strength = (o.bands[0] + o.bands[1] + 0.7f * o.bands[2]) / 2.7f;
            if (h.kick) o.kickAt = h.at * rate;
        }
    }
};

// The grid each hop offers, fed in order.
struct Followed {
    std::vector<std::optional<BeatGrid>> grids;
    std::vector<std::optional<double>> tempi;
};
Followed follow(const Strengths& s)
{
    TempoTracker tracker(rate, hop, 0);
    Followed f;
    for (const OnsetHop& h : s.hops) {
        tracker.hear(h);
        f.grids.push_back(tracker.grid());
        f.tempi.push_back(tracker.bpm());
    }
    return f;
}

std::size_t hopAt(double seconds) { return static_cast<std::size_t>(seconds / hopSeconds); }

// How far the grid at `seconds` puts its nearest beat from `beat`, seconds; none when unlocked.
std::optional<double> offBy(const Followed& f, double seconds, double beat)
{
    const auto& grid = f.grids.at(hopAt(seconds));
    if (!grid) return std::nullopt;
    const double frames = beat * rate;
    const double k = std::round((frames - grid->anchor) / grid->period);
    return (grid->anchor + k * grid->period - frames) / rate;
}

// A groove: per bar of four beats, the hits of `bar` (beats into the bar, kinds).
enum Kind { Kick, Snare, Hat, Bass, Comp };
std::vector<Hit> groove(double bpm, double from, double to, const std::vector<std::pair<double, Kind>>& bar)
{
    std::vector<Hit> hits;
    const double beat = 60 / bpm;
    for (double start = from; start < to; start += 4 * beat) {
        for (const auto& [at, kind] : bar) {
            const double t = start + at * beat;
            if (t >= to) continue;
            switch (kind) {
            case Kick: hits.push_back({t, 12, 4, 1, true}); break;
            case Snare: hits.push_back({t, 1, 10, 8}); break;
            case Hat: hits.push_back({t, 0, 0.5f, 6}); break;
            case Bass: hits.push_back({t, 10, 2, 0}); break;
            case Comp: hits.push_back({t, 2, 10, 1}); break;
            }
        }
    }
    return hits;
}

const std::vector<std::pair<double, Kind>> rock{{0, Kick}, {0, Hat}, {0.5, Hat}, {1, Snare}, {1, Hat}, {1.5, Hat},
                                                {2, Kick}, {2, Hat}, {2.5, Hat}, {3, Snare}, {3, Hat}, {3.5, Hat}};

} // namespace

TEST(TempoTracker, LocksOnTheBeatWithinEightBeats)
{
    const double first = 0.3;
    const Followed f = follow(Strengths(groove(120, first, 20, rock), 20));
    // Not before the music has shown a pulse; by the ninth beat, on it, at its tempo.
    EXPECT_FALSE(f.grids.at(hopAt(first + 1.0)));
    const double ninth = first + 8 * 0.5;
    for (double t = ninth; t < 19.5; t += 0.5) {
        const auto off = offBy(f, t + 0.1, t);
        ASSERT_TRUE(off) << "unlocked at " << t;
        EXPECT_LE(std::abs(*off), 0.004) << "beat at " << t;
    }
    EXPECT_NEAR(f.tempi.at(hopAt(15)).value_or(0), 120, 0.5);
}

struct MeterCase {
    std::string name;
    double bpm;
    std::vector<std::pair<double, Kind>> bar;
};

class TempoTrackerMeter : public testing::TestWithParam<MeterCase> {};

// The bar's rhythm puts onsets at other spacings than the beat; the tempo is the beat's.
TEST_P(TempoTrackerMeter, TheTempoIsTheQuarterNote)
{
    const MeterCase& c = GetParam();
    const Followed f = follow(Strengths(groove(c.bpm, 0.3, 24, c.bar), 24));
    const auto tempo = f.tempi.at(hopAt(20));
    ASSERT_TRUE(tempo) << c.name;
    EXPECT_NEAR(*tempo, c.bpm, 0.02 * c.bpm) << c.name;
    const double beat = 60 / c.bpm;
    const double near = 0.3 + std::round((20 - 0.3) / beat) * beat;
    EXPECT_LE(std::abs(offBy(f, 20, near).value_or(1)), 0.01) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    TempoTracker, TempoTrackerMeter,
    testing::Values(
        // Kick and snare alternate: not half the tempo.
        MeterCase{"rock", 110, rock},
        // The kick on 3+3+2 eighths: not 4/3 of the tempo, not its dotted quarter.
        MeterCase{"threeThreeTwo", 110,
                  {{0, Kick}, {1.5, Kick}, {3, Kick}, {1, Snare}, {3, Snare}, {0, Hat}, {0.5, Hat}, {1, Hat}, {1.5, Hat},
                   {2, Hat}, {2.5, Hat}, {3, Hat}, {3.5, Hat}}},
        // A slow song's kick on every beat, hats on the eighths: not double.
        MeterCase{"slowEighths", 70,
                  {{0, Kick}, {1, Kick}, {2, Kick}, {3, Kick}, {0.5, Hat}, {1.5, Hat}, {2.5, Hat}, {3.5, Hat}}},
        // A fast song's four on the floor: not half.
        MeterCase{"fastFloor", 160, {{0, Kick}, {1, Kick}, {2, Kick}, {3, Kick}, {1, Snare}, {3, Snare}, {0.5, Hat}, {1.5, Hat}, {2.5, Hat}, {3.5, Hat}}},
        // A shuffle whose bass, comping and hats on the swung off-beat are louder than the
        // beat's own hits: the kicks place the beat.
        MeterCase{"shuffle", 96,
                  {{0, Kick}, {2, Kick}, {1, Snare}, {3, Snare}, {2 / 3.0, Bass}, {5 / 3.0, Bass}, {8 / 3.0, Bass},
                   {11 / 3.0, Bass}, {2 / 3.0, Comp}, {5 / 3.0, Comp}, {8 / 3.0, Comp}, {11 / 3.0, Comp},
                   {2 / 3.0, Hat}, {5 / 3.0, Hat}, {8 / 3.0, Hat}, {11 / 3.0, Hat}, {0, Hat}, {1, Hat}, {2, Hat},
                   {3, Hat}}},
        // A bass louder low down on every off-beat: the kicks hold the beat.
        MeterCase{"offBeatBass", 125,
                  {{0, Kick}, {1, Kick}, {2, Kick}, {3, Kick}, {0.5, Bass}, {1.5, Bass}, {2.5, Bass}, {3.5, Bass}, {1, Snare}, {3, Snare}}}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// Eight beats of a held chord (sound, no onsets), then the groove again, then silence.
TEST(TempoTracker, HoldsThroughABreakAndLetsGoInSilence)
{
    std::vector<Hit> hits = groove(120, 0.3, 8.3, rock);
    const std::vector<Hit> after = groove(120, 12.3, 16.3, rock);
    hits.insert(hits.end(), after.begin(), after.end());
    const Followed f = follow(Strengths(hits, 20, 16.3));
    for (double t = 8.3; t < 12.3; t += 0.5) {
        const auto off = offBy(f, t + 0.1, t);
        ASSERT_TRUE(off) << "let go in the break at " << t;
        EXPECT_LE(std::abs(*off), 0.004);
    }
    // Within two beats of the last sound.
    EXPECT_FALSE(f.grids.at(hopAt(16.3 + 1.0)));
    EXPECT_FALSE(f.tempi.at(hopAt(16.3 + 1.0)));
}

TEST(TempoTracker, FollowsATempoChangeWithinFourBeats)
{
    std::vector<Hit> hits = groove(120, 0.3, 10.3, rock);
    const double beat = 60.0 / 132;
    const std::vector<Hit> faster = groove(132, 10.3, 22, rock);
    hits.insert(hits.end(), faster.begin(), faster.end());
    const Followed f = follow(Strengths(hits, 22));
    for (double t = 10.3 + 4 * beat; t < 21.5; t += beat) {
        const auto off = offBy(f, t + 0.1, t);
        ASSERT_TRUE(off) << "let go at " << t;
        EXPECT_LE(std::abs(*off), 0.015) << "beat at " << t;
    }
    EXPECT_NEAR(f.tempi.at(hopAt(20)).value_or(0), 132, 1);
}

// The kick swells 8 ms after the snare would have: each beat's own attack lies 8 ms later on
// 1 and 3 than on 2 and 4. The beats offered a beat ahead keep an even spacing all the same.
TEST(TempoTracker, BeatsOfferedAheadKeepTheirSpacingWhereKicksSoundLate)
{
    std::vector<Hit> hits = groove(120, 0.3, 20, rock);
    for (Hit& h : hits) {
        if (h.kick) h.at += 0.008;
    }
    const Followed f = follow(Strengths(hits, 20));
    std::vector<double> given;
    for (double t = 6.3; t < 19.5; t += 0.5) {
        const auto& grid = f.grids.at(hopAt(t - 0.2));
        ASSERT_TRUE(grid) << "unlocked at " << t;
        const double k = std::round((t * rate - grid->anchor) / grid->period);
        given.push_back((grid->anchor + k * grid->period) / rate);
    }
    double sum = 0;
    double squares = 0;
    for (std::size_t i = 1; i < given.size(); ++i) {
        sum += given[i] - given[i - 1];
        squares += (given[i] - given[i - 1]) * (given[i] - given[i - 1]);
    }
    const auto n = static_cast<double>(given.size() - 1);
    const double sd = std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
    EXPECT_NEAR(sum / n, 0.5, 0.001);
    EXPECT_LT(sd, 0.0015);
}

TEST(TempoTracker, NoLockOnOnsetsWithoutAPulse)
{
    std::mt19937 random(4);
    std::uniform_real_distribution<double> gap(0.05, 0.6);
    std::uniform_real_distribution<float> force(1, 12);
    std::vector<Hit> hits;
    for (double t = 0.2; t < 30; t += gap(random)) hits.push_back({t, force(random), force(random), force(random)});
    const Followed f = follow(Strengths(hits, 30));
    for (const auto& grid : f.grids) ASSERT_FALSE(grid);
}
