#include "platform/keyboard.h"

#include <array>

namespace {
Keyboard theKeyboard;

// A buffer entry as the PC BIOS keyboard service stores it: the scan code it reports in the
// high byte, the character in the low byte. 0 where the service gives nothing for the key
// with that modifier, so the press is dropped.
using BiosWord = std::uint16_t;
constexpr BiosWord none = 0;

enum class KeyKind : std::uint8_t {
    Other,
    Letter, // Caps Lock swaps the plain and shifted entries
    Keypad, // Num Lock swaps them; with Alt the digits compose a character code
};

// What the enhanced keyboard service (US layout) gives for one key with no modifier, Shift,
// Ctrl and Alt. Alt counts before Ctrl, Ctrl before Shift and the locks.
struct Translation {
    BiosWord plain = none;
    BiosWord shifted = none;
    BiosWord ctrl = none;
    BiosWord alt = none;
    KeyKind kind = KeyKind::Other;
};

constexpr auto letter = KeyKind::Letter;
constexpr auto keypad = KeyKind::Keypad;

// The keys without the 0xE0 prefix, by set-1 code 00-58. Modifiers and lock keys give
// nothing here; Keyboard::deliver keeps their bits.
constexpr std::array<Translation, 0x59> plainKeys = {{
    {},                                              // 00
    {0x011B, 0x011B, 0x011B, 0x0100},                // 01 Esc
    {0x0231, 0x0221, none, 0x7800},                  // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},                // 03 2 @
    {0x0433, 0x0423, none, 0x7A00},                  // 04 3 #
    {0x0534, 0x0524, none, 0x7B00},                  // 05 4 $
    {0x0635, 0x0625, none, 0x7C00},                  // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},                // 07 6 ^
    {0x0837, 0x0826, none, 0x7E00},                  // 08 7 &
    {0x0938, 0x092A, none, 0x7F00},                  // 09 8 *
    {0x0A39, 0x0A28, none, 0x8000},                  // 0A 9 (
    {0x0B30, 0x0B29, none, 0x8100},                  // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},                // 0C - _
    {0x0D3D, 0x0D2B, none, 0x8300},                  // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},                // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},                // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000, letter},        // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100, letter},        // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200, letter},        // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300, letter},        // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400, letter},        // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500, letter},        // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600, letter},        // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700, letter},        // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800, letter},        // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900, letter},        // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},                // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},                // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},                // 1C Enter
    {},                                              // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00, letter},        // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00, letter},        // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000, letter},        // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100, letter},        // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200, letter},        // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300, letter},        // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400, letter},        // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500, letter},        // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600, letter},        // 26 l
    {0x273B, 0x273A, none, 0x2700},                  // 27 ; :
    {0x2827, 0x2822, none, 0x2800},                  // 28 ' "
    {0x2960, 0x297E, none, 0x2900},                  // 29 ` ~
    {},                                              // 2A Left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},                // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00, letter},        // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00, letter},        // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00, letter},        // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00, letter},        // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000, letter},        // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100, letter},        // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200, letter},        // 32 m
    {0x332C, 0x333C, none, 0x3300},                  // 33 , <
    {0x342E, 0x343E, none, 0x3400},                  // 34 . >
    {0x352F, 0x353F, none, 0x3500},                  // 35 / ?
    {},                                              // 36 Right Shift
    {0x372A, 0x372A, 0x9600, 0x3700},                // 37 keypad *
    {},                                              // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},                // 39 Space
    {},                                              // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},                // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},                // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},                // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},                // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},                // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},                // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},                // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},                // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},                // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},                // 44 F10
    {},                                              // 45 Num Lock
    {},                                              // 46 Scroll Lock
    {0x4700, 0x4737, 0x7700, none, keypad},          // 47 keypad 7 Home
    {0x4800, 0x4838, 0x8D00, none, keypad},          // 48 keypad 8 Up
    {0x4900, 0x4939, 0x8400, none, keypad},          // 49 keypad 9 PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},                // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, none, keypad},          // 4B keypad 4 Left
    {none, 0x4C35, 0x8F00, none, keypad},            // 4C keypad 5
    {0x4D00, 0x4D36, 0x7400, none, keypad},          // 4D keypad 6 Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},                // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, none, keypad},          // 4F keypad 1 End
    {0x5000, 0x5032, 0x9100, none, keypad},          // 50 keypad 2 Down
    {0x5100, 0x5133, 0x7600, none, keypad},          // 51 keypad 3 PgDn
    {0x5200, 0x5230, 0x9200, none, keypad},          // 52 keypad 0 Ins
    {0x5300, 0x532E, 0x9300, none, keypad},          // 53 keypad . Del
    {},                                              // 54 SysRq (Alt+Print Screen)
    {},                                              // 55
    {0x565C, 0x567C, none, none},                    // 56 the ISO key beside Left Shift
    {0x8500, 0x8700, 0x8900, 0x8B00},                // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},                // 58 F12
}};

// The keys with the 0xE0 prefix. The service marks the separate cursor block with 0xE0 in
// the character byte; here it is the zero byte of every extended key, which is how the key
// loop knows Ins from keypad 0.
struct ExtendedTranslation {
    std::uint8_t scan;
    Translation translation;
};
constexpr ExtendedTranslation extendedKeys[] = {
    {0x1C, {0x1C0D, 0x1C0D, 0x1C0A, 0xA600}}, // keypad Enter
    {0x35, {0x352F, 0x352F, 0x9500, 0xA400}}, // keypad /
    {0x37, {none, none, 0x7200, none}},       // Print Screen: only Ctrl gives a key
    {0x47, {0x4700, 0x4700, 0x7700, 0x9700}}, // Home
    {0x48, {0x4800, 0x4800, 0x8D00, 0x9800}}, // Up
    {0x49, {0x4900, 0x4900, 0x8400, 0x9900}}, // PgUp
    {0x4B, {0x4B00, 0x4B00, 0x7300, 0x9B00}}, // Left
    {0x4D, {0x4D00, 0x4D00, 0x7400, 0x9D00}}, // Right
    {0x4F, {0x4F00, 0x4F00, 0x7500, 0x9F00}}, // End
    {0x50, {0x5000, 0x5000, 0x9100, 0xA000}}, // Down
    {0x51, {0x5100, 0x5100, 0x7600, 0xA100}}, // PgDn
    {0x52, {0x5200, 0x5200, 0x9200, 0xA200}}, // Ins
    {0x53, {0x5300, 0x5300, 0x9300, 0xA300}}, // Del
    // The Windows and Menu keys came after the service's tables: their own scan code after
    // the zero byte with any modifier, a key that means nothing to the controller.
    {0x5B, {0x5B00, 0x5B00, 0x5B00, 0x5B00}},
    {0x5C, {0x5C00, 0x5C00, 0x5C00, 0x5C00}},
    {0x5D, {0x5D00, 0x5D00, 0x5D00, 0x5D00}},
};

const Translation* translationOf(const KeyTransition& press)
{
    if (!press.extended)
        return press.scanCode < plainKeys.size() ? &plainKeys[press.scanCode] : nullptr;
    for (const auto& key : extendedKeys)
        if (key.scan == press.scanCode) return &key.translation;
    return nullptr;
}

// The value of a keypad digit key, for Alt and the digits; -1 for the other keys.
int keypadDigitOf(const KeyTransition& press)
{
    const Translation* t = translationOf(press);
    if (t == nullptr || t->kind != KeyKind::Keypad) return -1;
    const auto character = static_cast<char>(t->shifted & 0xFF);
    return character >= '0' && character <= '9' ? character - '0' : -1;
}

KeyCode keyCodeOf(BiosWord word)
{
    return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
}

std::uint8_t lockBitOf(std::uint8_t scan)
{
    switch (scan) {
    case scanCode::capsLock: return shiftFlag::capsLock;
    case scanCode::numLock: return shiftFlag::numLock;
    case scanCode::scrollLock: return shiftFlag::scrollLock;
    default: return 0;
    }
}

std::uint8_t heldBitOf(const KeyTransition& t)
{
    switch (t.scanCode) {
    case scanCode::leftShift: return t.extended ? 0 : shiftFlag::leftShift;
    case scanCode::rightShift: return t.extended ? 0 : shiftFlag::rightShift;
    case scanCode::ctrl: return shiftFlag::ctrl;
    case scanCode::alt: return shiftFlag::alt;
    default: return 0;
    }
}
} // namespace

Keyboard& keyboard() { return theKeyboard; }

std::optional<KeyCode> translateKey(const KeyTransition& press, std::uint8_t flags)
{
    const Translation* t = translationOf(press);
    if (t == nullptr) return std::nullopt;
    const bool shift = (flags & (shiftFlag::leftShift | shiftFlag::rightShift)) != 0;
    BiosWord word = none;
    if (flags & shiftFlag::alt) {
        word = t->alt;
    } else if (flags & shiftFlag::ctrl) {
        word = t->ctrl;
    } else {
        bool useShifted = shift;
        if (t->kind == KeyKind::Letter && (flags & shiftFlag::capsLock)) useShifted = !useShifted;
        if (t->kind == KeyKind::Keypad && (flags & shiftFlag::numLock)) useShifted = !useShifted;
        word = useShifted ? t->shifted : t->plain;
    }
    if (word == none) return std::nullopt;
    return keyCodeOf(word);
}

void Keyboard::deliver(const KeyTransition& transition)
{
    if (!transition.down) {
        const std::uint8_t held = heldBitOf(transition);
        flags = static_cast<std::uint8_t>(flags & ~held);
        locksHeld = static_cast<std::uint8_t>(locksHeld & ~lockBitOf(transition.scanCode));
        if (held == shiftFlag::alt) finishAltDigits();
        return;
    }
    ++presses;
    if (captureHook != nullptr && captureHook(transition, flags)) return;

    if (const std::uint8_t held = heldBitOf(transition)) {
        if (held == shiftFlag::alt && (flags & shiftFlag::alt) == 0) altDigits.reset();
        flags |= held;
        return;
    }
    if (const std::uint8_t lock = transition.extended ? 0 : lockBitOf(transition.scanCode)) {
        if ((locksHeld & lock) == 0) flags ^= lock;
        locksHeld |= lock;
        return;
    }
    if (flags & shiftFlag::alt) {
        // Alt and keypad digits type a character by its decimal code, stored when Alt goes
        // up; any other key starts the number afresh.
        if (const int digit = keypadDigitOf(transition); digit >= 0) {
            altDigits = static_cast<std::uint8_t>(altDigits.value_or(0) * 10 + digit);
            return;
        }
        altDigits.reset();
    }
    const auto code = translateKey(transition, flags);
    if (!code) return;
    if (code->isExtended() && code->scanCode == scanCode::insert) flags ^= shiftFlag::insert;
    store(*code);
}

void Keyboard::finishAltDigits()
{
    const auto value = altDigits;
    altDigits.reset();
    // Code 0 stores nothing: the zero byte would announce an extended key.
    if (value && *value != 0) store(KeyCode{*value, 0});
}

void Keyboard::store(KeyCode code)
{
    if (count == bufferCapacity) {
        host().beep(); // the type-ahead buffer is full; the key is lost, as on a PC
        return;
    }
    buffer[(head + count) % bufferCapacity] = code;
    ++count;
}

std::optional<KeyCode> Keyboard::read()
{
    if (count == 0) return std::nullopt;
    const KeyCode code = buffer[head];
    head = (head + 1) % bufferCapacity;
    --count;
    return code;
}

void pumpKeyboard()
{
    while (const auto transition = host().nextKeyTransition()) keyboard().deliver(*transition);
}
