// Listens to an audio capture device through AudioCapture and prints one line per beat with
// the steady clock's time (CLOCK_MONOTONIC, µs), for the sound-to-light measurements:
//   <t_us> listening <what>
//   <t_us> beat
// Lost and recovered devices go to standard error. Ends after SECONDS, or on SIGINT/SIGTERM,
// and then prints "blocks N beats N" to standard error.
//   usage: beat_listen [--device=NAME] [--seconds=N] [--threshold=X] [--gap=MS] [--hits] [--list]

#include "platform/sdl/audio_inputs.h"
#include "platform/sound/audio_capture.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long long monotonicMicros()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

const char* valueOf(const char* argument, const char* option)
{
    const std::size_t length = std::strlen(option);
    return std::strncmp(argument, option, length) == 0 ? argument + length : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    std::string device;
    long seconds = 3600;
    bool list = false;
    BeatSettings settings;
    BeatMode mode = BeatMode::Beat;
    for (int i = 1; i < argc; ++i) {
        if (const char* v = valueOf(argv[i], "--device=")) {
            device = v;
        } else if (const char* s = valueOf(argv[i], "--seconds=")) {
            seconds = std::atol(s);
        } else if (const char* t = valueOf(argv[i], "--threshold=")) {
            settings.threshold = std::strtof(t, nullptr);
        } else if (const char* g = valueOf(argv[i], "--gap=")) {
            settings.minimumGap = std::chrono::milliseconds(std::atol(g));
        } else if (std::strcmp(argv[i], "--hits") == 0) {
            mode = BeatMode::Hits;
        } else if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else {
            std::fputs("usage: beat_listen [--device=NAME] [--seconds=N] [--threshold=X] [--gap=MS] [--hits] [--list]\n", stderr);
            return 2;
        }
    }

    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    // Blocked before SDL starts its threads, so they inherit the mask and sigtimedwait gets them.
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    if (list) {
        for (const auto& name : AudioCapture::listCaptureDevices(audioInputs({}))) std::printf("%s\n", name.c_str());
        return 0;
    }

    AudioCapture capture(
        audioInputs(device), device, mode, settings,
        [] {
            std::printf("%lld beat\n", monotonicMicros());
            std::fflush(stdout);
        },
        [](const std::string& line) { std::fprintf(stderr, "beat_listen: %s\n", line.c_str()); });
    const Outcome started = capture.start();
    if (!started.ok()) {
        std::fprintf(stderr, "beat_listen: %s\n", started.message().c_str());
        return 1;
    }
    std::printf("%lld listening %s\n", monotonicMicros(), capture.describe().c_str());
    std::fflush(stdout);

    const timespec timeout{static_cast<time_t>(seconds), 0};
    while (sigtimedwait(&quit, nullptr, &timeout) < 0 && errno == EINTR) {
    }
    capture.stop();
    std::fprintf(stderr, "blocks %llu beats %llu\n", static_cast<unsigned long long>(capture.blocksHeard()),
                 static_cast<unsigned long long>(capture.beatsHeard()));
    return 0;
}
