#pragma once
// The two black display windows with their legends, dim in colour 8 until lit.

#include "panel/display.h"

#include <cstdint>

// The colours of a lit channel plate: the colour settings of its number and its frame.
struct PlateColours {
    Colour number;
    Colour frame;
};
// Turns lamp indicator n off, port bit included (lampOff).
using DarkenLamp = void (*)(std::int16_t n);

// The windows in their dim look; every lamp indicator is darkened with `darkenLamp`.
void resetDisplays(DarkenLamp darkenLamp);
void dimDirectionRow();
void dimProgramRow();
void dimModeRow();
void drawChannelPlate(std::int16_t n, bool lit, PlateColours litColours);
