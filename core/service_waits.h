#pragma once
// The controller's waits. Each keeps hot keys serviced at every wake and sleeps in the host
// between wakes instead of spinning; time spent in a hot-key handler that a wait ran does
// not count toward that wait.

#include <cstdint>

using PassCount = std::int32_t;
inline constexpr int passMicros = 50;

// Waits `passes` passes of passMicros each; with 0 or fewer, services hot keys once.
void waitPasses(PassCount passes);
// Waits for the next key press of any key, or a hot-key action, whichever comes first.
// Takes nothing from the keyboard buffer.
void waitForKeyPress();
// Blocks until input arrives or a hot-key event is pending; presents the screen first.
void waitForInput();
// Waits for the Line signal: the status register at the input port reading the trigger
// value, however short the pulse, or a key in the keyboard's queue, which ends what is
// stepping. A signal held there runs the steps back to back; the keys are serviced after
// every read all the same, so a stuck switch cannot make the controller deaf.
void waitForLineSignal();

#include "platform/host.h"

Duration passDuration(PassCount passes);
// Services hot keys once; when a handler ran, moves `deadline` later by the time it took,
// so the interrupted wait keeps the passes it still had. Returns true when a handler ran.
bool serviceHotKeysPausing(Instant& deadline);
// Presents the screen, then sleeps until `deadline` or the next input.
void sleepUntil(Instant deadline);
// Presents the screen, then sleeps until `descriptor` is readable (-1 for none), the next
// input or `deadline`, leaving the input to be taken. False when the deadline came first.
bool sleepUntilReadable(int descriptor, Instant deadline);
