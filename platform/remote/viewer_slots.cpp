/*
 * Keeps one shared copy of the screen, palette and messages, and for each viewer only marks of
 * what it still lacks. The giving calls overwrite the shared copy and mark the slots in use;
 * appendNext() clears one mark at a time and copies out what it stands for. A mutex guards all of
 * this but `sending`, which belongs to the thread that calls appendNext(). The index from claim()
 * is used by the other calls without a range check.
 */
#include "platform/remote/viewer_slots.h"

#include "platform/remote/remote_messages.h"

#include <algorithm>
#include <utility>

// The vector is never resized afterwards, which lets places() read its size without the lock.
ViewerSlots::ViewerSlots(int places) : slots(static_cast<std::size_t>(places)) {}

bool ViewerSlots::present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                          const RgbPalette& newPalette)
{
    if (pixels.size() != picture.size()) return false;
    const std::lock_guard lock(mutex);
    // The first picture counts as a palette change, so viewers who claimed a place before it get
    // the palette and the whole screen.
    const bool paletteChanged = !havePicture || newPalette != palette;
    if (!havePicture) {
        std::copy(pixels.begin(), pixels.end(), picture.begin());
    } else {
        for (const PixelRect& area : changed) {
            // Clamped to the screen: with area.x at -5 and pastRight() at 15, x1 is 0 and 15
            // pixels a row are copied.
            const int x1 = std::max(area.x, 0);
            const int x2 = std::min(area.pastRight(), screenWidth);
            for (int y = std::max(area.y, 0); y < std::min(area.pastBottom(), screenHeight); ++y) {
                if (x2 <= x1) break;
                const auto from = static_cast<std::size_t>(y * screenWidth + x1);
                std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(from), x2 - x1,
                            picture.begin() + static_cast<std::ptrdiff_t>(from));
            }
        }
    }
    havePicture = true;
    palette = newPalette;
    for (Slot& slot : slots) {
        // A free slot gathers no marks; claim() sets it up afresh.
        if (!slot.used) continue;
        if (paletteChanged) {
            slot.paletteDue = true;
            slot.areas.addWholeScreen();
        } else {
            for (const PixelRect& area : changed) slot.areas.add(area);
        }
    }
    return true;
}

void ViewerSlots::beep()
{
    const std::lock_guard lock(mutex);
    for (Slot& slot : slots)
        if (slot.used && slot.beeps < 4) ++slot.beeps; // a burst sounds as a few, not as a queue
}

bool ViewerSlots::showState(std::vector<std::uint8_t> message)
{
    return latest(stateMessage, std::move(message), &Slot::stateDue);
}

bool ViewerSlots::showRig(std::vector<std::uint8_t> message) { return latest(rigLine, std::move(message), &Slot::rigDue); }

// `due` picks which mark to set. Comparing and marking under one lock keeps the kept message and
// the marks in step; a viewer who came later had its mark set by claim().
bool ViewerSlots::latest(std::vector<std::uint8_t>& kept, std::vector<std::uint8_t> message, bool Slot::*due)
{
    const std::lock_guard lock(mutex);
    if (kept == message) return false;
    kept = std::move(message);
    for (Slot& slot : slots)
        if (slot.used) slot.*due = true;
    return true;
}

std::optional<int> ViewerSlots::claim()
{
    const std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].used) continue;
        // Clears beeps and areas left by the slot's last viewer, as release() only drops `used`.
        slots[i] = Slot{};
        slots[i].used = true;
        slots[i].paletteDue = true;
        slots[i].areas.addWholeScreen();
        // An empty message means none was given yet, so there is nothing to send.
        slots[i].stateDue = !stateMessage.empty();
        slots[i].rigDue = !rigLine.empty();
        return static_cast<int>(i);
    }
    return std::nullopt;
}

void ViewerSlots::release(int slot)
{
    const std::lock_guard lock(mutex);
    slots[static_cast<std::size_t>(slot)].used = false;
}

// Must match the branches of appendNext(): work reported here that no branch there takes up would
// be announced without end.
bool ViewerSlots::workIn(const Slot& slot) const
{
    // The palette and the areas wait for the first picture.
    return (havePicture && (slot.paletteDue || !slot.areas.empty())) || slot.beeps > 0 || slot.stateDue ||
           slot.rigDue;
}

bool ViewerSlots::hasWork(int slot)
{
    const std::lock_guard lock(mutex);
    return workIn(slots[static_cast<std::size_t>(slot)]);
}

// One message a call, in the order palette, beep, state, rig line, areas, so pixels follow the
// palette they need. A new viewer with a picture and both messages waiting takes four calls:
// palette, state, rig line, areas; the fourth returns false if nothing new came meanwhile.
bool ViewerSlots::appendNext(int index, std::vector<std::uint8_t>& out)
{
    std::array<PixelRect, PendingAreas::capacity> areas{};
    std::size_t areaCount = 0;
    bool more = false;
    {
        const std::lock_guard lock(mutex);
        Slot& slot = slots[static_cast<std::size_t>(index)];
        if (slot.paletteDue && havePicture) {
            slot.paletteDue = false;
            appendPaletteMessage(out, palette);
        } else if (slot.beeps > 0) {
            --slot.beeps;
            out.push_back(panelMessage::beep);
        } else if (slot.stateDue || slot.rigDue) {
            // With both due the state goes first, and the rig line keeps its mark for the next
            // call.
            const bool state = slot.stateDue;
            (state ? slot.stateDue : slot.rigDue) = false;
            const std::vector<std::uint8_t>& message = state ? stateMessage : rigLine;
            out.insert(out.end(), message.begin(), message.end());
        } else if (havePicture && !slot.areas.empty()) {
            // Only the rows of the areas are copied here; the message is made after the lock.
            for (const PixelRect& area : slot.areas.areas()) {
                // Copied because the slot's own list is cleared below and may be filled again once
                // the lock is gone.
                areas[areaCount++] = area;
                for (int y = area.y; y < area.pastBottom(); ++y) {
                    const auto from = static_cast<std::ptrdiff_t>(y * screenWidth + area.x);
                    // The same offsets as in `picture`, so the areas' coordinates fit both;
                    // outside these areas `sending` holds old pixels.
                    std::copy_n(picture.begin() + from, area.width, sending.begin() + from);
                }
            }
            slot.areas.clear();
        }
        more = workIn(slot);
    }
    if (areaCount > 0) appendAreasMessage(out, sending, {areas.data(), areaCount});
    return more;
}
