/*
 * Checks the mapping from SDL scancodes to set-1 make codes against a second, hand-written list of
 * the same keyboard. The test walks that list first, asking setOneKeyOf for each key and
 * collecting the scancodes into a map. It then walks scancodeRows() the other way, looking for
 * repeated codes, repeated scancodes and keys the list lacks. The two directions together show
 * that lookup and table hold the same keys. The second walk relies on the map the first one
 * filled.
 */
#include "platform/sdl/scancodes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// One expected mapping. The code alone doesn't identify a key: 0x52 is Keypad 0 without the prefix
// and Insert with it, so setOne and extended are compared as a pair.
struct ReferenceKey {
    SDL_Scancode sdl;
    const char* sdlName; // SDL_GetScancodeName's, so a wrong enumerator here shows too
    std::uint8_t setOne;
    // True where the key's code carries the E0 prefix. Pause is also marked so, though its wire
    // sequence starts with E1, which keeps it apart from Numlock, the plain 0x45.
    bool extended;
};

// Lets prefixed entries stand out in the table from those that say false.
constexpr bool E0 = true;

// The 105 keys of an ISO PC keyboard with their set-1 make codes, row by row, written down
// apart from the table under test; the ISO key left of Enter comes twice (see ScancodeRow).
constexpr ReferenceKey keyboard105[] = {
    {SDL_SCANCODE_ESCAPE, "Escape", 0x01, false},
    {SDL_SCANCODE_F1, "F1", 0x3B, false}, {SDL_SCANCODE_F2, "F2", 0x3C, false},
    {SDL_SCANCODE_F3, "F3", 0x3D, false}, {SDL_SCANCODE_F4, "F4", 0x3E, false},
    {SDL_SCANCODE_F5, "F5", 0x3F, false}, {SDL_SCANCODE_F6, "F6", 0x40, false},
    {SDL_SCANCODE_F7, "F7", 0x41, false}, {SDL_SCANCODE_F8, "F8", 0x42, false},
    {SDL_SCANCODE_F9, "F9", 0x43, false}, {SDL_SCANCODE_F10, "F10", 0x44, false},
    {SDL_SCANCODE_F11, "F11", 0x57, false}, {SDL_SCANCODE_F12, "F12", 0x58, false},
    {SDL_SCANCODE_PRINTSCREEN, "PrintScreen", 0x37, E0},
    {SDL_SCANCODE_SCROLLLOCK, "ScrollLock", 0x46, false},
    {SDL_SCANCODE_PAUSE, "Pause", 0x45, E0}, // E1 1D 45 on the wire

    {SDL_SCANCODE_GRAVE, "`", 0x29, false}, {SDL_SCANCODE_1, "1", 0x02, false},
    {SDL_SCANCODE_2, "2", 0x03, false}, {SDL_SCANCODE_3, "3", 0x04, false},
    {SDL_SCANCODE_4, "4", 0x05, false}, {SDL_SCANCODE_5, "5", 0x06, false},
    {SDL_SCANCODE_6, "6", 0x07, false}, {SDL_SCANCODE_7, "7", 0x08, false},
    {SDL_SCANCODE_8, "8", 0x09, false}, {SDL_SCANCODE_9, "9", 0x0A, false},
    {SDL_SCANCODE_0, "0", 0x0B, false}, {SDL_SCANCODE_MINUS, "-", 0x0C, false},
    {SDL_SCANCODE_EQUALS, "=", 0x0D, false}, {SDL_SCANCODE_BACKSPACE, "Backspace", 0x0E, false},
    {SDL_SCANCODE_INSERT, "Insert", 0x52, E0}, {SDL_SCANCODE_HOME, "Home", 0x47, E0},
    {SDL_SCANCODE_PAGEUP, "PageUp", 0x49, E0},
    {SDL_SCANCODE_NUMLOCKCLEAR, "Numlock", 0x45, false},
    {SDL_SCANCODE_KP_DIVIDE, "Keypad /", 0x35, E0},
    {SDL_SCANCODE_KP_MULTIPLY, "Keypad *", 0x37, false},
    {SDL_SCANCODE_KP_MINUS, "Keypad -", 0x4A, false},

    {SDL_SCANCODE_TAB, "Tab", 0x0F, false}, {SDL_SCANCODE_Q, "Q", 0x10, false},
    {SDL_SCANCODE_W, "W", 0x11, false}, {SDL_SCANCODE_E, "E", 0x12, false},
    {SDL_SCANCODE_R, "R", 0x13, false}, {SDL_SCANCODE_T, "T", 0x14, false},
    {SDL_SCANCODE_Y, "Y", 0x15, false}, {SDL_SCANCODE_U, "U", 0x16, false},
    {SDL_SCANCODE_I, "I", 0x17, false}, {SDL_SCANCODE_O, "O", 0x18, false},
    {SDL_SCANCODE_P, "P", 0x19, false}, {SDL_SCANCODE_LEFTBRACKET, "[", 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, "]", 0x1B, false},
    {SDL_SCANCODE_BACKSLASH, "\\", 0x2B, false}, {SDL_SCANCODE_NONUSHASH, "#", 0x2B, false},
    {SDL_SCANCODE_DELETE, "Delete", 0x53, E0}, {SDL_SCANCODE_END, "End", 0x4F, E0},
    {SDL_SCANCODE_PAGEDOWN, "PageDown", 0x51, E0},
    {SDL_SCANCODE_KP_7, "Keypad 7", 0x47, false}, {SDL_SCANCODE_KP_8, "Keypad 8", 0x48, false},
    {SDL_SCANCODE_KP_9, "Keypad 9", 0x49, false},
    {SDL_SCANCODE_KP_PLUS, "Keypad +", 0x4E, false},

    {SDL_SCANCODE_CAPSLOCK, "CapsLock", 0x3A, false}, {SDL_SCANCODE_A, "A", 0x1E, false},
    {SDL_SCANCODE_S, "S", 0x1F, false}, {SDL_SCANCODE_D, "D", 0x20, false},
    {SDL_SCANCODE_F, "F", 0x21, false}, {SDL_SCANCODE_G, "G", 0x22, false},
    {SDL_SCANCODE_H, "H", 0x23, false}, {SDL_SCANCODE_J, "J", 0x24, false},
    {SDL_SCANCODE_K, "K", 0x25, false}, {SDL_SCANCODE_L, "L", 0x26, false},
    {SDL_SCANCODE_SEMICOLON, ";", 0x27, false}, {SDL_SCANCODE_APOSTROPHE, "'", 0x28, false},
    {SDL_SCANCODE_RETURN, "Return", 0x1C, false},
    {SDL_SCANCODE_KP_4, "Keypad 4", 0x4B, false}, {SDL_SCANCODE_KP_5, "Keypad 5", 0x4C, false},
    {SDL_SCANCODE_KP_6, "Keypad 6", 0x4D, false},

    {SDL_SCANCODE_LSHIFT, "Left Shift", 0x2A, false},
    {SDL_SCANCODE_NONUSBACKSLASH, "", 0x56, false}, // SDL gives it no name
    {SDL_SCANCODE_Z, "Z", 0x2C, false}, {SDL_SCANCODE_X, "X", 0x2D, false},
    {SDL_SCANCODE_C, "C", 0x2E, false}, {SDL_SCANCODE_V, "V", 0x2F, false},
    {SDL_SCANCODE_B, "B", 0x30, false}, {SDL_SCANCODE_N, "N", 0x31, false},
    {SDL_SCANCODE_M, "M", 0x32, false}, {SDL_SCANCODE_COMMA, ",", 0x33, false},
    {SDL_SCANCODE_PERIOD, ".", 0x34, false}, {SDL_SCANCODE_SLASH, "/", 0x35, false},
    {SDL_SCANCODE_RSHIFT, "Right Shift", 0x36, false}, {SDL_SCANCODE_UP, "Up", 0x48, E0},
    {SDL_SCANCODE_KP_1, "Keypad 1", 0x4F, false}, {SDL_SCANCODE_KP_2, "Keypad 2", 0x50, false},
    {SDL_SCANCODE_KP_3, "Keypad 3", 0x51, false},
    {SDL_SCANCODE_KP_ENTER, "Keypad Enter", 0x1C, E0},

    {SDL_SCANCODE_LCTRL, "Left Ctrl", 0x1D, false}, {SDL_SCANCODE_LGUI, "Left GUI", 0x5B, E0},
    {SDL_SCANCODE_LALT, "Left Alt", 0x38, false}, {SDL_SCANCODE_SPACE, "Space", 0x39, false},
    {SDL_SCANCODE_RALT, "Right Alt", 0x38, E0}, {SDL_SCANCODE_RGUI, "Right GUI", 0x5C, E0},
    {SDL_SCANCODE_APPLICATION, "Application", 0x5D, E0},
    {SDL_SCANCODE_RCTRL, "Right Ctrl", 0x1D, E0}, {SDL_SCANCODE_LEFT, "Left", 0x4B, E0},
    {SDL_SCANCODE_DOWN, "Down", 0x50, E0}, {SDL_SCANCODE_RIGHT, "Right", 0x4D, E0},
    {SDL_SCANCODE_KP_0, "Keypad 0", 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, "Keypad .", 0x53, false},
};

// Every reference key reaches the controller with its set-1 code, and the table holds
// exactly these keys: each set-1 code once per prefix, each SDL scancode in one row.
TEST(SdlScancodes, EveryKeyOfA105KeyBoardHasItsSetOneCode)
{
    // Filled by the loop below; the table walk after it uses the keys and the size.
    std::map<SDL_Scancode, SetOneKey> reference;
    for (const ReferenceKey& key : keyboard105) {
        EXPECT_STREQ(SDL_GetScancodeName(key.sdl), key.sdlName) << "reference key " << key.sdl;
        // emplace leaves an existing entry alone and returns false in second, so a scancode listed
        // twice is reported here instead of quietly shrinking the reference.
        EXPECT_TRUE(reference.emplace(key.sdl, SetOneKey{key.setOne, key.extended}).second)
            << key.sdlName << " twice in the reference";
        const auto got = setOneKeyOf(key.sdl);
        // ASSERT, not EXPECT, because the next check dereferences got. A key without a code
        // therefore ends the test before the table walk.
        ASSERT_TRUE(got) << "'" << key.sdlName << "' has no set-1 code";
        // The extra parentheses stop the preprocessor from splitting the braces at their comma
        // into two macro arguments. The codes are cast to int since a uint8_t would print as a
        // character.
        EXPECT_EQ(*got, (SetOneKey{key.setOne, key.extended}))
            << "'" << key.sdlName << "' gives " << std::hex << int(got->scanCode)
            << (got->extended ? " E0" : "") << ", expected " << int(key.setOne)
            << (key.extended ? " E0" : "");
    }

    // Codes seen so far, keyed with their prefix: 0x1C may occur once for Return and once more,
    // extended, for Keypad Enter.
    std::set<std::pair<int, bool>> codes;
    std::set<SDL_Scancode> scancodes;
    for (const ScancodeRow& row : scancodeRows()) {
        EXPECT_TRUE(codes.emplace(row.setOne.scanCode, row.setOne.extended).second)
            << "set-1 code " << std::hex << int(row.setOne.scanCode) << " in two rows";
        // A row can name two scancodes for one code, as 0x2B needs for both Backslash and
        // NonUSHash.
        for (const SdlScancode number : {row.sdl, row.alsoSdl}) {
            const auto sdl = static_cast<SDL_Scancode>(number);
            // An unfilled slot holds UNKNOWN. Without this skip the second such slot would be
            // reported as a duplicate.
            if (sdl == SDL_SCANCODE_UNKNOWN) continue;
            EXPECT_TRUE(scancodes.insert(sdl).second) << SDL_GetScancodeName(sdl) << " in two rows";
            EXPECT_TRUE(reference.contains(sdl)) << "'" << SDL_GetScancodeName(sdl)
                                                 << "' is no key of the reference board";
        }
    }
    // One fewer than the 106 reference entries, because the two scancodes with 0x2B share a row.
    EXPECT_EQ(scancodeRows().size(), 105u);
    // Each scancode found was already checked to be in the reference, so equal sizes mean that no
    // reference key is absent from the rows: 106 on both sides.
    EXPECT_EQ(scancodes.size(), reference.size());
}

} // namespace
