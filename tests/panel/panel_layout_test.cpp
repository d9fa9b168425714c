/*
 * Checks the picture built at start-up in two steps: what drawing the panel leaves on the screen,
 * and what the display reset then puts over it. The expectations are a table of small checks, each
 * tied to one of the two steps and run only once that step has been drawn. They read the
 * framebuffer when they are called, so the order of drawing and checking must be kept. Some
 * positions are written as plain numbers and not taken from the layout constants, so that a wrong
 * constant cannot move both the drawing and its expectation.
 */
#include "panel/panel_layout.h"

#include "core/controller_state.h"
#include "lamps/lamp_output.h"
#include "panel/display_windows.h"
#include "panel/widgets.h"
#include "tests/panel/pixel_checks.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using pixels::outlineIs;

namespace {

class PanelLayout : public PanelTest {};

TEST_F(PanelLayout, StartUpDrawingShowsThePanel)
{
    enum class Stage { AfterPanel, AfterReset };
    // One expectation: the step after which it must hold, the words shown when it fails, and the
    // check itself. The check is a stored function because the table is filled in before anything
    // has been drawn.
    struct Fact {
        Stage stage;
        const char* what;
        std::function<::testing::AssertionResult()> holds;
    };

    // Must stay alive as long as the table, since the caption checks hold a reference to it. The
    // same set is passed to drawPanel, so the captions are compared with the very renderings that
    // were drawn.
    const LabelSet labels = buildLabels();
    const std::string effectLegends = "EFFECT  \x11\x11 \x11\x10 \x10\x10 1 2 3 4 5 6";
    // Corners are included in a rectangle, so the same corner given twice is a single pixel. The
    // title is in text row 2, y 8 to 15, and the check to its right starts at x 424, which is 53
    // cells of 8. A key's position lies one pixel inside its frame: latch key 8 is at (377, 153)
    // and its frame starts at (376, 152).
    const Fact facts[] = {
        // The slabs and the black rows around them.
        {Stage::AfterPanel, "upper slab top-right corner dark", [] { return pixels::regionIs(PixelRect::fromCorners(639, 31, 639, 31), 8); }},
        {Stage::AfterPanel, "upper slab bottom-left corner dark", [] { return pixels::regionIs(PixelRect::fromCorners(0, 227, 0, 227), 8); }},
        {Stage::AfterPanel, "upper slab left edge white above it", [] { return pixels::regionIs(PixelRect::fromCorners(0, 226, 0, 226), 15); }},
        {Stage::AfterPanel, "black row between the slabs", [] { return pixels::regionIs(PixelRect::fromCorners(0, 228, 639, 228), 0); }},
        {Stage::AfterPanel, "black below the lower slab", [] { return pixels::regionIs(PixelRect::fromCorners(0, 319, 639, 349), 0); }},
        // The title is the only text: the label rendering is gone and no other row holds text.
        {Stage::AfterPanel, "text row 1 cleared", [] { return pixels::regionIs(PixelRect::fromCorners(0, 0, 639, 7), 0); }},
        {Stage::AfterPanel, "title in row 2", [] { return pixels::textIs(2, 1, 7, panelTitle); }},
        {Stage::AfterPanel, "title row right of the title", [] { return pixels::regionIs(PixelRect::fromCorners(424, 8, 639, 15), 0); }},
        {Stage::AfterPanel, "black above the upper slab", [] { return pixels::regionIs(PixelRect::fromCorners(0, 16, 639, 30), 0); }},
        {Stage::AfterPanel, "main window interior empty", [] { return pixels::regionIs(mainWindowInterior, 0); }},
        {Stage::AfterPanel, "speed window interior empty", [] { return pixels::regionIs(speedWindowInterior, 0); }},
        // Captions: light grey renderings come out black, cyan titles red.
        {Stage::AfterPanel, "Power black on the power key",
         [&] { return pixels::captionIs(labels.find("Power"), {20, 50}, PixelRect::fromCorners(20, 50, 58, 56), 7); }},
        {Stage::AfterPanel, "Effects Control red",
         [&] { return pixels::captionIs(labels.find("Effects Control"), {473, 49}, PixelRect::fromCorners(473, 49, 589, 55), 7); }},
        {Stage::AfterPanel, "Speed Control red",
         [&] { return pixels::captionIs(labels.find("Speed Control"), {480, 248}, PixelRect::fromCorners(480, 248, 580, 255), 7); }},
        // Channel latch key 8 and its share of the F-key caption; literal positions, so that
        // the named geometry stays where the picture has it.
        {Stage::AfterPanel, "latch key 8 frame and bevel",
         [] { return pixels::buttonIs({377, 153}, ButtonSize::Small, false); }},
        {Stage::AfterPanel, "latch key 8 ends at its frame", [] { return outlineIs(PixelRect::fromCorners(376, 152, 413, 169), 7); }},
        {Stage::AfterPanel, "F8 on the face of latch key 8",
         [&] { return pixels::captionIs(labels.find("F1   F2   F3   F4   F5   F6   F7   F8"), {107, 157}, PixelRect::fromCorners(380, 156, 409, 165), 7); }},
        // The display reset: window frames and dim legends, reset key states.
        {Stage::AfterReset, "grey column inside the main frame", [] { return pixels::regionIs(PixelRect::fromCorners(429, 46, 429, 134), 7); }},
        {Stage::AfterReset, "dim mode row", [] { return pixels::textIs(modeRow, modeLabelColumn, 8, "MODE    StandBy  Manual  Auto"); }},
        {Stage::AfterReset, "dim effect row", [&] { return pixels::textIs(effectRow, effectLabelColumn, 8, effectLegends); }},
        {Stage::AfterReset, "dim channel plates", [] {
             // Goes through the plates in order and stops at the first one that is wrong, so a
             // single fact covers all eight and still tells which plate failed.
             for (std::int16_t n = 1; n <= 8; ++n) {
                 auto number = pixels::textIs(plateNumberRow, plateNumberColumn(n), 8, formatNumber(n));
                 // The failed result already holds the message about the pixels; the plate's
                 // number is added to it and the whole is returned. This is why the result is not
                 // const.
                 if (!number) return number << " (plate " << n << ")";
                 auto frame = outlineIs(channelPlateFrame(n), 8);
                 if (!frame) return frame << " (plate " << n << ")";
             }
             return ::testing::AssertionSuccess();
         }},
        {Stage::AfterReset, "plate 1's frame at its literal place", [] { return outlineIs(PixelRect::fromCorners(98, 116, 133, 131), 8); }},
        {Stage::AfterReset, "dim speed row", [] { return pixels::textIs(speedRow, speedLabelColumn, 8, "SPEED"); }},
        {Stage::AfterReset, "dim speed value", [] { return pixels::textIs(speedRow, speedReadoutColumn, 8, " 888 %"); }},
        {Stage::AfterReset, "dim trigger names", [] {
             const auto normal = pixels::textIs(triggerRow, normalColumn, 8, "Normal");
             const auto sync = pixels::textIs(triggerRow, syncColumn, 8, "Sync");
             // Returns the first of the three results that failed, with its own message. Line is
             // only looked at once Normal and Sync are right.
             return !normal ? normal : !sync ? sync : pixels::textIs(triggerRow, lineColumn, 8, "Line");
         }},
        {Stage::AfterReset, "backward key released", [] { return pixels::buttonIs(directionKeys.backward, ButtonSize::Medium, false); }},
        {Stage::AfterReset, "bounce key released", [] { return pixels::buttonIs(directionKeys.bounce, ButtonSize::Medium, false); }},
        // Literal positions again where the picture fixes them.
        {Stage::AfterReset, "forward key pressed", [] { return pixels::buttonIs({562, 153}, ButtonSize::Medium, true); }},
        {Stage::AfterReset, "Normal key pressed", [] { return pixels::buttonIs({139, 296}, ButtonSize::Wide, true); }},
        {Stage::AfterReset, "Sync key released", [] { return pixels::buttonIs(triggerKeys.sync, ButtonSize::Wide, false); }},
        {Stage::AfterReset, "Line key released", [] { return pixels::buttonIs(triggerKeys.line, ButtonSize::Wide, false); }},
        {Stage::AfterReset, "Manual key released", [] { return pixels::buttonIs(modeKeys.manual, ButtonSize::Wide, false); }},
        {Stage::AfterReset, "Auto key released", [] { return pixels::buttonIs(modeKeys.automatic, ButtonSize::Wide, false); }},
    };

    // From here on the order matters: the first group of facts describes the panel before the
    // reset has drawn its legends and key states, so it has to be checked before resetDisplays is
    // called.
    drawPanel(labels);
    for (const Fact& fact : facts) {
        if (fact.stage != Stage::AfterPanel) continue;
        // A failed fact does not end the test, so one run lists all the wrong places, each by its
        // description.
        EXPECT_TRUE(fact.holds()) << fact.what;
    }
    // Draws over the panel already on the screen. The facts of the first group are not asked
    // again, because the reset is free to change what they describe.
    resetDisplays(lampOff);
    for (const Fact& fact : facts) {
        if (fact.stage != Stage::AfterReset) continue;
        EXPECT_TRUE(fact.holds()) << fact.what;
    }
}

} // namespace
