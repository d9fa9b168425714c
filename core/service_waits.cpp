#include "core/service_waits.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "panel/display.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/lamp_port.h"

#include <memory>

Duration passDuration(PassCount passes) { return Duration(static_cast<Duration::rep>(passes) * passMicros); }

bool serviceHotKeysPausing(Instant& deadline)
{
    const Instant before = host().now();
    if (!serviceHotKeys()) return false;
    deadline += host().now() - before;
    return true;
}

void sleepUntil(Instant deadline)
{
    presentDisplay(true);
    if (hotKeyEventPending()) return;
    host().waitUntil(deadline);
}

bool sleepUntilReadable(int descriptor, Instant deadline)
{
    presentDisplay(true);
    if (hotKeyEventPending()) return true;
    return host().waitUntilReadable(descriptor, deadline);
}

void waitPasses(PassCount passes)
{
    Instant deadline = host().now() + passDuration(passes);
    for (;;) {
        if (serviceHotKeysPausing(deadline)) continue;
        if (host().now() >= deadline) return;
        sleepUntil(deadline);
    }
}

void waitForKeyPress()
{
    const auto pressesBefore = keyboard().pressCount();
    for (;;) {
        if (serviceHotKeys()) return;
        if (keyboard().pressCount() != pressesBefore) return;
        presentDisplay(true);
        host().waitForInput();
    }
}

void waitForInput()
{
    if (hotKeyEventPending() || keyboard().hasKey()) return;
    presentDisplay(true);
    host().waitForInput();
}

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
} // namespace

// Between reads it sleeps until the port has seen the signal or a key comes. A key that reaches
// the keyboard's queue ends the running light or program at its next look, so it ends the
// wait too, as the next beat would have: a silent beat source must not keep X from ending Auto.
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
        if (status == value || keyboard().hasKey()) return;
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
