#include "platform/keyboard.h"

#include <array>

namespace {
Keyboard theKeyboard;

// US layout, set-1 scan codes 0-83: the character without and with Shift; 0 where the key
// gives none or an extended code.
struct Characters {
    char plain;
    char shifted;
};
constexpr std::array<Characters, 84> usLayout = {{
    {0, 0},       {27, 27},     {'1', '!'},   {'2', '@'},   {'3', '#'},   {'4', '$'},
    {'5', '%'},   {'6', '^'},   {'7', '&'},   {'8', '*'},   {'9', '('},   {'0', ')'},
    {'-', '_'},   {'=', '+'},   {8, 8},       {9, 0},       {'q', 'Q'},   {'w', 'W'},
    {'e', 'E'},   {'r', 'R'},   {'t', 'T'},   {'y', 'Y'},   {'u', 'U'},   {'i', 'I'},
    {'o', 'O'},   {'p', 'P'},   {'[', '{'},   {']', '}'},   {13, 13},     {0, 0},
    {'a', 'A'},   {'s', 'S'},   {'d', 'D'},   {'f', 'F'},   {'g', 'G'},   {'h', 'H'},
    {'j', 'J'},   {'k', 'K'},   {'l', 'L'},   {';', ':'},   {'\'', '"'},  {'`', '~'},
    {0, 0},       {'\\', '|'},  {'z', 'Z'},   {'x', 'X'},   {'c', 'C'},   {'v', 'V'},
    {'b', 'B'},   {'n', 'N'},   {'m', 'M'},   {',', '<'},   {'.', '>'},   {'/', '?'},
    {0, 0},       {'*', '*'},   {0, 0},       {' ', ' '},   {0, 0},       {0, 0},
    {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},
    {0, 0},       {0, 0},       {0, 0},       {0, 0},       {0, 0},       {'7', '7'},
    {'8', '8'},   {'9', '9'},   {'-', '-'},   {'4', '4'},   {'5', '5'},   {'6', '6'},
    {'+', '+'},   {'1', '1'},   {'2', '2'},   {'3', '3'},   {'0', '0'},   {'.', '.'},
}};

constexpr std::uint8_t firstKeypadKey = scanCode::home; // keypad 7
constexpr std::uint8_t lastKeypadKey = scanCode::del;   // keypad .
constexpr std::uint8_t keypadMinus = 74;
constexpr std::uint8_t keypadPlus = 78;
constexpr std::uint8_t keypadFive = 76;
constexpr std::uint8_t keypadDivide = 53; // extended
constexpr std::uint8_t shiftTab = 15;
// Extended codes of the function keys with a modifier, and of F11/F12, as the PC BIOS
// reports them.
constexpr std::uint8_t shiftF1Code = 84;
constexpr std::uint8_t ctrlF1Code = 94;
constexpr std::uint8_t altF1Code = 104;
constexpr std::uint8_t f11Code = 133;
constexpr std::uint8_t shiftF11Code = 135;
constexpr std::uint8_t ctrlF11Code = 137;
constexpr std::uint8_t altF11Code = 139;

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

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

std::optional<KeyCode> functionKey(std::uint8_t scan, std::uint8_t flags)
{
    const bool shift = (flags & (shiftFlag::leftShift | shiftFlag::rightShift)) != 0;
    if (scan >= scanCode::f1 && scan <= scanCode::f10) {
        const auto index = static_cast<std::uint8_t>(scan - scanCode::f1);
        if (flags & shiftFlag::alt) return KeyCode{0, static_cast<std::uint8_t>(altF1Code + index)};
        if (flags & shiftFlag::ctrl) return KeyCode{0, static_cast<std::uint8_t>(ctrlF1Code + index)};
        if (shift) return KeyCode{0, static_cast<std::uint8_t>(shiftF1Code + index)};
        return KeyCode{0, scan};
    }
    const auto index = static_cast<std::uint8_t>(scan - scanCode::f11);
    if (flags & shiftFlag::alt) return KeyCode{0, static_cast<std::uint8_t>(altF11Code + index)};
    if (flags & shiftFlag::ctrl) return KeyCode{0, static_cast<std::uint8_t>(ctrlF11Code + index)};
    if (shift) return KeyCode{0, static_cast<std::uint8_t>(shiftF11Code + index)};
    return KeyCode{0, static_cast<std::uint8_t>(f11Code + index)};
}
} // namespace

Keyboard& keyboard() { return theKeyboard; }

std::optional<KeyCode> translateKey(const KeyTransition& press, std::uint8_t flags)
{
    const std::uint8_t scan = press.scanCode;
    const bool shift = (flags & (shiftFlag::leftShift | shiftFlag::rightShift)) != 0;

    if (press.extended) {
        if (scan == scanCode::enter) return KeyCode{13, scan};
        if (scan == keypadDivide) return KeyCode{'/', scan};
        if (scan >= firstKeypadKey && scan <= lastKeypadKey && scan != keypadMinus &&
            scan != keypadPlus && scan != keypadFive)
            return KeyCode{0, scan}; // the separate cursor block
        return std::nullopt;
    }
    if ((scan >= scanCode::f1 && scan <= scanCode::f10) || scan == scanCode::f11 ||
        scan == scanCode::f12)
        return functionKey(scan, flags);
    if (scan >= usLayout.size()) return std::nullopt;

    if (scan >= firstKeypadKey && scan <= lastKeypadKey && scan != keypadMinus &&
        scan != keypadPlus) {
        // Num Lock and Shift each flip the keypad between digits and cursor keys.
        const bool digits = ((flags & shiftFlag::numLock) != 0) != shift;
        if (digits) return KeyCode{static_cast<std::uint8_t>(usLayout[scan].plain), scan};
        if (scan == keypadFive) return std::nullopt;
        return KeyCode{0, scan};
    }

    const Characters chars = usLayout[scan];
    if (chars.plain == 0) {
        if (scan == scanCode::tab && shift) return KeyCode{0, shiftTab};
        return std::nullopt;
    }
    if (flags & shiftFlag::alt) {
        if (isLetter(chars.plain)) return KeyCode{0, scan};
        return std::nullopt;
    }
    if (flags & shiftFlag::ctrl) {
        if (isLetter(chars.plain))
            return KeyCode{static_cast<std::uint8_t>(chars.plain - 'a' + 1), scan};
        return std::nullopt;
    }
    bool upper = shift;
    if (isLetter(chars.plain) && (flags & shiftFlag::capsLock)) upper = !upper;
    if (scan == scanCode::tab) return KeyCode{9, scan};
    return KeyCode{static_cast<std::uint8_t>(upper ? chars.shifted : chars.plain), scan};
}

void Keyboard::deliver(const KeyTransition& transition)
{
    if (!transition.down) {
        flags = static_cast<std::uint8_t>(flags & ~heldBitOf(transition));
        locksHeld = static_cast<std::uint8_t>(locksHeld & ~lockBitOf(transition.scanCode));
        return;
    }
    ++presses;
    if (captureHook != nullptr && captureHook(transition, flags)) return;

    if (const std::uint8_t held = heldBitOf(transition)) {
        flags |= held;
        return;
    }
    if (const std::uint8_t lock = transition.extended ? 0 : lockBitOf(transition.scanCode)) {
        if ((locksHeld & lock) == 0) flags ^= lock;
        locksHeld |= lock;
        return;
    }
    const auto code = translateKey(transition, flags);
    if (!code) return;
    if (code->isExtended() && code->scanCode == scanCode::insert) flags ^= shiftFlag::insert;
    store(*code);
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
