/*
 * Turns samples into onset hops that drive the tempo tracker, and replays that block by block to
 * list when beats would be given.
 */
#include "platform/sound/beat_follower.h"

#include <algorithm>

// `tracker` takes its latency from `onsets`, which must stay declared first.
BeatFollower::BeatFollower(unsigned sampleRate)
    : onsets(sampleRate), tracker(sampleRate, OnsetStrength::hopFrames, onsets.latencyFrames())
{
}

void BeatFollower::feed(std::span<const float> samples)
{
    onsets.feed(samples, [this](const OnsetHop& hop) { tracker.hear(hop); });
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
            // Beats over a block ahead wait, since later samples may move the grid.
            if (*beat > now + static_cast<double>(blockFrames)) break;
            // A beat at 47500 first shown at 48000 is given as 48000, while `last` keeps 47500.
            given.push_back(std::max(*beat, now));
            last = *beat;
        }
    }
    return given;
}
