#pragma once

#include <cstdint>

void runProgram(std::int16_t k);
