#pragma once
// The trap mechanism of the hot keys: 31 traps with their states, the first-in first-out
// event queue and serviceHotKeys. It knows no handler and no shutdown: the controller
// attaches the handlers and installs the quit action.

#include <cstdint>

enum class TrapState { Off, On, Stopped };
using HotKeyHandler = void (*)();
// What the controller does when the host asks to quit (the window closed, a signal); it does
// not return.
using QuitAction = void (*)();

inline constexpr int trapCount = 31;
inline constexpr int firstUserTrap = 15;
inline constexpr int lastUserTrap = 25;

// Trap numbers of the controller's hot keys.
namespace trap {
inline constexpr int firstFunctionKey = 1; // F1-F10: traps 1-10
inline constexpr int firstCursorKey = 11;  // the keypad's Up, Left, Right, Down: traps 11-14
inline constexpr int speedUp = 15;
inline constexpr int speedDown = 16;
inline constexpr int power = 17;
inline constexpr int forward = 18;
inline constexpr int backward = 19;
inline constexpr int manual = 20;
inline constexpr int automatic = 21;
inline constexpr int bounce = 22;
inline constexpr int allOff = 30;
inline constexpr int allOn = 31;
} // namespace trap

// Defines user trap 15-25 as the key with this scan code while the shift byte is exactly
// `shiftByte` (Scroll Lock and Insert ignored, both Shifts counted as one).
void defineUserKey(int trapNumber, std::uint8_t shiftByte, std::uint8_t scanCode);
void attachHandler(int trapNumber, HotKeyHandler handler);
void setHotKey(int trapNumber, bool on);
TrapState trapState(int trapNumber);

// Pumps the host's input, takes the quit action when the host asks to quit, shows a changed
// picture, and runs the handler of the oldest queued event, if any. Returns true when a
// handler ran.
bool serviceHotKeys();
void setQuitAction(QuitAction action);
// While held (the error handler of a file step runs), no handler starts; events stay queued.
void holdHotKeyHandlers(bool held);
bool hotKeyEventPending();
// How many handlers serviceHotKeys has run since the program started.
std::uint64_t hotKeyHandlersRun();

// Puts the mechanism back to nothing defined, attached, trapped or queued, and hooks it
// into the keyboard.
void resetHotKeys();
// Forgets every queued event and remembered press.
void clearHotKeyEvents();
