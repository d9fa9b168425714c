/*
 * Appends one text line per event to a file or a pipe, straight through write(2) with no buffer in
 * between. The constructor opens the descriptor or leaves the reason in `problem`. The event
 * methods format into a buffer on their own stack and pass it to writeLine(), which holds the
 * lock, finishes short writes and closes the descriptor for good at the first real failure.
 */
#include "platform/trace.h"

#include "platform/printable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

Instant HostEpoch::now() const
{
    return Instant(std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start));
}

namespace {
long long microsOf(Instant at) { return static_cast<long long>(at.time_since_epoch().count()); }
} // namespace

Trace::Trace(std::string path, Report reportLine)
    : fileName(std::move(path)), report(std::move(reportLine))
{
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of waiting for one.
    constexpr int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    // O_NOFOLLOW: in a shared folder another user's link of that name would choose the file
    // we append to. A link of our own or of root (/dev/stderr) is nobody else's choice.
    fd = ::open(fileName.c_str(), flags | O_NOFOLLOW, 0666);
    // Kept at once, since the lstat() below may overwrite errno.
    int error = errno;
    struct stat link{};
    // ELOOP can also come from links earlier in the path, so lstat() confirms that the name itself
    // is a link.
    if (fd < 0 && error == ELOOP && ::lstat(fileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (link.st_uid != ::geteuid() && link.st_uid != 0) {
            problem = "it is a symbolic link of another user (uid " + std::to_string(link.st_uid) +
                      "), which the trace does not follow; name the file itself";
            return;
        }
        // The link's owner is accepted, so the same open runs again and follows it.
        fd = ::open(fileName.c_str(), flags, 0666);
        error = errno;
    }
    if (fd < 0) {
        problem = error == ENXIO ? "it is a FIFO that nobody reads; start its reader first"
                                 : std::strerror(error);
        return;
    }
    // Only a pipe stays non-blocking: a reader that falls behind must not hold up the lamps.
    struct stat status{};
    // Other files go back to blocking writes; the flag was only needed for the open.
    if (::fstat(fd, &status) == 0 && !S_ISFIFO(status.st_mode)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
}

Trace::~Trace()
{
    if (fd >= 0) ::close(fd);
}

void Trace::writeLine(const char* line, std::size_t length)
{
    // Held for the whole line, so that lines from several threads cannot mix even when one takes
    // more than one write.
    const std::lock_guard<std::mutex> guard(lock);
    if (fd < 0) return;
    while (length > 0) {
        const ssize_t written = ::write(fd, line, length);
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno and would loop for ever, so it counts as an I/O
        // error.
        if (written <= 0) {
            const std::string why = written < 0 && errno == EAGAIN
                                        ? "its reader does not keep up"
                                        : std::strerror(written < 0 ? errno : EIO);
            ::close(fd);
            // Later events now return at the check above, which keeps the report to one. It runs
            // with the lock held, so it must not write to this trace.
            fd = -1;
            if (report) report("trace: stopped writing " + printable(fileName) + ": " + why);
            return;
        }
        line += written;
        length -= static_cast<std::size_t>(written);
    }
}

void Trace::writeEvent(Instant at, const char* event)
{
    char line[48];
    // snprintf returns the length the full text needs, not what fitted, so `event` must stay short
    // enough for the buffer.
    const int length = std::snprintf(line, sizeof line, "%lld %s\n", microsOf(at), event);
    writeLine(line, static_cast<std::size_t>(length));
}

void Trace::portWrite(Instant at, std::uint16_t address, std::uint8_t value)
{
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%lld out %u %u\n", microsOf(at),
                                     static_cast<unsigned>(address), static_cast<unsigned>(value));
    writeLine(line, static_cast<std::size_t>(length));
}

void Trace::beep(Instant at) { writeEvent(at, "beep"); }

void Trace::key(Instant at, const KeyTransition& transition)
{
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%lld key %u %s%s\n", microsOf(at),
                                     static_cast<unsigned>(transition.scanCode),
                                     transition.down ? "down" : "up",
                                     transition.extended ? " extended" : "");
    writeLine(line, static_cast<std::size_t>(length));
}

void Trace::beat(Instant at) { writeEvent(at, "beat"); }

void Trace::tap(Instant at) { writeEvent(at, "tap"); }

void Trace::tempo(Instant at, std::optional<double> bpm)
{
    if (!bpm) {
        writeEvent(at, "tempo lost");
        return;
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%lld tempo %.1f locked\n", microsOf(at), *bpm);
    writeLine(line, static_cast<std::size_t>(length));
}

void Trace::present(Instant at) { writeEvent(at, "present"); }
