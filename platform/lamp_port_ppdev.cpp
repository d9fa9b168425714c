/*
 * Drives the parallel port through ppdev ioctls and turns each errno into a message, with a remedy
 * for the common ones. PpdevLampDevice::open gets a descriptor, asks for exclusive use and claims
 * the port; `fd` is -1 whenever the device is not open, and writeData and readStatus refuse then.
 * The seam answers with a negative errno on failure, so the sign alone tells the outcomes apart.
 * The claim is the one request given a wait limit: callWithin runs it under a CallDeadline, whose
 * signal makes a blocked ioctl fail with EINTR, and claimFailure reports that as a port in use.
 */
#include "platform/lamp_port_ppdev.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <sys/ioctl.h>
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

// Arms a one-shot timer that sends SIGALRM to this thread alone; the handler does nothing and
// does not restart the interrupted call, so a blocked system call returns EINTR.
class CallDeadline {
public:
    // Installs the handler and unblocks the signal before the timer starts, because SIGALRM's
    // default action ends the process and a blocked signal would not interrupt the call. What was
    // there before is saved for the destructor.
    explicit CallDeadline(Duration limit)
    {
        struct sigaction quiet {};
        quiet.sa_handler = +[](int) {};
        sigemptyset(&quiet.sa_mask);
        // With SA_RESTART the kernel could resume the interrupted call after the handler, and the
        // deadline would have no effect.
        quiet.sa_flags = 0; // no SA_RESTART
        sigaction(SIGALRM, &quiet, &previousAction);
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        // The mask belongs to this thread, which may have inherited SIGALRM blocked.
        pthread_sigmask(SIG_UNBLOCK, &alarm, &previousMask);

        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event._sigev_un._tid = gettid(); // glibc has no public name for the thread id field
        if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return;
        // Tells the destructor that `timer` names a real timer it has to delete.
        armed = true;
        // timespec wants whole seconds and a remainder below one second: 1500 ms is 1,500,000,000
        // ns, which gives tv_sec 1 and tv_nsec 500,000,000. it_interval stays zero, so the timer
        // fires once.
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
        itimerspec when{};
        when.it_value.tv_sec = static_cast<std::time_t>(nanos / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
        timer_settime(timer, 0, &when, nullptr);
    }
    // Undoes the constructor in reverse. The timer must go first: if it expired after the old
    // action was back, that action would receive the signal, and the default one ends the process.
    ~CallDeadline()
    {
        // A signal raised while the timer goes still lands in the quiet handler.
        if (armed) timer_delete(timer);
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        sigaction(SIGALRM, &previousAction, nullptr);
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

private:
    struct sigaction previousAction {};
    sigset_t previousMask{};
    timer_t timer{};
    bool armed = false;
};

class LinuxPpdev final : public PpdevSeam {
public:
    int open(const std::string& path) override
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        // 0 is a valid descriptor, so callers test for a negative result and not for zero.
        return fd < 0 ? -errno : fd;
    }

    // Maps the seam's request to the driver's code and returns 0 or -errno. `byte` is read for
    // WriteData, filled for ReadStatus and left alone for the other requests.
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
        }
        // The other three requests carry no data, so they go out with a null argument.
        if (request == PpdevIoctl::WriteData || request == PpdevIoctl::ReadStatus) argument = &byte;
        // errno is read inside the lambda, straight after the call, because the deadline's
        // destructor makes system calls of its own that could overwrite it.
        auto call = [&] { return ::ioctl(fd, code, argument) < 0 ? -errno : 0; };
        // Zero stands for no limit. It must not reach CallDeadline, since setting a timer to zero
        // disarms it instead of firing at once.
        return waitLimit > Duration::zero() ? callWithin(waitLimit, call) : call();
    }

    void close(int fd) override { ::close(fd); }
};

} // namespace

int callWithin(Duration limit, const std::function<int()>& call)
{
    // Has to be a named object: it lives until `call` has returned, and then its destructor puts
    // the signal state back.
    const CallDeadline deadline(limit);
    return call();
}

PpdevSeam& linuxPpdev()
{
    static LinuxPpdev system;
    return system;
}

PpdevLampDevice::PpdevLampDevice(PpdevSeam& seam, std::string devicePath)
    : system(seam), path(std::move(devicePath))
{
}

PpdevLampDevice::~PpdevLampDevice() { close(); }

DeviceOutcome PpdevLampDevice::open(Duration busyWait)
{
    // Opening again starts over: an earlier claim is released first, so its descriptor does not
    // leak.
    close();
    const int opened = system.open(path);
    if (opened < 0) return openFailure(-opened);
    fd = opened;
    std::uint8_t unused = 0;
    // Exclusive use has to be requested before the claim, because ppdev registers with the port at
    // the first claim and takes the flag into account then.
    if (const int result = system.ioctl(fd, PpdevIoctl::Exclusive, unused, Duration::zero());
        result < 0) {
        // Closes through the seam and not through close(), which would also send a release for a
        // port that was never claimed. `fd` goes back to -1 so that later calls see the device as
        // not open.
        system.close(fd);
        fd = -1;
        return DeviceOutcome::failure("PPEXCL on " + path + " failed: " + reasonOf(-result));
    }
    // The step that can block while another driver holds the port, hence the caller's limit; with
    // a busyWait of zero it waits without one.
    if (const int result = system.ioctl(fd, PpdevIoctl::Claim, unused, busyWait); result < 0) {
        system.close(fd);
        fd = -1;
        return claimFailure(-result, busyWait);
    }
    return DeviceOutcome::success();
}

// Takes the errno as a positive number; open has already turned the sign. Missing permission, a
// missing node, a node without a driver and a busy port each get their own remedy, and other
// errors carry only the system's text.
DeviceOutcome PpdevLampDevice::openFailure(int error) const
{
    const std::string problem = "cannot open " + path + ": " + reasonOf(error);
    switch (error) {
    case EACCES:
    case EPERM: return DeviceOutcome::failure(problem, lpGroupFix);
    case ENOENT:
        return DeviceOutcome::failure(
            problem, "load the parallel-port drivers (sudo modprobe parport_pc ppdev)");
    case ENXIO:
    case ENODEV:
        return DeviceOutcome::failure(problem, "load the ppdev driver (sudo modprobe ppdev)");
    case EBUSY:
        return DeviceOutcome::failure(path + " is held by another driver (lp?): " +
                                          reasonOf(error),
                                      freePortFix);
    default: return DeviceOutcome::failure(problem);
    }
}

// Called after the descriptor is closed, so it works from the errno and the path alone. busyWait
// serves only to say how long the claim waited.
DeviceOutcome PpdevLampDevice::claimFailure(int error, Duration busyWait) const
{
    const std::string heldBy = path + " is held by another driver (lp?): ";
    switch (error) {
    case EINTR:
        // Our deadline cut the claim short: someone has the port and keeps it.
        return DeviceOutcome::failure(heldBy + "the claim was still waiting after " +
                                          std::to_string(millisOf(busyWait)) + " ms",
                                      freePortFix);
    case EBUSY: return DeviceOutcome::failure(heldBy + reasonOf(error), freePortFix);
    case ENXIO:
        // An exclusive claim fails so while any other driver is registered on the port; it
        // also fails so when no port answers behind the device node.
        return DeviceOutcome::failure(heldBy + reasonOf(error),
                                      std::string(freePortFix) +
                                          "; without lp, no parallel port answers behind " + path);
    case EACCES:
    case EPERM:
        return DeviceOutcome::failure("cannot claim " + path + ": " + reasonOf(error),
                                      lpGroupFix);
    default: return DeviceOutcome::failure("cannot claim " + path + ": " + reasonOf(error));
    }
}

DeviceOutcome PpdevLampDevice::writeData(std::uint8_t value)
{
    if (fd < 0) return DeviceOutcome::failure(path + " is not open");
    // The seam takes a reference that can be written to, because status reads share the same call,
    // so the value needs a variable of its own.
    std::uint8_t byte = value;
    const int result = system.ioctl(fd, PpdevIoctl::WriteData, byte, Duration::zero());
    if (result < 0) return DeviceOutcome::failure("PPWDATA failed: " + reasonOf(-result));
    return DeviceOutcome::success();
}

DeviceOutcome PpdevLampDevice::readStatus(std::uint8_t& status)
{
    if (fd < 0) return DeviceOutcome::failure(path + " is not open");
    const int result = system.ioctl(fd, PpdevIoctl::ReadStatus, status, Duration::zero());
    if (result < 0) return DeviceOutcome::failure("PPRSTATUS failed: " + reasonOf(-result));
    return DeviceOutcome::success();
}

void PpdevLampDevice::close()
{
    // An fd of -1 means nothing is held, so close may be called repeatedly: by open, by the owner
    // and by the destructor.
    if (fd < 0) return;
    std::uint8_t unused = 0;
    // A release that fails (the port is gone) leaves nothing to undo; close drops it anyway.
    static_cast<void>(system.ioctl(fd, PpdevIoctl::Release, unused, Duration::zero()));
    // Comes after the release, which still needs the descriptor.
    system.close(fd);
    fd = -1;
}
