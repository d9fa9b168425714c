/*
 * Holds both directions of the viewer's connection to their exact bytes. What a viewer sends goes
 * through parseViewerMessage, and a table says whether a key, a sign of life or a close code must
 * come out. What the panel sends is compared with messages written out by hand, whose first byte
 * ('A', 'P', 'S' or 'R') tells the kind, except for the hello, which is JSON text.
 */
#include "platform/remote/panel_state.h"
#include "platform/remote/remote_messages.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ViewerMessages, EachMessageMeansWhatItSaysAndAnythingElseClosesWithAReason)
{
    const struct {
        const char* name;
        // A key is three bytes: 0x01, the make code, and flags in which bit 1 means down and bit 0
        // extended. So 0x03 is an extended key going down, and 0x06 is refused for its bit 2. A
        // release is told by the flags, which is why the break code 0x9C (0x1C with the top bit
        // set) is malformed.
        Bytes bytes;
        bool binary;
        std::optional<KeyTransition> key; // a key
        bool stillThere;
        // Each row sets one of key, stillThere and refusal, and the loop looks at them in that
        // order; 0 here means that no refusal is expected.
        std::uint16_t refusal; // else a close code
    } cases[] = {
        {"Enter down", {0x01, 0x1C, 0x02}, true, KeyTransition{0x1C, false, true}, false, 0},
        {"Enter up", {0x01, 0x1C, 0x00}, true, KeyTransition{0x1C, false, false}, false, 0},
        {"Right Ctrl down, extended", {0x01, 0x1D, 0x03}, true, KeyTransition{0x1D, true, true}, false, 0},
        {"Insert up, extended", {0x01, 0x52, 0x01}, true, KeyTransition{0x52, true, false}, false, 0},
        {"highest make code", {0x01, 0x7F, 0x02}, true, KeyTransition{0x7F, false, true}, false, 0},
        {"still there", {0x02}, true, std::nullopt, true, 0},
        {"scan code 0", {0x01, 0x00, 0x02}, true, std::nullopt, false, closeCode::malformed},
        {"a break code", {0x01, 0x9C, 0x00}, true, std::nullopt, false, closeCode::malformed},
        {"unknown flag bit", {0x01, 0x1C, 0x06}, true, std::nullopt, false, closeCode::malformed},
        {"key cut short", {0x01, 0x1C}, true, std::nullopt, false, closeCode::malformed},
        {"still there with a byte more", {0x02, 0x00}, true, std::nullopt, false, closeCode::malformed},
        {"empty", {}, true, std::nullopt, false, closeCode::malformed},
        {"unknown type", {0x03}, true, std::nullopt, false, closeCode::malformed},
        {"too long", {0x01, 0x1C, 0x02, 0x00}, true, std::nullopt, false, closeCode::tooLarge},
        {"text", {0x01, 0x1C, 0x02}, false, std::nullopt, false, closeCode::unacceptable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewerMessage message = parseViewerMessage(c.bytes, c.binary);
        if (c.key) {
            // get_if gives null when the variant holds another kind, so the assertion must stop
            // the test before key is used.
            const auto* key = std::get_if<ViewerKey>(&message);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->transition.scanCode, c.key->scanCode);
            EXPECT_EQ(key->transition.extended, c.key->extended);
            EXPECT_EQ(key->transition.down, c.key->down);
        } else if (c.stillThere) {
            EXPECT_TRUE(std::holds_alternative<ViewerStillThere>(message));
        } else {
            const auto* refused = std::get_if<ViewerRefused>(&message);
            ASSERT_NE(refused, nullptr);
            EXPECT_EQ(refused->code, c.refusal);
            // A close reason must fit a control frame (123 bytes) to reach the page at all.
            EXPECT_FALSE(refused->reason.empty());
            EXPECT_LE(refused->reason.size(), 123u);
        }
    }
}

// The page's decoder reads areas exactly so: a wrong nibble order, a missing pad at an odd
// area or a byte too many shifts every later pixel.
TEST(PanelMessages, AreasCarryTheirPixelsTwoAByteHighNibbleFirstPaddedPerArea)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(screenWidth * screenHeight), 0);
    // One byte a pixel, row after row; the message packs two pixels into a byte.
    const auto at = [&](int x, int y) -> std::uint8_t& { return pixels[static_cast<std::size_t>(y * screenWidth + x)]; };
    at(10, 20) = 1;
    at(11, 20) = 2;
    at(12, 20) = 3;
    at(10, 21) = 15;
    at(11, 21) = 4;
    at(12, 21) = 5;
    at(639, 349) = 9;
    // The first two areas share their top row. Three pixels 1, 2, 3 fill a byte and a half and get
    // a zero nibble: 12 30. With the second row, 15, 4, 5, there are six, so that row starts in a
    // low nibble: 12 3F 45. Coordinates and sizes take two bytes, low byte first: 639 is 0x027F,
    // sent as 7F 02, and 349 is 0x015D, sent as 5D 01.
    const PixelRect areas[] = {{10, 20, 3, 1}, {10, 20, 3, 2}, {639, 349, 1, 1}};
    Bytes out{0xEE}; // what the caller had already put there stays
    appendAreasMessage(out, pixels, areas);
    const Bytes expected = {
        0xEE, 'A', 3, 0,
        10, 0, 20, 0, 3, 0, 1, 0, 0x12, 0x30,                 // odd: padded
        10, 0, 20, 0, 3, 0, 2, 0, 0x12, 0x3F, 0x45,           // rows run on within an area
        0x7F, 0x02, 0x5D, 0x01, 1, 0, 1, 0, 0x90,             // the last pixel, coordinates above 255
    };
    EXPECT_EQ(out, expected);
}

TEST(PanelMessages, PaletteIsSixteenRgbTriples)
{
    RgbPalette palette{};
    palette[0] = 0x000000;
    palette[1] = 0x0000AA;
    palette[15] = 0xFFFF55;
    Bytes out;
    appendPaletteMessage(out, palette);
    // One type byte, then 16 colours of three bytes, so colour n starts at 1 + 3n: colour 1 at
    // byte 4, colour 15 at byte 46. Red goes first: 0x0000AA becomes 00 00 AA.
    ASSERT_EQ(out.size(), 1u + 48u);
    EXPECT_EQ(out[0], 'P');
    EXPECT_EQ((Bytes{out[4], out[5], out[6]}), (Bytes{0x00, 0x00, 0xAA}));
    EXPECT_EQ((Bytes{out[46], out[47], out[48]}), (Bytes{0xFF, 0xFF, 0x55}));
}

TEST(PanelMessages, HelloListsEveryTapAsAreaAndKey)
{
    // A tap is sent as x, y, width, height, scan code in decimal (0x1C is 28, 0x52 is 82) and the
    // extended flag. The down flag of the key is not sent.
    const TapArea taps[] = {{{11, 44, 57, 28}, {0x1C, false, true}}, {{452, 80, 51, 16}, {0x52, true, true}}};
    EXPECT_EQ(helloMessage(taps, {880, 70, 40}),
              "{\"width\":640,\"height\":350,\"beep\":{\"hertz\":880,\"millis\":70,\"gapMillis\":40},"
              "\"taps\":[[11,44,57,28,28,false],[452,80,51,16,82,true]]}");
}

TEST(PanelMessages, StateIsOneByteAField)
{
    PanelState state;
    state.power = true;
    state.latched = 0x81;
    state.selected = 0x02;
    state.lit = 0x83;
    state.flashing = 0x40;
    state.mode = panelMode::automatic;
    state.program = 6;
    state.speed = 100;
    state.direction = 2;
    state.trigger = 1;
    const Bytes out = panelStateMessage(state);
    ASSERT_EQ(out.size(), panelStateMessageSize);
    // After the 'S' the bytes follow the order in which the fields are set above, automatic mode
    // going as 2.
    EXPECT_EQ(out, (Bytes{'S', 1, 0x81, 0x02, 0x83, 0x40, 2, 6, 100, 2, 1}));
}

// The rig's line goes whole, or cut before a character that would not fit.
TEST(PanelMessages, RigLineIsCutBetweenCharacters)
{
    EXPECT_EQ(rigMessage("lamps: none · 1 viewer"), (Bytes{'R', 'l', 'a', 'm', 'p', 's', ':', ' ', 'n', 'o', 'n', 'e', ' ',
                                                         0xC2, 0xB7, ' ', '1', ' ', 'v', 'i', 'e', 'w', 'e', 'r'}));
    // The dot takes two bytes, C2 B7, so the line is one byte over the limit. A cut exactly at the
    // limit would leave a lone C2; the whole character goes instead, and maxRigText - 1 letters
    // plus the 'R' make maxRigText bytes. One-byte characters, as in the last check, fill the
    // limit exactly.
    const std::string longLine = std::string(maxRigText - 1, 'a') + "·";
    const Bytes cut = rigMessage(longLine);
    ASSERT_EQ(cut.size(), maxRigText);
    EXPECT_EQ(cut.back(), 'a');
    EXPECT_EQ(rigMessage(std::string(maxRigText + 50, 'b')).size(), 1 + maxRigText);
}

} // namespace
