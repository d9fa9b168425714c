// The beat follower offline: mono 32-bit float samples at RATE on standard input (sox ... -t f32
// -c 1 -), the instants of the beats the live path would give on standard output, in seconds
// from the start, one a line; on standard error each lock, change of tempo and loss, as the
// trace says them ("<seconds> tempo 124.0 locked", "<seconds> tempo lost").
//
//   beat_follow_file [RATE]

#include "platform/sound/beat_follower.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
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
    std::optional<double> said;
    for (std::size_t start = 0; start < samples.size(); start += 1024) {
        follower.feed(std::span<const float>(samples).subspan(start, std::min<std::size_t>(1024, samples.size() - start)));
        const auto bpm = follower.bpm();
        const double at = static_cast<double>(follower.position()) / rate;
        if (bpm && (!said || std::abs(*bpm - *said) > 0.015 * *said)) std::fprintf(stderr, "%.3f tempo %.1f locked\n", at, *bpm);
        else if (!bpm && said) std::fprintf(stderr, "%.3f tempo lost\n", at);
        if (!bpm || !said || std::abs(*bpm - *said) > 0.015 * *said) said = bpm;
    }
    return 0;
}
