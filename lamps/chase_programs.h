#pragma once

#include <cstdint>

void runProgram(std::int16_t k);

// P1's draw: a channel 1-8, uniform, from a generator seeded afresh with the time of day.
std::int16_t drawRandomChannel(double secondsSinceMidnight);
