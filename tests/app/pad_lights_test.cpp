#include "app/pad_lights.h"

#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "panel/display.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/panel_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The state and panel each test starts from: power on, nothing latched, selected or running,
// forward, Normal, no flash.
class PadLightsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetControllerState();
        controller.powerOn = 1;
        controller.direction = directionForward;
        controller.channelFlashing = {};
        static_cast<void>(padLightChanges(shown));
    }
    // The keys whose light changed, as "name+" lit and "name-" dark.
    std::string changes()
    {
        std::string text;
        for (const PadLightChange& change : padLightChanges(shown)) {
            if (!text.empty()) text += ' ';
            text += nameOf(change.key) + (change.lit ? "+" : "-");
        }
        return text;
    }
    static std::string nameOf(MappedKey key)
    {
        for (const char* name : {"f1", "f3", "f8", "1", "3", "q", "w", "i", "x", "z", "leftshift", "rightshift",
                                 "space", "j", "k", "l", "enter"})
            if (keyNamed(name) == key) return name;
        return "?";
    }
    std::vector<bool> shown;
};

TEST_F(PadLightsTest, TheFirstLookGivesEveryLight)
{
    // An empty vector means nothing has been shown yet, so dark lights are reported as well as lit
    // ones.
    std::vector<bool> fresh;
    const auto all = padLightChanges(fresh);
    // Eight latch, select and flash keys, Auto, Manual, three directions, three triggers, power.
    EXPECT_EQ(all.size(), 3u * channelCount + 2 + 3 + 3 + 1);
    int lit = 0;
    for (const PadLightChange& change : all) lit += change.lit ? 1 : 0;
    EXPECT_EQ(lit, 3) << "forward, Normal and the power";
}

TEST_F(PadLightsTest, APadFollowsWhatItsKeySwitches)
{
    struct Step {
        const char* what;
        void (*change)();
        const char* changes;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, ""},
        {"channel 3 latched", [] { controller.channelLatched[3] = 1; }, "f3+"},
        {"channels 1 and 3 selected", [] { controller.channelSelected[1] = controller.channelSelected[3] = 1; }, "1+ 3+"},
        {"channel 2 flashing", [] { controller.channelFlashing[2] = 1; }, "w+"},
        {"the flash is over", [] { controller.channelFlashing[2] = 0; }, "w-"},
        {"Auto runs", [] { controller.autoMode = 1; }, "x+"},
        {"Manual instead",
         [] {
             controller.autoMode = 0;
             controller.manualMode = 1;
         },
         "x- z+"},
        {"bouncing", [] { controller.direction = directionBounce; }, "rightshift- space+"},
        {"the Line trigger", [] { controller.lineTrigger = 1; }, "j- l+"},
        {"Sync under Line still shows Line", [] { controller.outputMuted = 1; }, ""},
        {"channel 3 no longer latched, channel 8 latched",
         [] {
             controller.channelLatched[3] = 0;
             controller.channelLatched[8] = 1;
         },
         "f3- f8+"},
        {"power off darkens the direction, the trigger and the power", [] { controller.powerOn = 0; },
         "space- l- enter-"},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(changes(), step.changes) << step.what;
    }
}

TEST_F(PadLightsTest, ThePresenterHandsOnOnlyChanges)
{
    std::vector<PadLightChange> handed;
    bool left = false;
    // The presenter keeps its own record of lights, separate from the fixture's, so its first
    // present hands on all of them.
    PadLightPresenter presenter([&](MappedKey key, bool lit) { handed.push_back({key, lit}); }, [&] { left = true; });
    presenter.present(framebuffer().view(), {}, egaPalette);
    EXPECT_EQ(handed.size(), 3u * channelCount + 9);
    handed.clear();
    presenter.present(framebuffer().view(), {}, egaPalette);
    EXPECT_TRUE(handed.empty());
    // Nothing is redrawn here, so the latch light must come from the controller state rather than
    // the pixels passed in.
    controller.channelLatched[1] = 1;
    presenter.present(framebuffer().view(), {}, egaPalette);
    EXPECT_EQ(handed, (std::vector<PadLightChange>{{*keyNamed("f1"), true}}));
    presenter.leave();
    EXPECT_TRUE(left);
}

// A flash pad as the controller runs a flash: lit from the key press for the flash's length,
// dark once it is over. A flash that the power switch cuts short leaves its key shown pressed
// on the panel, and its pad lit, until the channel's next flash.
class PadLightsRunTest : public ControllerTest {
protected:
    // Notes at each of `times` whether the pad of channel n's flash key is lit, and whether
    // the panel shows the key pressed.
    void lookAt(int n, std::initializer_list<std::int64_t> times)
    {
        for (const std::int64_t at : times)
            fake.callAt(at, [this, n] {
                const auto pad = keyNamed(std::string(1, "qwertyui"[n - 1]));
                std::vector<bool> fresh;
                for (const PadLightChange& change : padLightChanges(fresh))
                    if (change.key == pad) lit.push_back(change.lit);
                shownPressed.push_back(keyPressed(flashKey(n)));
            });
    }
    std::vector<bool> lit;
    std::vector<bool> shownPressed;
};

TEST_F(PadLightsRunTest, AFlashPadIsLitWhileTheFlashLasts)
{
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(10 * ms, key::w);
    // The flash lasts 25,000 passes of 50 µs from 10 ms.
    lookAt(2, {5 * ms, 20 * ms, 1000 * ms, 1300 * ms, 2000 * ms});
    fake.stopAt(2500 * ms);
    run();
    EXPECT_EQ(lit, (std::vector<bool>{false, true, true, false, false}));
    EXPECT_EQ(lit, shownPressed);
}

TEST_F(PadLightsRunTest, AFlashCutShortByThePowerSwitchKeepsItsPadLitUntilTheNext)
{
    fake.tapAt(1 * ms, key::enter);
    fake.tapAt(10 * ms, key::e);
    fake.tapAt(300 * ms, key::enter); // the power off during the flash
    fake.tapAt(2100 * ms, key::enter);
    fake.tapAt(2200 * ms, key::e);
    lookAt(3, {2000 * ms, 2150 * ms, 2300 * ms, 4000 * ms});
    fake.stopAt(4500 * ms);
    run();
    EXPECT_EQ(lit, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(lit, shownPressed);
}

} // namespace
