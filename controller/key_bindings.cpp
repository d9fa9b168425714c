/*
 * Arms the hot keys and provides the all-off and all-on sweeps. armHotKeys feeds two tables into
 * the hot-key layer: one gives traps their scan codes, the other their handlers. Direction and
 * mode handlers go through whenPowered, which beeps while the power is off, whereas allOff and
 * allOn return silently. Both sweeps service hot keys before each channel, so a key pressed during
 * a sweep need not wait for its end.
 */
#include "controller/key_bindings.h"

#include "controller/power_switch.h"
#include "controls/channel_keys.h"
#include "controls/operating_modes.h"
#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "lamps/lamp_output.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"
#include "platform/host.h"
#include "platform/keyboard.h"

namespace {
constexpr PassCount allOnPausePasses = 10000;

// The keys that only act with the power on; otherwise they beep.
void whenPowered(void (*action)())
{
    if (controller.powerOn == 1)
        action();
    else
        host().beep();
}

void forwardKey() { whenPowered([] { setDirection(directionForward); }); }
void backwardKey() { whenPowered([] { setDirection(directionBackward); }); }
void bounceKey() { whenPowered([] { setDirection(directionBounce); }); }
void manualKey() { whenPowered(toggleManual); }
void autoKey() { whenPowered(toggleAuto); }

struct UserKey {
    int trapNumber;
    std::uint8_t scanCode;
};
// The bindings table below has two more traps, allOff and allOn, which are given no scan code
// here.
constexpr UserKey userKeys[] = {
    {trap::speedUp, scanCode::equals},    {trap::speedDown, scanCode::minus},
    {trap::power, scanCode::enter},       {trap::forward, scanCode::rightShift},
    {trap::backward, scanCode::leftShift}, {trap::manual, scanCode::z},
    {trap::automatic, scanCode::x},       {trap::bounce, scanCode::space},
};

struct Binding {
    int trapNumber;
    HotKeyHandler handler;
};
constexpr Binding bindings[] = {
    {trap::speedUp, speedUp},     {trap::speedDown, speedDown}, {trap::power, powerSwitch},
    {trap::forward, forwardKey},  {trap::backward, backwardKey}, {trap::manual, manualKey},
    {trap::automatic, autoKey},   {trap::bounce, bounceKey},    {trap::allOff, allOff},
    {trap::allOn, allOn},
};
} // namespace

void armHotKeys()
{
    clearHotKeyEvents(); // nothing pressed before the power went off acts afterwards
    for (const UserKey& key : userKeys) defineUserKey(key.trapNumber, 0, key.scanCode);
    for (const Binding& binding : bindings) attachHandler(binding.trapNumber, binding.handler);
    // Traps between lastUserTrap and allOff are left as they are. Any of 1 to channelCount
    // switched on here is switched off by the next loop, so the two loops must keep this order.
    for (int n = 1; n <= trapCount; ++n)
        if (n <= lastUserTrap || n >= trap::allOff) setHotKey(n, true);
    for (int n = 1; n <= channelCount; ++n) setHotKey(n, false); // F1-F8 go to the key loop
}

void allOff()
{
    if (controller.powerOn != 1) return;
    drawButton(allKeys.off, ButtonSize::Medium, pressed);
    for (std::int16_t n = 1; n <= channelCount; ++n) {
        serviceHotKeys();
        // The toggle also clears the latch flag and redraws the key and plate. It may run only on
        // a latched channel, since on an unlatched one it would set the latch and light the lamp.
        if (controller.channelLatched[n] == 1)
            toggleChannelLatch(n);
        else
            lampOff(n);
    }
    drawButton(allKeys.off, ButtonSize::Medium, released);
}

void allOn()
{
    if (controller.powerOn != 1) return;
    drawButton(allKeys.on, ButtonSize::Medium, pressed);
    for (std::int16_t n = 1; n <= channelCount; ++n) {
        serviceHotKeys();
        // Latch flags stay untouched, so a later allOff puts out the unlatched channels through
        // plain lampOff.
        lampOn(n);
    }
    waitPasses(allOnPausePasses);
    drawButton(allKeys.on, ButtonSize::Medium, released);
}
