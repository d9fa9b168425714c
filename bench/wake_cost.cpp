// What one timed wake-up costs on this machine, for comparison with the Line wait's CPU:
// sleeps to absolute CLOCK_MONOTONIC deadlines PERIOD_US apart, WAKES times, with the timer
// slack of the lamp port's device thread, and prints the CPU it used (user + system):
//   <µs per wake> <percent of a core>
//   usage: wake_cost PERIOD_US WAKES

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: wake_cost PERIOD_US WAKES\n", stderr);
        return 2;
    }
    const long long periodNanos = std::atoll(argv[1]) * 1000LL;
    const long long wakes = std::atoll(argv[2]);
    if (periodNanos <= 0 || wakes <= 0) return 2;
    prctl(PR_SET_TIMERSLACK, 10'000UL, 0UL, 0UL, 0UL);

    const double cpuBefore = cpuSeconds();
    const long long start = monotonicNanos();
    long long deadline = start;
    for (long long i = 0; i < wakes; ++i) {
        deadline += periodNanos;
        const timespec until{static_cast<time_t>(deadline / 1000000000LL),
                             static_cast<long>(deadline % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = static_cast<double>(monotonicNanos() - start) / 1e9;
    std::printf("%.1f %.2f\n", 1e6 * cpu / static_cast<double>(wakes), 100 * cpu / wall);
    return 0;
}
