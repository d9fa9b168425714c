// The beat follower on recorded drums, fed as the capture feeds it: a rock groove (kick on 1
// and 3, snare on 2 and 4, eighth hi-hats) and a dance groove (four on the floor, open hats
// on the off-beats, sixteenth hats) give one beat per quarter note on the grid; pink noise
// and speech give none. The tracks come from tests/support/drum_tracks.py, made before this
// runs; the folder is the first argument.

#include "platform/sound/beat_follower.h"

#include <gtest/gtest.h>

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

std::vector<double> followed(const std::vector<float>& samples)
{
    std::vector<double> seconds;
    for (const double frame : followedBeats(samples, 48000, 1024)) seconds.push_back(frame / 48000);
    return seconds;
}

} // namespace

class RecordedGroove : public testing::TestWithParam<const char*> {};

TEST_P(RecordedGroove, OneBeatPerQuarterNoteOnTheGrid)
{
    const std::vector<float> samples = samplesOf(GetParam());
    const std::vector<double> grid = gridOf(GetParam());
    ASSERT_GT(samples.size(), 48000u * 10) << "no track " << GetParam() << " in " << folder;
    ASSERT_GT(grid.size(), 20u);
    const std::vector<double> given = followed(samples);
    // From the fifth beat on (locked within four), every beat once, within 25 ms.
    int missed = 0;
    for (std::size_t i = 4; i < grid.size(); ++i) {
        int near = 0;
        for (const double b : given) near += std::abs(b - grid[i]) <= 0.025;
        EXPECT_LE(near, 1) << "beat " << i << " at " << grid[i] << " given twice";
        missed += near == 0;
    }
    EXPECT_EQ(missed, 0);
    EXPECT_LE(given.size(), grid.size());
    EXPECT_GE(given.size(), grid.size() - 4);
}

INSTANTIATE_TEST_SUITE_P(BeatFollower, RecordedGroove, testing::Values("short-rock", "short-dance"),
                         [](const auto& caseInfo) { return std::string(caseInfo.param) == "short-rock" ? "Rock" : "Dance"; });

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
