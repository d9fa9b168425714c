// Helper of the OLA end-to-end tests: watches one universe of olad and one trace file, and
// prints each event as it comes, stamped with CLOCK_MONOTONIC microseconds, so a test can
// compare the frames with the controller's port writes and time the way from one to the other.
//
//   ola_frames UNIVERSE TRACE_FILE
//
//   fetch <slots 1-8>          the universe's data when the watch starts ("empty" if none)
//   frame <us> <slots 1-8>     a frame olad sent for the universe
//   out <us> <byte>            an `out` line the controller appended to the trace
//
// Never starts olad. Ends on SIGINT or SIGTERM.

#include <ola/Callback.h>
#include <ola/DmxBuffer.h>
#include <ola/client/ClientWrapper.h>
#include <ola/client/OlaClient.h>
#include <ola/io/Descriptor.h>
#include <ola/io/SelectServer.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

long long monotonicMicros()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::string slotsOf(const ola::DmxBuffer& data)
{
    if (data.Size() == 0) return "empty";
    std::string text;
    for (unsigned slot = 0; slot < 8; ++slot) {
        if (slot > 0) text += ',';
        text += std::to_string(slot < data.Size() ? data.Get(slot) : 0);
    }
    return text;
}

void onFrame(const ola::client::DMXMetadata&, const ola::DmxBuffer& data)
{
    const long long at = monotonicMicros();
    std::printf("frame %lld %s\n", at, slotsOf(data).c_str());
    std::fflush(stdout);
}

void onFetch(const ola::client::Result& result, const ola::client::DMXMetadata&,
             const ola::DmxBuffer& data)
{
    std::printf("fetch %s\n", result.Success() ? slotsOf(data).c_str() : "empty");
    std::fflush(stdout);
}

void onRegistered(const ola::client::Result& result)
{
    if (result.Success()) return;
    std::fprintf(stderr, "ola_frames: cannot register for the universe: %s\n",
                 result.Error().c_str());
    std::exit(1);
}

// Follows the trace file from its end as it was at start, line by line.
class TraceFollower {
public:
    explicit TraceFollower(const char* path) : fd(::open(path, O_RDONLY | O_CLOEXEC))
    {
        if (fd >= 0) offset = lseek(fd, 0, SEEK_END);
    }
    bool isOpen() const { return fd >= 0; }

    void readNewLines()
    {
        const long long at = monotonicMicros();
        char buffer[4096];
        for (;;) {
            const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
            if (got <= 0) break;
            offset += got;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            unsigned long long time = 0;
            unsigned address = 0;
            unsigned byte = 0;
            if (std::sscanf(line.c_str(), "%llu out %u %u", &time, &address, &byte) == 3) {
                std::printf("out %lld %u\n", at, byte);
            }
        }
        std::fflush(stdout);
    }

private:
    int fd;
    off_t offset = 0;
    std::string pending;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ola_frames UNIVERSE TRACE_FILE\n");
        return 2;
    }
    const unsigned universe = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGPIPE, SIG_IGN);

    TraceFollower trace(argv[2]);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (!trace.isOpen() || watch < 0 || inotify_add_watch(watch, argv[2], IN_MODIFY) < 0) {
        std::fprintf(stderr, "ola_frames: cannot follow %s\n", argv[2]);
        return 1;
    }

    ola::client::OlaClientWrapper wrapper(false); // never auto-start olad
    if (!wrapper.Setup()) {
        std::fprintf(stderr, "ola_frames: cannot reach olad\n");
        return 1;
    }
    ola::client::OlaClient* client = wrapper.GetClient();
    ola::io::SelectServer* loop = wrapper.GetSelectServer();
    client->SetDMXCallback(ola::NewCallback(&onFrame));
    client->RegisterUniverse(universe, ola::client::REGISTER, ola::NewSingleCallback(&onRegistered));
    client->FetchDMX(universe, ola::NewSingleCallback(&onFetch));

    ola::io::UnmanagedFileDescriptor traceEvents(watch);
    traceEvents.SetOnData(ola::NewCallback(+[](TraceFollower* follower, int fd) {
        char events[4096];
        while (read(fd, events, sizeof events) > 0) {
        }
        follower->readNewLines();
    }, &trace, watch));
    loop->AddReadDescriptor(static_cast<ola::io::ReadFileDescriptor*>(&traceEvents));
    loop->RegisterRepeatingTimeout(20, ola::NewCallback(+[](ola::io::SelectServer* server) {
        if (stopRequested) server->Terminate();
        return true;
    }, loop));
    loop->Run();
    loop->RemoveReadDescriptor(static_cast<ola::io::ReadFileDescriptor*>(&traceEvents));
    close(watch);
    return 0;
}
