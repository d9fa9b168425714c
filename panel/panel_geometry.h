#pragma once
// Where everything sits on the front panel, named once: the corners of the keys, the channel
// columns with their plates and lamp indicators, the display windows and speed bar, the text
// cells of the legends, and the colours of the panel's own drawing. The layout, the controls,
// the lamps and the tests all place things by these names.

#include "panel/display.h"
#include "platform/pixel_rect.h"

// A pixel position on the screen: the top-left corner of a key.
struct Point {
    int x = 0;
    int y = 0;
    constexpr bool operator==(const Point&) const = default;
};

// The panel's own colours; lit legends, plates and lamps take theirs from the settings.
inline constexpr Colour black = 0;      // key frames, window interiors
inline constexpr Colour panelFace = 7;  // the slabs and the faces of the keys
inline constexpr Colour darkEdge = 8;   // bevels: the lower and right edges of a raised part
inline constexpr Colour lightEdge = 15; // bevels: the upper and left edges of a raised part
inline constexpr Colour dim = 8;        // a legend, plate, speed tick or lamp indicator not lit

// The upper and lower slabs, full width: their top and bottom pixel rows.
inline constexpr int upperSlabTop = 31;
inline constexpr int upperSlabBottom = 227;
inline constexpr int lowerSlabTop = 229;
inline constexpr int lowerSlabBottom = 318;

// Channel n (1-8) owns a 40-pixel column: its latch, select and flash keys have their
// corners at its left edge; above them, in the main window, its lamp indicator and its plate.
inline constexpr int channelColumns = 8;
constexpr int channelColumnX(int n) { return 40 * n + 57; }
constexpr Point latchKey(int n) { return {channelColumnX(n), 153}; }
constexpr Point selectKey(int n) { return {channelColumnX(n), 173}; }
constexpr Point flashKey(int n) { return {channelColumnX(n), 193}; }
// 8 × 7 pixels.
constexpr PixelRect lampIndicator(int n)
{
    return PixelRect::fromCorners(channelColumnX(n) + 14, 95, channelColumnX(n) + 21, 101);
}
// The plate's frame; its number is text inside it (plateNumberColumn).
constexpr PixelRect channelPlateFrame(int n)
{
    return PixelRect::fromCorners(channelColumnX(n) + 1, 116, channelColumnX(n) + 36, 131);
}

inline constexpr Point powerKey{12, 45};

struct AllKeys {
    Point off;
    Point on;
};
inline constexpr AllKeys allKeys{{14, 153}, {14, 173}};

// The effects group: three columns of keys, P1-P3 above P4-P6, the direction keys below.
constexpr int effectKeyColumnX(int i) { return 55 * i + 397; } // i = 1-3 from the left
constexpr Point programKey(int k) { return {effectKeyColumnX((k - 1) % 3 + 1), k <= 3 ? 80 : 102}; }

struct DirectionKeys {
    Point backward;
    Point bounce;
    Point forward;
};
inline constexpr DirectionKeys directionKeys{
    {effectKeyColumnX(1), 153}, {effectKeyColumnX(2), 153}, {effectKeyColumnX(3), 153}};

// The mode keys and, on the lower slab, the speed keys share two columns.
constexpr int modeKeyColumnX(int i) { return 82 * i + 371; } // i = 1-2 from the left

struct ModeKeys {
    Point manual;
    Point automatic;
};
inline constexpr ModeKeys modeKeys{{modeKeyColumnX(1), 183}, {modeKeyColumnX(2), 183}};

struct SpeedKeys {
    Point down;
    Point up;
};
inline constexpr SpeedKeys speedKeys{{modeKeyColumnX(1), 278}, {modeKeyColumnX(2), 278}};

constexpr int triggerKeyColumnX(int i) { return 82 * i + 57; } // i = 1-3 from the left

struct TriggerKeys {
    Point normal;
    Point sync;
    Point line;
};
inline constexpr TriggerKeys triggerKeys{
    {triggerKeyColumnX(1), 296}, {triggerKeyColumnX(2), 296}, {triggerKeyColumnX(3), 296}};

// The main display window. Its sunken frame is two rings: this one and one a pixel outside.
inline constexpr PixelRect mainWindowFrame = PixelRect::fromCorners(80, 45, 430, 135);
inline constexpr PixelRect mainWindowInterior = PixelRect::fromCorners(81, 46, 428, 134);
// The speed display window; its frame is two pixels wide, inwards from this outline.
inline constexpr PixelRect speedWindowFrame = PixelRect::fromCorners(79, 243, 430, 290);
inline constexpr PixelRect speedWindowInterior = PixelRect::fromCorners(81, 245, 428, 288);

// The speed bar: tick i (1-100) is a vertical line, lit up to the speed.
inline constexpr int speedTickCount = 100;
constexpr PixelRect speedTick(int i) { return PixelRect::fromCorners(2 * i + 153, 254, 2 * i + 153, 264); }

// Text cells (putText's row and column) of the legends in the two windows.
inline constexpr int modeRow = 8;
inline constexpr int modeLabelColumn = 16; // MODE
inline constexpr int standByColumn = 24;
inline constexpr int manualColumn = 33;
inline constexpr int autoColumn = 41;

inline constexpr int effectRow = 10;
inline constexpr int effectLabelColumn = 16; // EFFECT
// The three arrow pairs (backward, bounce, forward), then the program digits 1-6.
inline constexpr int directionColumn = 24;
inline constexpr int backwardArrowsColumn = 24;
inline constexpr int bounceArrowsColumn = 27;
inline constexpr int forwardArrowsColumn = 30;
constexpr int programDigitColumn(int k) { return 31 + 2 * k; }

// Plate n's number is formatNumber(n), blank, digit, blank: the digit lands in column 5n + 10,
// centred in the plate's frame.
inline constexpr int plateNumberRow = 16;
constexpr int plateNumberColumn(int n) { return 5 * n + 9; }

inline constexpr int speedRow = 33;
inline constexpr int speedLabelColumn = 14; // SPEED
inline constexpr int speedReadoutColumn = 46; // " 888 %": sign, three digits, blank, percent

inline constexpr int triggerRow = 35;
inline constexpr int normalColumn = 20;
inline constexpr int syncColumn = 31;
inline constexpr int lineColumn = 41;
