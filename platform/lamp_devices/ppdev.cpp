#include "platform/lamp_devices/ppdev.h"

#include "platform/printable.h"
#include "platform/system/timespec.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/ppdev.h>
#include <mutex>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

PpdevSeam::~PpdevSeam() = default;

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

long long millisOf(Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

constexpr const char* lpGroupFix = "add your user to the lp group (sudo adduser $USER lp) and "
                                   "log in again";
constexpr const char* freePortFix = "free the port with sudo rmmod lp (and keep lp from loading "
                                    "at boot)";

constexpr const char* notPpdevFix = "name a parallel port, /dev/parportN (ls /dev/parport*); "
                                    "without one, load the drivers (sudo modprobe parport_pc "
                                    "ppdev)";

// After the first signal, the next ones this far apart.
constexpr Duration deadlineRepeat = std::chrono::milliseconds(5);

// The SIGALRM handler that does nothing and does not restart the interrupted call, so a blocked
// system call returns EINTR. Installed while any deadline is armed, on whichever thread.
class QuietAlarm {
public:
    QuietAlarm()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (users++ > 0) return;
        struct sigaction quiet {};
        quiet.sa_handler = +[](int) {};
        sigemptyset(&quiet.sa_mask);
        quiet.sa_flags = 0; // no SA_RESTART
        sigaction(SIGALRM, &quiet, &previous);
    }
    ~QuietAlarm()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (--users == 0) sigaction(SIGALRM, &previous, nullptr);
    }
    QuietAlarm(const QuietAlarm&) = delete;
    QuietAlarm& operator=(const QuietAlarm&) = delete;

private:
    static inline std::mutex mutex;
    static inline int users = 0;
    static inline struct sigaction previous {};
};

// Arms a timer that sends SIGALRM to this thread alone after `limit` and then every
// deadlineRepeat: a signal that comes before the call starts to wait is lost on it, the next
// one is not.
class CallDeadline {
public:
    explicit CallDeadline(Duration limit)
    {
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_UNBLOCK, &alarm, &previousMask);

        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event._sigev_un._tid = gettid(); // glibc has no public name for the thread id field
        if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return;
        armed = true;
        itimerspec when{};
        when.it_value = timespecOf(limit);
        when.it_interval = timespecOf(deadlineRepeat);
        timer_settime(timer, 0, &when, nullptr);
    }
    ~CallDeadline()
    {
        // SIGALRM is still unblocked here, so a signal raised while the timer goes is taken by
        // the quiet handler on the way out of timer_delete, not left pending.
        if (armed) timer_delete(timer);
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

private:
    QuietAlarm handler; // before the unblocking, after it when undone
    sigset_t previousMask{};
    timer_t timer{};
    bool armed = false;
};

DeviceNode::Kind kindOf(mode_t mode)
{
    if (S_ISCHR(mode)) return DeviceNode::Kind::CharacterDevice;
    if (S_ISBLK(mode)) return DeviceNode::Kind::BlockDevice;
    if (S_ISREG(mode)) return DeviceNode::Kind::RegularFile;
    if (S_ISDIR(mode)) return DeviceNode::Kind::Directory;
    return DeviceNode::Kind::Other;
}

std::string nameOf(const DeviceNode& node)
{
    switch (node.kind) {
    case DeviceNode::Kind::CharacterDevice:
        return "a character device of another driver (major " + std::to_string(node.major) + ")";
    case DeviceNode::Kind::BlockDevice: return "a block device";
    case DeviceNode::Kind::RegularFile: return "a regular file";
    case DeviceNode::Kind::Directory: return "a directory";
    case DeviceNode::Kind::Other: break;
    }
    return "neither a file nor a device";
}

class LinuxPpdev final : public PpdevSeam {
public:
    int inspect(const std::string& path, DeviceNode& node) override
    {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) return -errno;
        node.kind = kindOf(status.st_mode);
        node.major = node.kind == DeviceNode::Kind::CharacterDevice ||
                             node.kind == DeviceNode::Kind::BlockDevice
                         ? major(status.st_rdev)
                         : 0;
        return 0;
    }

    int open(const std::string& path) override
    {
        // ppdev's ioctls do not look at O_NONBLOCK.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }

    int ioctl(int fd, PpdevIoctl request, std::uint8_t& byte, Duration waitLimit) override
    {
        unsigned long code = 0;
        void* argument = nullptr;
        switch (request) {
        case PpdevIoctl::Exclusive: code = PPEXCL; break;
        case PpdevIoctl::Claim: code = PPCLAIM; break;
        case PpdevIoctl::Release: code = PPRELEASE; break;
        case PpdevIoctl::WriteData: code = PPWDATA; break;
        case PpdevIoctl::ReadStatus: code = PPRSTATUS; break;
        case PpdevIoctl::ClearInterrupts: code = PPCLRIRQ; break;
        }
        int interrupts = 0;
        if (request == PpdevIoctl::WriteData || request == PpdevIoctl::ReadStatus) argument = &byte;
        if (request == PpdevIoctl::ClearInterrupts) argument = &interrupts;
        auto call = [&] { return ::ioctl(fd, code, argument) < 0 ? -errno : 0; };
        return waitLimit > Duration::zero() ? callWithin(waitLimit, call) : call();
    }

    void close(int fd) override { ::close(fd); }

    int portIrq(const std::string& path) override
    {
        // /dev/parport0 and the links to it: the driver's own name is the node's.
        std::error_code error;
        const std::filesystem::path node = std::filesystem::canonical(path, error);
        if (error) return -1;
        std::ifstream file("/proc/sys/dev/parport/" + node.filename().string() + "/irq");
        int irq = -1;
        if (!(file >> irq)) return -1;
        return irq;
    }
};

} // namespace

int callWithin(Duration limit, const std::function<int()>& call)
{
    const CallDeadline deadline(limit);
    return call();
}

PpdevSeam& linuxPpdev()
{
    static LinuxPpdev system;
    return system;
}

PpdevLampDevice::PpdevLampDevice(PpdevSeam& seam, std::string devicePath)
    : system(seam), path(std::move(devicePath)), shownPath(printable(path))
{
}

PpdevLampDevice::~PpdevLampDevice() { close(); }

std::string PpdevLampDevice::hangFix() const
{
    // The driver serves one ppdev ioctl at a time, and a claim that waits keeps the others
    // waiting, past any signal.
    return "another program may be waiting to claim a parallel port, which holds up every "
           "ppdev call: end it, or " +
           std::string(freePortFix);
}

Outcome PpdevLampDevice::open(Duration busyWait)
{
    close();
    // Only a ppdev node is opened at all.
    DeviceNode node;
    if (const int result = system.inspect(path, node); result < 0) return openFailure(-result);
    if (node.kind != DeviceNode::Kind::CharacterDevice || node.major != ppdevMajor) {
        return notPpdev("it is " + nameOf(node));
    }
    const int opened = system.open(path);
    if (opened < 0) return openFailure(-opened);
    fd = opened;
    std::uint8_t unused = 0;
    if (const int result = system.ioctl(fd, PpdevIoctl::Exclusive, unused, Duration::zero());
        result < 0) {
        const std::string failed = "PPEXCL failed: " + reasonOf(-result);
        if (result == -ENOTTY || result == -EINVAL) return abandon(notPpdev(failed));
        return abandon(Outcome::failure("PPEXCL on " + shownPath + " failed: " +
                                              reasonOf(-result)));
    }
    if (const int result = system.ioctl(fd, PpdevIoctl::Claim, unused, busyWait); result < 0) {
        return abandon(claimFailure(-result, busyWait));
    }
    irq = system.portIrq(path);
    return Outcome::success();
}

void PpdevLampDevice::crashLampsOff() noexcept
{
    const int open = fd;
    std::uint8_t off = 0;
    if (open >= 0) static_cast<void>(system.ioctl(open, PpdevIoctl::WriteData, off, Duration::zero()));
}

Outcome PpdevLampDevice::abandon(Outcome why)
{
    system.close(fd);
    fd = -1;
    return why;
}

Outcome PpdevLampDevice::notPpdev(const std::string& what) const
{
    return Outcome::failure(shownPath + " is not a parallel port device (ppdev): " + what,
                                  notPpdevFix);
}

Outcome PpdevLampDevice::openFailure(int error) const
{
    const std::string problem = "cannot open " + shownPath + ": " + reasonOf(error);
    switch (error) {
    case EACCES:
    case EPERM: return Outcome::failure(problem, lpGroupFix);
    case ENOENT:
        return Outcome::failure(
            problem, "load the parallel-port drivers (sudo modprobe parport_pc ppdev)");
    case ENXIO:
    case ENODEV:
        return Outcome::failure(problem, "load the ppdev driver (sudo modprobe ppdev)");
    case EBUSY:
        return Outcome::failure(shownPath + " is held by another driver (lp?): " +
                                          reasonOf(error),
                                      freePortFix);
    default: return Outcome::failure(problem);
    }
}

Outcome PpdevLampDevice::claimFailure(int error, Duration busyWait) const
{
    const std::string heldBy = shownPath + " is held by another driver (lp?): ";
    switch (error) {
    case EINTR:
        // Our deadline cut the claim short: someone has the port and keeps it.
        return Outcome::failure(heldBy + "the claim was still waiting after " +
                                          std::to_string(millisOf(busyWait)) + " ms",
                                      freePortFix);
    case EBUSY: return Outcome::failure(heldBy + reasonOf(error), freePortFix);
    case ENXIO:
        // An exclusive claim fails so while any other driver is registered on the port; it
        // also fails so when no port answers behind the device node.
        return Outcome::failure(heldBy + reasonOf(error),
                                      std::string(freePortFix) +
                                          "; without lp, no parallel port answers behind " +
                                          shownPath);
    case EACCES:
    case EPERM:
        return Outcome::failure("cannot claim " + shownPath + ": " + reasonOf(error),
                                      lpGroupFix);
    case ENOTTY:
    case EINVAL: return notPpdev("PPCLAIM failed: " + reasonOf(error));
    default: return Outcome::failure("cannot claim " + shownPath + ": " + reasonOf(error));
    }
}

Outcome PpdevLampDevice::writeData(std::uint8_t value)
{
    if (fd < 0) return Outcome::failure(shownPath + " is not open");
    std::uint8_t byte = value;
    const int result = system.ioctl(fd, PpdevIoctl::WriteData, byte, Duration::zero());
    if (result < 0) return Outcome::failure("PPWDATA failed: " + reasonOf(-result));
    return Outcome::success();
}

Outcome PpdevLampDevice::readStatus(std::uint8_t& status)
{
    if (fd < 0) return Outcome::failure(shownPath + " is not open");
    const int result = system.ioctl(fd, PpdevIoctl::ReadStatus, status, Duration::zero());
    if (result < 0) return Outcome::failure("PPRSTATUS failed: " + reasonOf(-result));
    return Outcome::success();
}

int PpdevLampDevice::interruptDescriptor() const
{
    // Without an IRQ the node never becomes readable: the watch must read on time.
    return fd < 0 || irq < 0 ? -1 : system.interruptDescriptor(fd);
}

Outcome PpdevLampDevice::clearInterrupts()
{
    if (fd < 0) return Outcome::failure(shownPath + " is not open");
    std::uint8_t unused = 0;
    const int result = system.ioctl(fd, PpdevIoctl::ClearInterrupts, unused, Duration::zero());
    if (result < 0) return Outcome::failure("PPCLRIRQ failed: " + reasonOf(-result));
    return Outcome::success();
}

void PpdevLampDevice::close()
{
    if (fd < 0) return;
    std::uint8_t unused = 0;
    // A release that fails (the port is gone) leaves nothing to undo; close drops it anyway.
    static_cast<void>(system.ioctl(fd, PpdevIoctl::Release, unused, Duration::zero()));
    system.close(fd);
    fd = -1;
}
