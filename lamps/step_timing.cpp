#include "lamps/step_timing.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "platform/host.h"
#include "platform/lamp_port.h"

#include <algorithm>

namespace {
// How often a Line step reads the status register while it waits for the signal.
constexpr PassCount linePollPasses = 10;

// A signal held at the release value runs the steps back to back; the keys are serviced at
// every read all the same, so a stuck switch cannot make the controller deaf.
void waitForLineSignal()
{
    for (;;) {
        const std::uint8_t status = lampPort().read(static_cast<std::uint16_t>(controller.inputPort));
        const bool handled = serviceHotKeys();
        if (status == controller.lineTriggerValue) return;
        if (!handled) sleepUntil(host().now() + passDuration(linePollPasses));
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
    if (rhythm != nullptr && rhythm->nominalEnd && rhythm->handlersAtEnd == hotKeyHandlersRun())
        start = std::min(start, *rhythm->nominalEnd);
    const Instant end = timedWait(start);
    if (rhythm == nullptr) return;
    rhythm->nominalEnd = end;
    rhythm->handlersAtEnd = hotKeyHandlersRun();
}
