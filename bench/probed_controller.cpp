// The controller as app/main.cpp builds it (panel only, scale 2), with its host wrapped in a
// ProbeHost:
//   --present-log=FILE          appends "<t> present <µs>" for every present (t as in the trace)
//   --exit-at-first-present=T0  prints the microseconds from T0 (CLOCK_MONOTONIC, in ns) to
//                               the end of the first present, then exits at once

#include "bench/probe_host.h"
#include "controller/startup.h"
#include "platform/lamp_port.h"
#include "app/real_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

long long monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

[[noreturn]] void usage()
{
    std::fputs("usage: probed_controller [--present-log=FILE] [--exit-at-first-present=T0_NS]\n",
               stderr);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    const HostEpoch epoch;
    std::string presentLogPath;
    long long exitOrigin = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--present-log="))
            presentLogPath = argument.substr(14);
        else if (argument.starts_with("--exit-at-first-present="))
            exitOrigin = std::atoll(argv[i] + 24);
        else
            usage();
    }

    std::FILE* presentLog = nullptr;
    if (!presentLogPath.empty()) {
        presentLog = std::fopen(presentLogPath.c_str(), "a");
        if (presentLog == nullptr) {
            std::perror(presentLogPath.c_str());
            return 1;
        }
    }

    NoneLampPort lampPort;
    RealHostConfig config;
    config.epoch = epoch;
    config.scale = 2;
    config.lampPort = &lampPort;
    Result<RealHost> opened = openRealHost(config);
    if (!opened.ok()) {
        std::fprintf(stderr, "probed_controller: %s\n", opened.outcome().message().c_str());
        return 1;
    }
    opened->openSpeaker();

    ProbeHost probe(*opened->host, [&](Instant began, Duration took) {
        if (exitOrigin >= 0) {
            std::printf("%lld\n", (monotonicNanos() - exitOrigin) / 1000);
            std::fflush(stdout);
            _exit(0);
        }
        if (presentLog != nullptr) {
            std::fprintf(presentLog, "%lld present %lld\n",
                         static_cast<long long>(began.time_since_epoch().count()),
                         static_cast<long long>(took.count()));
            std::fflush(presentLog);
        }
    });
    setHost(&probe);
    setLampPort(&lampPort);
    startUp();
}
