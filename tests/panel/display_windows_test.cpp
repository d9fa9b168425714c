/*
 * Draws lit plates, legends, lamps and keys, applies the dimming and reset operations to them, and
 * compares the framebuffer with what should remain. The legend rows are spelled out here one
 * character to a cell, so the column constants can cut them into a part that must stay lit and a
 * part that must turn dim. Colour 8 is the dim one throughout. The tests also set colours and
 * latches in the shared controller state and read the fake host's port writes.
 */
#include "panel/display_windows.h"

#include "core/controller_state.h"
#include "lamps/lamp_output.h"
#include "panel/display.h"
#include "panel/panel_layout.h"
#include "panel/widgets.h"
#include "tests/panel/pixel_checks.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {
const std::string modeLegends = "MODE    StandBy  Manual  Auto";                         // columns 16-44
// The gaps are part of the expected picture, so changing one moves all the legends after it. The
// blanks after the codes also end the escapes: a hex escape would go on into a digit that followed
// it directly.
const std::string effectLegends = "EFFECT  \x11\x11 \x11\x10 \x10\x10 1 2 3 4 5 6"; // columns 16-43
constexpr int legendColumn = modeLabelColumn;
// Both rows are written and cut from the same column; if their labels ever start at different
// columns, the build stops here.
static_assert(effectLabelColumn == legendColumn);

class PanelWindows : public PanelTest {};

TEST_F(PanelWindows, ChannelPlateShowsNumberAndFrameInTheirColours)
{
    // A dim plate is 8 in both number and frame whatever colours are set, as the last case shows
    // with 12 and 14. Two different settings are needed to notice number and frame being
    // exchanged.
    const struct {
        std::int16_t n;
        bool lit;
        Colour numberSetting;
        Colour frameSetting;
        std::uint8_t number;
        std::uint8_t frame;
    } cases[] = {
        {1, true, 7, 7, 7, 7},    // the default colours
        {1, false, 7, 7, 8, 8},
        {1, true, 12, 14, 12, 14}, // number and frame colours are not swapped
        {8, true, 12, 14, 12, 14},
        {8, false, 12, 14, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "plate " << c.n << (c.lit ? " lit" : " dim"));
        framebuffer().fill(0);
        controller.colourChannelNumber = c.numberSetting;
        controller.colourChannelFrame = c.frameSetting;
        drawChannelPlate(c.n, c.lit, {c.numberSetting, c.frameSetting});

        const int column = plateNumberColumn(c.n);
        // Turns cells counted from 1 into pixels. The number takes three cells, since formatNumber
        // adds a place for the sign and a trailing blank.
        const PixelRect number{cellSize * (column - 1), cellSize * (plateNumberRow - 1), 3 * cellSize, cellSize};
        const PixelRect frame = channelPlateFrame(c.n);
        EXPECT_TRUE(pixels::textIs(plateNumberRow, column, c.number, formatNumber(c.n)));
        // The number's cells are left to textIs above. Elsewhere a pixel must be on the plate's
        // frame or black, so a drawing that strays to another plate fails.
        EXPECT_TRUE(pixels::matches(pixels::wholeScreen, [&](int x, int y) -> std::optional<std::uint8_t> {
            if (number.contains(x, y)) return std::nullopt;
            return frame.onEdge(x, y) ? c.frame : 0;
        }));
    }
}

// Catches a row operation that dims too much or too little of its row.
TEST_F(PanelWindows, RowOperationsDimOnlyTheirOwnLegends)
{
    // firstDim and lastDim are both included. Auto has four letters and so ends at autoColumn + 3,
    // and the forward arrows take two cells and end one column after their start.
    const struct {
        const char* name;
        void (*dimRow)();
        int row;
        const std::string& legends;
        int firstDim; // columns
        int lastDim;
    } cases[] = {
        {"dimModeRow", dimModeRow, modeRow, modeLegends, standByColumn, autoColumn + 3},
        {"dimDirectionRow", dimDirectionRow, effectRow, effectLegends, directionColumn, forwardArrowsColumn + 1},
        {"dimProgramRow", dimProgramRow, effectRow, effectLegends, directionColumn, programDigitColumn(6)},
    };
    constexpr std::uint8_t lit = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        framebuffer().fill(0);
        putText(static_cast<std::int16_t>(c.row), legendColumn, lit, c.legends);
        c.dimRow();
        // Cuts out the legends between two screen columns, both included. With the row starting at
        // column 16, columns 16 to 23 give index 0 and 8 characters.
        const auto part = [&](int from, int to) {
            return c.legends.substr(static_cast<std::size_t>(from - legendColumn), static_cast<std::size_t>(to - from + 1));
        };
        const int lastColumn = legendColumn + static_cast<int>(c.legends.size()) - 1;
        EXPECT_TRUE(pixels::textIs(c.row, legendColumn, lit, part(legendColumn, c.firstDim - 1)));
        EXPECT_TRUE(pixels::textIs(c.row, c.firstDim, 8, part(c.firstDim, c.lastDim)));
        // When the dimming runs to the end of the row there is nothing after it to check.
        if (c.lastDim < lastColumn) {
            EXPECT_TRUE(pixels::textIs(c.row, c.lastDim + 1, lit, part(c.lastDim + 1, lastColumn)));
        }
    }
}

TEST_F(PanelWindows, ResetTurnsEveryLampOff)
{
    controller.colourLampOn = 12;
    drawPanel(buildLabels());
    // Gives the indicators the lit colour first, so that the dim 8 checked at the end must have
    // been painted by the reset.
    for (int n = 1; n <= channelCount; ++n) fillBox(lampIndicator(n), 12);
    // Forgets the writes made so far, so that the eight counted below belong to the reset alone.
    fake.portWrites.clear();

    resetDisplays(lampOff);

    ASSERT_EQ(fake.portWrites.size(), 8u);
    // A value other than 0 would mean that a lamp was lit for a moment on the way to all off.
    for (const auto& write : fake.portWrites) {
        EXPECT_EQ(write.address, defaultOutputPort);
        EXPECT_EQ(write.value, 0);
    }
    for (int n = 1; n <= channelCount; ++n)
        EXPECT_TRUE(pixels::regionIs(lampIndicator(n), 8)) << "indicator " << n;
}

// Catches a reset that leaves any lit legend, lamp or pressed key behind, including the
// Sync trigger and a mode key pressed when the power went off.
TEST_F(PanelWindows, ResetOverALitPanelGivesTheFreshResetPicture)
{
    const LabelSet labels = buildLabels();
    drawPanel(labels);
    resetDisplays(lampOff);
    // The picture wanted at the end, taken before anything is lit. The second reset has to reach
    // it from a lit panel, without drawPanel being called again.
    const auto fresh = pixels::snapshot();

    constexpr Colour lit = 10;
    putText(modeRow, legendColumn, lit, modeLegends);
    putText(effectRow, legendColumn, lit, effectLegends);
    for (std::int16_t n = 1; n <= channelCount; ++n) {
        controller.channelLatched[n] = 1;
        lampOn(n);
        drawChannelPlate(n, true, {controller.colourChannelNumber, controller.colourChannelFrame});
    }
    drawChannelPlate(3, true, {12, controller.colourChannelFrame}); // distinct from the default grey
    for (int i = 1; i <= speedTickCount; i += 3) drawBox(speedTick(i), 14);
    putText(speedRow, speedLabelColumn, lit, "SPEED");
    // formatNumber(57) plus " %" is six characters, as long as the dim " 888 %" of the reset, so
    // the readout is overwritten as a whole.
    putText(speedRow, speedReadoutColumn, lit, formatNumber(57) + " %");
    putText(triggerRow, syncColumn, lit, "Sync");
    // The key states are the reverse of those after a reset, where forward and Normal are pressed
    // and the others are released.
    drawButton(directionKeys.backward, ButtonSize::Medium, pressed);
    drawButton(directionKeys.forward, ButtonSize::Medium, released);
    drawButton(triggerKeys.normal, ButtonSize::Wide, released);
    drawButton(triggerKeys.sync, ButtonSize::Wide, pressed);
    drawButton(modeKeys.manual, ButtonSize::Wide, pressed);
    drawButton(modeKeys.automatic, ButtonSize::Wide, pressed);
    // Has to come before the display reset, so that the latches set in the loop do not count in
    // the picture compared below.
    resetControllerState();

    resetDisplays(lampOff);
    EXPECT_TRUE(pixels::screenEquals(fresh));
}

} // namespace
