#pragma once
// The only path from the controller state to the lamps: lamp indicators on the panel and the
// byte on the port's data register. Bit n-1 of the byte is channel n; 1 = lamp on.

#include <cstdint>

void lampOn(std::int16_t n);
void lampOff(std::int16_t n);
void clearUnlatchedIndicators();
void writeLampPort(std::int16_t value);
