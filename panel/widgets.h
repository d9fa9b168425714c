#pragma once
// Bevelled push buttons and the power key. Only frame and bevel are drawn; the face keeps
// whatever caption the layout put there.

#include "platform/pixel_rect.h"

#include <cstdint>

struct Point; // panel/panel_geometry.h, which names where every key sits

enum class ButtonSize { Small, Medium, Wide, Large };

inline constexpr std::int16_t pressed = 1;
inline constexpr std::int16_t released = 0;

// state 1 draws the button pressed, any other value released.
void drawButton(std::int16_t x, std::int16_t y, ButtonSize size, std::int16_t state);
void drawButton(const Point& corner, ButtonSize size, std::int16_t state);
// state 1 draws the power key on (lamp lit), any other value off.
void drawPowerSwitch(std::int16_t x, std::int16_t y, std::int16_t state);
void drawPowerSwitch(const Point& corner, std::int16_t state);

// Every pixel a key drawn at `corner` covers, its outer frame included.
PixelRect buttonFrame(const Point& corner, ButtonSize size);
PixelRect powerSwitchFrame(const Point& corner);
