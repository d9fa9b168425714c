/*
 * Translates SDL key positions to set-1 codes with a single array read. The list in `rows` is the
 * only source: the compiler expands it into `table`, indexed by SDL scancode, so nothing is built
 * at run time. setOneKeyOf reads that table, while scancodeRows hands out the list it was made
 * from, so the two cannot disagree. A key is added or changed in `rows` alone.
 */
#include "platform/sdl/scancodes.h"

#include <SDL_scancode.h>

#include <array>

namespace {

// Several codes stand in the list twice and differ only in this flag: 1C is Return when plain and
// the keypad's Enter when extended. Code and flag therefore have to travel together.
constexpr bool plain = false;
constexpr bool extended = true;

// The header spells this value as a bare number; should SDL's differ, the build stops here,
// because the default alsoSdl would then pass for a real key.
static_assert(SDL_SCANCODE_UNKNOWN == unknownSdlScancode);

// Set-1 make codes in hex, as keyboard references list them, row by row of the board.
constexpr ScancodeRow rows[] = {
    {{0x01, plain}, SDL_SCANCODE_ESCAPE},
    {{0x3B, plain}, SDL_SCANCODE_F1},
    {{0x3C, plain}, SDL_SCANCODE_F2},
    {{0x3D, plain}, SDL_SCANCODE_F3},
    {{0x3E, plain}, SDL_SCANCODE_F4},
    {{0x3F, plain}, SDL_SCANCODE_F5},
    {{0x40, plain}, SDL_SCANCODE_F6},
    {{0x41, plain}, SDL_SCANCODE_F7},
    {{0x42, plain}, SDL_SCANCODE_F8},
    {{0x43, plain}, SDL_SCANCODE_F9},
    {{0x44, plain}, SDL_SCANCODE_F10},
    {{0x57, plain}, SDL_SCANCODE_F11},
    {{0x58, plain}, SDL_SCANCODE_F12},
    {{0x37, extended}, SDL_SCANCODE_PRINTSCREEN},
    {{0x46, plain}, SDL_SCANCODE_SCROLLLOCK},
    // Pause sends E1 1D 45 at once and nothing on release. It arrives as 45 with the prefix
    // flag, which no other key sends, and so stays apart from Num Lock (plain 45).
    {{0x45, extended}, SDL_SCANCODE_PAUSE},

    {{0x29, plain}, SDL_SCANCODE_GRAVE},
    {{0x02, plain}, SDL_SCANCODE_1},
    {{0x03, plain}, SDL_SCANCODE_2},
    {{0x04, plain}, SDL_SCANCODE_3},
    {{0x05, plain}, SDL_SCANCODE_4},
    {{0x06, plain}, SDL_SCANCODE_5},
    {{0x07, plain}, SDL_SCANCODE_6},
    {{0x08, plain}, SDL_SCANCODE_7},
    {{0x09, plain}, SDL_SCANCODE_8},
    {{0x0A, plain}, SDL_SCANCODE_9},
    {{0x0B, plain}, SDL_SCANCODE_0},
    {{0x0C, plain}, SDL_SCANCODE_MINUS},
    {{0x0D, plain}, SDL_SCANCODE_EQUALS},
    {{0x0E, plain}, SDL_SCANCODE_BACKSPACE},
    {{0x52, extended}, SDL_SCANCODE_INSERT},
    {{0x47, extended}, SDL_SCANCODE_HOME},
    {{0x49, extended}, SDL_SCANCODE_PAGEUP},
    {{0x45, plain}, SDL_SCANCODE_NUMLOCKCLEAR},
    {{0x35, extended}, SDL_SCANCODE_KP_DIVIDE},
    {{0x37, plain}, SDL_SCANCODE_KP_MULTIPLY},
    {{0x4A, plain}, SDL_SCANCODE_KP_MINUS},

    {{0x0F, plain}, SDL_SCANCODE_TAB},
    {{0x10, plain}, SDL_SCANCODE_Q},
    {{0x11, plain}, SDL_SCANCODE_W},
    {{0x12, plain}, SDL_SCANCODE_E},
    {{0x13, plain}, SDL_SCANCODE_R},
    {{0x14, plain}, SDL_SCANCODE_T},
    {{0x15, plain}, SDL_SCANCODE_Y},
    {{0x16, plain}, SDL_SCANCODE_U},
    {{0x17, plain}, SDL_SCANCODE_I},
    {{0x18, plain}, SDL_SCANCODE_O},
    {{0x19, plain}, SDL_SCANCODE_P},
    {{0x1A, plain}, SDL_SCANCODE_LEFTBRACKET},
    {{0x1B, plain}, SDL_SCANCODE_RIGHTBRACKET},
    {{0x2B, plain}, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH},
    {{0x53, extended}, SDL_SCANCODE_DELETE},
    {{0x4F, extended}, SDL_SCANCODE_END},
    {{0x51, extended}, SDL_SCANCODE_PAGEDOWN},
    {{0x47, plain}, SDL_SCANCODE_KP_7},
    {{0x48, plain}, SDL_SCANCODE_KP_8},
    {{0x49, plain}, SDL_SCANCODE_KP_9},
    {{0x4E, plain}, SDL_SCANCODE_KP_PLUS},

    {{0x3A, plain}, SDL_SCANCODE_CAPSLOCK},
    {{0x1E, plain}, SDL_SCANCODE_A},
    {{0x1F, plain}, SDL_SCANCODE_S},
    {{0x20, plain}, SDL_SCANCODE_D},
    {{0x21, plain}, SDL_SCANCODE_F},
    {{0x22, plain}, SDL_SCANCODE_G},
    {{0x23, plain}, SDL_SCANCODE_H},
    {{0x24, plain}, SDL_SCANCODE_J},
    {{0x25, plain}, SDL_SCANCODE_K},
    {{0x26, plain}, SDL_SCANCODE_L},
    {{0x27, plain}, SDL_SCANCODE_SEMICOLON},
    {{0x28, plain}, SDL_SCANCODE_APOSTROPHE},
    {{0x1C, plain}, SDL_SCANCODE_RETURN},
    {{0x4B, plain}, SDL_SCANCODE_KP_4},
    {{0x4C, plain}, SDL_SCANCODE_KP_5},
    {{0x4D, plain}, SDL_SCANCODE_KP_6},

    {{0x2A, plain}, SDL_SCANCODE_LSHIFT},
    {{0x56, plain}, SDL_SCANCODE_NONUSBACKSLASH}, // the ISO key beside Left Shift
    {{0x2C, plain}, SDL_SCANCODE_Z},
    {{0x2D, plain}, SDL_SCANCODE_X},
    {{0x2E, plain}, SDL_SCANCODE_C},
    {{0x2F, plain}, SDL_SCANCODE_V},
    {{0x30, plain}, SDL_SCANCODE_B},
    {{0x31, plain}, SDL_SCANCODE_N},
    {{0x32, plain}, SDL_SCANCODE_M},
    {{0x33, plain}, SDL_SCANCODE_COMMA},
    {{0x34, plain}, SDL_SCANCODE_PERIOD},
    {{0x35, plain}, SDL_SCANCODE_SLASH},
    {{0x36, plain}, SDL_SCANCODE_RSHIFT},
    {{0x48, extended}, SDL_SCANCODE_UP},
    {{0x4F, plain}, SDL_SCANCODE_KP_1},
    {{0x50, plain}, SDL_SCANCODE_KP_2},
    {{0x51, plain}, SDL_SCANCODE_KP_3},
    {{0x1C, extended}, SDL_SCANCODE_KP_ENTER},

    {{0x1D, plain}, SDL_SCANCODE_LCTRL},
    {{0x5B, extended}, SDL_SCANCODE_LGUI}, // the Windows keys
    {{0x38, plain}, SDL_SCANCODE_LALT},
    {{0x39, plain}, SDL_SCANCODE_SPACE},
    {{0x38, extended}, SDL_SCANCODE_RALT},
    {{0x5C, extended}, SDL_SCANCODE_RGUI},
    {{0x5D, extended}, SDL_SCANCODE_APPLICATION}, // the Menu key
    {{0x1D, extended}, SDL_SCANCODE_RCTRL},
    {{0x4B, extended}, SDL_SCANCODE_LEFT},
    {{0x50, extended}, SDL_SCANCODE_DOWN},
    {{0x4D, extended}, SDL_SCANCODE_RIGHT},
    {{0x52, plain}, SDL_SCANCODE_KP_0},
    {{0x53, plain}, SDL_SCANCODE_KP_PERIOD},
};

// Indexed by SDL scancode; scan code 0 marks a key without a set-1 code.
constexpr std::array<SetOneKey, SDL_NUM_SCANCODES> table = [] {
    // The braces zero every slot, and a slot no row fills keeps scan code 0, so no row may use 0
    // as its set-1 code.
    std::array<SetOneKey, SDL_NUM_SCANCODES> byScancode{};
    for (const auto& row : rows) {
        // Rows are written in list order: if two named the same SDL scancode, the later would
        // silently replace the earlier.
        byScancode[row.sdl] = row.setOne;
        // Only the backslash row names a second scancode, and both its slots get 2B. Without the
        // test, each other row would write to slot 0, and an unknown key would end up with the
        // last row's code, 53, the keypad's period.
        if (row.alsoSdl != unknownSdlScancode) byScancode[row.alsoSdl] = row.setOne;
    }
    return byScancode;
}();

} // namespace

// The span views a constant array that lives as long as the program, so callers may keep it and
// free nothing.
std::span<const ScancodeRow> scancodeRows() { return rows; }

// Gives the same answer for a press and a release, since the direction is not part of the code;
// SdlWindow::handleEvent adds it, and drops keys that yield nothing here.
std::optional<SetOneKey> setOneKeyOf(SdlScancode key)
{
    // SdlScancode is a plain int, so both ends need checking: a negative number, or one from
    // SDL_NUM_SCANCODES up, would read outside the table.
    if (key < 0 || key >= SDL_NUM_SCANCODES) return std::nullopt;
    const SetOneKey& entry = table[key];
    // Tells an unfilled slot from a real key. SDL_SCANCODE_UP finds 48 with the prefix flag and is
    // returned; SDL_SCANCODE_UNKNOWN finds 0 and yields nothing.
    if (entry.scanCode == 0) return std::nullopt;
    return entry;
}
