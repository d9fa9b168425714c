#pragma once
// The PC keyboard service: the shift-flag byte, the capture hook that the hot-key traps sit
// in, translation of set-1 scan codes as the PC BIOS gives them (US layout, with Shift, Ctrl,
// Alt and the locks), and the 15-key type-ahead buffer.

#include "platform/host.h"

#include <cstdint>
#include <optional>

// Bits of the shift-flag byte, as the PC BIOS keeps it.
namespace shiftFlag {
inline constexpr std::uint8_t rightShift = 0x01;
inline constexpr std::uint8_t leftShift = 0x02;
inline constexpr std::uint8_t ctrl = 0x04;
inline constexpr std::uint8_t alt = 0x08;
inline constexpr std::uint8_t scrollLock = 0x10;
inline constexpr std::uint8_t numLock = 0x20;
inline constexpr std::uint8_t capsLock = 0x40;
inline constexpr std::uint8_t insert = 0x80;
inline constexpr std::uint8_t locks = scrollLock | numLock | capsLock | insert;
} // namespace shiftFlag

// Set-1 scan codes the controller names.
namespace scanCode {
inline constexpr std::uint8_t escape = 1;
inline constexpr std::uint8_t minus = 12;
inline constexpr std::uint8_t equals = 13;
inline constexpr std::uint8_t tab = 15;
inline constexpr std::uint8_t enter = 28;
inline constexpr std::uint8_t ctrl = 29;
inline constexpr std::uint8_t leftShift = 42;
inline constexpr std::uint8_t z = 44;
inline constexpr std::uint8_t x = 45;
inline constexpr std::uint8_t rightShift = 54;
inline constexpr std::uint8_t alt = 56;
inline constexpr std::uint8_t space = 57;
inline constexpr std::uint8_t capsLock = 58;
inline constexpr std::uint8_t f1 = 59;
inline constexpr std::uint8_t f10 = 68;
inline constexpr std::uint8_t numLock = 69;
inline constexpr std::uint8_t scrollLock = 70;
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t pageUp = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t pageDown = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t f11 = 87;
inline constexpr std::uint8_t f12 = 88;
} // namespace scanCode

// One entry of the type-ahead buffer. A character key has its character; an extended key
// (function keys, cursor keys) has character 0 and is told by its scan code.
struct KeyCode {
    std::uint8_t character = 0;
    std::uint8_t scanCode = 0;
    bool isExtended() const { return character == 0; }
    bool operator==(const KeyCode&) const = default;
};

class Keyboard {
public:
    static constexpr int bufferCapacity = 15;

    // Offered every press first, with the shift byte at that moment; returns true when it
    // takes the press, which then never reaches the shift byte or the buffer.
    using CaptureHook = bool (*)(const KeyTransition& press, std::uint8_t shiftFlags);

    void setCaptureHook(CaptureHook hook) { captureHook = hook; }
    // Feeds one raw transition, as the keyboard interrupt would.
    void deliver(const KeyTransition& transition);
    // Takes the oldest buffered key without waiting.
    std::optional<KeyCode> read();
    bool hasKey() const { return count > 0; }

    std::uint8_t shiftFlags() const { return flags; }
    void setShiftFlags(std::uint8_t value) { flags = value; }
    // Key presses seen so far, captured ones included; a wait for "the next key press"
    // compares this.
    std::uint64_t pressCount() const { return presses; }

private:
    // Alt went up: stores the character that Alt and the keypad digits typed, if any.
    void finishAltDigits();
    void store(KeyCode code);

    CaptureHook captureHook = nullptr;
    std::uint8_t flags = 0;
    std::uint8_t locksHeld = 0; // lock keys down now, so auto-repeat does not toggle them
    std::uint64_t presses = 0;
    std::optional<std::uint8_t> altDigits; // the code typed so far with Alt and keypad digits
    KeyCode buffer[bufferCapacity] = {};
    int head = 0;
    int count = 0;
};

// The process-wide keyboard service.
Keyboard& keyboard();

// Translates one press with the given shift byte into the key the buffer receives, or
// nothing where the BIOS gives the key no code with that modifier (Ctrl+1, Alt+keypad 7),
// for modifiers, lock keys, keypad 5 without Num Lock, Print Screen and Pause.
std::optional<KeyCode> translateKey(const KeyTransition& press, std::uint8_t shiftFlags);

// Moves every transition the host has into the keyboard service.
void pumpKeyboard();
