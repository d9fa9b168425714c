#include "tests/support/controller_fixture.h"
#include "tests/support/fake_host.h"

#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace {

std::string show(const std::optional<KeyCode>& key)
{
    if (!key) return "nothing";
    std::ostringstream text;
    text << int(key->character) << "/0x" << std::hex << int(key->scanCode);
    return text.str();
}

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { resetProcessState(fake); keyboard().setCaptureHook(nullptr); }
    void press(std::uint8_t scan, bool extended = false) { keyboard().deliver({scan, extended, true}); }
    void release(std::uint8_t scan, bool extended = false) { keyboard().deliver({scan, extended, false}); }
    FakeHost fake;
};

TEST_F(KeyboardTest, Translation)
{
    const struct {
        std::uint8_t scan;
        bool extended;
        std::uint8_t flags;
        KeyCode expected;
    } cases[] = {
        {16, false, 0, {'q', 16}},
        {16, false, shiftFlag::leftShift, {'Q', 16}},
        {16, false, shiftFlag::capsLock, {'Q', 16}},
        {16, false, shiftFlag::capsLock | shiftFlag::rightShift, {'q', 16}},
        {2, false, shiftFlag::capsLock, {'1', 2}},   // Caps Lock leaves the digits alone
        {2, false, shiftFlag::leftShift, {'!', 2}},
        {13, false, 0, {'=', 13}},
        {12, false, 0, {'-', 12}},
        {28, false, 0, {13, 28}},
        {28, true, 0, {13, 28}},                     // keypad Enter
        {57, false, 0, {' ', 57}},
        {1, false, 0, {27, 1}},
        {15, false, 0, {9, 15}},
        {59, false, 0, {0, 59}},                     // F1 … F8: zero byte, then 59 … 66
        {66, false, 0, {0, 66}},
        {82, true, 0, {0, 82}},                      // the cursor block: Ins, Home, PgUp …
        {71, true, shiftFlag::numLock, {0, 71}},
        {83, true, 0, {0, 83}},
        {72, true, 0, {0, 72}},
        {71, false, 0, {0, 71}},                     // keypad 7 without Num Lock is Home
        {71, false, shiftFlag::numLock, {'7', 71}},
        {74, false, 0, {'-', 74}},                   // keypad minus is not the "-" key
        {30, false, shiftFlag::ctrl, {1, 30}},
        {30, false, shiftFlag::alt, {0, 30}},
    };
    for (const auto& c : cases) {
        const auto got = translateKey({c.scan, c.extended, true}, c.flags);
        ASSERT_TRUE(got) << "scan " << int(c.scan);
        EXPECT_EQ(*got, c.expected) << "scan " << int(c.scan) << " flags " << int(c.flags)
                                    << ": got " << int(got->character) << "/" << int(got->scanCode);
    }
    for (const std::uint8_t modifier : {42, 54, 29, 56, 58, 69, 70})
        EXPECT_FALSE(translateKey({modifier, false, true}, 0)) << int(modifier);
    EXPECT_FALSE(translateKey({76, false, true}, 0)) << "keypad 5 without Num Lock";
}

// Modifier × key, as the PC BIOS keyboard service fills its buffer; nothing where it drops
// the press.
TEST_F(KeyboardTest, CtrlAltAndShiftTranslateAsTheBiosDoes)
{
    constexpr std::uint8_t S = shiftFlag::leftShift, C = shiftFlag::ctrl, A = shiftFlag::alt,
                           N = shiftFlag::numLock, K = shiftFlag::capsLock;
    constexpr bool E0 = true;
    const std::optional<KeyCode> dropped;
    const struct {
        std::uint8_t scan;
        bool extended;
        std::uint8_t flags;
        std::optional<KeyCode> expected;
    } cases[] = {
        // The cursor block: Ctrl and Alt give codes of their own, Shift and Num Lock nothing new.
        {0x47, E0, C, KeyCode{0, 0x77}}, {0x47, E0, A, KeyCode{0, 0x97}},
        {0x47, E0, S, KeyCode{0, 0x47}}, {0x52, E0, C, KeyCode{0, 0x92}},
        {0x52, E0, A, KeyCode{0, 0xA2}}, {0x49, E0, C, KeyCode{0, 0x84}},
        {0x49, E0, A, KeyCode{0, 0x99}}, {0x53, E0, C, KeyCode{0, 0x93}},
        {0x53, E0, A, KeyCode{0, 0xA3}}, {0x4F, E0, C, KeyCode{0, 0x75}},
        {0x4F, E0, A, KeyCode{0, 0x9F}}, {0x51, E0, C, KeyCode{0, 0x76}},
        {0x51, E0, A, KeyCode{0, 0xA1}}, {0x48, E0, C, KeyCode{0, 0x8D}},
        {0x48, E0, A, KeyCode{0, 0x98}}, {0x4B, E0, C, KeyCode{0, 0x73}},
        {0x4B, E0, A, KeyCode{0, 0x9B}}, {0x4D, E0, C, KeyCode{0, 0x74}},
        {0x4D, E0, A, KeyCode{0, 0x9D}}, {0x50, E0, C, KeyCode{0, 0x91}},
        {0x50, E0, A, KeyCode{0, 0xA0}},
        // The keypad: Ctrl wins over Num Lock, Shift undoes it, Alt types codes (elsewhere).
        {0x47, false, C | N, KeyCode{0, 0x77}}, {0x47, false, N | S, KeyCode{0, 0x47}},
        {0x47, false, S, KeyCode{'7', 0x47}},  {0x47, false, A, dropped},
        {0x4C, false, S, KeyCode{'5', 0x4C}},  {0x4C, false, C, KeyCode{0, 0x8F}},
        {0x52, false, 0, KeyCode{0, 0x52}},    {0x52, false, N, KeyCode{'0', 0x52}},
        {0x53, false, N, KeyCode{'.', 0x53}},  {0x53, false, A, dropped},
        {0x37, false, 0, KeyCode{'*', 0x37}},  {0x37, false, C, KeyCode{0, 0x96}},
        {0x37, false, A, KeyCode{0, 0x37}},    {0x4A, false, C, KeyCode{0, 0x8E}},
        {0x4A, false, A, KeyCode{0, 0x4A}},    {0x4E, false, N, KeyCode{'+', 0x4E}},
        {0x4E, false, C, KeyCode{0, 0x90}},    {0x4E, false, A, KeyCode{0, 0x4E}},
        {0x1C, E0, C, KeyCode{10, 0x1C}},      {0x1C, E0, A, KeyCode{0, 0xA6}},
        {0x35, E0, 0, KeyCode{'/', 0x35}},     {0x35, E0, S, KeyCode{'/', 0x35}},
        {0x35, E0, C, KeyCode{0, 0x95}},       {0x35, E0, A, KeyCode{0, 0xA4}},
        // Function keys; Alt counts before Ctrl, Ctrl before Shift.
        {0x3B, false, S, KeyCode{0, 0x54}},    {0x3B, false, C, KeyCode{0, 0x5E}},
        {0x3B, false, A, KeyCode{0, 0x68}},    {0x3B, false, C | A | S, KeyCode{0, 0x68}},
        {0x44, false, S, KeyCode{0, 0x5D}},    {0x44, false, C, KeyCode{0, 0x67}},
        {0x44, false, A, KeyCode{0, 0x71}},    {0x57, false, 0, KeyCode{0, 0x85}},
        {0x57, false, S, KeyCode{0, 0x87}},    {0x57, false, C, KeyCode{0, 0x89}},
        {0x57, false, A, KeyCode{0, 0x8B}},    {0x58, false, 0, KeyCode{0, 0x86}},
        {0x58, false, S, KeyCode{0, 0x88}},    {0x58, false, C, KeyCode{0, 0x8A}},
        {0x58, false, A, KeyCode{0, 0x8C}},
        // The digit row: Alt+1 … Alt+= run 78 … 83; Ctrl gives only 2, 6 and "-".
        {0x02, false, A, KeyCode{0, 0x78}},    {0x0A, false, A, KeyCode{0, 0x80}},
        {0x0B, false, A, KeyCode{0, 0x81}},    {0x0C, false, A, KeyCode{0, 0x82}},
        {0x0D, false, A, KeyCode{0, 0x83}},    {0x03, false, C, KeyCode{0, 0x03}},
        {0x07, false, C, KeyCode{0x1E, 0x07}}, {0x0C, false, C, KeyCode{0x1F, 0x0C}},
        {0x02, false, C, dropped},             {0x0D, false, C, dropped},
        // Letters: control characters, Alt gives the scan code; Caps Lock changes neither.
        {0x2C, false, C, KeyCode{0x1A, 0x2C}}, {0x10, false, C | K, KeyCode{0x11, 0x10}},
        {0x10, false, A | S, KeyCode{0, 0x10}}, {0x10, false, C | A, KeyCode{0, 0x10}},
        // The rest of the main block.
        {0x01, false, C, KeyCode{27, 0x01}},   {0x01, false, A, KeyCode{0, 0x01}},
        {0x0E, false, C, KeyCode{0x7F, 0x0E}}, {0x0E, false, A, KeyCode{0, 0x0E}},
        {0x0F, false, S, KeyCode{0, 0x0F}},    {0x0F, false, C, KeyCode{0, 0x94}},
        {0x0F, false, A, KeyCode{0, 0xA5}},    {0x1C, false, C, KeyCode{10, 0x1C}},
        {0x1C, false, A, KeyCode{0, 0x1C}},    {0x39, false, C, KeyCode{' ', 0x39}},
        {0x39, false, A, KeyCode{' ', 0x39}},  {0x1A, false, C, KeyCode{0x1B, 0x1A}},
        {0x2B, false, C, KeyCode{0x1C, 0x2B}}, {0x27, false, A, KeyCode{0, 0x27}},
        {0x27, false, C, dropped},             {0x35, false, C, dropped},
        {0x29, false, S, KeyCode{'~', 0x29}},  {0x56, false, 0, KeyCode{'\\', 0x56}},
        {0x56, false, S, KeyCode{'|', 0x56}},  {0x56, false, C, dropped},
        // Keys beyond the BIOS tables, and the system keys.
        {0x5B, E0, 0, KeyCode{0, 0x5B}},       {0x5C, E0, C, KeyCode{0, 0x5C}},
        {0x5D, E0, A, KeyCode{0, 0x5D}},       {0x37, E0, 0, dropped},
        {0x37, E0, C, KeyCode{0, 0x72}},       {0x37, E0, A, dropped},
        {0x45, E0, 0, dropped},                {0x1D, E0, 0, dropped},
        {0x38, E0, 0, dropped},
    };
    for (const auto& c : cases) {
        const auto got = translateKey({c.scan, c.extended, true}, c.flags);
        EXPECT_EQ(got, c.expected) << "scan 0x" << std::hex << int(c.scan) << (c.extended ? " E0" : "")
                                   << " flags 0x" << int(c.flags) << ": got " << show(got)
                                   << ", expected " << show(c.expected);
    }
}

// Alt held and keypad digits type a character by its code, stored when Alt goes up.
TEST_F(KeyboardTest, AltAndKeypadDigitsTypeACharacterCode)
{
    constexpr std::uint8_t alt = 0x38, kp0 = 0x52, kp4 = 0x4B, kp5 = 0x4C, kp6 = 0x4D,
                           kp7 = 0x47, kp9 = 0x49, q = 0x10;
    press(alt);
    press(kp6);
    press(kp5);
    EXPECT_FALSE(keyboard().hasKey()) << "nothing before Alt goes up";
    release(alt);
    EXPECT_EQ(keyboard().read(), (KeyCode{'A', 0}));

    press(alt); // another key restarts the number; codes wrap at 256
    press(kp4);
    press(q);
    press(kp5);
    press(kp5);
    press(kp7);
    release(alt, true); // Right Alt lets go as well
    EXPECT_EQ(keyboard().read(), (KeyCode{0, q}));
    EXPECT_EQ(keyboard().read(), (KeyCode{'-', 0})) << "557 is 45 modulo 256";

    press(alt);
    press(kp0);
    release(alt);
    press(alt);
    release(alt);
    EXPECT_FALSE(keyboard().hasKey()) << "code 0, or no digit, stores nothing";
    press(kp9); // without Alt the keypad is the keypad again
    EXPECT_EQ(keyboard().read(), (KeyCode{0, kp9}));
}

// The key loop matches the translated key: a modifier turns a command key into a key that
// means nothing (one beep), or into no key at all (no beep), never into the command.
class KeyLoopModifierTest : public ControllerTest {};

TEST_F(KeyLoopModifierTest, ModifiedCommandKeysBeepOrVanish)
{
    const struct {
        std::uint8_t modifier;
        bool modifierExtended;
        std::uint8_t key;
        bool keyExtended;
        bool commandRuns;
        std::size_t beeps;
    } cases[] = {
        {0, false, key::home, true, true, 0},               // the plain key starts P2
        {scanCode::ctrl, false, key::home, true, false, 1}, // Ctrl+Home: 0/0x77
        {scanCode::alt, true, key::insert, true, false, 1}, // Right Alt+Ins: 0/0xA2
        {scanCode::ctrl, true, key::del, true, false, 1},   // Right Ctrl+Del: 0/0x93
        {scanCode::ctrl, false, key::f1, false, false, 1},  // Ctrl+F1 latches nothing
        {scanCode::alt, false, key::del, false, false, 0},  // Alt+keypad . is no key
        {scanCode::alt, false, key::pageUp, false, false, 1}, // Alt+keypad 9 types a Tab
        {scanCode::ctrl, false, key::digit(1), false, false, 0},
        {0, false, 0x5B, true, false, 1},                   // the Windows key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "modifier " << int(c.modifier) << " key " << int(c.key));
        fake = FakeHost{};
        fake.tapAt(1 * ms, key::enter);
        if (c.modifier != 0) fake.keyAt(5 * ms, c.modifier, true, c.modifierExtended);
        fake.tapAt(10 * ms, c.key, c.keyExtended);
        if (c.modifier != 0) fake.keyAt(15 * ms, c.modifier, false, c.modifierExtended);
        fake.stopAt(500 * ms);
        EXPECT_EQ(run(), -1);
        EXPECT_EQ(!bytesSince(10 * ms).empty(), c.commandRuns);
        EXPECT_EQ(fake.beeps.size(), c.beeps);
    }
}

TEST_F(KeyboardTest, ModifiersAndLocksKeepTheShiftByte)
{
    press(42);
    EXPECT_EQ(keyboard().shiftFlags(), shiftFlag::leftShift);
    release(42);
    press(58);
    press(58); // auto-repeat does not toggle again
    release(58);
    EXPECT_EQ(keyboard().shiftFlags(), shiftFlag::capsLock);
    press(58);
    release(58);
    EXPECT_EQ(keyboard().shiftFlags(), 0);
    press(82, true); // Insert toggles its bit and still gives its key
    EXPECT_EQ(keyboard().shiftFlags(), shiftFlag::insert);
    EXPECT_EQ(keyboard().read(), (KeyCode{0, 82}));
    EXPECT_EQ(keyboard().pressCount(), 5u);
}

TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndBeepsWhenFull)
{
    for (int i = 0; i < 16; ++i) press(30);
    EXPECT_EQ(fake.beeps.size(), 1u);
    int keys = 0;
    while (keyboard().read()) ++keys;
    EXPECT_EQ(keys, 15);
}

TEST_F(KeyboardTest, CapturedPressNeverReachesShiftByteOrBuffer)
{
    keyboard().setCaptureHook([](const KeyTransition& t, std::uint8_t) { return t.scanCode == 54; });
    press(54);
    press(30);
    EXPECT_EQ(keyboard().shiftFlags(), 0);
    EXPECT_EQ(keyboard().read(), (KeyCode{'a', 30})) << "a, not A: the Shift was a hot key";
    EXPECT_EQ(keyboard().pressCount(), 2u);
}

} // namespace
