#pragma once
// SDL scancodes (physical key positions, independent of the layout) to the PC set-1 scan
// codes the keyboard service expects.

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

struct SetOneKey {
    std::uint8_t scanCode = 0;
    bool extended = false; // sent with the 0xE0 prefix on a PC keyboard
};

// The set-1 code of a key, or nothing for keys a PC/AT keyboard of the US layout lacks.
std::optional<SetOneKey> setOneKeyOf(SDL_Scancode key);
