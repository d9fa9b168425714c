// A parallel port for the real binary, put in by LD_PRELOAD: the path that FAKE_PPDEV_NODE
// names is a ppdev node (a character device of major 99) whose status register reads the
// decimal number in the file FAKE_PPDEV_STATUS (0 when there is none), and whose data writes
// are appended to the file FAKE_PPDEV_LOG, one decimal byte a line. The end-to-end tests hold
// a Line signal with it and see the last byte a crashing program writes.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

int fakeFd = -1;
int logFd = -1;

template <class Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool isNode(const char* path)
{
    const char* node = std::getenv("FAKE_PPDEV_NODE");
    return node != nullptr && path != nullptr && std::strcmp(node, path) == 0;
}

void fillNode(struct stat* status)
{
    std::memset(status, 0, sizeof *status);
    status->st_mode = S_IFCHR | 0660;
    status->st_rdev = makedev(99, 0);
}

int openNode()
{
    static const auto realOpen = real<int (*)(const char*, int, ...)>("open");
    if (logFd < 0) {
        if (const char* log = std::getenv("FAKE_PPDEV_LOG"))
            logFd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    fakeFd = realOpen("/dev/null", O_RDWR | O_CLOEXEC);
    return fakeFd;
}

// Async-signal-safe: a crash handler's last write comes through here.
void logByte(unsigned char byte)
{
    if (logFd < 0) return;
    char line[5];
    int length = 0;
    if (byte >= 100) line[length++] = static_cast<char>('0' + byte / 100);
    if (byte >= 10) line[length++] = static_cast<char>('0' + byte / 10 % 10);
    line[length++] = static_cast<char>('0' + byte % 10);
    line[length++] = '\n';
    [[maybe_unused]] const ssize_t written = write(logFd, line, static_cast<std::size_t>(length));
}

unsigned char statusByte()
{
    static const auto realOpen = real<int (*)(const char*, int, ...)>("open");
    const char* file = std::getenv("FAKE_PPDEV_STATUS");
    if (file == nullptr) return 0;
    const int fd = realOpen(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[8] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    return got > 0 ? static_cast<unsigned char>(std::atoi(text)) : 0;
}

} // namespace

extern "C" {

int stat(const char* path, struct stat* status)
{
    if (isNode(path)) {
        fillNode(status);
        return 0;
    }
    return real<int (*)(const char*, struct stat*)>("stat")(path, status);
}

int stat64(const char* path, struct stat64* status)
{
    if (isNode(path)) {
        fillNode(reinterpret_cast<struct stat*>(status));
        return 0;
    }
    return real<int (*)(const char*, struct stat64*)>("stat64")(path, status);
}

// open and open64: the mode is there only with O_CREAT, but reading it is harmless.
#define FAKE_PPDEV_OPEN(name)                                                                     \
    int name(const char* path, int flags, ...)                                                    \
    {                                                                                             \
        if (isNode(path)) return openNode();                                                      \
        va_list arguments;                                                                        \
        va_start(arguments, flags);                                                               \
        const auto mode = static_cast<mode_t>(va_arg(arguments, int));                            \
        va_end(arguments);                                                                        \
        return real<int (*)(const char*, int, ...)>(#name)(path, flags, mode);                    \
    }
FAKE_PPDEV_OPEN(open)
FAKE_PPDEV_OPEN(open64)

int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (fd < 0 || fd != fakeFd) return real<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
    switch (request) {
    case PPEXCL:
    case PPCLAIM:
    case PPRELEASE: return 0;
    case PPWDATA: logByte(*static_cast<unsigned char*>(argument)); return 0;
    case PPRSTATUS: *static_cast<unsigned char*>(argument) = statusByte(); return 0;
    case PPCLRIRQ: *static_cast<int*>(argument) = 0; return 0;
    default: errno = ENOTTY; return -1;
    }
}

int close(int fd)
{
    if (fd >= 0 && fd == fakeFd) fakeFd = -1;
    return real<int (*)(int)>("close")(fd);
}

} // extern "C"
