#include "lamps/step_timing.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "platform/host.h"

#include <algorithm>

namespace {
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
    if (controller.speed == 0 || controller.trigger() == Trigger::Line) {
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
