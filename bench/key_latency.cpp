// Hot-key latency: presses keys through XTest (the window must have the focus) and watches
// the controller's --trace file for what each press causes. The plan comes on standard input,
// one press a line:  <X keysym name> <set-1 scan code> <pause before it, ms>
// and for each press one line goes to standard output:
//   <keysym> <trace µs> <outside µs>
// trace: from the key's trace line to the next port write in the trace (the controller's own
// clock); outside: from the XTest press to the moment that write's line appeared in the file
// (X server, SDL and the controller together). "<keysym> none" when no write followed in 1 s.
//   usage: key_latency TRACE < plan

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long long answerTimeoutMicros = 1000000;

long long monotonicMicros()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

void sleepMillis(long millis)
{
    timespec pause{millis / 1000, (millis % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
    }
}

// The lines appended to the trace since the last call, each with the time it was read.
class TraceTail {
public:
    explicit TraceTail(const char* path)
    {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) lseek(fd, 0, SEEK_END);
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch >= 0) inotify_add_watch(watch, path, IN_MODIFY);
    }
    bool ok() const { return fd >= 0 && watch >= 0; }

    struct Line {
        std::string text;
        long long readAt;
    };
    std::vector<Line> take()
    {
        std::vector<Line> lines;
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            const long long at = monotonicMicros();
            partial.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = partial.find('\n')) != std::string::npos) {
                lines.push_back({partial.substr(0, end), at});
                partial.erase(0, end + 1);
            }
        }
        return lines;
    }
    // Sleeps until the file grows or `millis` pass.
    void waitForGrowth(int millis)
    {
        pollfd reader{watch, POLLIN, 0};
        if (poll(&reader, 1, millis) > 0) {
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {
            }
        }
    }

private:
    int fd = -1;
    int watch = -1;
    std::string partial;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: key_latency TRACE < plan\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("key_latency: cannot open the X display\n", stderr);
        return 1;
    }
    TraceTail trace(argv[1]);
    if (!trace.ok()) {
        std::perror(argv[1]);
        return 1;
    }

    std::string planLine;
    while (std::getline(std::cin, planLine)) {
        std::istringstream fields(planLine);
        std::string keysymName;
        unsigned scanCode = 0;
        long pauseMillis = 0;
        if (!(fields >> keysymName >> scanCode >> pauseMillis)) continue;
        const KeyCode keyCode = XKeysymToKeycode(display, XStringToKeysym(keysymName.c_str()));
        if (keyCode == 0) {
            std::fprintf(stderr, "key_latency: no key for %s\n", keysymName.c_str());
            return 1;
        }

        sleepMillis(pauseMillis);
        trace.take();
        const long long sentAt = monotonicMicros();
        XTestFakeKeyEvent(display, keyCode, True, CurrentTime);
        XFlush(display);

        const std::string keyLine = " key " + std::to_string(scanCode) + " down";
        long long keyTime = -1;
        bool answered = false;
        while (!answered && monotonicMicros() - sentAt < answerTimeoutMicros) {
            for (const TraceTail::Line& line : trace.take()) {
                const long long time = std::atoll(line.text.c_str());
                if (keyTime < 0) {
                    const auto at = line.text.find(keyLine);
                    if (at != std::string::npos && at + keyLine.size() == line.text.size()) keyTime = time;
                } else if (line.text.find(" out ") != std::string::npos) {
                    std::printf("%s %lld %lld\n", keysymName.c_str(), time - keyTime, line.readAt - sentAt);
                    answered = true;
                    break;
                }
            }
            if (!answered) trace.waitForGrowth(50);
        }
        if (!answered) std::printf("%s none\n", keysymName.c_str());
        std::fflush(stdout);
        XTestFakeKeyEvent(display, keyCode, False, CurrentTime);
        XFlush(display);
    }
    XCloseDisplay(display);
    return 0;
}
