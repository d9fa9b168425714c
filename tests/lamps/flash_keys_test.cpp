/*
 * Scripted key taps drive the whole controller on a fake host with virtual time, and the tests
 * then compare the port writes by time and value. The script has to be queued before run(), which
 * plays it up to the stopAt time. One flash shows as two port writes, at its start and at its end,
 * and 25,000 passes of 50 µs put them 1250 ms apart.
 */
#include "tests/support/controller_fixture.h"

#include "core/controller_state.h"
#include "panel/display.h"
#include "tests/support/panel_probe.h"

namespace {

class FlashKeysTest : public ControllerTest {};

TEST_F(FlashKeysTest, FlashHoldsKeyAndIndicatorFor25000Passes)
{
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(10 * ms, key::q);
    bool pressedDuring = false;
    std::uint8_t indicatorDuring = 0;
    // 500 ms lies inside the flash, which runs from 10 to 1260 ms, so these values show the lit
    // state; the checks after run() show the released one.
    fake.callAt(500 * ms, [&] {
        pressedDuring = keyPressed(flashKey(1));
        indicatorDuring = lampIndicatorColour(1);
    });
    fake.stopAt(2000 * ms);
    run();
    EXPECT_TRUE(pressedDuring);
    EXPECT_EQ(indicatorDuring, 10);
    EXPECT_TRUE(keyReleased(flashKey(1)));
    EXPECT_EQ(lampIndicatorColour(1), 8);
    // lampOn at 10 ms and lampOff 25,000 passes later; StandBy writes the latched set, 0.
    const auto& last = fake.portWrites.back();
    EXPECT_EQ(last.at.time_since_epoch().count(), 10 * ms + 25000 * 50);
    EXPECT_EQ(bytesSince(10 * ms), (std::vector<std::uint8_t>{0, 0}));
}

TEST_F(FlashKeysTest, AFlashKeyDuringAFlashGivesASecondFlashAfterIt)
{
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(10 * ms, key::w);
    // This tap comes while the first flash still waits. The expected writes are at 10, 1260, 1260
    // and 2510 ms.
    fake.tapAt(100 * ms, key::i);
    fake.stopAt(5000 * ms);
    run();
    std::vector<std::int64_t> times;
    for (const auto& w : fake.portWrites)
        if (w.at.time_since_epoch().count() >= 10 * ms) times.push_back(w.at.time_since_epoch().count());
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(times[1], 10 * ms + 1250 * ms);
    EXPECT_EQ(times[2], times[1]) << "the second flash starts right after the first";
    EXPECT_EQ(times[3], times[2] + 1250 * ms);
}

TEST_F(FlashKeysTest, SyncPaintsWithoutWritingAndZeroLengthDoesNotWait)
{
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(5 * ms, key::k);
    fake.tapAt(10 * ms, key::e);
    // The e flash has already started, so the zero length is there for r at 1510 ms.
    fake.callAt(20 * ms, [] { controller.flashLength = 0; });
    fake.tapAt(1500 * ms, key::j);
    fake.tapAt(1510 * ms, key::r);
    fake.stopAt(1600 * ms);
    run();
    std::vector<std::int64_t> times;
    for (const auto& w : fake.portWrites)
        if (w.at.time_since_epoch().count() >= 10 * ms) times.push_back(w.at.time_since_epoch().count());
    EXPECT_EQ(times, (std::vector<std::int64_t>{1510 * ms, 1510 * ms}));
    EXPECT_TRUE(keyReleased(flashKey(4)));
    EXPECT_EQ(lampIndicatorColour(4), 8);
}

} // namespace
