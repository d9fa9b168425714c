#pragma once

#include <cstdint>

// Direction values as the state holds them.
inline constexpr std::int16_t directionBackward = 0;
inline constexpr std::int16_t directionForward = 1;
inline constexpr std::int16_t directionBounce = 2;

void speedUp();
void speedDown();
void showSpeed();
void setDirection(std::int16_t d);
