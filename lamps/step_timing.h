#pragma once

#include <cstdint>

// The passes of one timed outer pass at the given speed: (101 - speed) × 10 + 10.
constexpr std::int32_t innerPassesAt(std::int32_t speed) { return (101 - speed) * 10 + 10; }

void waitStep();
