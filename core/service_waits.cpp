#include "core/service_waits.h"

#include "core/hot_keys.h"
#include "panel/display.h"
#include "platform/host.h"
#include "platform/keyboard.h"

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
