// Start-up time: launches probed_controller RUNS times in WORKDIR and prints, for each run,
// the microseconds from just before exec to the end of its first present. The first launch
// only warms the caches and is not printed.
//   usage: startup_bench PROBED_CONTROLLER WORKDIR RUNS

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int runTimeoutMillis = 10000;

long long monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One launch; the child's answer (microseconds), or -1 when it gave none in time.
long long launchOnce(const char* program, const char* workDir)
{
    int channel[2];
    if (pipe(channel) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(channel[0]);
        dup2(channel[1], STDOUT_FILENO);
        close(channel[1]);
        if (chdir(workDir) != 0) _exit(127);
        const std::string origin = "--exit-at-first-present=" + std::to_string(monotonicNanos());
        execl(program, program, origin.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(channel[1]);
    std::string answer;
    pollfd reader{channel[0], POLLIN, 0};
    for (;;) {
        const int ready = poll(&reader, 1, runTimeoutMillis);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[64];
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    kill(child, SIGKILL); // gone already unless it hung
    waitpid(child, nullptr, 0);
    return answer.empty() ? -1 : std::atoll(answer.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: startup_bench PROBED_CONTROLLER WORKDIR RUNS\n", stderr);
        return 2;
    }
    const int runs = std::atoi(argv[3]);
    launchOnce(argv[1], argv[2]);
    for (int i = 0; i < runs; ++i) {
        const long long micros = launchOnce(argv[1], argv[2]);
        if (micros < 0) {
            std::fputs("startup_bench: a launch showed no frame\n", stderr);
            return 1;
        }
        std::printf("%lld\n", micros);
    }
    return 0;
}
