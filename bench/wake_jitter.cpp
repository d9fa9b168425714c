// The machine's own wake-up lateness, for comparison with the step errors: sleeps to absolute
// CLOCK_MONOTONIC deadlines PERIOD_MS apart for SECONDS and prints how late each wake was:
//   <median µs> <worst µs> <wakes>
//   usage: wake_jitter SECONDS PERIOD_MS

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

long long monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: wake_jitter SECONDS PERIOD_MS\n", stderr);
        return 2;
    }
    const long long periodNanos = std::atoll(argv[2]) * 1000000LL;
    const long long wakes = std::atoll(argv[1]) * 1000000000LL / periodNanos;
    // As the controller's host does: no timer slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    std::vector<long long> lateness;
    long long deadline = monotonicNanos();
    for (long long i = 0; i < wakes; ++i) {
        deadline += periodNanos;
        const timespec until{static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        lateness.push_back((monotonicNanos() - deadline) / 1000);
    }
    if (lateness.empty()) return 1;
    std::sort(lateness.begin(), lateness.end());
    std::printf("%lld %lld %zu\n", lateness[lateness.size() / 2], lateness.back(), lateness.size());
    return 0;
}
