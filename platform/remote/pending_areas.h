#pragma once
// The parts of the picture a viewer has not been sent yet: what changed since its last
// picture, gathered over as many presents as it takes the viewer to take the next one. A few
// separate areas keep a slow viewer's next message small; past that, the two that waste the
// fewest pixels together become one.

#include "platform/host.h"

#include <array>
#include <cstdint>
#include <span>

class PendingAreas {
public:
    static constexpr int capacity = 8;

    // Adds `area`, clipped to the screen; nothing for an empty one.
    void add(const PixelRect& area);
    void addWholeScreen();
    bool empty() const { return count == 0; }
    void clear() { count = 0; }
    // Areas that cover every pixel added since the last clear, all on the screen; they may
    // overlap.
    std::span<const PixelRect> areas() const { return {rects.data(), static_cast<std::size_t>(count)}; }
    // Pixels the areas cover, counting overlaps twice: what a message of them carries.
    std::int64_t pixelCount() const;

private:
    std::array<PixelRect, capacity + 1> rects{};
    int count = 0;
};

// The smallest rectangle that holds both.
PixelRect boundingBox(const PixelRect& a, const PixelRect& b);
