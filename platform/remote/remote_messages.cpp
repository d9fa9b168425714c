/*
 * Turns the bytes a page sends into one typed message, and builds the hello, palette and areas
 * messages that go back. Parsing checks the frame type and the size before it reads the first
 * byte, then demands the exact length of that kind, so a caller gets either a complete message or
 * a refusal with its close code and reason. The binary builders append to the caller's buffer and
 * leave what is already in it alone.
 */
#include "platform/remote/remote_messages.h"

#include <cassert>

namespace {

constexpr std::uint8_t flagExtended = 0x01;
constexpr std::uint8_t flagDown = 0x02;
constexpr std::uint8_t highestMakeCode = 0x7F; // 0x80 and above are break codes on the wire

void appendU16(std::vector<std::uint8_t>& out, int value)
{
    assert(value >= 0 && value <= 0xFFFF);
    // Low byte first: 320 (0x0140) goes out as 0x40, 0x01.
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

} // namespace

ViewerMessage parseViewerMessage(std::span<const std::uint8_t> bytes, bool binary)
{
    if (!binary) return ViewerRefused{closeCode::unacceptable, "the panel takes binary messages only"};
    // Has to come before the switch, which reads bytes[0] unconditionally.
    if (bytes.empty()) return ViewerRefused{closeCode::malformed, "empty message"};
    if (bytes.size() > maxViewerMessage) return ViewerRefused{closeCode::tooLarge, "message too large"};
    switch (bytes[0]) {
    case viewerMessage::key: {
        if (bytes.size() != 3) return ViewerRefused{closeCode::malformed, "a key message has 3 bytes"};
        const std::uint8_t scan = bytes[1];
        const std::uint8_t flags = bytes[2];
        if (scan == 0 || scan > highestMakeCode)
            return ViewerRefused{closeCode::malformed, "no such scan code"};
        // The bits the protocol leaves at 0 are enforced: flags 0x03 is an extended key going
        // down, 0x04 is refused.
        if ((flags & ~(flagExtended | flagDown)) != 0)
            return ViewerRefused{closeCode::malformed, "unknown key flags"};
        return ViewerKey{{scan, (flags & flagExtended) != 0, (flags & flagDown) != 0}};
    }
    case viewerMessage::stillThere:
        if (bytes.size() != 1) return ViewerRefused{closeCode::malformed, "a still-there message has 1 byte"};
        return ViewerStillThere{};
    default: return ViewerRefused{closeCode::malformed, "unknown message"};
    }
}

std::string helloMessage(std::span<const TapArea> taps, BeepTone tone)
{
    // Numbers only, so nothing needs escaping.
    std::string json = "{\"width\":" + std::to_string(screenWidth) +
                       ",\"height\":" + std::to_string(screenHeight) +
                       ",\"beep\":{\"hertz\":" + std::to_string(tone.hertz) +
                       ",\"millis\":" + std::to_string(tone.millis) +
                       ",\"gapMillis\":" + std::to_string(tone.gapMillis) + "},\"taps\":[";
    // A comma goes before each tap but the first; without taps the array is simply empty.
    bool first = true;
    for (const TapArea& tap : taps) {
        if (!first) json += ',';
        first = false;
        json += '[' + std::to_string(tap.area.x) + ',' + std::to_string(tap.area.y) + ',' +
                std::to_string(tap.area.width) + ',' + std::to_string(tap.area.height) + ',' +
                std::to_string(tap.key.scanCode) + ',' + (tap.key.extended ? "true" : "false") + ']';
    }
    return json + "]}";
}

void appendPaletteMessage(std::vector<std::uint8_t>& out, const RgbPalette& palette)
{
    out.push_back(panelMessage::palette);
    for (const std::uint32_t rgb : palette) {
        // Each entry is packed as 0xRRGGBB and the casts keep the low eight bits: 0xFF8040 goes
        // out as FF 80 40.
        out.push_back(static_cast<std::uint8_t>(rgb >> 16));
        out.push_back(static_cast<std::uint8_t>(rgb >> 8));
        out.push_back(static_cast<std::uint8_t>(rgb));
    }
}

void appendAreasMessage(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> pixels,
                        std::span<const PixelRect> areas)
{
    // The asserts vanish in a build with NDEBUG, so the caller has to keep these conditions: the
    // loops below index `pixels` without any check of their own.
    assert(pixels.size() == static_cast<std::size_t>(screenWidth * screenHeight));
    out.push_back(panelMessage::areas);
    appendU16(out, static_cast<int>(areas.size()));
    for (const PixelRect& area : areas) {
        assert(!area.empty() && area.x >= 0 && area.y >= 0 && area.pastRight() <= screenWidth &&
               area.pastBottom() <= screenHeight);
        appendU16(out, area.x);
        appendU16(out, area.y);
        appendU16(out, area.width);
        appendU16(out, area.height);
        // Reset for each area, so each starts on a fresh byte, but not for each row: with an odd
        // width a row's first pixel shares a byte with the last one of the row above. A 3 × 3 area
        // takes 5 bytes, the last with its low nibble 0.
        bool high = true;
        for (int y = area.y; y < area.pastBottom(); ++y) {
            const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y * screenWidth);
            for (int x = area.x; x < area.pastRight(); ++x) {
                // The mask keeps a value above 15 from spilling into the neighbouring pixel's
                // nibble.
                const auto index = static_cast<std::uint8_t>(row[x] & 0x0F);
                if (high) out.push_back(static_cast<std::uint8_t>(index << 4));
                else out.back() = static_cast<std::uint8_t>(out.back() | index);
                high = !high;
            }
        }
    }
}
