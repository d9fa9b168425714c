#pragma once
// What the page's touch view shows beside its buttons, and the rig's state for its title:
// two messages of the server to the page, in the format of remote_messages.h.
//
//   binary 'S', POWER LATCHED SELECTED LIT FLASHING MODE PROGRAM SPEED DIRECTION TRIGGER
//          one byte each: POWER 0 or 1; LATCHED, SELECTED, LIT (the lamp indicators) and
//          FLASHING a bit a channel (channel n is bit n-1); MODE 0 none, 1 Manual, 2 Auto;
//          PROGRAM 0 none or 1-6; SPEED 0-100; DIRECTION 0 backward, 1 forward, 2 bounce;
//          TRIGGER 0 Normal, 1 Sync, 2 Line                  the controls, on change
//   binary 'R', then UTF-8 text               the rig's state in one line, on change

#include <cstdint>
#include <string>
#include <vector>

namespace panelMessage {
inline constexpr std::uint8_t state = 'S';
inline constexpr std::uint8_t rig = 'R';
} // namespace panelMessage

struct PanelState {
    bool power = false;
    std::uint8_t latched = 0;
    std::uint8_t selected = 0;
    std::uint8_t lit = 0;
    std::uint8_t flashing = 0;
    std::uint8_t mode = 0;
    std::uint8_t program = 0;
    std::uint8_t speed = 0;
    std::uint8_t direction = 0;
    std::uint8_t trigger = 0;
    bool operator==(const PanelState&) const = default;
};

namespace panelMode {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t manual = 1;
inline constexpr std::uint8_t automatic = 2;
} // namespace panelMode

inline constexpr std::size_t panelStateMessageSize = 11;
// The longest rig line sent; a longer one is cut at a character's start.
inline constexpr std::size_t maxRigText = 400;

std::vector<std::uint8_t> panelStateMessage(const PanelState& state);
std::vector<std::uint8_t> rigMessage(const std::string& text);
