#include "tests/support/controller_fixture.h"

#include "controls/channel_keys.h"
#include "core/controller_state.h"
#include "lamps/lamp_output.h"
#include "panel/display.h"

namespace {

// Runs the real start-up, powers on and then presses the given keys.
class ChannelKeysTest : public ControllerTest {
protected:
    void runKeys(std::initializer_list<std::uint8_t> keys)
    {
        fake.tapAt(1 * ms, key::enter);
        const std::int64_t end = tapKeys(10 * ms, keys);
        fake.stopAt(end + 10 * ms);
        run();
    }
    std::uint8_t plateFrame(int n) const { return framebuffer().at(40 * n + 58, 120); }
    bool latchKeyPressed(int n) const { return framebuffer().at(40 * n + 58, 154) == 0; }
};

TEST_F(ChannelKeysTest, LatchTogglesKeyPlateIndicatorAndPort)
{
    runKeys({key::f(3)});
    EXPECT_TRUE(latchKeyPressed(3));
    EXPECT_EQ(plateFrame(3), 7);
    EXPECT_EQ(framebuffer().at(40 * 3 + 71, 95), 10);
    EXPECT_EQ(fake.portWrites.back().value, 4);
}

TEST_F(ChannelKeysTest, SecondLatchPressRestoresEverything)
{
    runKeys({key::f(3), key::f(3)});
    EXPECT_FALSE(latchKeyPressed(3));
    EXPECT_EQ(plateFrame(3), 8);
    EXPECT_EQ(framebuffer().at(40 * 3 + 71, 95), 8);
    EXPECT_EQ(fake.portWrites.back().value, 0);
}

TEST_F(ChannelKeysTest, SelectedChannelKeepsItsPlateWhenUnlatched)
{
    runKeys({key::f(3), key::digit(3), key::f(3)});
    EXPECT_EQ(plateFrame(3), 7);
    EXPECT_EQ(controller.channelSelected[3], 1);
    const std::size_t writes = fake.portWrites.size();
    fake = FakeHost{};
    runKeys({key::f(3), key::digit(3), key::f(3), key::digit(3)});
    EXPECT_EQ(plateFrame(3), 8);
    EXPECT_EQ(fake.portWrites.size(), writes) << "selecting writes nothing";
}

TEST_F(ChannelKeysTest, SyncThenLatchWritesNothingUntilTheNextLampChange)
{
    runKeys({key::k, key::f(1), key::j});
    const std::size_t afterStartUp = 8; // resetDisplays' eight lampOff writes
    EXPECT_EQ(fake.portWrites.size(), afterStartUp);
    EXPECT_EQ(controller.channelLatched[1], 1);
    fake = FakeHost{};
    runKeys({key::k, key::f(1), key::j, key::f(2)});
    EXPECT_EQ(fake.portWrites.size(), afterStartUp + 1);
    EXPECT_EQ(fake.portWrites.back().value, 3);
}

TEST_F(ChannelKeysTest, TriggerSelectionSetsFlagsKeysAndLabels)
{
    const struct {
        std::uint8_t key;
        std::int16_t muted, line;
        int pressedKeyX;
        int labelColumn;
    } cases[] = {{key::j, 0, 0, 139, 20}, {key::k, 1, 0, 221, 31}, {key::l, 0, 1, 303, 41}};
    const int keyXs[] = {139, 221, 303};
    const int labelColumns[] = {20, 31, 41};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        fake = FakeHost{};
        runKeys({key::k, c.key});
        EXPECT_EQ(controller.outputMuted, c.muted);
        EXPECT_EQ(controller.lineTrigger, c.line);
        for (int i = 0; i < 3; ++i) {
            const bool isPressed = framebuffer().at(keyXs[i] + 1, 297) == 0;
            EXPECT_EQ(isPressed, keyXs[i] == c.pressedKeyX) << "key at " << keyXs[i];
            bool lit = false;
            for (int y = 272; y < 280; ++y)
                for (int x = 8 * (labelColumns[i] - 1); x < 8 * labelColumns[i]; ++x)
                    lit = lit || framebuffer().at(x, y) == 10;
            EXPECT_EQ(lit, labelColumns[i] == c.labelColumn) << "label at " << labelColumns[i];
        }
        EXPECT_EQ(fake.portWrites.size(), 8u);
    }
}

} // namespace
