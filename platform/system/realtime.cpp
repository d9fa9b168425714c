#include "platform/system/realtime.h"

#include "platform/system/report_line.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// CPU time the real-time thread may use without blocking before the kernel sends SIGXCPU.
// A step sleeps within milliseconds; only a loop that never waits comes near it.
constexpr rlim_t runawaySoftMicros = 200'000;
constexpr rlim_t runawayHardMicros = 1'000'000;

// The thread that asked for real-time priority: the kernel's signal may land on any thread of
// the process, and the loop that ran away is this one's.
pid_t realtimeThread = 0;
// Real time was granted, and the thread has left it for a loop that runs back to back.
bool granted = false;
bool leftWhileBusy = false;
bool busyNoted = false;

// The kernel found a runaway real-time loop: go on at normal priority, still answering keys.
void leaveRealtime(int)
{
    const sched_param normal{};
    sched_setscheduler(realtimeThread, SCHED_OTHER, &normal);
    reportLineFromSignal("a loop ran 200 ms without waiting; back to normal priority");
}

bool limitRunaway()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    const rlim_t hard = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > runawayHardMicros
                            ? runawayHardMicros
                            : limit.rlim_max;
    limit.rlim_max = hard;
    limit.rlim_cur = hard < runawaySoftMicros ? hard : runawaySoftMicros;
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    struct sigaction action{};
    action.sa_handler = leaveRealtime;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGXCPU, &action, nullptr) == 0;
}

std::string whyNotRealtime(int error)
{
    rlimit limit{};
    if (error == EPERM && getrlimit(RLIMIT_RTPRIO, &limit) == 0) {
        return "RLIMIT_RTPRIO is " + std::to_string(limit.rlim_cur) +
               " and there is no CAP_SYS_NICE (see the README on real-time scheduling)";
    }
    return std::strerror(error);
}

// What the controller's thread may still grow into of its stack; touched before the lock, so
// that it is mapped and locked with the rest.
constexpr std::size_t stackReserve = 256 * 1024;

[[gnu::noinline]] void touchStack()
{
    [[maybe_unused]] volatile char reserve[stackReserve];
    for (std::size_t i = 0; i < stackReserve; i += 4096) reserve[i] = 0;
}

// The libraries the controller's thread runs in: the C and C++ runtime, SDL and the X client
// libraries. Not the codec and network libraries the sound analysis and OLA link, tens of MB of
// code the controller's thread never touches.
constexpr std::string_view lockedLibraries[] = {"ld-linux", "libc.so", "libm.so", "libstdc++", "libgcc_s",
                                                "libSDL2", "libX", "libxcb"};
// Anonymous memory up to this size is locked whole: the heap's small mappings, TLS. A thread's
// stack reserve (8 MiB) is not: locking populates it all.
constexpr std::size_t largestAnonymousLock = 2 * 1024 * 1024;

bool lockedLibrary(std::string_view path)
{
    const std::string_view name = path.substr(path.rfind('/') + 1);
    return std::any_of(std::begin(lockedLibraries), std::end(lockedLibraries),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// What the controller's thread needs, as mapped now: the program, the heap, its stack, the
// window's shared memory and the libraries it runs in. Not every later mapping (MCL_FUTURE):
// the sound server's pools, 64 MiB at a time, would be populated and locked at each open of a
// sound device, costing far more than a page fault could. Only where all of it may be locked.
bool lockMemory()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return false;
    if (limit.rlim_cur != RLIM_INFINITY && geteuid() != 0) return false;
    touchStack();
    std::ifstream maps("/proc/self/maps");
    std::error_code unused;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", unused).string();
    bool locked = false;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode >> path;
        const auto dash = range.find('-');
        if (dash == std::string::npos || permissions.size() < 4) continue;
        const auto start = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (permissions[0] != 'r') continue; // a reserve or a guard page
        const bool anonymous = path.empty();
        const bool wanted = (anonymous && end - start <= largestAnonymousLock) || path == "[heap]" ||
                            path == "[stack]" || path.starts_with("/SYSV") || path == program ||
                            (!path.empty() && path[0] == '/' && lockedLibrary(path));
        if (!wanted) continue;
        if (mlock(reinterpret_cast<void*>(start), end - start) != 0) {
            munlockall();
            return false;
        }
        locked = true;
    }
    return locked;
}

} // namespace

std::string requestRealtimeScheduling()
{
    realtimeThread = gettid();
    if (!limitRunaway()) return "normal priority: cannot bound a runaway loop (RLIMIT_RTTIME)";
    sched_param param{};
    param.sched_priority = realtimePriority;
    // Locking takes a while (150 ms with the sound server's buffers mapped): done first, it
    // does not count as real-time CPU time without a wait.
    const bool locked = lockMemory();
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0) {
        const int error = errno;
        if (locked) munlockall();
        return "normal priority: " + whyNotRealtime(error);
    }
    granted = true;
    std::string got = "real-time priority " + std::to_string(realtimePriority);
    if (locked) got += ", memory locked";
    return got;
}

void leaveRealtimeWhileBusy()
{
    if (!granted || leftWhileBusy) return;
    const sched_param normal{};
    if (sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &normal) != 0) return;
    leftWhileBusy = true;
    if (!busyNoted) {
        busyNoted = true;
        reportLineFromSignal("the steps ran back to back for 200 ms; normal priority until a step "
                             "waits again");
    }
}

void returnToRealtime()
{
    if (!leftWhileBusy) return;
    sched_param param{};
    param.sched_priority = realtimePriority;
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) leftWhileBusy = false;
}

ThreadScheduling currentThreadScheduling()
{
    int policy = SCHED_OTHER;
    sched_param priority{};
    if (pthread_getschedparam(pthread_self(), &policy, &priority) != 0) return {SCHED_OTHER, 0};
    return {policy & ~SCHED_RESET_ON_FORK, priority.sched_priority};
}
