#include "core/hot_keys.h"

#include "panel/display.h"
#include "platform/host.h"
#include "platform/keyboard.h"

#include <array>
#include <cassert>

namespace {
struct Trap {
    TrapState state = TrapState::Off;
    HotKeyHandler handler = nullptr;
    bool remembered = false; // a press caught while Stopped
    bool defined = false;    // user traps only
    std::uint8_t shiftByte = 0;
    std::uint8_t scanCode = 0;
};

std::array<Trap, trapCount + 1> traps; // indexed by trap number; 0 and 26-29 unused
QuitAction quitAction = nullptr;
std::uint64_t handlersRun = 0;
bool handlersHeld = false;

// The event queue holds trap numbers, oldest first. Every trap can wait in it more than
// once, but the loops service it far faster than keys arrive; a full queue drops the press
// with a beep, as the keyboard buffer does.
constexpr int eventCapacity = 32;
std::array<int, eventCapacity> events;
int eventHead = 0;
int eventCount = 0;

[[maybe_unused]] bool exists(int n) { return n >= 1 && n <= trapCount && !(n > lastUserTrap && n < trap::allOff); }

void queueEvent(int n)
{
    if (eventCount == eventCapacity) {
        host().beep();
        return;
    }
    events[(eventHead + eventCount) % eventCapacity] = n;
    ++eventCount;
}

int takeEvent()
{
    const int n = events[eventHead];
    eventHead = (eventHead + 1) % eventCapacity;
    --eventCount;
    return n;
}

// Scroll Lock and Insert do not count, and the two Shifts count as one.
std::uint8_t matchingShiftState(std::uint8_t flags)
{
    auto s = static_cast<std::uint8_t>(flags & ~(shiftFlag::scrollLock | shiftFlag::insert));
    if (s & (shiftFlag::leftShift | shiftFlag::rightShift))
        s |= shiftFlag::leftShift | shiftFlag::rightShift;
    return s;
}

constexpr std::array<std::uint8_t, 4> keypadCursorKeys = {scanCode::up, scanCode::left,
                                                          scanCode::right, scanCode::down};

int matchTrap(const KeyTransition& press, std::uint8_t flags)
{
    if (press.extended) return 0; // the cursor block and keypad Enter never match
    const std::uint8_t scan = press.scanCode;
    if (scan >= scanCode::f1 && scan <= scanCode::f10) return scan - scanCode::f1 + trap::firstFunctionKey;
    for (std::size_t i = 0; i < keypadCursorKeys.size(); ++i)
        if (scan == keypadCursorKeys[i]) return trap::firstCursorKey + static_cast<int>(i);
    for (int n = firstUserTrap; n <= lastUserTrap; ++n) {
        const Trap& t = traps[n];
        if (t.defined && t.scanCode == scan &&
            matchingShiftState(t.shiftByte) == matchingShiftState(flags))
            return n;
    }
    if (scan == scanCode::f11) return trap::allOff;
    if (scan == scanCode::f12) return trap::allOn;
    return 0;
}

bool capturePress(const KeyTransition& press, std::uint8_t flags)
{
    const int n = matchTrap(press, flags);
    if (n == 0) return false;
    Trap& t = traps[n];
    switch (t.state) {
    case TrapState::Off: return false;
    case TrapState::On:
        if (t.handler != nullptr) queueEvent(n);
        return true;
    case TrapState::Stopped: t.remembered = true; return true;
    }
    return false;
}
} // namespace

void defineUserKey(int n, std::uint8_t shiftByte, std::uint8_t scan)
{
    assert(n >= firstUserTrap && n <= lastUserTrap);
    traps[n].defined = true;
    traps[n].shiftByte = shiftByte;
    traps[n].scanCode = scan;
}

void attachHandler(int n, HotKeyHandler handler)
{
    assert(exists(n));
    traps[n].handler = handler;
}

void setHotKey(int n, bool on)
{
    assert(exists(n));
    Trap& t = traps[n];
    if (!on) {
        t.state = TrapState::Off;
        t.remembered = false;
        return;
    }
    t.state = TrapState::On;
    if (t.remembered) {
        t.remembered = false;
        if (t.handler != nullptr) queueEvent(n);
    }
}

TrapState trapState(int n)
{
    assert(exists(n));
    return traps[n].state;
}

bool hotKeyEventPending() { return eventCount > 0; }

std::uint64_t hotKeyHandlersRun() { return handlersRun; }

void clearHotKeyEvents()
{
    eventHead = 0;
    eventCount = 0;
    for (Trap& t : traps) t.remembered = false;
}

void setQuitAction(QuitAction action) { quitAction = action; }

void holdHotKeyHandlers(bool held) { handlersHeld = held; }

namespace {
void quitWhenAsked()
{
    if (host().quitRequested() && quitAction != nullptr) quitAction();
}

// The oldest queued event whose trap is On; events of traps switched off since are dropped,
// and one whose handler is running is remembered to run again afterwards.
int takeRunnableEvent()
{
    while (eventCount > 0) {
        const int n = takeEvent();
        Trap& t = traps[n];
        if (t.state == TrapState::Off || t.handler == nullptr) continue;
        if (t.state == TrapState::Stopped) {
            t.remembered = true;
            continue;
        }
        return n;
    }
    return 0;
}

// The trap is Stopped while its handler runs, so its own key only queues a repeat.
void runHandler(int n)
{
    Trap& t = traps[n];
    ++handlersRun;
    t.state = TrapState::Stopped;
    t.handler();
    if (t.state == TrapState::Stopped) setHotKey(n, true);
}
} // namespace

bool serviceHotKeys()
{
    pumpKeyboard();
    quitWhenAsked();
    presentDisplay();
    if (handlersHeld) return false;
    const int n = takeRunnableEvent();
    if (n == 0) return false;
    runHandler(n);
    return true;
}

void resetHotKeys()
{
    traps = {};
    clearHotKeyEvents();
    keyboard().setCaptureHook(capturePress);
}
