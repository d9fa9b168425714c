#include "lamps/step_timing.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "platform/host.h"
#include "platform/lamp_port.h"

#include <algorithm>
#include <memory>

namespace {
// A port that cannot watch its status register: read it on a timer of its own, without
// taking the window's input in until some has come. True when the signal came.
bool pollForLineSignal(std::uint16_t address, std::uint8_t value)
{
    Instant next = host().now();
    for (;;) {
        next += statusPollInterval;
        if (sleepUntilReadable(-1, next)) return false;
        if (lampPort().read(address) == value) return true;
    }
}

// A signal held at the release value runs the steps back to back; the keys are serviced
// after every read all the same, so a stuck switch cannot make the controller deaf. Between
// reads the step sleeps until the port has seen the signal or a key comes.
void waitForLineSignal()
{
    const auto address = static_cast<std::uint16_t>(controller.inputPort);
    const std::int16_t value = controller.lineTriggerValue;
    // No byte reads as a value outside 0-255: only the keys end such a wait.
    const bool reachable = value >= 0 && value <= 255;
    const std::unique_ptr<StatusWatch> watch =
        reachable ? lampPort().watchStatus(address, static_cast<std::uint8_t>(value)) : nullptr;
    for (;;) {
        const std::uint8_t status = lampPort().read(address);
        const bool handled = serviceHotKeys();
        if (status == value) return;
        if (handled) continue;
        if (!reachable) {
            sleepUntilReadable(-1, Instant::max());
        } else if (watch) {
            sleepUntilReadable(watch->descriptor(), Instant::max());
        } else if (pollForLineSignal(address, static_cast<std::uint8_t>(value))) {
            return;
        }
    }
}

// delayLoops outer passes of innerPassesAt(speed) passes each, from `start`, speed read at the
// start of every outer pass. Between wakes it sleeps to the end of the whole step: without a
// hot-key handler the speed cannot change, so the later outer passes are known in advance.
// The keys are serviced at least once, also when the step is empty or already over. Returns
// the step's nominal end.
Instant timedWait(Instant start)
{
    const std::int32_t outerPasses = controller.delayLoops;
    if (outerPasses <= 0) {
        serviceHotKeys();
        return host().now();
    }
    std::int32_t outer = 1;
    auto innerPasses = [] { return std::max<std::int32_t>(0, innerPassesAt(controller.speed)); };
    Instant outerEnd = start + passDuration(innerPasses());
    for (;;) {
        // Passes that ended before a handler runs keep the speed they had.
        while (host().now() >= outerEnd && outer < outerPasses) {
            ++outer;
            outerEnd += passDuration(innerPasses());
        }
        if (serviceHotKeysPausing(outerEnd)) continue;
        if (host().now() >= outerEnd && outer == outerPasses) return outerEnd;
        if (host().now() >= outerEnd) continue;
        sleepUntil(outerEnd + passDuration((outerPasses - outer) * innerPasses()));
    }
}

// How far behind its nominal start a step may begin and still be caught up: what drawing and
// port writes take. Further behind is a stall (SIGSTOP, swapping, a VM pause), after which the
// rhythm starts again from now rather than running the missed steps as a burst.
Duration catchUpLimit()
{
    const Duration step = passDuration(std::max(0, controller.delayLoops * innerPassesAt(controller.speed)));
    return std::min<Duration>(step / 2, std::chrono::milliseconds(20));
}

StepRhythm* currentRhythm = nullptr;
} // namespace

StepRhythm::StepRhythm() : outer(currentRhythm) { currentRhythm = this; }

StepRhythm::~StepRhythm() { currentRhythm = outer; }

void waitStep()
{
    StepRhythm* const rhythm = currentRhythm;
    if (controller.speed == 0 || controller.lineTrigger == 1) {
        if (controller.speed == 0) {
            waitForKeyPress();
        } else {
            waitForLineSignal();
        }
        if (rhythm != nullptr) rhythm->nominalEnd.reset();
        return;
    }
    Instant start = host().now();
    if (rhythm != nullptr && rhythm->nominalEnd && rhythm->handlersAtEnd == hotKeyHandlersRun() &&
        start - *rhythm->nominalEnd <= catchUpLimit())
        start = std::min(start, *rhythm->nominalEnd);
    const Instant end = timedWait(start);
    if (rhythm == nullptr) return;
    rhythm->nominalEnd = end;
    rhythm->handlersAtEnd = hotKeyHandlersRun();
}
