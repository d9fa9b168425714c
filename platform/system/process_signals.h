#pragma once
// How the process meets the signals: every one whose default would end the program with a
// lamp lit takes the one shutdown path instead, and a crash writes the lamps off before the
// signal ends the program.

#include <csignal>
#include <span>

// A trace reader or an olad that went away makes a write fail (EPIPE), and so does a write past
// a file-size limit (EFBIG), instead of ending the program with the lamps lit. Call first thing
// in main.
void ignoreBrokenPipes();

// The catchable signals whose default action ends the process and that are no crash: the
// window's (INT, TERM), the terminal's (HUP, QUIT) and the rest (USR1, USR2, ALRM, VTALRM,
// PROF, PWR, STKFLT, IO, XCPU, the real-time signals). The host takes each for its shutdown.
std::span<const int> endingSignals();

// Takes every ending signal for the shutdown path: from the first one on quitSignalled() is
// true and quitSignalDescriptor() is readable, so a wait that sleeps on it wakes, and each
// one wakes waitForQuitSignal(). Call once, before any thread starts.
void takeQuitSignals();
bool quitSignalled();
// An eventfd that is never read; -1 where none could be made (the waits then look often).
int quitSignalDescriptor();
// Blocks the calling thread until the next ending signal or wakeQuitSignalWaiter().
void waitForQuitSignal();
void wakeQuitSignalWaiter();

// The crash signals (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS): their handler runs the crash
// action, then lets the signal end the process as it would have (a core dump where enabled).
void takeCrashSignals();
// What a crash runs first: an async-signal-safe write of the lamps off through the device
// that is open (a ppdev ioctl, an outb), given `context`. Set by the lamp port of the device;
// cleared by it, for its own context only, when it goes.
void setCrashAction(void (*action)(void*), void* context);
void clearCrashAction(void* context);

// While one of these lives, the ending signals are blocked on the calling thread, so every
// thread it starts meanwhile inherits them blocked and they always reach the controller's
// thread, whose waits notice them.
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked();
    ~EndingSignalsBlocked();
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

private:
    sigset_t previous{};
};
