#pragma once

#include <cstdint>

void toggleAuto();
void toggleManual();
void runRunningLight();

// Where the running light stands between two passes: the channel the next pass starts from
// and, when it bounces, whether it is counting up.
struct RunnerPosition {
    std::int16_t channel = 0;
    bool rising = false;
    bool operator==(const RunnerPosition&) const = default;
};

// One pass of the running light: the channel it looks at, which it lights when that channel
// is selected and not latched (0 for a direction value outside the three), and where the next
// pass starts. Passes over other channels take no time.
struct RunnerPass {
    std::int16_t channel = 0;
    RunnerPosition next;
    bool operator==(const RunnerPass&) const = default;
};
RunnerPass runnerPass(RunnerPosition from, std::int16_t direction);
