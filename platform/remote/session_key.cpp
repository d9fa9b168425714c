/*
 * Hands back a key of fixed size, making the file first when nothing stands at the path. Both ways
 * end in openKey(), so a key just written passes the same checks as an old one, and a start that
 * loses the race to make it returns the winner's bytes. Failed system calls are worded from errno,
 * which has to survive until systemFailure() reads it.
 */
#include "platform/remote/session_key.h"

#include "platform/printable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string named(const std::string& path) { return "the session key " + printable(path); }

Outcome systemFailure(const std::string& what, const std::string& path)
{
    return Outcome::failure("cannot " + what + " " + named(path) + ": " + std::strerror(errno));
}

// Reads the key from an open file; the reason when it is none to trust.
Result<SessionKey> readKey(int fd, const std::string& path)
{
    struct stat info{};
    // Asked of the descriptor, not the path, so the checks hold for the very file that is read.
    if (fstat(fd, &info) != 0) return systemFailure("read", path);
    if (!S_ISREG(info.st_mode)) return Outcome::failure(named(path) + " is not a regular file");
    if (info.st_uid != geteuid())
        return Outcome::failure(named(path) + " belongs to another user", "remove it; a new one is made");
    // Mode 0640 leaves 040 here and is refused; 0600 leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Outcome::failure(named(path) + " may be read or written by others than its owner, who could "
                                "make sessions of their own",
                                "remove it (a new one is made, and every viewer logs in again)");
    if (info.st_size != static_cast<off_t>(sessionKeyBytes))
        return Outcome::failure(named(path) + " is no key (" + std::to_string(info.st_size) + " bytes)",
                                "remove it; a new one is made");
    SessionKey key{};
    std::size_t got = 0;
    // read() may give fewer bytes than asked; 0 means the file shrank after its size was checked.
    while (got < key.size()) {
        const ssize_t n = read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemFailure("read", path);
        if (n == 0) return Outcome::failure(named(path) + " ended early");
        got += static_cast<std::size_t>(n);
    }
    return key;
}

Result<SessionKey> openKey(const std::string& path)
{
    // O_NONBLOCK keeps a FIFO at this path from holding up the open; readKey() then refuses it as
    // not regular.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP) return Outcome::failure(named(path) + " is a symbolic link");
        return systemFailure("open", path);
    }
    Result<SessionKey> key = readKey(fd, path);
    close(fd);
    return key;
}

} // namespace

Result<SessionKey> loadOrMakeSessionKey(const std::string& path)
{
    struct stat there{};
    // lstat() sees a dangling link as present, so it is refused and not taken for a missing key.
    if (lstat(path.c_str(), &there) == 0 || errno != ENOENT) return openKey(path);

    SessionKey key{};
    if (!randomBytes(key.data(), key.size()))
        return Outcome::failure("cannot make " + named(path) + ": no randomness to be had");
    // Beside the final name, because link() cannot cross file systems.
    const std::string temporary = path + ".new-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return systemFailure("make", path);
    std::size_t put = 0;
    bool written = true;
    while (put < key.size()) {
        const ssize_t n = write(fd, key.data() + put, key.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        put += static_cast<std::size_t>(n);
    }
    // Synced before link(), so the final name is not given to bytes still unwritten.
    written = written && fsync(fd) == 0;
    const int error = errno;
    close(fd);
    // link() never replaces: a key another start made first is the one both use.
    if (!written || (link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)) {
        // After a good write errno is still link()'s; otherwise it is the one saved before
        // close(). It is put back below because unlink() may change it.
        const int failed = written ? errno : error;
        unlink(temporary.c_str());
        errno = failed;
        return systemFailure("write", path);
    }
    unlink(temporary.c_str());
    return openKey(path);
}
