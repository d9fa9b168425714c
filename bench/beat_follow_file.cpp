// The beat follower offline: mono 32-bit float samples at RATE on standard input (sox ... -t f32
// -c 1 -), the instants of the beats the live path would give on standard output, in seconds
// from the start, one a line; on standard error the onsets heard.
//
//   beat_follow_file [RATE]

#include "platform/sound/beat_follower.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

int main(int argc, char** argv)
{
    const unsigned rate = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 48000;
    std::vector<float> samples;
    float buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, sizeof(float), 4096, stdin)) > 0) samples.insert(samples.end(), buffer, buffer + got);
    // The capture's block size while it follows the beat: 1024 frames.
    for (const double beat : followedBeats(samples, rate, 1024)) std::printf("%.6f\n", beat / rate);
    BeatFollower follower(rate);
    std::uint64_t onsets = 0;
    for (std::size_t start = 0; start < samples.size(); start += 128) {
        follower.feed(std::span<const float>(samples).subspan(start, std::min<std::size_t>(128, samples.size() - start)));
        if (follower.onsetsHeard() == onsets) continue;
        onsets = follower.onsetsHeard();
        const auto onset = follower.newestOnset();
        std::fprintf(stderr, "onset %.4f %.1f\n", onset->first / rate, static_cast<double>(onset->second));
    }
    return 0;
}
