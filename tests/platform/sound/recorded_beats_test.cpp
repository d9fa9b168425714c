// The beat follower on recorded drums, fed as the capture feeds it: a rock groove (kick on 1
// and 3, snare on 2 and 4, eighth hi-hats) and a dance groove (four on the floor, open hats
// on the off-beats, sixteenth hats) give one beat per quarter note on the grid, and so does a
// faster rock groove over an off-beat bass wherever the analysis starts, a kick under noise
// after silence and a tempo change, with a fill or without; pink noise and speech give none.
// The tracks come from tests/support/drum_tracks.py, made before this
// runs; the folder is the first argument.

#include "platform/sound/beat_follower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string folder;

// drum_tracks.py's WAV files: a 44-byte header, then 16-bit mono samples at 48 kHz.
std::vector<float> samplesOf(const std::string& name)
{
    std::ifstream file(folder + "/" + name + ".wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> samples;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        samples.push_back(static_cast<float>(value) / 32768.0f);
    }
    return samples;
}

std::vector<double> gridOf(const std::string& name)
{
    std::ifstream file(folder + "/" + name + ".beats");
    std::vector<double> grid;
    double at = 0;
    int kick = 0;
    while (file >> at >> kick) grid.push_back(at);
    return grid;
}

// The beats given for `samples`, in seconds from `lead` samples into them.
std::vector<double> followed(const std::vector<float>& samples, std::size_t lead = 0)
{
    std::vector<double> seconds;
    for (const double frame : followedBeats(samples, 48000, 1024)) seconds.push_back((frame - static_cast<double>(lead)) / 48000);
    return seconds;
}

// From the ninth beat on (locked within eight), every beat of the grid once, within `window`.
void expectOnTheGrid(const std::vector<double>& given, const std::vector<double>& grid, double window = 0.025)
{
    int missed = 0;
    for (std::size_t i = 8; i < grid.size(); ++i) {
        int near = 0;
        for (const double b : given) near += std::abs(b - grid[i]) <= window;
        EXPECT_LE(near, 1) << "beat " << i << " at " << grid[i] << " given twice";
        missed += near == 0;
    }
    EXPECT_EQ(missed, 0);
    EXPECT_LE(given.size(), grid.size());
    EXPECT_GE(given.size(), grid.size() - 8);
}

} // namespace

class RecordedGroove : public testing::TestWithParam<const char*> {};

TEST_P(RecordedGroove, OneBeatPerQuarterNoteOnTheGrid)
{
    const std::vector<float> samples = samplesOf(GetParam());
    const std::vector<double> grid = gridOf(GetParam());
    ASSERT_GT(samples.size(), 48000u * 10) << "no track " << GetParam() << " in " << folder;
    ASSERT_GT(grid.size(), 20u);
    expectOnTheGrid(followed(samples), grid);
}

INSTANTIATE_TEST_SUITE_P(BeatFollower, RecordedGroove, testing::Values("short-rock", "short-dance"),
                         [](const auto& caseInfo) { return std::string(caseInfo.param) == "short-rock" ? "Rock" : "Dance"; });

// A kick's pitch is now and then heard to fall in a hit that is none (a soft kick, a tom) while
// the kick on the beat is not heard as one: three such hits off the beats moved the grid half a
// beat onto the louder off-beat bass of this groove, for some of the places the analysis's hops
// fall in the music. The groove played from a few samples on, each time.
TEST(RecordedGroove, StaysOnTheBeatWhereverTheAnalysisStarts)
{
    const std::vector<float> track = samplesOf("short-rock-140");
    const std::vector<double> grid = gridOf("short-rock-140");
    ASSERT_GT(track.size(), 48000u * 10) << "no track short-rock-140 in " << folder;
    for (const std::size_t lead : {0, 17, 37, 700, 7777}) {
        SCOPED_TRACE("from " + std::to_string(lead) + " samples on");
        std::vector<float> samples(lead, 0.0f);
        samples.insert(samples.end(), track.begin(), track.end());
        expectOnTheGrid(followed(samples, lead), grid);
    }
}

// A recorded kick under pink noise 26 dB down that comes in after silence: a floor of the
// silence made every flicker of the noise an onset, and one just before a kick took its place,
// so the grid locked two beats late.
TEST(RecordedGroove, KicksUnderNoiseAfterSilenceLockWithinFourBeats)
{
    const std::vector<float> track = samplesOf("short-kick-noise");
    const std::vector<double> grid = gridOf("short-kick-noise");
    ASSERT_GT(track.size(), 48000u * 10) << "no track short-kick-noise in " << folder;
    for (const std::size_t lead : {48000, 96111}) {
        SCOPED_TRACE("after " + std::to_string(lead) + " samples of silence");
        std::vector<float> samples(lead, 0.0f);
        samples.insert(samples.end(), track.begin(), track.end());
        expectOnTheGrid(followed(samples, lead), grid);
    }
}

// Dance grooves going from 120 to 128 BPM. Their kicks are heard a few ms apart, one beat to
// the next: the chain of four onsets at the new tempo was found only once the grid's
// corrections had brought its own within 3 % of it, and then taken for the same grid, so the
// beats came 30 ms late for bars after the change. Where a fill of toms comes with the change,
// a tom heard 27 ms late low down pulled the grid after it, and the beats came 20 ms late for
// four beats more. From three beats after the change they are on time.
struct TempoChange {
    const char* track;
    std::size_t change; // the first beat at 128 BPM
};

void PrintTo(const TempoChange& c, std::ostream* out) { *out << c.track; }

class RecordedTempoChange : public testing::TestWithParam<TempoChange> {};

TEST_P(RecordedTempoChange, FollowedWithinThreeBeats)
{
    const TempoChange c = GetParam();
    const std::vector<float> track = samplesOf(c.track);
    const std::vector<double> grid = gridOf(c.track);
    ASSERT_GT(track.size(), 48000u * 10) << "no track " << c.track << " in " << folder;
    for (const std::size_t lead : {0, 700}) {
        SCOPED_TRACE("from " + std::to_string(lead) + " samples on");
        std::vector<float> samples(lead, 0.0f);
        samples.insert(samples.end(), track.begin(), track.end());
        const std::vector<double> given = followed(samples, lead);
        for (std::size_t i = c.change + 3; i < grid.size(); ++i) {
            double nearest = 1e9;
            for (const double b : given) nearest = std::min(nearest, std::abs(b - grid[i]));
            EXPECT_LE(nearest, 0.015) << "beat " << i << " at " << grid[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BeatFollower, RecordedTempoChange,
                         testing::Values(TempoChange{"short-tempo-120-128", 16}, TempoChange{"short-tempo-fill", 28}),
                         [](const testing::TestParamInfo<TempoChange>& caseInfo) {
                             std::string name = caseInfo.param.track;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Composed songs (tests/support/gm_songs.py, General MIDI rendered by fluidsynth): a pop song
// whose kick plays 3+3+2 eighths under the bass, house with an off-beat bass louder than its
// four-on-the-floor kick, brushed jazz with a feathered kick, ragtime on a piano alone, the
// pop song 40 dB down, and a ballad at 70 whose piano plays eighths, 20 and 40 dB down (where
// its eighths' alternation at the lock was too weak to halve them). Every beat from the ninth
// once, within the 40 ms a step counts as on it.
class ComposedSong : public testing::TestWithParam<const char*> {};

TEST_P(ComposedSong, EveryBeatFromTheNinthOnce)
{
    const std::vector<float> samples = samplesOf(GetParam());
    const std::vector<double> grid = gridOf(GetParam());
    ASSERT_GT(samples.size(), 48000u * 30) << "no song " << GetParam() << " in " << folder;
    expectOnTheGrid(followed(samples), grid, 0.04);
}

INSTANTIATE_TEST_SUITE_P(BeatFollower, ComposedSong,
                         testing::Values("pop-332-110", "house-124", "jazz-brush-100", "ragtime-92", "pop-332-110-40",
                                         "ballad-70-20", "ballad-70-40"),
                         [](const testing::TestParamInfo<const char*>& caseInfo) {
                             std::string name = caseInfo.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The first seconds of a song may show a pulse of 1.5 or 0.75 beats, which the lock took for
// good (the tempo stayed at 2/3 or 4/3 of the song's): an 808 electro groove whose kick and
// bass play 3+3+2 eighths, a breakbeat whose kicks fall on 1, the and of 1 and the and of 3,
// funk whose kick and bass play 3+3 sixteenths. The longer autocorrelation, and a bar that the
// pulse does not fit, show the beat, which then takes over (the funk's within 11-28 s, by
// where the analysis starts). A recorded funk groove at 90 (a bass on the beats, sixteenth
// hats, the kick on 1, the a of 1, 3 and the and of 3) locks on its eighths at 180: the kick
// on every second pulse with the snare no more off it than on it halves the pulse within 9 s.
// Drum and bass at 170 and a half-time groove at 140 (its snare on 3 only) were halved at the
// lock by their kick's alternation; their eighth hats between the beats keep them whole.
// From the beat given the steps come at the song's tempo. (Where the electro groove's steps
// stand is checked too; the breakbeat's and the funk's fall on the beat or the off-beat by
// where the analysis starts.)
struct LevelTaken {
    const char* song;
    std::size_t from; // the first beat at the song's tempo
    bool onTheGrid;   // and every beat from there on the grid
};

void PrintTo(const LevelTaken& c, std::ostream* out) { *out << c.song; }

class ComposedSongLevel : public testing::TestWithParam<LevelTaken> {};

TEST_P(ComposedSongLevel, ThePulseAtTheLockGivesWayToTheBeat)
{
    const LevelTaken c = GetParam();
    const std::vector<float> track = samplesOf(c.song);
    const std::vector<double> whole = gridOf(c.song);
    ASSERT_GT(track.size(), 48000u * 30) << "no song " << c.song << " in " << folder;
    constexpr double window = 0.04;
    const double beat = (whole.back() - whole[c.from]) / static_cast<double>(whole.size() - 1 - c.from);
    for (const std::size_t lead : {0, 37, 700, 7777}) {
        SCOPED_TRACE("from " + std::to_string(lead) + " samples on");
        std::vector<float> samples(lead, 0.0f);
        samples.insert(samples.end(), track.begin(), track.end());
        // The steps from `from` to the song's last beat; the last chord's ring may go on a
        // beat or two, as a break would.
        std::vector<double> given;
        for (const double b : followed(samples, lead)) {
            if (b >= whole[c.from] - beat / 2 && b <= whole.back() + window) given.push_back(b);
        }
        ASSERT_GT(given.size(), 2u);
        std::vector<double> intervals;
        for (std::size_t i = 1; i < given.size(); ++i) intervals.push_back(given[i] - given[i - 1]);
        std::sort(intervals.begin(), intervals.end());
        EXPECT_NEAR(intervals[intervals.size() / 2], beat, 0.02 * beat);
        EXPECT_NEAR(static_cast<double>(given.size()), static_cast<double>(whole.size() - c.from), 2);
        if (c.onTheGrid && lead == 0) {
            // The grid from eight beats before `from`, so that expectOnTheGrid looks from `from` on.
            const std::vector<double> grid(whole.begin() + static_cast<long>(c.from - 8), whole.end());
            std::vector<double> stepped(grid.begin(), grid.begin() + 8);
            for (const double b : given) {
                if (b >= whole[c.from] - window) stepped.push_back(b);
            }
            expectOnTheGrid(stepped, grid, window);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BeatFollower, ComposedSongLevel,
                         testing::Values(LevelTaken{"electro808-125", 24, true}, LevelTaken{"breakbeat-100", 24, false},
                                         LevelTaken{"funk16-98", 48, false}, LevelTaken{"funk-90", 16, true},
                                         LevelTaken{"dnb-170", 16, true}, LevelTaken{"halftime-140", 16, true}),
                         [](const testing::TestParamInfo<LevelTaken>& caseInfo) {
                             std::string name = caseInfo.param.song;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

class RecordedNoise : public testing::TestWithParam<const char*> {};

TEST_P(RecordedNoise, GivesNoBeat)
{
    const std::vector<float> samples = samplesOf(GetParam());
    ASSERT_GT(samples.size(), 48000u * 10) << "no track " << GetParam() << " in " << folder;
    EXPECT_TRUE(followed(samples).empty());
}

INSTANTIATE_TEST_SUITE_P(BeatFollower, RecordedNoise, testing::Values("short-noise", "speech"),
                         [](const auto& caseInfo) { return std::string(caseInfo.param) == "speech" ? "Speech" : "PinkNoise"; });

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: recorded_beat_tests FOLDER\n");
        return 2;
    }
    folder = argv[1];
    return RUN_ALL_TESTS();
}
