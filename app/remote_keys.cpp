/*
 * Builds the table that pairs each panel key's drawn frame with the key press it stands for, and
 * looks a pixel up in it. Presses come in three forms: a plain scan code, an extended one, or the
 * scan code found by searching for a character.
 */
#include "app/remote_keys.h"

#include "core/controller_state.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"
#include "platform/keyboard.h"

#include <cassert>

namespace {

constexpr bool extended = true;

// The key the keyboard turns into `character` without a modifier: the main key loop binds
// these by character, so the tap sends whatever key types it.
KeyTransition typing(char character)
{
    // Tries the codes from 1 to 0x7f in ascending order with no modifiers, so the lowest code that
    // gives the character wins.
    for (int scan = 1; scan < 0x80; ++scan) {
        const KeyTransition press{static_cast<std::uint8_t>(scan), false, true};
        const auto key = translateKey(press, 0);
        if (key && key->character == static_cast<std::uint8_t>(character)) return press;
    }
    assert(false && "no key types this character");
    return {};
}

TapArea tap(const Point& corner, ButtonSize size, KeyTransition key) { return {buttonFrame(corner, size), key}; }

KeyTransition plainKey(std::uint8_t scan) { return {scan, false, true}; }
KeyTransition extendedKey(std::uint8_t scan) { return {scan, extended, true}; }

} // namespace

std::vector<TapArea> remotePanelTaps()
{
    constexpr char flashCharacters[] = "qwertyui";
    // sizeof counts the closing null, hence the minus one: the eight letters must match the
    // channel count or the build stops.
    static_assert(sizeof flashCharacters - 1 == channelCount);
    std::vector<TapArea> taps;
    taps.push_back({powerSwitchFrame(powerKey), plainKey(scanCode::enter)});
    taps.push_back(tap(allKeys.off, ButtonSize::Medium, plainKey(scanCode::f11)));
    taps.push_back(tap(allKeys.on, ButtonSize::Medium, plainKey(scanCode::f12)));
    for (int n = 1; n <= channelColumns; ++n) {
        // Counts up from F1, so n = 3 gives F3; set-1 codes run in sequence only from F1 to F10,
        // which bounds the columns this sum can serve.
        taps.push_back(tap(latchKey(n), ButtonSize::Small,
                           plainKey(static_cast<std::uint8_t>(scanCode::f1 + n - 1))));
        taps.push_back(tap(selectKey(n), ButtonSize::Small, typing(static_cast<char>('0' + n))));
        taps.push_back(tap(flashKey(n), ButtonSize::Small, typing(flashCharacters[n - 1])));
    }
    // The order follows programKey's numbers: k = 4 takes del. Without the extended mark these
    // codes belong to the numeric keypad.
    constexpr std::uint8_t programKeys[] = {scanCode::insert, scanCode::home, scanCode::pageUp,
                                            scanCode::del,    scanCode::end,  scanCode::pageDown};
    for (int k = 1; k <= 6; ++k) taps.push_back(tap(programKey(k), ButtonSize::Medium, extendedKey(programKeys[k - 1])));
    taps.push_back(tap(directionKeys.backward, ButtonSize::Medium, plainKey(scanCode::leftShift)));
    taps.push_back(tap(directionKeys.bounce, ButtonSize::Medium, plainKey(scanCode::space)));
    taps.push_back(tap(directionKeys.forward, ButtonSize::Medium, plainKey(scanCode::rightShift)));
    taps.push_back(tap(modeKeys.manual, ButtonSize::Wide, plainKey(scanCode::z)));
    taps.push_back(tap(modeKeys.automatic, ButtonSize::Wide, plainKey(scanCode::x)));
    taps.push_back(tap(speedKeys.down, ButtonSize::Large, plainKey(scanCode::minus)));
    taps.push_back(tap(speedKeys.up, ButtonSize::Large, plainKey(scanCode::equals)));
    taps.push_back(tap(triggerKeys.normal, ButtonSize::Wide, typing('j')));
    taps.push_back(tap(triggerKeys.sync, ButtonSize::Wide, typing('k')));
    taps.push_back(tap(triggerKeys.line, ButtonSize::Wide, typing('l')));
    return taps;
}

std::optional<KeyTransition> panelKeyAt(int x, int y)
{
    // Built on the first call and kept; where areas overlap, the earlier entry wins.
    static const std::vector<TapArea> taps = remotePanelTaps();
    for (const TapArea& tap : taps)
        if (tap.area.contains(x, y)) return tap.key;
    return std::nullopt;
}
