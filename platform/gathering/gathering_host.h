#pragma once
// The real host: the steady clock, and waits that sleep on every key source's descriptor, the
// quit signals and a Line watch at once, keeping one queue of key transitions in the order
// they arrived; every picture and beep goes to every presenter. What the keys come from and
// the panel goes to (a window, a remote panel) registers itself; the host knows none of them.

#include "platform/host.h"
#include "platform/key_source.h"
#include "platform/presenter.h"
#include "platform/system/exit_deadline.h"
#include "platform/trace.h"
#include "platform/wait_service.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct GatheringHostConfig {
    HostEpoch epoch;        // origin of now(), shared with the trace
    Trace* trace = nullptr; // optional; owned by the caller
    // Closes the lamp port, writing it 0 first when `zeroFirst`: once at the end, with
    // zeroFirst where the controller could not write it 0 itself. Required.
    std::function<void(bool zeroFirst)> closeLamps;
};

class GatheringHost final : public Host {
public:
    // Takes the ending signals for the shutdown path (process_signals).
    explicit GatheringHost(GatheringHostConfig config);
    ~GatheringHost() override;
    GatheringHost(const GatheringHost&) = delete;
    GatheringHost& operator=(const GatheringHost&) = delete;

    // Each lives as long as the host; added before the controller starts.
    void addKeySource(KeySource& source);
    void addPresenter(Presenter& presenter);
    void addWaitService(WaitService& service);
    // Sees every transition as it is gathered, with its instant; one it takes (true) goes no
    // further: the tap key of tap tempo. Set before the controller starts.
    void setKeyFilter(std::function<bool(const KeyTransition&, Instant)> filter) { keyFilter = std::move(filter); }

    Instant now() override { return config.epoch.now(); }
    void waitUntil(Instant deadline) override;
    void waitForInput() override;
    bool waitUntilReadable(int descriptor, Instant deadline) override;
    std::optional<KeyTransition> nextKeyTransition() override;
    bool quitRequested() override;

    void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette) override;
    void beep() override;
    void report(const std::string& line) override;
    double secondsSinceMidnight() override;

    std::uint8_t startupLockState() override;
    // The first call of the way out: from here on every presenter's call has a bound.
    void restoreLockState(std::uint8_t shiftFlags) override;
    void leaveDisplay() override;
    [[noreturn]] void endProgram(int exitCode) override;

    // A panel went away under the program (the X server ended): lamps off, `why` said, and
    // the process ends with status 1, from whichever thread noticed.
    [[noreturn]] void endWithoutPanel(const std::string& why);

private:
    // Sleeps until `watched` is readable (-1: none), input is waiting or `deadline`; false
    // when the deadline came first.
    bool sleepUntil(int watched, Instant deadline);
    // Moves what every source holds into the queue, without waiting.
    void gather();
    bool inputWaiting();
    // Runs the services that are due where the wait up to `deadline` has room; the next due
    // time the wait must wake for, if it comes before `deadline`.
    std::optional<Instant> serviceDue(Instant deadline);
    // During the way out, the next presenter's call must come back within `limit`.
    void bound(std::chrono::milliseconds limit);
    void closeLampsOnce(bool zeroFirst);
    [[noreturn]] void endOnStoppedPanel(int status);
    void watchQuitSignals();

    GatheringHostConfig config;
    std::vector<KeySource*> sources;
    std::vector<Presenter*> presenters;
    std::vector<WaitService*> services;
    std::function<bool(const KeyTransition&, Instant)> keyFilter;
    KeySource* lockKeeper = nullptr; // the source whose lock keys are given back
    std::deque<KeyTransition> keys;
    Instant lastSleepEnd{}; // when a wait last slept
    std::once_flag lampsClosed;
    std::atomic<bool> exiting{false}; // the way out has begun
    bool panelsLeft = false;
    int exitStatus = 0;
    std::thread quitWatch;
    std::atomic<bool> quitWatchEnding{false};
    ExitDeadline exitDeadline{[this](int status) { endOnStoppedPanel(status); }};
};
