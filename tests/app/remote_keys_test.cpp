#include "app/remote_keys.h"

#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "panel/panel_geometry.h"
#include "tests/panel/pixel_checks.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/panel_probe.h"

#include <functional>
#include <string>

namespace {

class RemoteKeysTest : public ControllerTest {
protected:
    // The tap whose area holds the pixel, which must be one.
    static TapArea tapAt(Point where)
    {
        for (const TapArea& tap : remotePanelTaps())
            if (tap.area.contains(where.x, where.y)) return tap;
        ADD_FAILURE() << "no tap at (" << where.x << ", " << where.y << ")";
        return {};
    }
    void tapAtTime(std::int64_t micros, Point where)
    {
        const TapArea tap = tapAt(where);
        fake.keyAt(micros, tap.key.scanCode, true, tap.key.extended);
        fake.keyAt(micros + 5 * ms, tap.key.scanCode, false, tap.key.extended);
    }
};

constexpr Point inside(Point corner) { return {corner.x + 5, corner.y + 5}; }

// A tap area that misses its key, or reaches into another, presses the wrong key or none:
// each must lie exactly on a key frame the panel drew, black all round.
TEST_F(RemoteKeysTest, EveryTapLiesOnTheFrameOfAKeyAndTouchesNoOther)
{
    fake.stopAt(50 * ms); // start-up draws the panel, then waits at the power-off prompt
    run();
    const auto taps = remotePanelTaps();
    EXPECT_EQ(taps.size(), 1u + 2u + 3u * channelColumns + 6u + 3u + 2u + 2u + 3u);
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const PixelRect& a = taps[i].area;
        EXPECT_TRUE(pixels::outlineIs(a, black)) << "tap " << i;
        for (std::size_t j = i + 1; j < taps.size(); ++j) {
            const PixelRect& b = taps[j].area;
            const bool apart = a.pastRight() <= b.x || b.pastRight() <= a.x || a.pastBottom() <= b.y || b.pastBottom() <= a.y;
            EXPECT_TRUE(apart) << "taps " << i << " and " << j << " overlap";
        }
    }
}

// Each tap does what its key's legend says, pressed as the page presses it: down, then up.
TEST_F(RemoteKeysTest, TapsDoWhatTheirKeysDo)
{
    const struct {
        const char* name;
        Point key;
        std::function<bool()> done;
    } cases[] = {
        {"latch 3", inside(latchKey(3)), [] { return controller.channelLatched[3] == 1; }},
        {"select 8", inside(selectKey(8)), [] { return controller.channelSelected[8] == 1; }},
        {"flash 5", inside(flashKey(5)), [] { return lampIndicatorColour(5) == 10 && lampIndicatorColour(4) == dim; }},
        {"All On", inside(allKeys.on), [] { return lampIndicatorColour(1) == 10 && lampIndicatorColour(8) == 10; }},
        {"P4", inside(programKey(4)), [] { return cellColour(effectRow, programDigitColumn(4)) != dim; }},
        {"backward", inside(directionKeys.backward), [] { return controller.direction == directionBackward; }},
        {"bounce", inside(directionKeys.bounce), [] { return controller.direction == directionBounce; }},
        {"Manual", inside(modeKeys.manual), [] { return controller.manualMode == 1; }},
        {"Auto", inside(modeKeys.automatic), [] { return controller.autoMode == 1; }},
        {"speed down", inside(speedKeys.down), [] { return controller.speed == 99; }},
        {"Sync", inside(triggerKeys.sync), [] { return controller.outputMuted == 1; }},
        {"Line", inside(triggerKeys.line), [] { return controller.lineTrigger == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeHost{};
        resetProcessState(fake);
        tapAtTime(1 * ms, inside(powerKey));
        tapAtTime(30 * ms, c.key);
        bool held = false;
        fake.callAt(45 * ms, [&] { held = c.done(); });
        fake.stopAt(50 * ms);
        run();
        EXPECT_EQ(controller.powerOn, 1) << "the power tap";
        EXPECT_TRUE(held);
    }
}

} // namespace
