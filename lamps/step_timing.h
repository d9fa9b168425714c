#pragma once

#include "platform/host.h"

#include <cstdint>
#include <optional>

// The passes of one timed outer pass at the given speed: (101 - speed) × 10 + 10.
constexpr std::int32_t innerPassesAt(std::int32_t speed) { return (101 - speed) * 10 + 10; }

void waitStep();

// The rhythm of one stepping loop (the running light, a chase program): while it lives, each
// timed step of the loop starts where the previous one nominally ended, so what the loop does
// between two steps (drawing, port writes) comes out of the next wait instead of adding to
// it, and a step a little late is caught up; after a stall the rhythm starts again from now,
// so no burst of empty steps follows it. A step after a key or Line wait, or after a hot-key
// handler that ran between two steps, starts from now. A loop started inside a handler has a
// rhythm of its own; the outer one resumes when it ends.
class StepRhythm {
public:
    StepRhythm();
    ~StepRhythm();
    StepRhythm(const StepRhythm&) = delete;
    StepRhythm& operator=(const StepRhythm&) = delete;

private:
    friend void waitStep();
    StepRhythm* outer;
    std::optional<Instant> nominalEnd; // of the loop's last timed step
    std::uint64_t handlersAtEnd = 0;   // hotKeyHandlersRun() then
};
