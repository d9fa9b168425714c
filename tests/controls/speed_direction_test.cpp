/*
 * Checks how speed and direction keys change the controller and what the panel then draws. Each
 * run plays timed keys on a fake host until its stop time, or until the program ends by itself.
 * Afterwards the tests read the controller's fields, the beeps and the pixels left in the
 * framebuffer. Since beeps gather in the host, loops over cases start each one with a new host.
 */
#include "tests/support/controller_fixture.h"

#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "panel/display.h"
#include "tests/support/panel_probe.h"

#include <utility>

namespace {

class SpeedDirectionTest : public ControllerTest {
protected:
    // Powers on with the given speed in memory, then presses the keys.
    void runFrom(std::int16_t speed, std::initializer_list<std::uint8_t> keys)
    {
        // The speed is written from inside the run and 1 ms before Enter, so the power-on already
        // draws the bar for it, even when no key follows.
        fake.callAt(1 * ms, [speed] { controller.speed = speed; });
        fake.tapAt(2 * ms, key::enter);
        const std::int64_t end = tapKeys(10 * ms, keys);
        fake.stopAt(end + 10 * ms);
        run();
    }
    static std::uint8_t tick(int i)
    {
        // One pixel stands for the whole tick: its first column, halfway between its top and
        // bottom rows.
        const PixelRect line = speedTick(i);
        return framebuffer().at(line.x, (line.y + line.lastRow()) / 2);
    }
};

// One key press from a given speed. At 0 and 100 the press towards the outside leaves the speed
// alone and beeps once.
struct ReadoutCase {
    std::int16_t startSpeed;
    std::uint8_t key;
    std::int16_t speed;
    std::size_t beeps;
    const char* columns46to51; // '8' in capitals marks a dark eight: D
};

TEST_F(SpeedDirectionTest, ReadoutAndBar)
{
    // Cells 46-51 (speedReadoutColumn on): ' ' blank, 'D' a dark eight, a digit or '%' lit in
    // colourSpeedValue.
    const ReadoutCase cases[] = {
        {100, key::equals, 100, 1, " 100 %"},
        {0, key::minus, 0, 1, " DD0 %"},
        {9, key::equals, 10, 0, " D10 %"},
        {10, key::minus, 9, 0, " DD9 %"},
        {59, key::equals, 60, 0, " D60 %"},
    };
    for (const ReadoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.startSpeed);
        fake = FakeHost{};
        runFrom(c.startSpeed, {c.key});
        EXPECT_EQ(controller.speed, c.speed);
        EXPECT_EQ(fake.beeps.size(), c.beeps);
        for (int k = 0; k < 6; ++k) {
            const int column = speedReadoutColumn + k;
            const char expected = c.columns46to51[k];
            SCOPED_TRACE(testing::Message() << "column " << column);
            if (expected == ' ') {
                EXPECT_EQ(cellColour(speedRow, column), 0);
            } else if (expected == 'D') {
                // The colour alone would not tell which glyph is there, so the unlit digit's shape
                // is checked too.
                EXPECT_EQ(cellColour(speedRow, column), 8);
                EXPECT_TRUE(cellShows(speedRow, column, '8'));
            } else {
                EXPECT_EQ(cellColour(speedRow, column), 10);
                EXPECT_TRUE(cellShows(speedRow, column, expected));
            }
        }
        for (int i = 1; i <= 100; ++i) {
            // Lit ticks are 10 up to 60, 14 up to 70 and 12 above; ticks beyond the speed are 8.
            // At speed 10, ticks 1 to 10 are 10 and the other ninety 8.
            const std::uint8_t lit = i <= 60 ? 10 : i <= 70 ? 14 : 12;
            ASSERT_EQ(tick(i), i <= c.speed ? lit : 8) << "tick " << i;
        }
        EXPECT_TRUE(keyReleased(speedKeys.up)) << "speed-up key drawn released";
        EXPECT_TRUE(keyReleased(speedKeys.down)) << "speed-down key drawn released";
    }
}

TEST_F(SpeedDirectionTest, TickColoursAtTheirBoundaries)
{
    // Each border is met from both sides: at speed 60 tick 60 is lit and 61 dark, while at 61 tick
    // 61 is lit in the next colour.
    const struct {
        std::int16_t speed;
        int tickIndex;
        std::uint8_t colour;
    } cases[] = {{60, 60, 10}, {60, 61, 8}, {61, 61, 14}, {70, 70, 14}, {71, 71, 12}};
    for (const auto& c : cases) {
        fake = FakeHost{};
        runFrom(c.speed, {});
        EXPECT_EQ(tick(c.tickIndex), c.colour) << "speed " << c.speed << " tick " << c.tickIndex;
    }
}

TEST_F(SpeedDirectionTest, SpeedKeysAreSilentWithThePowerOffAndInManual)
{
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(5 * ms, key::z);
    // Manual runs at speed 0, where "-" would otherwise beep, so an empty beep list shows that the
    // key is ignored.
    tapKeys(10 * ms, {key::equals, key::equals, key::minus});
    // Leaving Manual gives the former speed back; only then can the check below find 100.
    fake.tapAt(50 * ms, key::z);
    fake.tapAt(60 * ms, key::enter); // off
    fake.stopAt(100 * ms);
    run();
    EXPECT_EQ(controller.speed, 100);
    EXPECT_TRUE(fake.beeps.empty());
}

TEST_F(SpeedDirectionTest, DirectionKeysAndArrows)
{
    // Both arrays are indexed by the direction value, 0 backward, 1 forward, 2 bounce, so their
    // order must follow those constants.
    const Point keys[] = {directionKeys.backward, directionKeys.forward, directionKeys.bounce};
    const int arrowsColumns[] = {backwardArrowsColumn, forwardArrowsColumn, bounceArrowsColumn};
    for (const auto& [scan, direction] : {std::pair{key::leftShift, directionBackward},
                                          std::pair{key::space, directionBounce},
                                          std::pair{key::rightShift, directionForward}}) {
        SCOPED_TRACE(testing::Message() << "direction " << direction);
        fake = FakeHost{};
        // Space comes first because a run starts forward; without it the Right Shift case would
        // pass even if the key did nothing.
        runFrom(100, {key::space, scan});
        EXPECT_EQ(controller.direction, direction);
        for (int d = 0; d < 3; ++d) {
            EXPECT_TRUE(d == direction ? keyPressed(keys[d]) : keyReleased(keys[d])) << "key of direction " << d;
            EXPECT_EQ(cellColour(effectRow, arrowsColumns[d]), d == direction ? 10 : 8) << "arrows of direction " << d;
        }
    }
}

TEST_F(SpeedDirectionTest, DirectionKeysBeepWithThePowerOff)
{
    // At the idle wait the key beeps and the program ends.
    fake.tapAt(1 * ms, key::leftShift);
    // No stop time is set, so the run has to end by itself: 0 is that ending, while a run cut off
    // by the host returns -1.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake.beeps.size(), 1u);
    EXPECT_EQ(controller.direction, 1);
}

} // namespace
