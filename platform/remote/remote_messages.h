#pragma once
// What the remote panel's page and its server say over the WebSocket. Every message is one
// WebSocket message; numbers are little-endian.
//
// Page to server, binary only:
//   0x01 SCAN FLAGS   a key transition: set-1 make code 0x01-0x7F; FLAGS bit 0 the 0xE0
//                     prefix, bit 1 down (clear: up), the other bits 0
//   0x02              still there? The server answers with a pong.
// Server to page:
//   text   the hello, once, first: JSON with the screen size, the tap areas and the beep tone
//   binary 'P', then 16 × R G B             the palette, before the first picture and on change
//   binary 'A', COUNT (u16), then COUNT times x y width height (u16 each) and the area's
//          pixels row by row, two a byte (the left one in the high nibble), the last byte of
//          an area padded with 0                       changed areas of the picture
//   binary 'B'                              one beep
//   binary 'K'                              the pong
// The first 'A' a viewer gets names the whole screen.

#include "platform/host.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A place on the panel a tap presses: the pixels it covers and the key it is. `key.down` is
// not used: a tap sends the down when the finger lands and the up when it lifts.
struct TapArea {
    PixelRect area;
    KeyTransition key;
    bool operator==(const TapArea& other) const
    {
        return area == other.area && key.scanCode == other.key.scanCode &&
               key.extended == other.key.extended;
    }
};

// The tone of a beep, as the window's speaker sounds it.
struct BeepTone {
    int hertz = 0;
    int millis = 0;
    int gapMillis = 0; // the silence after each tone
};

// The longest message a page sends; a longer one closes its connection.
inline constexpr std::size_t maxViewerMessage = 3;

namespace viewerMessage {
inline constexpr std::uint8_t key = 0x01;
inline constexpr std::uint8_t stillThere = 0x02;
} // namespace viewerMessage

namespace panelMessage {
inline constexpr std::uint8_t palette = 'P';
inline constexpr std::uint8_t areas = 'A';
inline constexpr std::uint8_t beep = 'B';
inline constexpr std::uint8_t pong = 'K';
} // namespace panelMessage

// WebSocket close codes the server gives with its reason.
namespace closeCode {
inline constexpr std::uint16_t goingAway = 1001;
inline constexpr std::uint16_t unacceptable = 1003; // a text message
inline constexpr std::uint16_t malformed = 1007;
inline constexpr std::uint16_t policy = 1008; // too many messages
inline constexpr std::uint16_t tooLarge = 1009;
inline constexpr std::uint16_t tryAgainLater = 1013; // every viewer's place taken
} // namespace closeCode

struct ViewerKey {
    KeyTransition transition;
};
struct ViewerStillThere {};
// A message that ends the connection: the close code and the reason the page is given.
struct ViewerRefused {
    std::uint16_t code = 0;
    std::string_view reason;
};
using ViewerMessage = std::variant<ViewerKey, ViewerStillThere, ViewerRefused>;

// What one whole message from a page means. `binary` is the WebSocket frame type.
ViewerMessage parseViewerMessage(std::span<const std::uint8_t> bytes, bool binary);

// The hello, as JSON text.
std::string helloMessage(std::span<const TapArea> taps, BeepTone tone);
// Appends the palette message to `out`.
void appendPaletteMessage(std::vector<std::uint8_t>& out, const RgbPalette& palette);
// Appends the areas message for `areas` (on the screen, not empty) of `pixels`, the whole
// framebuffer of screenWidth × screenHeight colour indices (0-15).
void appendAreasMessage(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> pixels,
                        std::span<const PixelRect> areas);
