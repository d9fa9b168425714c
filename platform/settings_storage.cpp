#include "platform/settings_storage.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

// Why a name that exists is no file to read.
std::string notAFile(mode_t mode)
{
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    return "it is not a regular file";
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// False with errno set; a write that makes no progress counts as a full disk.
[[nodiscard]] bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = ENOSPC;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// O_EXCL with O_NOFOLLOW: a name someone planted (a link, a file) makes the open fail
// rather than decide where the bytes go; a fresh name is tried instead.
int createTemporary(const std::string& path, std::string& temporary)
{
    static std::atomic<unsigned> serial{0};
    const std::string stem = directoryOf(path) + "/." + baseNameOf(path) + "." +
                             std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem + std::to_string(serial++);
        const int fd = ::open(temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

SettingsReader::~SettingsReader()
{
    if (stream != nullptr) std::fclose(stream);
}

SettingsOpen SettingsReader::open(const std::string& path, std::size_t limit)
{
    if (stream != nullptr) std::fclose(stream);
    stream = nullptr;
    readFailed = false;
    reason.clear();
    left = limit;
    // Looked at before opening: opening a device can have effects of its own.
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) {
        reason = reasonOf(errno);
        // A file where a folder of the path should be: no settings file can be there.
        return errno == ENOENT || errno == ENOTDIR ? SettingsOpen::NotFound : SettingsOpen::Unreadable;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = notAFile(status.st_mode);
        return SettingsOpen::Unreadable;
    }
    // O_NONBLOCK: if the name was swapped for a FIFO since, the open still returns.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = reasonOf(errno);
        return errno == ENOENT ? SettingsOpen::NotFound : SettingsOpen::Unreadable;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = notAFile(status.st_mode);
        ::close(fd);
        return SettingsOpen::Unreadable;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        reason = reasonOf(errno);
        ::close(fd);
        return SettingsOpen::Unreadable;
    }
    return SettingsOpen::Opened;
}

int SettingsReader::get()
{
    if (stream == nullptr || left == 0) return EOF;
    errno = 0;
    const int c = std::fgetc(stream);
    if (c == EOF) {
        if (std::ferror(stream) && !readFailed) {
            readFailed = true;
            reason = reasonOf(errno != 0 ? errno : EIO);
        }
        left = 0;
        return EOF;
    }
    --left;
    return c;
}

bool SettingsReader::close()
{
    if (stream == nullptr) return true;
    const bool closed = std::fclose(stream) == 0;
    stream = nullptr;
    return closed;
}

Outcome replaceSettingsFile(const std::string& path, std::string_view bytes)
{
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0) return Outcome::failure(reasonOf(errno));
    // fsync before the rename: after a crash the name holds the old file or the whole new one.
    // Until the rename the old file or link stays where it is.
    int failure = 0;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure == 0) return Outcome::success();
    ::unlink(temporary.c_str());
    return Outcome::failure(reasonOf(failure));
}
