#pragma once
// The two black display windows with their legends, dim in colour 8 until lit.

#include <cstdint>

void resetDisplays();
void dimDirectionRow();
void dimProgramRow();
void dimModeRow();
void drawChannelPlate(std::int16_t n, bool lit);
