#include "tests/support/controller_fixture.h"

#include "core/controller_state.h"
#include "tests/support/panel_probe.h"

namespace {

class KeyBindingsTest : public ControllerTest {};

// Hot keys pressed together with the power-off key are queued behind it; none of them may act
// once the power is off. Catches a power-off that leaves the event queue as it was.
TEST_F(KeyBindingsTest, KeysQueuedBehindThePowerOffDoNotActAfterIt)
{
    const struct {
        const char* name;
        std::uint8_t behind;
    } cases[] = {
        {"Auto, which beeps with the power off", key::x},
        {"Enter, which would switch the power on again", key::enter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeHost{};
        fake.tapAt(1 * ms, key::enter);
        fake.tapAt(20 * ms, key::enter); // off
        fake.tapAt(20 * ms, c.behind);
        fake.stopAt(100 * ms);
        EXPECT_EQ(run(), -1);
        EXPECT_EQ(controller.powerOn, 0);
        EXPECT_TRUE(fake.beeps.empty());
        EXPECT_EQ(controller.autoMode, 0);
    }
}

// The All On key shows pressed for the whole pause of 10,000 passes and released after it.
TEST_F(KeyBindingsTest, AllOnHoldsItsKeyPressedThroughItsPause)
{
    constexpr std::int64_t pressedAt = 20 * ms;
    constexpr std::int64_t pause = 10000 * 50; // passes of 50 us
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(pressedAt, key::f12);
    struct Sample {
        std::int64_t at;
        bool pressed;
        bool lampsLit;
    };
    std::vector<Sample> samples;
    for (const std::int64_t at : {pressedAt + 1 * ms, pressedAt + pause - 1 * ms, pressedAt + pause + 1 * ms}) {
        fake.callAt(at, [&samples, at] {
            bool lit = true;
            for (int n = 1; n <= channelCount; ++n) lit = lit && lampIndicatorColour(n) == 10;
            samples.push_back({at, keyPressed(allKeys.on), lit});
        });
    }
    fake.stopAt(pressedAt + pause + 10 * ms);
    run();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_TRUE(samples[0].pressed) << "at the start of the pause";
    EXPECT_TRUE(samples[1].pressed) << "at the end of the pause";
    EXPECT_FALSE(samples[2].pressed) << "after the pause";
    EXPECT_TRUE(keyReleased(allKeys.on));
    for (const Sample& sample : samples) EXPECT_TRUE(sample.lampsLit) << "at " << sample.at << " us";
}

} // namespace
