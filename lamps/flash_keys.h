/*
 * Flashes one channel for flashLength times 5000 passes, then darkens it.
 */
#pragma once

#include <cstdint>

inline constexpr std::int32_t passesPerFlashUnit = 5000;

void flashChannel(std::int16_t n);
