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
