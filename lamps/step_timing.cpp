#include "lamps/step_timing.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "platform/host.h"

#include <algorithm>

namespace {
// How often a Line step reads the status register while it waits for the signal.
constexpr PassCount linePollPasses = 10;

void waitForLineSignal()
{
    for (;;) {
        const std::uint8_t status = host().readPort(static_cast<std::uint16_t>(controller.inputPort));
        if (status == controller.lineTriggerValue) return;
        serviceHotKeys();
        sleepUntil(host().now() + passDuration(linePollPasses));
    }
}

// delayLoops outer passes of innerPassesAt(speed) passes each, speed read at the start of
// every outer pass. Between wakes it sleeps to the end of the whole step: without a hot-key
// handler the speed cannot change, so the later outer passes are known in advance.
void timedWait()
{
    const std::int32_t outerPasses = controller.delayLoops;
    if (outerPasses <= 0) {
        serviceHotKeys();
        return;
    }
    std::int32_t outer = 1;
    auto innerPasses = [] { return std::max<std::int32_t>(0, innerPassesAt(controller.speed)); };
    Instant outerEnd = host().now() + passDuration(innerPasses());
    for (;;) {
        while (host().now() >= outerEnd && outer < outerPasses) {
            ++outer;
            outerEnd += passDuration(innerPasses());
        }
        if (host().now() >= outerEnd) return;
        if (serviceHotKeysPausing(outerEnd)) continue;
        sleepUntil(outerEnd + passDuration((outerPasses - outer) * innerPasses()));
    }
}
} // namespace

void waitStep()
{
    if (controller.speed == 0) {
        waitForKeyPress();
        return;
    }
    if (controller.lineTrigger == 1) {
        waitForLineSignal();
        return;
    }
    timedWait();
}
