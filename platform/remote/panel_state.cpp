/*
 * Packs each message as a type byte followed by its payload, either ten control bytes in a fixed
 * order or the rig's text cut to fit.
 */
#include "platform/remote/panel_state.h"

std::vector<std::uint8_t> panelStateMessage(const PanelState& state)
{
    return {panelMessage::state, static_cast<std::uint8_t>(state.power ? 1 : 0), state.latched, state.selected,
            state.lit, state.flashing, state.mode, state.program, state.speed, state.direction, state.trigger};
}

std::vector<std::uint8_t> rigMessage(const std::string& text)
{
    std::size_t length = text.size();
    if (length > maxRigText) {
        // A three-byte character at bytes 399 to 401 would be split at 400; stepping back once
        // leaves 399 bytes.
        length = maxRigText;
        // Back to the start of a UTF-8 sequence, so the page gets whole characters.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::vector<std::uint8_t> out(1 + length);
    out[0] = panelMessage::rig;
    for (std::size_t i = 0; i < length; ++i) out[1 + i] = static_cast<std::uint8_t>(text[i]);
    return out;
}
