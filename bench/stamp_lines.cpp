// Copies standard input to standard output, each line (ended by \n or \r) prefixed with the
// steady clock's time (CLOCK_MONOTONIC, µs) at which its end arrived, so another program's
// messages can be set beside beat_listen's beats:  <t_us> <line>
// With --bytes it reads a raw stream (a recording) instead and writes, for each piece that
// arrives, the time and the bytes come so far:  <t_us> <bytes>

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

long long monotonicMicros()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

} // namespace

int main(int argc, char** argv)
{
    const bool bytes = argc > 1 && std::strcmp(argv[1], "--bytes") == 0;
    std::string line;
    long long total = 0;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const long long micros = monotonicMicros();
        if (bytes) {
            total += got;
            std::printf("%lld %lld\n", micros, total);
            continue;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c != '\n' && c != '\r') {
                line += c;
                continue;
            }
            if (!line.empty()) std::printf("%lld %s\n", micros, line.c_str());
            line.clear();
        }
        std::fflush(stdout);
    }
    if (!line.empty()) std::printf("- %s\n", line.c_str());
    return 0;
}
