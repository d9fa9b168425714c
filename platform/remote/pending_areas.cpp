/*
 * Keeps a short list of screen rectangles that together cover every pixel reported as changed. An
 * added area is clipped, dropped if one entry already holds it, and otherwise appended; when the
 * list passes its capacity, one pair is replaced by its bounding box. Coverage may therefore grow
 * beyond what changed, but it never shrinks until the list is cleared. The entries have no
 * meaningful order, which lets a removal fill the gap with the last one.
 */
#include "platform/remote/pending_areas.h"

#include <algorithm>

namespace {

std::int64_t areaOf(const PixelRect& r) { return static_cast<std::int64_t>(r.width) * r.height; }

bool holds(const PixelRect& outer, const PixelRect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.pastRight() <= outer.pastRight() &&
           inner.pastBottom() <= outer.pastBottom();
}

PixelRect clipped(const PixelRect& r)
{
    const int x1 = std::max(r.x, 0);
    const int y1 = std::max(r.y, 0);
    const int x2 = std::min(r.pastRight(), screenWidth);
    const int y2 = std::min(r.pastBottom(), screenHeight);
    return {x1, y1, x2 - x1, y2 - y1};
}

} // namespace

PixelRect boundingBox(const PixelRect& a, const PixelRect& b)
{
    const int x1 = std::min(a.x, b.x);
    const int y1 = std::min(a.y, b.y);
    return {x1, y1, std::max(a.pastRight(), b.pastRight()) - x1, std::max(a.pastBottom(), b.pastBottom()) - y1};
}

void PendingAreas::add(const PixelRect& area)
{
    PixelRect incoming = clipped(area);
    if (incoming.empty()) return;
    for (int i = 0; i < count; ++i)
        if (holds(rects[i], incoming)) return;
    // Areas the new one holds go; the slot of the last one fills each gap.
    for (int i = 0; i < count;) {
        // After a removal `i` stays put: the slot now has the former last area, which has not been
        // tested yet.
        if (holds(incoming, rects[i])) rects[i] = rects[--count];
        else ++i;
    }
    // The array has capacity + 1 slots, so this write fits even when the list is full.
    rects[count++] = incoming;
    if (count <= capacity) return;
    // One too many: join the pair whose box wastes the fewest pixels beyond its two parts.
    int bestA = 0;
    int bestB = 1;
    std::int64_t bestWaste = -1;
    for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b) {
            const std::int64_t waste =
                areaOf(boundingBox(rects[a], rects[b])) - areaOf(rects[a]) - areaOf(rects[b]);
            if (bestWaste < 0 || waste < bestWaste) {
                bestWaste = waste;
                bestA = a;
                bestB = b;
            }
        }
    const PixelRect joined = boundingBox(rects[bestA], rects[bestB]);
    // bestA is below bestB, so the box's slot is never the one cut off here. With 9 areas and the
    // pair 2 and 5, slot 8 moves to 5, count becomes 8 and the box goes to 2.
    rects[bestB] = rects[--count];
    rects[bestA] = joined;
    // The joined box may now hold others.
    for (int i = 0; i < count;) {
        if (i != bestA && holds(joined, rects[i])) {
            rects[i] = rects[--count];
            // The box itself was last and has just moved to slot `i`; without following it, the
            // next round would find that the box holds itself and remove it.
            if (bestA == count) bestA = i;
        } else {
            ++i;
        }
    }
}

void PendingAreas::addWholeScreen()
{
    rects[0] = screenArea;
    count = 1;
}

std::int64_t PendingAreas::pixelCount() const
{
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) total += areaOf(rects[i]);
    return total;
}
