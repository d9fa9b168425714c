// A peer of an Ableton Link session for the tests and benchmarks, on the same library as the
// program: it joins at the tempo given and prints, as they happen,
//   peers <n>                       the number of other peers, at each change
//   beat <t_us> <beat> <bpm>        each whole beat of the session's timeline (quantum 4), its
//                                   time on CLOCK_MONOTONIC (the program's trace clock)
// Standard input takes "tempo <bpm>" (the session's tempo from now) and "quit"; end of input
// ends it too.

#include <ableton/Link.hpp>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double quantum = 4;

long long clockMicros(clockid_t id)
{
    timespec now{};
    clock_gettime(id, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

// CLOCK_MONOTONIC less Link's clock (CLOCK_MONOTONIC_RAW), read as close together as may be.
long long monotonicLessLink()
{
    long long best = 0;
    long long narrowest = -1;
    for (int i = 0; i < 5; ++i) {
        const long long before = clockMicros(CLOCK_MONOTONIC);
        const long long raw = clockMicros(CLOCK_MONOTONIC_RAW);
        const long long after = clockMicros(CLOCK_MONOTONIC);
        if (narrowest < 0 || after - before < narrowest) {
            narrowest = after - before;
            best = (before + after) / 2 - raw;
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const double bpm = argc > 1 ? std::atof(argv[1]) : 120.0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ableton::Link link(bpm);
    link.enable(true);
    std::size_t saidPeers = static_cast<std::size_t>(-1);
    double lastBeat = std::floor(link.captureAppSessionState().beatAtTime(link.clock().micros(), quantum));
    std::string input;
    for (;;) {
        const std::size_t peers = link.numPeers();
        if (peers != saidPeers) {
            std::printf("peers %zu\n", peers);
            saidPeers = peers;
        }
        // Every whole beat passed since the last one said, at its time on the timeline.
        const auto state = link.captureAppSessionState();
        const auto now = link.clock().micros();
        const double reached = std::floor(state.beatAtTime(now, quantum));
        for (double beat = lastBeat + 1; beat <= reached; ++beat) {
            const auto at = state.timeAtBeat(beat, quantum);
            std::printf("beat %lld %.0f %.2f\n", static_cast<long long>(at.count()) + monotonicLessLink(), beat,
                        state.tempo());
        }
        lastBeat = std::max(lastBeat, reached);
        const auto due = state.timeAtBeat(lastBeat + 1, quantum);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, static_cast<int>(std::clamp<long long>(wait, 1, 50))) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) break;
        input.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = input.find('\n')) != std::string::npos) {
            const std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            if (line == "quit") return 0;
            if (line.rfind("tempo ", 0) == 0) {
                auto changed = link.captureAppSessionState();
                changed.setTempo(std::atof(line.c_str() + 6), link.clock().micros());
                link.commitAppSessionState(changed);
            }
        }
    }
    return 0;
}
