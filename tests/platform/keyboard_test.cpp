#include "tests/support/fake_host.h"

#include "platform/keyboard.h"

#include <gtest/gtest.h>

namespace {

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
