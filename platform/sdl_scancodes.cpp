/*
 * Translates SDL key positions to set-1 scan codes through a table computed at compile time. The
 * list of pairs is written for reading and need not follow SDL's order; it is spread into an array
 * indexed by SDL scancode, so a lookup is one bounds check and one access. Keys that are not
 * listed keep code 0 there, which setOneKeyOf() reports as no key.
 */
#include "platform/sdl_scancodes.h"

#include <array>

namespace {

// One row of the list; used just to fill the lookup table.
struct Mapping {
    SDL_Scancode sdl;
    SetOneKey setOne;
};

// Names for SetOneKey's flag, so that the rows below read as words. The flag is part of a key's
// identity: keypad 7 and Home share code 71 and differ in it alone.
constexpr bool plain = false;
constexpr bool extended = true;

// Codes are decimal, so Return's 28 is 0x1C. They are the codes of a key press; whether a key went
// down or up is not recorded here. Keypad keys have one code whatever Num Lock says. The order of
// rows does not matter, but an SDL scancode listed twice would take its later row. Print Screen,
// Pause and the GUI keys have no row and so give no key.
constexpr Mapping mappings[] = {
    {SDL_SCANCODE_ESCAPE, {1, plain}},
    {SDL_SCANCODE_1, {2, plain}},
    {SDL_SCANCODE_2, {3, plain}},
    {SDL_SCANCODE_3, {4, plain}},
    {SDL_SCANCODE_4, {5, plain}},
    {SDL_SCANCODE_5, {6, plain}},
    {SDL_SCANCODE_6, {7, plain}},
    {SDL_SCANCODE_7, {8, plain}},
    {SDL_SCANCODE_8, {9, plain}},
    {SDL_SCANCODE_9, {10, plain}},
    {SDL_SCANCODE_0, {11, plain}},
    {SDL_SCANCODE_MINUS, {12, plain}},
    {SDL_SCANCODE_EQUALS, {13, plain}},
    {SDL_SCANCODE_BACKSPACE, {14, plain}},
    {SDL_SCANCODE_TAB, {15, plain}},
    {SDL_SCANCODE_Q, {16, plain}},
    {SDL_SCANCODE_W, {17, plain}},
    {SDL_SCANCODE_E, {18, plain}},
    {SDL_SCANCODE_R, {19, plain}},
    {SDL_SCANCODE_T, {20, plain}},
    {SDL_SCANCODE_Y, {21, plain}},
    {SDL_SCANCODE_U, {22, plain}},
    {SDL_SCANCODE_I, {23, plain}},
    {SDL_SCANCODE_O, {24, plain}},
    {SDL_SCANCODE_P, {25, plain}},
    {SDL_SCANCODE_LEFTBRACKET, {26, plain}},
    {SDL_SCANCODE_RIGHTBRACKET, {27, plain}},
    {SDL_SCANCODE_RETURN, {28, plain}},
    {SDL_SCANCODE_LCTRL, {29, plain}},
    {SDL_SCANCODE_A, {30, plain}},
    {SDL_SCANCODE_S, {31, plain}},
    {SDL_SCANCODE_D, {32, plain}},
    {SDL_SCANCODE_F, {33, plain}},
    {SDL_SCANCODE_G, {34, plain}},
    {SDL_SCANCODE_H, {35, plain}},
    {SDL_SCANCODE_J, {36, plain}},
    {SDL_SCANCODE_K, {37, plain}},
    {SDL_SCANCODE_L, {38, plain}},
    {SDL_SCANCODE_SEMICOLON, {39, plain}},
    {SDL_SCANCODE_APOSTROPHE, {40, plain}},
    {SDL_SCANCODE_GRAVE, {41, plain}},
    {SDL_SCANCODE_LSHIFT, {42, plain}},
    {SDL_SCANCODE_BACKSLASH, {43, plain}},
    {SDL_SCANCODE_Z, {44, plain}},
    {SDL_SCANCODE_X, {45, plain}},
    {SDL_SCANCODE_C, {46, plain}},
    {SDL_SCANCODE_V, {47, plain}},
    {SDL_SCANCODE_B, {48, plain}},
    {SDL_SCANCODE_N, {49, plain}},
    {SDL_SCANCODE_M, {50, plain}},
    {SDL_SCANCODE_COMMA, {51, plain}},
    {SDL_SCANCODE_PERIOD, {52, plain}},
    {SDL_SCANCODE_SLASH, {53, plain}},
    {SDL_SCANCODE_RSHIFT, {54, plain}},
    {SDL_SCANCODE_KP_MULTIPLY, {55, plain}},
    {SDL_SCANCODE_LALT, {56, plain}},
    {SDL_SCANCODE_SPACE, {57, plain}},
    {SDL_SCANCODE_CAPSLOCK, {58, plain}},
    {SDL_SCANCODE_F1, {59, plain}},
    {SDL_SCANCODE_F2, {60, plain}},
    {SDL_SCANCODE_F3, {61, plain}},
    {SDL_SCANCODE_F4, {62, plain}},
    {SDL_SCANCODE_F5, {63, plain}},
    {SDL_SCANCODE_F6, {64, plain}},
    {SDL_SCANCODE_F7, {65, plain}},
    {SDL_SCANCODE_F8, {66, plain}},
    {SDL_SCANCODE_F9, {67, plain}},
    {SDL_SCANCODE_F10, {68, plain}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {69, plain}},
    {SDL_SCANCODE_SCROLLLOCK, {70, plain}},
    {SDL_SCANCODE_KP_7, {71, plain}},
    {SDL_SCANCODE_KP_8, {72, plain}},
    {SDL_SCANCODE_KP_9, {73, plain}},
    {SDL_SCANCODE_KP_MINUS, {74, plain}},
    {SDL_SCANCODE_KP_4, {75, plain}},
    {SDL_SCANCODE_KP_5, {76, plain}},
    {SDL_SCANCODE_KP_6, {77, plain}},
    {SDL_SCANCODE_KP_PLUS, {78, plain}},
    {SDL_SCANCODE_KP_1, {79, plain}},
    {SDL_SCANCODE_KP_2, {80, plain}},
    {SDL_SCANCODE_KP_3, {81, plain}},
    {SDL_SCANCODE_KP_0, {82, plain}},
    {SDL_SCANCODE_KP_PERIOD, {83, plain}},
    {SDL_SCANCODE_F11, {87, plain}},
    {SDL_SCANCODE_F12, {88, plain}},
    // The keys an AT keyboard added, told from their older twins by the 0xE0 prefix.
    {SDL_SCANCODE_KP_ENTER, {28, extended}},
    {SDL_SCANCODE_RCTRL, {29, extended}},
    {SDL_SCANCODE_KP_DIVIDE, {53, extended}},
    {SDL_SCANCODE_RALT, {56, extended}},
    {SDL_SCANCODE_HOME, {71, extended}},
    {SDL_SCANCODE_UP, {72, extended}},
    {SDL_SCANCODE_PAGEUP, {73, extended}},
    {SDL_SCANCODE_LEFT, {75, extended}},
    {SDL_SCANCODE_RIGHT, {77, extended}},
    {SDL_SCANCODE_END, {79, extended}},
    {SDL_SCANCODE_DOWN, {80, extended}},
    {SDL_SCANCODE_PAGEDOWN, {81, extended}},
    {SDL_SCANCODE_INSERT, {82, extended}},
    {SDL_SCANCODE_DELETE, {83, extended}},
};

// Indexed by SDL scancode; scan code 0 marks a key without a set-1 code.
constexpr std::array<SetOneKey, SDL_NUM_SCANCODES> table = [] {
    // The braces give each entry SetOneKey's defaults, code 0 and not extended, which is what
    // marks the keys without a row.
    std::array<SetOneKey, SDL_NUM_SCANCODES> byScancode{};
    // This runs in the compiler, so a row with a scancode outside the array would stop the build
    // instead of writing out of bounds.
    for (const auto& m : mappings) byScancode[m.sdl] = m.setOne;
    return byScancode;
}();

} // namespace

// Up gives {72, extended} and keypad 8 gives {72, plain}; callers need both members to tell them
// apart.
std::optional<SetOneKey> setOneKeyOf(SDL_Scancode key)
{
    // Guards the array index: an enum variable can hold numbers beyond its named values, and
    // SDL_NUM_SCANCODES itself is one past the last entry.
    if (key < 0 || key >= SDL_NUM_SCANCODES) return std::nullopt;
    const SetOneKey& entry = table[key];
    // SDL_SCANCODE_UNKNOWN, which is 0, passes the range check and ends here, as it has no row.
    if (entry.scanCode == 0) return std::nullopt;
    return entry;
}
