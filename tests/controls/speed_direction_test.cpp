#include "tests/support/controller_fixture.h"

#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "panel/display.h"

#include <string>

namespace {

class SpeedDirectionTest : public ControllerTest {
protected:
    // Powers on with the given speed in memory, then presses the keys.
    void runFrom(std::int16_t speed, std::initializer_list<std::uint8_t> keys)
    {
        fake.callAt(1 * ms, [speed] { controller.speed = speed; });
        fake.tapAt(2 * ms, key::enter);
        const std::int64_t end = tapKeys(10 * ms, keys);
        fake.stopAt(end + 10 * ms);
        run();
    }
    static std::uint8_t tick(int i) { return framebuffer().at(2 * i + 153, 259); }
    // The colour of the glyph pixels in row 33's cell, or 0 for a blank cell.
    static std::uint8_t cellColour(int column)
    {
        for (int y = 256; y < 264; ++y)
            for (int x = 8 * (column - 1); x < 8 * column; ++x)
                if (framebuffer().at(x, y) != 0) return framebuffer().at(x, y);
        return 0;
    }
    // Which glyph a cell of row 33 shows, by comparing with the font.
    static bool cellShows(int column, char c);
};

bool SpeedDirectionTest::cellShows(int column, char c)
{
    const Image cell = captureImage(static_cast<std::int16_t>(8 * (column - 1)), 256,
                                    static_cast<std::int16_t>(8 * column - 1), 263);
    putText(43, 80, 15, std::string(1, c));
    const Image glyph = captureImage(632, 336, 639, 343);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            if ((cell.at(i, j) != 0) != (glyph.at(i, j) != 0)) return false;
    return true;
}

struct ReadoutCase {
    std::int16_t startSpeed;
    std::uint8_t key;
    std::int16_t speed;
    std::size_t beeps;
    const char* columns46to51; // '8' in capitals marks a dark eight: D
};

TEST_F(SpeedDirectionTest, ReadoutAndBar)
{
    // Cells 46-51: ' ' blank, 'D' a dark eight, a digit or '%' lit in colourSpeedValue.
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
        for (int column = 46; column <= 51; ++column) {
            const char expected = c.columns46to51[column - 46];
            SCOPED_TRACE(testing::Message() << "column " << column);
            if (expected == ' ') {
                EXPECT_EQ(cellColour(column), 0);
            } else if (expected == 'D') {
                EXPECT_EQ(cellColour(column), 8);
                EXPECT_TRUE(cellShows(column, '8'));
            } else {
                EXPECT_EQ(cellColour(column), 10);
                EXPECT_TRUE(cellShows(column, expected));
            }
        }
        for (int i = 1; i <= 100; ++i) {
            const std::uint8_t lit = i <= 60 ? 10 : i <= 70 ? 14 : 12;
            ASSERT_EQ(tick(i), i <= c.speed ? lit : 8) << "tick " << i;
        }
        EXPECT_EQ(framebuffer().at(536, 279), 15) << "speed-up key drawn released";
        EXPECT_EQ(framebuffer().at(454, 279), 15) << "speed-down key drawn released";
    }
}

TEST_F(SpeedDirectionTest, TickColoursAtTheirBoundaries)
{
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
    tapKeys(10 * ms, {key::equals, key::equals, key::minus});
    fake.tapAt(50 * ms, key::z);
    fake.tapAt(60 * ms, key::enter); // off
    fake.stopAt(100 * ms);
    run();
    EXPECT_EQ(controller.speed, 100);
    EXPECT_TRUE(fake.beeps.empty());
}

TEST_F(SpeedDirectionTest, DirectionKeysAndArrows)
{
    const struct {
        std::uint8_t key;
        std::int16_t direction;
        int pressedX;
        int arrowsColumn;
    } cases[] = {{key::leftShift, 0, 452, 24}, {key::space, 2, 507, 27}, {key::rightShift, 1, 562, 30}};
    for (const auto& c : cases) {
        fake = FakeHost{};
        runFrom(100, {key::space, c.key});
        EXPECT_EQ(controller.direction, c.direction);
        for (const int x : {452, 507, 562})
            EXPECT_EQ(framebuffer().at(x + 1, 154) == 0, x == c.pressedX) << "key " << x;
        for (const int column : {24, 27, 30}) {
            std::uint8_t colour = 0;
            for (int y = 72; y < 80; ++y)
                for (int x = 8 * (column - 1); x < 8 * column; ++x)
                    if (framebuffer().at(x, y) != 0) colour = framebuffer().at(x, y);
            EXPECT_EQ(colour, column == c.arrowsColumn ? 10 : 8) << "column " << column;
        }
    }
}

TEST_F(SpeedDirectionTest, DirectionKeysBeepWithThePowerOff)
{
    // At the idle wait the key beeps and the program ends.
    fake.tapAt(1 * ms, key::leftShift);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fake.beeps.size(), 1u);
    EXPECT_EQ(controller.direction, 1);
}

} // namespace
