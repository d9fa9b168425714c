/*
 * Runs the controller against virtual time and scripted input, and records what it sends out.
 * Scheduled keys and actions wait in maps ordered by time; a wait moves the clock to the next of
 * them or to its deadline, and key transitions that are due pass to a queue from which the
 * controller takes them one at a time. Outside waits, the clock moves only by the cost set for
 * port writes. Three thrown types end a run from inside a host call, and runController turns them
 * into its return value.
 */
#include "tests/support/fake_host.h"

#include "controller/startup.h"
#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "panel/display.h"
#include "platform/keyboard.h"

#include <algorithm>

void FakeHost::keyAt(std::int64_t t, std::uint8_t scanCode, bool down, bool extended)
{
    script.emplace(Instant(Duration(t)), KeyTransition{scanCode, extended, down});
}

void FakeHost::tapAt(std::int64_t t, std::uint8_t scanCode, bool extended)
{
    keyAt(t, scanCode, true, extended);
    keyAt(t + 1000, scanCode, false, extended);
}

void FakeHost::quitAt(std::int64_t t) { quitTime = Instant(Duration(t)); }

void FakeHost::callAt(std::int64_t t, std::function<void()> action)
{
    actions.emplace(Instant(Duration(t)), std::move(action));
}

std::vector<std::uint8_t> FakeHost::writtenBytes() const
{
    std::vector<std::uint8_t> bytes;
    for (const auto& w : portWrites) bytes.push_back(w.value);
    return bytes;
}

std::optional<Instant> FakeHost::nextEventTime() const
{
    std::optional<Instant> next;
    if (!script.empty()) next = script.begin()->first;
    if (!actions.empty() && (!next || actions.begin()->first < *next)) next = actions.begin()->first;
    if (quitTime && !quit && (!next || *quitTime < *next)) next = *quitTime;
    return next;
}

void FakeHost::advanceTo(Instant t)
{
    // Reaching the stop time exactly is allowed: after stopAt(5000) a wait to 5000 runs as usual,
    // while one to 5001 leaves the clock at 5000 and throws.
    if (stopTime && t > *stopTime) {
        clock = std::max(clock, *stopTime);
        throw ScriptEnd{};
    }
    // Port writes may already have carried the clock past t, and time must not run backwards.
    clock = std::max(clock, t);
    deliverDue();
    while (!actions.empty() && actions.begin()->first <= clock) {
        // Taken out of the map before it runs, so an action may schedule another; one due by now
        // runs in this same loop.
        auto action = std::move(actions.begin()->second);
        actions.erase(actions.begin());
        action();
    }
    if (onWait) onWait();
}

void FakeHost::waitUntil(Instant deadline)
{
    if (!delivered.empty() || quit) return;
    auto next = nextEventTime();
    advanceTo(next && *next < deadline ? *next : deadline);
}

bool FakeHost::waitUntilReadable(int, Instant deadline)
{
    portCallsSinceInput = 0;
    if (!delivered.empty() || quit) return true;
    const auto next = nextEventTime();
    if (!next && deadline == Instant::max()) throw ScriptEnd{};
    // An event exactly at the deadline is not early: a key due then still gives true through the
    // queue, while an action that does not quit gives false.
    const bool early = next && *next < deadline;
    advanceTo(early ? *next : deadline);
    return early || !delivered.empty() || quit;
}

void FakeHost::waitForInput()
{
    if (!delivered.empty() || quit) return;
    auto next = nextEventTime();
    if (!next) throw ScriptEnd{};
    advanceTo(*next);
}

void FakeHost::deliverDue()
{
    while (!script.empty() && script.begin()->first <= clock) {
        delivered.push_back(script.begin()->second);
        script.erase(script.begin());
    }
    if (quitTime && *quitTime <= clock) quit = true;
}

bool FakeHost::quitRequested()
{
    portCallsSinceInput = 0;
    deliverDue();
    return quit;
}

std::optional<KeyTransition> FakeHost::nextKeyTransition()
{
    portCallsSinceInput = 0;
    deliverDue();
    if (delivered.empty()) return std::nullopt;
    KeyTransition t = delivered.front();
    delivered.erase(delivered.begin());
    return t;
}

void FakeHost::present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                       const RgbPalette&)
{
    ++presents;
    presentedAreas.assign(changed.begin(), changed.end());
    if (paintsAreas) {
        paintedFrame.resize(pixels.size());
        for (const PixelRect& area : changed)
            for (int y = area.y; y < area.pastBottom(); ++y) {
                const auto from = static_cast<std::ptrdiff_t>(y * screenWidth + area.x);
                std::copy_n(pixels.begin() + from, area.width, paintedFrame.begin() + from);
            }
    }
    if (onPresent) onPresent();
}

void FakeHost::countPortCall()
{
    // The 100000th call in a row passes and the next throws. quitRequested, nextKeyTransition and
    // waitUntilReadable set the count back to 0; waitUntil and waitForInput do not.
    if (++portCallsSinceInput > deafLimit) throw Deaf{};
}

void FakeHost::writePort(std::uint16_t address, std::uint8_t value)
{
    countPortCall();
    // Stamped with the time before the write's own cost is added.
    portWrites.push_back({clock, address, value});
    clock += writeCost;
}

std::uint8_t FakeHost::readPort(std::uint16_t)
{
    countPortCall();
    ++statusReads;
    if (onStatusRead) onStatusRead();
    return statusRegister;
}

void resetProcessState(FakeHost& fake)
{
    setHost(&fake);
    setLampPort(&fake.lamps());
    controller = ControllerState{};
    keyboard() = Keyboard{};
    resetHotKeys();
    resetDisplayServices();
    framebuffer().fill(0);
}

int runController(FakeHost& fake)
{
    resetProcessState(fake);
    try {
        startUp();
    } catch (const FakeHost::Ended& ended) {
        return ended.exitCode;
    } catch (const FakeHost::ScriptEnd&) {
        return -1;
    } catch (const FakeHost::Deaf&) {
        return -2;
    }
}
