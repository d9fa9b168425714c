#include "tests/support/controller_fixture.h"

#include "controller/key_loop.h"
#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "platform/keyboard.h"

namespace {

class HotKeysTest : public ControllerTest {};

// With Caps Lock on, the user keys no longer match: each of them reaches the key loop as
// an ordinary key (and beeps there), or is only a modifier (the Shifts).
TEST_F(HotKeysTest, CapsLockMakesUserKeysOrdinary)
{
    fake.tapAt(1 * ms, key::enter); // power on
    fake.tapAt(10 * ms, key::capsLock);
    const std::uint8_t keys[] = {key::z, key::x, key::equals, key::minus, key::enter,
                                 key::space, key::rightShift, key::leftShift};
    std::int64_t t = 20 * ms;
    for (const std::uint8_t scan : keys) {
        fake.tapAt(t, scan);
        t += 10 * ms;
    }
    fake.stopAt(t + 10 * ms);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(controller.powerOn, 1) << "Enter with Caps Lock must not switch the power";
    EXPECT_EQ(controller.autoMode, 0);
    EXPECT_EQ(controller.speed, 100);
    EXPECT_EQ(controller.direction, 1);
    // z, x, =, -, Enter and Space beep in the key loop; the Shifts give no key at all.
    EXPECT_EQ(fake.beeps.size(), 6u);
}

TEST_F(HotKeysTest, KeypadEnterIsNotThePowerSwitch)
{
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(10 * ms, key::enter, /*extended=*/true);
    fake.stopAt(50 * ms);
    run();
    EXPECT_EQ(controller.powerOn, 1);
    EXPECT_EQ(fake.beeps.size(), 1u);
}

TEST_F(HotKeysTest, KeypadEnterAtTheIdleWaitEndsTheProgram)
{
    fake.tapAt(1 * ms, key::enter, /*extended=*/true);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(fake.beeps.empty());
}

// F9, F10 and the keypad cursor keys are trapped without a handler: swallowed silently.
// Esc, Tab and the cursor block's arrows reach the key loop and beep.
TEST_F(HotKeysTest, SwallowedKeysVanishAndOthersBeep)
{
    struct Case {
        std::uint8_t scan;
        bool extended;
        bool beeps;
    };
    const Case cases[] = {
        {key::f9, false, false},   {key::f10, false, false},  {key::up, false, false},
        {key::left, false, false}, {key::right, false, false}, {key::down, false, false},
        {key::esc, false, true},   {key::tab, false, true},   {key::up, true, true},
        {key::down, true, true},   {key::a, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scan " << int(c.scan) << (c.extended ? " ext" : ""));
        resetProcessState(fake);
        fake = FakeHost{};
        fake.tapAt(1 * ms, key::enter);
        fake.tapAt(10 * ms, c.scan, c.extended);
        fake.stopAt(50 * ms);
        run();
        EXPECT_EQ(controller.powerOn, 1);
        EXPECT_EQ(fake.beeps.size(), c.beeps ? 1u : 0u);
        EXPECT_FALSE(keyboard().hasKey());
    }
}

// A press of a key while its own handler runs is remembered once and runs after it.
TEST_F(HotKeysTest, KeyPressedDuringItsOwnHandlerRunsOnceAfterIt)
{
    static int runs;
    static int nestedRuns;
    static bool inside;
    runs = 0;
    nestedRuns = 0;
    inside = false;
    defineUserKey(trap::speedUp, 0, key::equals);
    attachHandler(trap::speedUp, [] {
        ++runs;
        if (inside) ++nestedRuns;
        inside = true;
        waitPasses(1000); // 50 ms, during which "=" is pressed three times
        inside = false;
    });
    setHotKey(trap::speedUp, true);
    fake.tapAt(0, key::equals);
    fake.tapAt(10 * ms, key::equals);
    fake.tapAt(20 * ms, key::equals);
    fake.tapAt(30 * ms, key::equals);
    waitPasses(10000);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(nestedRuns, 0);
    EXPECT_EQ(trapState(trap::speedUp), TrapState::On);
}

TEST_F(HotKeysTest, EventsRunOldestFirst)
{
    static std::vector<int> order;
    order.clear();
    defineUserKey(trap::speedUp, 0, key::equals);
    defineUserKey(trap::speedDown, 0, key::minus);
    attachHandler(trap::speedUp, [] { order.push_back(1); });
    attachHandler(trap::speedDown, [] { order.push_back(2); });
    setHotKey(trap::speedUp, true);
    setHotKey(trap::speedDown, true);
    fake.keyAt(0, key::minus, true);
    fake.keyAt(0, key::equals, true);
    fake.keyAt(0, key::minus, true);
    waitPasses(100);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 2}));
}

// While a Shift trap is On, Shift is only a hot key and never a modifier: Shift held with q
// sets the direction and then flashes channel 1 (q lower case, not Q).
TEST_F(HotKeysTest, TrappedShiftIsNoModifier)
{
    fake.tapAt(1 * ms, key::enter);
    fake.keyAt(10 * ms, key::leftShift, true);
    fake.tapAt(20 * ms, key::q);
    fake.keyAt(30 * ms, key::leftShift, false);
    fake.stopAt(100 * ms);
    run();
    EXPECT_EQ(controller.direction, 0);
    EXPECT_TRUE(fake.beeps.empty()) << "q must have been taken as a flash key";
}

} // namespace
