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

using pixels::Rect;

namespace {
const std::string modeRow = "MODE    StandBy  Manual  Auto";                         // columns 16-44
const std::string effectRow = "EFFECT  \x11\x11 \x11\x10 \x10\x10 1 2 3 4 5 6"; // columns 16-43
constexpr int legendColumn = 16;

class PanelWindows : public PanelTest {};

TEST_F(PanelWindows, ChannelPlateShowsNumberAndFrameInTheirColours)
{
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

        const int column = 5 * c.n + 9;
        const Rect frame{40 * c.n + 58, 116, 40 * c.n + 93, 131};
        EXPECT_TRUE(pixels::textIs(16, column, c.number, formatNumber(c.n)));
        EXPECT_TRUE(pixels::matches({0, 0, screenWidth - 1, screenHeight - 1}, [&](int x, int y) -> std::optional<std::uint8_t> {
            const bool inNumber = y >= 120 && y <= 127 && x >= 8 * (column - 1) && x < 8 * (column + 2);
            if (inNumber) return std::nullopt;
            const bool inFrame = x >= frame.left && x <= frame.right && y >= frame.top && y <= frame.bottom;
            const bool onEdge = x == frame.left || x == frame.right || y == frame.top || y == frame.bottom;
            return inFrame && onEdge ? c.frame : 0;
        }));
    }
}

// Catches a row operation that dims too much or too little of its row.
TEST_F(PanelWindows, RowOperationsDimOnlyTheirOwnLegends)
{
    const struct {
        const char* name;
        void (*dimRow)();
        int row;
        const std::string& legends;
        int firstDim; // columns
        int lastDim;
    } cases[] = {
        {"dimModeRow", dimModeRow, 8, modeRow, 24, 44},
        {"dimDirectionRow", dimDirectionRow, 10, effectRow, 24, 31},
        {"dimProgramRow", dimProgramRow, 10, effectRow, 24, 43},
    };
    constexpr std::uint8_t lit = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        framebuffer().fill(0);
        putText(static_cast<std::int16_t>(c.row), legendColumn, lit, c.legends);
        c.dimRow();
        const auto part = [&](int from, int to) {
            return c.legends.substr(static_cast<std::size_t>(from - legendColumn), static_cast<std::size_t>(to - from + 1));
        };
        const int lastColumn = legendColumn + static_cast<int>(c.legends.size()) - 1;
        EXPECT_TRUE(pixels::textIs(c.row, legendColumn, lit, part(legendColumn, c.firstDim - 1)));
        EXPECT_TRUE(pixels::textIs(c.row, c.firstDim, 8, part(c.firstDim, c.lastDim)));
        if (c.lastDim < lastColumn) {
            EXPECT_TRUE(pixels::textIs(c.row, c.lastDim + 1, lit, part(c.lastDim + 1, lastColumn)));
        }
    }
}

TEST_F(PanelWindows, ResetTurnsEveryLampOff)
{
    controller.colourLampOn = 12;
    drawPanel(buildLabels());
    for (std::int16_t n = 1; n <= channelCount; ++n) fillBox(40 * n + 71, 95, 40 * n + 78, 101, 12);
    fake.portWrites.clear();

    resetDisplays(lampOff);

    ASSERT_EQ(fake.portWrites.size(), 8u);
    for (const auto& write : fake.portWrites) {
        EXPECT_EQ(write.address, defaultOutputPort);
        EXPECT_EQ(write.value, 0);
    }
    for (int n = 1; n <= channelCount; ++n)
        EXPECT_TRUE(pixels::regionIs({40 * n + 71, 95, 40 * n + 78, 101}, 8)) << "indicator " << n;
}

// Catches a reset that leaves any lit legend, lamp or pressed key behind, including the
// Sync trigger and a mode key pressed when the power went off.
TEST_F(PanelWindows, ResetOverALitPanelGivesTheFreshResetPicture)
{
    const LabelSet labels = buildLabels();
    drawPanel(labels);
    resetDisplays(lampOff);
    const auto fresh = pixels::snapshot();

    constexpr Colour lit = 10;
    putText(8, legendColumn, lit, modeRow);
    putText(10, legendColumn, lit, effectRow);
    for (std::int16_t n = 1; n <= channelCount; ++n) {
        controller.channelLatched[n] = 1;
        lampOn(n);
        drawChannelPlate(n, true, {controller.colourChannelNumber, controller.colourChannelFrame});
    }
    drawChannelPlate(3, true, {12, controller.colourChannelFrame}); // distinct from the default grey
    for (int i = 1; i <= 100; i += 3) drawBox(2 * i + 153, 254, 2 * i + 153, 264, 14);
    putText(33, 14, lit, "SPEED");
    putText(33, 46, lit, formatNumber(57) + " %");
    putText(35, 31, lit, "Sync");
    drawButton(452, 153, ButtonSize::Medium, pressed);
    drawButton(562, 153, ButtonSize::Medium, released);
    drawButton(139, 296, ButtonSize::Wide, released);
    drawButton(221, 296, ButtonSize::Wide, pressed);
    drawButton(453, 183, ButtonSize::Wide, pressed);
    drawButton(535, 183, ButtonSize::Wide, pressed);
    resetControllerState();

    resetDisplays(lampOff);
    EXPECT_TRUE(pixels::screenEquals(fresh));
}

} // namespace
