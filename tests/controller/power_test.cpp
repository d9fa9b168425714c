/*
 * Each test scripts a FakeHost with timed taps, callbacks and a quit or stop, lets the controller
 * run, and then reads the global controller state, port writes, beeps and panel. The script has to
 * be complete before run(), which comes back only when the run is over. A result of -1 goes with a
 * run cut off by stopAt, and 0 with a program that ended itself. Loops over cases assign a fresh
 * FakeHost, so that writes, beeps and times start again.
 */
#include "tests/support/controller_fixture.h"

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "panel/display.h"
#include "platform/keyboard.h"
#include "tests/support/panel_probe.h"

#include <cstdio>
#include <iterator>
#include <malloc.h>

namespace {

class PowerTest : public ControllerTest {};

// glibc's figure for bytes handed out by malloc, not the size of the process, so blocks that are
// never freed show even while the heap has room for them.
std::size_t heapInUse() { return mallinfo2().uordblks; }

// Power-off unwinds whatever runs; repeated cycles must not pile up stack or heap.
TEST_F(PowerTest, ThousandPowerCyclesLeaveStackAndHeapAsTheFirst)
{
    constexpr int cycles = 1000;
    // Cycle 0 taps at 1, 3 and 5 ms and cycle 1 starts at 11 ms, which leaves 6 ms of idle wait
    // after each power-off for a sample.
    std::int64_t t = 1 * ms;
    for (int i = 0; i < cycles; ++i) {
        fake.tapAt(t, key::enter); // on
        fake.tapAt(t + 2 * ms, key::x); // Auto, nested in the X handler
        fake.tapAt(t + 4 * ms, key::enter); // off, from inside the running light's wait
        t += 10 * ms;
    }
    std::vector<std::uintptr_t> stackAtIdle;
    std::vector<std::size_t> heapAtIdle;
    fake.onWait = [&] {
        if (controller.powerOn == 0) {
            // The address of a local marks the stack depth of the idle wait; frames left behind by
            // an earlier cycle would shift it. Waits with the power on can lie inside handlers and
            // are not comparable.
            int probe = 0;
            stackAtIdle.push_back(reinterpret_cast<std::uintptr_t>(&probe));
            heapAtIdle.push_back(heapInUse());
        }
    };
    fake.stopAt(t);
    EXPECT_EQ(run(), -1);
    // One idle wait before the first power-on and one after each power-off give at least 1001
    // samples.
    ASSERT_GT(stackAtIdle.size(), static_cast<std::size_t>(cycles));
    const std::uintptr_t firstStack = stackAtIdle[1];
    const std::size_t firstHeap = heapAtIdle[1];
    EXPECT_EQ(stackAtIdle.back(), firstStack);
    EXPECT_LE(heapAtIdle.back(), firstHeap);
}

TEST_F(PowerTest, PowerOffInsideNestedHandlersReturnsToIdleWithNothingResumed)
{
    fake.tapAt(1 * ms, key::enter);
    tapKeys(5 * ms, {key::digit(1), key::digit(3)});
    fake.tapAt(30 * ms, key::home);      // chase program P2 in the key loop
    fake.tapAt(40 * ms, key::x);         // Auto inside the program's wait
    fake.tapAt(60 * ms, key::f12);       // All On inside Auto's wait
    fake.tapAt(70 * ms, key::enter);     // power off inside All On's pause
    std::size_t writesAtOff = 0;
    fake.callAt(80 * ms, [&] { writesAtOff = fake.portWrites.size(); });
    // All On's pause is 10,000 passes of 50 us, so it would have ended at about 560 ms. Running on
    // to 5000 ms gives the pause, Auto and the program time to show a write if they were resumed.
    fake.stopAt(5000 * ms);
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(controller.powerOn, 0);
    EXPECT_EQ(controller.autoMode, 0);
    EXPECT_EQ(fake.portWrites.size(), writesAtOff) << "something resumed after power-off";
    EXPECT_EQ(fake.portWrites.back().value, 0);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(controller.channelSelected[n], 0);
        EXPECT_EQ(controller.channelLatched[n], 0);
    }
    EXPECT_EQ(trapState(trap::automatic), TrapState::On);
    EXPECT_EQ(trapState(trap::bounce), TrapState::On);
    EXPECT_EQ(trapState(1), TrapState::Off);
}

// At the idle wait, the hot keys run their power-off response, then the program ends.
TEST_F(PowerTest, IdleKeysOtherThanEnterEndTheProgram)
{
    struct Case {
        std::uint8_t scan;
        std::size_t beeps;
    };
    const Case cases[] = {{key::space, 1}, {key::z, 1},      {key::x, 1},   {key::rightShift, 1},
                          {key::equals, 0}, {key::minus, 0}, {key::f11, 0}, {key::f12, 0},
                          {key::a, 0},      {key::capsLock, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scan " << int(c.scan));
        fake = FakeHost{};
        fake.tapAt(1 * ms, c.scan);
        // No stop is scheduled, so the 0 comes from the program ending on the key.
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(fake.beeps.size(), c.beeps);
        EXPECT_EQ(controller.speed, 100);
    }
}

// Manual sets the speed to 0 and puts the old value back when it ends normally. The power-off at
// 20 ms unwinds it before that, and switching on again does not reset the speed.
TEST_F(PowerTest, ManualAbandonedByPowerOffLeavesSpeedAtZero)
{
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(10 * ms, key::z);
    fake.tapAt(20 * ms, key::enter); // off
    fake.tapAt(30 * ms, key::enter); // on again
    fake.stopAt(100 * ms);
    run();
    EXPECT_EQ(controller.powerOn, 1);
    EXPECT_EQ(controller.manualMode, 0);
    EXPECT_EQ(controller.speed, 0);
}

TEST_F(PowerTest, AfterAPowerCycleTriggerDirectionAndChannelsAreReset)
{
    fake.tapAt(1 * ms, key::enter);
    // Sync, bounce, a latch on 2, a selection of 4 and one step down in speed. Only the speed
    // change outlives the power cycle: 100 - 1 = 99.
    tapKeys(10 * ms, {key::k, key::space, key::f(2), key::digit(4), key::minus});
    fake.tapAt(100 * ms, key::enter);
    fake.tapAt(110 * ms, key::enter);
    fake.stopAt(200 * ms);
    run();
    EXPECT_EQ(controller.outputMuted, 0);
    EXPECT_EQ(controller.lineTrigger, 0);
    EXPECT_EQ(controller.direction, 1);
    EXPECT_EQ(controller.channelLatched[2], 0);
    EXPECT_EQ(controller.channelSelected[4], 0);
    EXPECT_EQ(controller.speed, 99);
}

class ShutdownTest : public ControllerTest {};

TEST_F(ShutdownTest, EveryWayOutWritesZeroRestoresLocksAndExitsWithZero)
{
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> script;
    };
    const Case cases[] = {
        {"Esc at the idle wait", [](FakeHost& f) { f.tapAt(1 * ms, key::esc); }},
        {"window close at the idle wait", [](FakeHost& f) { f.quitAt(1 * ms); }},
        {"SIGTERM in Auto", [](FakeHost& f) {
             f.tapAt(1 * ms, key::enter);
             f.tapAt(2 * ms, key::f(3));
             f.tapAt(3 * ms, key::digit(1));
             f.tapAt(4 * ms, key::x);
             // Channel 3 is latched and Auto is in its second 100 ms step, so the port is not
             // already 0 when the quit arrives.
             f.quitAt(150 * ms);
         }},
        {"quit in the key loop", [](FakeHost& f) {
             f.tapAt(1 * ms, key::enter);
             f.tapAt(2 * ms, key::f(5));
             f.quitAt(10 * ms);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeHost{};
        // Not zero, so that a restored state can be told from one left cleared.
        fake.lockStateAtStart = shiftFlag::capsLock | shiftFlag::numLock;
        c.script(fake);
        EXPECT_EQ(run(), 0);
        ASSERT_FALSE(fake.portWrites.empty());
        EXPECT_EQ(fake.portWrites.back().value, 0);
        EXPECT_EQ(fake.portWrites.back().address, 888);
        EXPECT_EQ(fake.restoredLockState, shiftFlag::capsLock | shiftFlag::numLock);
        EXPECT_TRUE(fake.displayLeft);
        // Looks at every seventh pixel each way; ASSERT stops at the first lit one instead of
        // reporting them all.
        for (int y = 0; y < screenHeight; y += 7)
            for (int x = 0; x < screenWidth; x += 7) ASSERT_EQ(framebuffer().at(x, y), 0);
    }
}

TEST_F(ShutdownTest, LocksAreOffWhileRunning)
{
    fake.lockStateAtStart = shiftFlag::capsLock | shiftFlag::numLock;
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(2 * ms, key::x); // a hot key only with no lock state
    fake.stopAt(50 * ms);
    run();
    // stopAt cuts the run off before the program's own exit, so the locks are still cleared and
    // the starting state waits in savedShiftFlags.
    EXPECT_EQ(keyboard().shiftFlags() & shiftFlag::locks, 0);
    EXPECT_EQ(controller.autoMode, 1);
    EXPECT_EQ(controller.savedShiftFlags, shiftFlag::capsLock | shiftFlag::numLock);
}

} // namespace

namespace {

class PowerLookTest : public ControllerTest {};

TEST_F(PowerLookTest, PowerOnLightsTheLegendsAndPowerOffDimsThem)
{
    fake.tapAt(1 * ms, key::enter);
    struct Legend {
        int row, column, onColour;
    };
    const Legend legends[] = {{modeRow, modeLabelColumn, 10},    {modeRow, standByColumn, 4},
                              {effectRow, forwardArrowsColumn, 10}, {speedRow, speedLabelColumn, 10},
                              {speedRow, speedReadoutColumn + 1, 10}, {speedRow, speedReadoutColumn + 5, 10},
                              {triggerRow, normalColumn, 10}};
    std::vector<int> whileOn;
    // Runs between power-on at 1 ms and power-off at 10 ms. The legends go in by table order and
    // the lamp last, which whileOn[i] and back() rely on.
    fake.callAt(5 * ms, [&] {
        for (const Legend& l : legends) whileOn.push_back(cellColour(l.row, l.column));
        whileOn.push_back(powerLampColour());
    });
    fake.tapAt(10 * ms, key::enter);
    fake.stopAt(20 * ms);
    run();
    ASSERT_EQ(whileOn.size(), std::size(legends) + 1);
    for (std::size_t i = 0; i < std::size(legends); ++i) {
        EXPECT_EQ(whileOn[i], legends[i].onColour) << "row " << legends[i].row << " column " << legends[i].column;
        EXPECT_EQ(cellColour(legends[i].row, legends[i].column), 8) << "dim after power-off";
    }
    EXPECT_EQ(whileOn.back(), 10) << "power lamp lit";
    EXPECT_EQ(powerLampColour(), 3) << "power lamp off";
}

// A hand-edited file with a matching checksum line sets the colours.
TEST_F(PowerLookTest, AcceptedSettingsFileColoursTheLegends)
{
    {
        // Written and closed before run(), because the controller has to find the file when it
        // starts. Binary mode keeps the line ends exactly as spelled out.
        std::FILE* f = std::fopen("ZUV.DAT", "wb");
        const char text[] = "QORZUV 341\r\n 889 \r\n 888 \r\n 100 \r\n 100 \r\n 5 \r\n 10 \r\n 10 \r\n"
                            " 7 \r\n 7 \r\n 10 \r\n 2 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n"
                            " 10 \r\n 10 \r\n 10 \r\n 10 \r\n";
        std::fwrite(text, 1, sizeof text - 1, f);
        std::fclose(f);
    }
    fake.tapAt(1 * ms, key::enter);
    fake.stopAt(10 * ms);
    run();
    // The eleventh number under the heading line is this 2; the test above, which writes no file,
    // sees 4.
    EXPECT_EQ(controller.colourStandBy, 2);
    EXPECT_EQ(cellColour(modeRow, standByColumn), 2);
}

} // namespace
