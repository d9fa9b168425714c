#pragma once
// The one rectangle of screen pixels, from the panel's drawing up to the window and the
// browsers. It is its top-left pixel and its size. The panel names its boxes by two corners,
// both inside (as drawBox and fillBox take them); the presenters walk rows and columns up to
// one past the last. Each of those has its own name here, so that no caller adds or drops
// the 1 by hand.

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // The rectangle from corner (left, top) to corner (lastColumn, lastRow), both inside it.
    static constexpr PixelRect fromCorners(int left, int top, int lastColumn, int lastRow)
    {
        return {left, top, lastColumn - left + 1, lastRow - top + 1};
    }

    constexpr int lastColumn() const { return x + width - 1; }
    constexpr int lastRow() const { return y + height - 1; }
    constexpr int pastRight() const { return x + width; }   // one past the last column
    constexpr int pastBottom() const { return y + height; } // one past the last row

    // Empty when either size is 0 or less.
    constexpr bool empty() const { return width <= 0 || height <= 0; }
    constexpr bool contains(int px, int py) const
    {
        return px >= x && px < pastRight() && py >= y && py < pastBottom();
    }
    // On its outermost ring of pixels.
    constexpr bool onEdge(int px, int py) const
    {
        return contains(px, py) && (px == x || px == lastColumn() || py == y || py == lastRow());
    }
    constexpr bool operator==(const PixelRect&) const = default;
};
