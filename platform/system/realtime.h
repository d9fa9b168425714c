#pragma once
// Real-time scheduling for the controller's thread, where the system allows it without root:
// a low SCHED_FIFO priority when RLIMIT_RTPRIO or CAP_SYS_NICE permits it. A step then wakes
// on time under load. RLIMIT_RTTIME bounds how long the thread may run without blocking: a
// loop that never sleeps (a Line signal held at its release value) is moved back to normal
// priority by the kernel's signal instead of freezing the machine. Memory is locked where
// RLIMIT_MEMLOCK allows all of it, so no page fault delays a step.

#include <string>

inline constexpr int realtimePriority = 10;

// Asks for real-time scheduling of the calling thread; threads it starts later inherit it.
// Returns what it got, for the start-up line: "real-time priority 10" or "normal priority:
// <why>", with ", memory locked" when that worked.
std::string requestRealtimeScheduling();

// The calling thread's scheduling, for a thread that must wake as soon as it (a beat timer):
// its policy, without SCHED_RESET_ON_FORK, and priority; SCHED_OTHER when it cannot be read.
struct ThreadScheduling {
    int policy = 0;
    int priority = 0;
};
ThreadScheduling currentThreadScheduling();

// Steps may run back to back (a Line signal held at its release value), but not at real-time
// priority, where they would starve the rest of the machine while their short waits on the
// device thread keep RLIMIT_RTTIME from ever firing. The host's waits keep time: after
// busyLimit without a wait that slept, the controller's thread leaves real time (said once
// on standard error; the device thread follows at its next watch), and the next wait that
// sleeps brings it back. Both on the controller's thread; nothing without real time.
inline constexpr int busyLimitMillis = 200;
void leaveRealtimeWhileBusy();
void returnToRealtime();
