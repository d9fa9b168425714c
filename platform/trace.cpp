#include "platform/trace.h"

#include <cerrno>
#include <utility>

Instant HostEpoch::now() const
{
    return Instant(std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start));
}

namespace {
long long microsOf(Instant at) { return static_cast<long long>(at.time_since_epoch().count()); }
} // namespace

Trace::Trace(std::string path) : fileName(std::move(path))
{
    errno = 0;
    file = std::fopen(fileName.c_str(), "a");
    if (file == nullptr) openErrno = errno;
}

Trace::~Trace()
{
    if (file != nullptr) std::fclose(file);
}

void Trace::portWrite(Instant at, std::uint16_t address, std::uint8_t value)
{
    if (file == nullptr) return;
    std::fprintf(file, "%lld out %u %u\n", microsOf(at), static_cast<unsigned>(address),
                 static_cast<unsigned>(value));
    std::fflush(file);
}

void Trace::beep(Instant at)
{
    if (file == nullptr) return;
    std::fprintf(file, "%lld beep\n", microsOf(at));
    std::fflush(file);
}

void Trace::key(Instant at, const KeyTransition& transition)
{
    if (file == nullptr) return;
    std::fprintf(file, "%lld key %u %s%s\n", microsOf(at),
                 static_cast<unsigned>(transition.scanCode), transition.down ? "down" : "up", transition.extended ? " extended" : "");
    std::fflush(file);
}
