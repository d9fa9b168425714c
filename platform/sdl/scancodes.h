#pragma once
// SDL scancodes (physical key positions, independent of the layout) to the PC set-1 scan
// codes the keyboard service expects, for every key of a 105-key PC keyboard.

#include <cstdint>
#include <optional>
#include <span>

// An SDL_Scancode, kept as its number so that this header needs no SDL.
using SdlScancode = int;
inline constexpr SdlScancode unknownSdlScancode = 0; // SDL_SCANCODE_UNKNOWN

struct SetOneKey {
    std::uint8_t scanCode = 0;
    bool extended = false; // sent with the 0xE0 prefix on a PC keyboard
    bool operator==(const SetOneKey&) const = default;
};

// One physical key. The key left of Enter on an ISO board is a second SDL scancode on some
// systems (SDL_SCANCODE_NONUSHASH) and the US backslash on others; it sends 2B either way.
struct ScancodeRow {
    SetOneKey setOne;
    SdlScancode sdl;
    SdlScancode alsoSdl = unknownSdlScancode;
};

// Every row of the table, one per key of the 105-key keyboard.
std::span<const ScancodeRow> scancodeRows();

// The set-1 code of a key, or nothing for keys a 105-key PC keyboard lacks.
std::optional<SetOneKey> setOneKeyOf(SdlScancode key);
