#pragma once
// The static front panel, drawn once at start-up.

#include "panel/labels.h"

extern const std::string panelTitle;

void drawPanel(const LabelSet& labels);
void drawSlab(std::int16_t top, std::int16_t bottom);
void drawGroove(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
