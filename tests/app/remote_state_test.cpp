/*
 * Taps points on the panel picture as the remote page would, runs the controller on a fake host
 * and checks that the state handed to the page matches the panel. A point becomes a key
 * transition, the fake host plays it at a virtual time, and a scheduled callback reads controller
 * and framebuffer while the run is still going. Two further tests need no run: one maps points to
 * keys, the other feeds lamp reports to a status board.
 */
#include "app/remote_keys.h"
#include "app/remote_state.h"
#include "app/rig_reports.h"

#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "panel/display.h"
#include "panel/panel_geometry.h"
#include "tests/support/controller_fixture.h"

#include <functional>

namespace {

constexpr Point inside(Point corner) { return {corner.x + 5, corner.y + 5}; }

class RemoteStateTest : public ControllerTest {
protected:
    void tapAtTime(std::int64_t micros, Point where)
    {
        // The ASSERT leaves only this helper. After a miss the caller still runs, without that
        // tap, so the state checks that follow may fail as well.
        const std::optional<KeyTransition> key = panelKeyAt(where.x, where.y);
        ASSERT_TRUE(key) << "no key at (" << where.x << ", " << where.y << ")";
        fake.keyAt(micros, key->scanCode, true, key->extended);
        fake.keyAt(micros + 5 * ms, key->scanCode, false, key->extended);
    }
    // The state read from the controller and the panel at `micros`, after the taps before it.
    PanelState stateAfter(std::vector<Point> taps, std::int64_t micros)
    {
        // The host is replaced before anything is scheduled, so no tap or stop time of an earlier
        // case survives into this one.
        fake = FakeHost{};
        resetProcessState(fake);
        // Taps start at 1, 31, 61 ms and so on, each held for 5 ms. Seven taps therefore end at
        // 186 ms, and `micros` must lie beyond the taps it is meant to see.
        std::int64_t at = 1 * ms;
        for (const Point& tap : taps) {
            tapAtTime(at, tap);
            at += 30 * ms;
        }
        PanelState state;
        fake.callAt(micros, [&] { state = panelStateNow(framebuffer().view()); });
        fake.stopAt(micros + 5 * ms);
        run();
        return state;
    }
};

// What the touch view shows is what the panel shows: each case taps keys as the page does
// and reads the state while the last one acts.
TEST_F(RemoteStateTest, TheStateIsWhatThePanelShows)
{
    const Point power = inside(powerKey);
    PanelState off = stateAfter({}, 20 * ms);
    EXPECT_FALSE(off.power);
    EXPECT_EQ(off.mode, panelMode::none);
    EXPECT_EQ(off.program, 0);

    PanelState latched = stateAfter({power, inside(latchKey(3)), inside(latchKey(8)), inside(selectKey(2)),
                                     inside(triggerKeys.sync), inside(speedKeys.down), inside(directionKeys.bounce)},
                                    250 * ms);
    EXPECT_TRUE(latched.power);
    // Channel n is bit n - 1: 3 gives 0x04 and 8 gives 0x80. Channel 2 is only selected, so it is
    // missing from `lit`.
    EXPECT_EQ(latched.latched, 0x84);
    EXPECT_EQ(latched.lit, 0x84) << "latched channels light their lamps";
    EXPECT_EQ(latched.selected, 0x02);
    EXPECT_EQ(latched.trigger, 1);
    EXPECT_EQ(latched.speed, 99);
    EXPECT_EQ(latched.direction, directionBounce);

    // The flash key goes down at 31 ms, so this reads 5 ms into the flash.
    const PanelState flashing = stateAfter({power, inside(flashKey(5))}, 36 * ms);
    EXPECT_EQ(flashing.flashing, 0x10);
    EXPECT_EQ(flashing.lit & 0x10, 0x10);

    const PanelState program = stateAfter({power, inside(programKey(4))}, 100 * ms);
    EXPECT_EQ(program.program, 4);

    // Auto is tapped at 61 ms; at 100 ms its first step of 100 ms is still lit.
    const PanelState automatic = stateAfter({power, inside(selectKey(1)), inside(modeKeys.automatic)}, 100 * ms);
    EXPECT_EQ(automatic.mode, panelMode::automatic);
    EXPECT_EQ(automatic.lit, 0x01) << "the running light on the one selected channel";

    const PanelState manual = stateAfter({power, inside(selectKey(1)), inside(modeKeys.manual)}, 100 * ms);
    EXPECT_EQ(manual.mode, panelMode::manual);
}

// A click outside every key presses nothing; one inside a key presses that key.
TEST_F(RemoteStateTest, ClicksFindTheirKeys)
{
    for (const Point miss : {Point{0, 0}, Point{639, 349}, Point{powerKey.x - 2, powerKey.y - 2}})
        EXPECT_FALSE(panelKeyAt(miss.x, miss.y)) << miss.x << ", " << miss.y;
    for (const TapArea& tap : remotePanelTaps()) {
        // Both end pixels belong to the area, which catches a bound that is off by one.
        for (const Point corner : {Point{tap.area.x, tap.area.y}, Point{tap.area.lastColumn(), tap.area.lastRow()}}) {
            const auto key = panelKeyAt(corner.x, corner.y);
            ASSERT_TRUE(key);
            EXPECT_EQ(key->scanCode, tap.key.scanCode);
            EXPECT_EQ(key->extended, tap.key.extended);
        }
    }
}

// The lamp device's reports set and clear its loss by what they say happened, not by their
// words.
TEST(RigReportsTest, TheLampReportsTellTheLoss)
{
    using Change = DeviceReport::Change;
    RigStatusBoard board;
    noteLampReport(board, {"lamps: lost /dev/parport0: No such device", Change::Lost});
    EXPECT_TRUE(board.now().lampsLost);
    noteLampReport(board, {"lamps: refused write I/O address 890", Change::None});
    EXPECT_TRUE(board.now().lampsLost);
    noteLampReport(board, {"lamps: /dev/parport0 is back", Change::Back});
    EXPECT_FALSE(board.now().lampsLost);
    noteLampReport(board, {"lamps: lost in a line that tells nothing", Change::None});
    EXPECT_FALSE(board.now().lampsLost);
}

} // namespace
