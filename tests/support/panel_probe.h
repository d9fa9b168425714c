#pragma once
// Reads the panel back from the framebuffer: what a text cell, a key, a lamp indicator or a
// channel plate shows, found by the names of panel/panel_geometry.h.

#include "panel/panel_geometry.h"

#include <cstdint>

// The colour a text cell was written in: its first pixel that is not black, or 0 for a blank
// cell. Text fills whole cells, the glyph in one colour and the rest black.
std::uint8_t cellColour(int row, int column);
// True when the cell shows the font's glyph of `c`, in whatever colour.
bool cellShows(int row, int column, char c);

// A key is drawn pressed when its outer bevel ring is black, released when that ring's upper
// edge is light.
bool keyPressed(const Point& key);
bool keyReleased(const Point& key);

// The lamp inside the power key: 10 on, 3 off.
std::uint8_t powerLampColour();
std::uint8_t lampIndicatorColour(int n);
std::uint8_t plateFrameColour(int n);
