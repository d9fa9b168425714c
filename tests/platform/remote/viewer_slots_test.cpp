/*
 * Plays the server's part around ViewerSlots without a connection. Pictures, beeps, states and rig
 * lines go in for all viewers, and each claimed slot is then asked with hasWork and emptied with
 * appendNext, one message a call. The tests check what is merged while a slot is not being read,
 * what is dropped, in which order the rest comes out, and that a slot claimed again starts with
 * the palette and the whole screen.
 */
#include "platform/remote/viewer_slots.h"

#include "platform/remote/panel_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Fixture {
    // Two places, so that the third claim in the last test finds none.
    ViewerSlots slots{2};
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(screenWidth * screenHeight, 0);
    RgbPalette palette{};

    void present(std::vector<PixelRect> changed) { ASSERT_TRUE(slots.present(pixels, changed, palette)); }
    // The slot's messages until none is due.
    std::vector<Bytes> drain(int slot)
    {
        std::vector<Bytes> sent;
        // The bound of 20 stops a slot that always reports work: the test then fails on the number
        // of messages instead of hanging.
        for (int i = 0; i < 20 && slots.hasWork(slot); ++i) {
            Bytes out;
            slots.appendNext(slot, out);
            sent.push_back(out);
        }
        return sent;
    }
};

std::uint16_t at(const Bytes& message, std::size_t offset)
{
    // Low byte first: 0x7F, 0x02 gives 0x027F, which is 639.
    return static_cast<std::uint16_t>(message[offset] | message[offset + 1] << 8);
}

// The areas of an 'A' message, from its header.
std::vector<PixelRect> areasOf(const Bytes& message)
{
    std::vector<PixelRect> areas;
    if (message.empty() || message[0] != 'A') return areas;
    // Past the type byte and the two bytes of the count.
    std::size_t offset = 3;
    for (int i = 0; i < at(message, 1); ++i) {
        const PixelRect area{at(message, offset), at(message, offset + 2), at(message, offset + 4), at(message, offset + 6)};
        areas.push_back(area);
        // Eight bytes of position and size, then two pixels a byte, rounded up for each area: 5 by
        // 5 is 25 pixels in 13 bytes, so the next area starts 21 bytes on.
        offset += 8 + static_cast<std::size_t>(area.width * area.height + 1) / 2;
    }
    return areas;
}

TEST(ViewerSlots, ANewViewerGetsThePaletteAndTheWholeScreenThenOnlyWhatChanged)
{
    Fixture f;
    f.present({screenArea});
    const int slot = f.slots.claim().value();
    const std::vector<Bytes> first = f.drain(slot);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].at(0), 'P');
    EXPECT_EQ(areasOf(first[1]), std::vector<PixelRect>{screenArea});

    // This is pixel (10, 20), the first of the area presented next, so it lands in the high nibble
    // of the first pixel byte, at 3 + 8 in the message.
    f.pixels[20 * screenWidth + 10] = 7;
    f.present({{10, 20, 5, 5}});
    f.present({{100, 200, 1, 1}});
    const std::vector<Bytes> changes = f.drain(slot);
    ASSERT_EQ(changes.size(), 1u) << "changes between two takes go as one message";
    EXPECT_EQ(areasOf(changes[0]), (std::vector<PixelRect>{{10, 20, 5, 5}, {100, 200, 1, 1}}));
    EXPECT_EQ(changes[0].at(3 + 8) >> 4, 7) << "the pixel as it is now";
}

// A viewer that arrives before the first picture waits for it instead of being written to
// with nothing, over and over.
TEST(ViewerSlots, NothingIsDueBeforeTheFirstPicture)
{
    Fixture f;
    const int slot = f.slots.claim().value();
    EXPECT_FALSE(f.slots.hasWork(slot));
    f.present({screenArea});
    EXPECT_TRUE(f.slots.hasWork(slot));
}

TEST(ViewerSlots, BeepsAreAFewAndTheStateAndRigTheNewestOnce)
{
    Fixture f;
    f.present({screenArea});
    const int slot = f.slots.claim().value();
    // Empties the slot of its palette and first picture, so that what follows is all the test
    // counts.
    f.drain(slot);
    for (int i = 0; i < 6; ++i) f.slots.beep();
    PanelState state;
    EXPECT_TRUE(f.slots.showState(panelStateMessage(state)));
    state.power = true;
    EXPECT_TRUE(f.slots.showState(panelStateMessage(state)));
    EXPECT_FALSE(f.slots.showState(panelStateMessage(state))) << "the same state again is nothing new";
    EXPECT_TRUE(f.slots.showRig(rigMessage("lamps: none")));
    const std::vector<Bytes> sent = f.drain(slot);
    // Six beeps shrink to four, the two states to the newer one, and the rig line makes six
    // messages in all.
    ASSERT_EQ(sent.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sent[static_cast<std::size_t>(i)], Bytes{'B'});
    EXPECT_EQ(sent[4], panelStateMessage(state));
    EXPECT_EQ(sent[5], rigMessage("lamps: none"));
}

TEST(ViewerSlots, PlacesAreFewAndAFreedOneStartsAfresh)
{
    Fixture f;
    f.present({screenArea});
    const int first = f.slots.claim().value();
    EXPECT_TRUE(f.slots.claim().has_value());
    EXPECT_FALSE(f.slots.claim().has_value());
    f.drain(first);
    // The beep must come before the release: it then waits in the slot, and the next viewer would
    // hear it if claiming did not clear it.
    f.slots.beep();
    f.slots.release(first);
    // The other place is still held, so the freed one is the only one to give.
    EXPECT_EQ(f.slots.claim(), first);
    const std::vector<Bytes> sent = f.drain(first);
    ASSERT_EQ(sent.size(), 2u) << "no beep of the viewer before";
    EXPECT_EQ(sent[0].at(0), 'P');
}

} // namespace
