/*
 * Paints the whole front panel with its keys released, from the back forwards: a slab, then the
 * keys on it, then their captions and grooves, and at the end the black interiors of the two
 * display windows. Slabs and grooves are made of plain boxes in the light and dark edge colours.
 * The labels must be built beforehand, and resetDisplays afterwards adds the window frames and
 * legends.
 */
#include "panel/panel_layout.h"

#include "panel/panel_geometry.h"
#include "panel/widgets.h"

namespace {
constexpr std::int16_t rightEdge = screenWidth - 1;

constexpr std::int16_t px(int value) { return static_cast<std::int16_t>(value); }
} // namespace

// 26 characters after 27 blanks leave 27 of the row's 80 cells free, which centres the title when
// it is put at column 1.
const std::string panelTitle = std::string(27, ' ') + "GLOWMASTERIAN  Version 4.0";

void drawSlab(std::int16_t top, std::int16_t bottom)
{
    fillBox(0, top, rightEdge, bottom, panelFace);
    drawBox(0, top, rightEdge, top, lightEdge);
    drawBox(1, px(top + 1), rightEdge - 1, px(top + 1), lightEdge);
    drawBox(0, top, 0, bottom, lightEdge);
    drawBox(1, px(top + 1), 1, bottom, lightEdge);
    // The dark edges go on last and so take the shared corners: pixels (0, bottom) and (rightEdge,
    // top), first drawn light, end dark.
    drawBox(1, px(bottom - 1), rightEdge - 1, px(bottom - 1), darkEdge);
    drawBox(0, bottom, rightEdge, bottom, darkEdge);
    drawBox(rightEdge - 1, px(top + 1), rightEdge - 1, bottom, darkEdge);
    drawBox(rightEdge, top, rightEdge, bottom, darkEdge);
}

// Two outlines one pixel apart diagonally; the light one, drawn second, wins where they cross. It
// reaches one pixel beyond x2 and y2: (440, 44, 625, 60) ends at column 626 and row 61.
void drawGroove(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2)
{
    drawBox(x1, y1, x2, y2, darkEdge);
    drawBox(px(x1 + 1), px(y1 + 1), px(x2 + 1), px(y2 + 1), lightEdge);
}

// Every caption goes on after the keys under it: the key drawings never touch a face, so
// the caption survives every later redraw of its key.
void drawPanel(const LabelSet& labels)
{
    enterPanelMode(); // clears the caption rendering left in row 1
    drawSlab(upperSlabTop, upperSlabBottom);
    putText(2, 1, panelFace, panelTitle);

    drawPowerSwitch(powerKey, released);
    // The XOR needs the grey face already there: 7 on 7 gives black, but on a black ground the
    // caption would come out grey.
    placeLabel(labels, "Power", 20, 50);

    drawButton(allKeys.off, ButtonSize::Medium, released);
    drawButton(allKeys.on, ButtonSize::Medium, released);
    placeLabel(labels, "Off", 28, 157);
    placeLabel(labels, "On", 31, 177);
    placeLabel(labels, "All", 29, 203);
    drawGroove(7, 145, 71, 215);

    for (int n = 1; n <= channelColumns; ++n) {
        drawButton(latchKey(n), ButtonSize::Small, released);
        drawButton(selectKey(n), ButtonSize::Small, released);
        drawButton(flashKey(n), ButtonSize::Small, released);
    }
    // One image serves eight keys: a name starts every five cells, 5 × 8 = 40 pixels, the width of
    // a channel column. F1 begins at 107 and F2 at 147, ten pixels into the keys at 97 and 137.
    placeLabel(labels, "F1   F2   F3   F4   F5   F6   F7   F8", 107, 157);
    placeLabel(labels, "1    2    3    4    5    6    7    8", 111, 177);
    placeLabel(labels, "Q    W    E    R    T    Y    U    I", 111, 197);
    drawGroove(79, 145, 430, 215);

    placeLabel(labels, "Effects Control", 473, 49);
    drawGroove(440, 44, 625, 60);

    for (int k = 1; k <= 3; ++k) {
        drawButton(programKey(k), ButtonSize::Medium, released);
        drawButton(programKey(k + 3), ButtonSize::Medium, released);
    }
    placeLabel(labels, "P1     P2     P3", 468, 84);
    placeLabel(labels, "P4     P5     P6", 468, 106);
    placeLabel(labels, "Effects", 505, 123);
    drawGroove(440, 70, 625, 135);

    // Forward is released here too; resetDisplays presses it.
    for (const Point& key : {directionKeys.backward, directionKeys.bounce, directionKeys.forward})
        drawButton(key, ButtonSize::Medium, released);
    placeLabel(labels, directionCaption, 469, 157);
    placeLabel(labels, "Sec", 521, 173);

    drawButton(modeKeys.manual, ButtonSize::Wide, released);
    drawButton(modeKeys.automatic, ButtonSize::Wide, released);
    placeLabel(labels, "Manual", 470, 187);
    placeLabel(labels, "Auto", 558, 187);
    placeLabel(labels, "Mode", 518, 203);
    drawGroove(440, 145, 625, 215);

    drawSlab(lowerSlabTop, lowerSlabBottom);
    placeLabel(labels, "Speed Control", 480, 248);
    drawGroove(440, 243, 625, 259);

    drawButton(speedKeys.down, ButtonSize::Large, released);
    drawButton(speedKeys.up, ButtonSize::Large, released);
    // Each sign is two-pixel-thick outlines, which makes it solid.
    drawBox(573, 284, 574, 291, black); // plus on the speed up key
    // Columns 569-578 leave four pixels on either side of the upright at 573-574.
    drawBox(569, 287, 578, 288, black);
    drawBox(487, 287, 496, 288, black); // minus on the speed down key
    drawGroove(440, 269, 625, 305);

    for (const Point& key : {triggerKeys.normal, triggerKeys.sync, triggerKeys.line})
        drawButton(key, ButtonSize::Wide, released);
    placeLabel(labels, "Normal", 156, 300);
    placeLabel(labels, "Sync", 245, 300);
    placeLabel(labels, "Line", 326, 300);

    // The display windows' interiors; their frames and legends come with the display reset.
    fillBox(mainWindowInterior, black);
    fillBox(speedWindowInterior, black);
}
