#include "platform/gathering/gathering_host.h"

#include "platform/system/process_signals.h"
#include "platform/system/realtime.h"
#include "platform/system/report_line.h"
#include "platform/system/timespec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>

namespace {

// A service (the retry of a lost lamp device) is run from a wait with at least this much
// time left, so it cannot make a step late; one that short waits (a Line step's polls) keep
// putting off is run all the same once it is this late.
constexpr Duration serviceRoom = std::chrono::milliseconds(20);
constexpr Duration serviceOverdue = std::chrono::seconds(1);

// How often a wait looks at a source that has no descriptor to sleep on.
constexpr Duration undescribedSourceLook = std::chrono::milliseconds(5);

// A presenter's call of the way out that takes longer is held by a stopped server (an X
// server under kill -STOP); giving the panel back may take longer, for a beep to end, for
// the viewers to take their close, for the pad lights to go dark. Each presenter bounds its
// own leave within this; the window has nothing else that bounds it.
constexpr std::chrono::milliseconds presenterCallLimit{100};
constexpr std::chrono::milliseconds leaveLimit{500};
// A quit signal has to bring the controller to its way out within this long.
constexpr std::chrono::milliseconds quitSignalLimit{250};

} // namespace

GatheringHost::GatheringHost(GatheringHostConfig hostConfig) : config(std::move(hostConfig))
{
    // The default timer slack of 50 µs would make every precise sleep late by about that.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    takeQuitSignals();
    const EndingSignalsBlocked forTheWatch;
    quitWatch = std::thread([this] {
        pthread_setname_np(pthread_self(), "quit watch");
        watchQuitSignals();
    });
}

GatheringHost::~GatheringHost()
{
    quitWatchEnding = true;
    wakeQuitSignalWaiter();
    quitWatch.join();
}

void GatheringHost::addKeySource(KeySource& source) { sources.push_back(&source); }
void GatheringHost::addPresenter(Presenter& presenter) { presenters.push_back(&presenter); }
void GatheringHost::addWaitService(WaitService& service) { services.push_back(&service); }

void GatheringHost::gather()
{
    for (KeySource* source : sources) {
        source->takeTransitions([this](const KeyTransition& transition) {
            const Instant at = now();
            if (config.trace != nullptr) config.trace->key(at, transition);
            if (!keyFilter || !keyFilter(transition, at)) keys.push_back(transition);
        });
    }
}

bool GatheringHost::quitRequested()
{
    if (quitSignalled()) return true;
    return std::any_of(sources.begin(), sources.end(), [](KeySource* source) { return source->quitAsked(); });
}

bool GatheringHost::inputWaiting() { return !keys.empty() || quitRequested(); }

std::optional<Instant> GatheringHost::serviceDue(Instant deadline)
{
    std::optional<Instant> wake;
    for (WaitService* service : services) {
        std::optional<Instant> due = service->serviceDue();
        if (!due) continue;
        const Instant current = now();
        if (current >= *due) {
            if (deadline - current < serviceRoom && current - *due < serviceOverdue) continue;
            service->service();
            due = service->serviceDue();
            if (!due) continue;
        }
        if (*due >= deadline - 2 * serviceRoom) continue;
        wake = wake ? std::min(*wake, *due) : *due;
    }
    return wake;
}

bool GatheringHost::sleepUntil(int watched, Instant deadline)
{
    gather();
    if (inputWaiting()) return true;
    std::vector<pollfd> descriptors;
    for (;;) {
        const std::optional<Instant> serviceAt = serviceDue(deadline);
        const Instant current = now();
        if (current >= deadline) return false;
        Instant until = serviceAt ? std::min(*serviceAt, deadline) : deadline;
        // poll ignores a negative descriptor: a watch that never fires, or a source without one.
        descriptors.clear();
        descriptors.push_back({watched, POLLIN, 0});
        descriptors.push_back({quitSignalDescriptor(), POLLIN, 0});
        for (KeySource* source : sources) {
            const int descriptor = source->descriptor();
            if (descriptor < 0) until = std::min(until, current + undescribedSourceLook);
            descriptors.push_back({descriptor, POLLIN, 0});
        }
        // A timeout in nanoseconds, as exact as a plain sleep; none for ever.
        const bool forEver = until == Instant::max();
        const timespec timeout = forEver ? timespec{} : timespecOf(until - current);
        // It wakes at the priority it had before the steps ran back to back.
        returnToRealtime();
        const int ready = ppoll(descriptors.data(), descriptors.size(), forEver ? nullptr : &timeout, nullptr);
        lastSleepEnd = now();
        if (ready < 0 && errno != EINTR) {
            // Cannot sleep on them: sleep a little rather than let the caller spin.
            const timespec pause = timespecOf(std::chrono::milliseconds(1));
            nanosleep(&pause, nullptr);
            return true;
        }
        if (ready > 0 && descriptors[0].revents != 0) return true;
        gather();
        if (inputWaiting()) return true;
    }
}

void GatheringHost::waitUntil(Instant deadline) { static_cast<void>(sleepUntil(-1, deadline)); }

void GatheringHost::waitForInput() { static_cast<void>(sleepUntil(-1, Instant::max())); }

bool GatheringHost::waitUntilReadable(int descriptor, Instant deadline) { return sleepUntil(descriptor, deadline); }

std::optional<KeyTransition> GatheringHost::nextKeyTransition()
{
    // Looked for at every step: steps that have not slept for a while run back to back.
    if (now() - lastSleepEnd > std::chrono::milliseconds(busyLimitMillis)) leaveRealtimeWhileBusy();
    // The loops look for keys between waits too; what the sources hold must reach them then,
    // or a loop whose steps never wait would be deaf.
    if (keys.empty()) gather();
    if (keys.empty()) return std::nullopt;
    const KeyTransition transition = keys.front();
    keys.pop_front();
    return transition;
}

void GatheringHost::present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                            const RgbPalette& palette)
{
    if (config.trace != nullptr) config.trace->present(now());
    for (Presenter* presenter : presenters) {
        bound(presenterCallLimit);
        presenter->present(pixels, changed, palette);
    }
}

void GatheringHost::beep()
{
    if (config.trace != nullptr) config.trace->beep(now());
    for (Presenter* presenter : presenters) presenter->beep();
}

void GatheringHost::report(const std::string& line) { reportLine(line); }

double GatheringHost::secondsSinceMidnight()
{
    const auto moment = std::chrono::system_clock::now();
    const auto whole = std::chrono::floor<std::chrono::seconds>(moment);
    const std::time_t time = std::chrono::system_clock::to_time_t(whole);
    std::tm local{};
    localtime_r(&time, &local);
    const std::chrono::duration<double> fraction = moment - whole;
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction.count();
}

std::uint8_t GatheringHost::startupLockState()
{
    for (KeySource* source : sources) {
        if (const std::optional<std::uint8_t> state = source->startupLockState()) {
            lockKeeper = source;
            return *state;
        }
    }
    return 0;
}

void GatheringHost::restoreLockState(std::uint8_t shiftFlags)
{
    exiting = true;
    bound(presenterCallLimit);
    if (lockKeeper != nullptr) lockKeeper->restoreLockState(shiftFlags);
}

void GatheringHost::leaveDisplay()
{
    if (panelsLeft) return;
    panelsLeft = true;
    // All at once, so that a sound server, a JACK server and a viewer that each hang cost the
    // longest of their bounds, not the sum. The first presenter (the window, which SDL wants
    // on the thread that opened it) leaves on this thread.
    std::vector<std::thread> leaving;
    {
        const EndingSignalsBlocked forTheLeaving;
        for (std::size_t i = 1; i < presenters.size(); ++i)
            leaving.emplace_back([presenter = presenters[i]] { presenter->leave(); });
    }
    bound(leaveLimit);
    if (!presenters.empty()) presenters.front()->leave();
    for (std::thread& thread : leaving) thread.join();
    exitDeadline.clear();
}

void GatheringHost::bound(std::chrono::milliseconds limit)
{
    if (exiting) exitDeadline.within(limit, exitStatus);
}

void GatheringHost::closeLampsOnce(bool zeroFirst)
{
    std::call_once(lampsClosed, [this, zeroFirst] { config.closeLamps(zeroFirst); });
}

void GatheringHost::watchQuitSignals()
{
    for (;;) {
        waitForQuitSignal();
        if (quitWatchEnding) return;
        if (!exiting) exitDeadline.within(quitSignalLimit, 0);
    }
}

void GatheringHost::endWithoutPanel(const std::string& why)
{
    closeLampsOnce(true);
    report(why + "; lamps off");
    std::fflush(stderr);
    std::_Exit(1);
}

void GatheringHost::endOnStoppedPanel(int status)
{
    closeLampsOnce(true);
    report("the display does not answer (a stopped X server?); lamps off, ending without it");
    std::fflush(stderr);
    std::_Exit(status);
}

void GatheringHost::endProgram(int exitCode)
{
    exiting = true;
    exitStatus = exitCode;
    exitDeadline.clear(); // the lamp port bounds its own calls
    closeLampsOnce(false); // the controller has written the lamps 0
    leaveDisplay();        // given back already; a second time does nothing
    // Nothing is left that the handlers at exit (static destructors, atexit) would finish, and
    // a library's may call into a server that no longer answers.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
