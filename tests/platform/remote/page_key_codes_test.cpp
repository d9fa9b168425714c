// The page's keyboard table (platform/remote/page/key_codes.js) against the window's
// (platform/sdl/scancodes.cpp): a key must send the same set-1 code from either. SDL numbers
// its scancodes by the USB HID usage of the key, and the browsers' KeyboardEvent.code names
// the same usages, so each code name is matched to its usage here and looked up in the
// window's table.

#include "app/remote_keys.h"
#include "platform/sdl/scancodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#ifndef GLOWMASTERIAN_PAGE_KEY_CODES
#error "GLOWMASTERIAN_PAGE_KEY_CODES must name the page's key table"
#endif
#ifndef GLOWMASTERIAN_PAGE_INDEX
#error "GLOWMASTERIAN_PAGE_INDEX must name the page's index.html"
#endif

namespace {

// KeyboardEvent.code to USB HID usage (keyboard page), as the UI Events code table lists them.
const std::map<std::string, int> usageOfCode = {
    {"KeyA", 0x04}, {"KeyB", 0x05}, {"KeyC", 0x06}, {"KeyD", 0x07}, {"KeyE", 0x08},
    {"KeyF", 0x09}, {"KeyG", 0x0A}, {"KeyH", 0x0B}, {"KeyI", 0x0C}, {"KeyJ", 0x0D},
    {"KeyK", 0x0E}, {"KeyL", 0x0F}, {"KeyM", 0x10}, {"KeyN", 0x11}, {"KeyO", 0x12},
    {"KeyP", 0x13}, {"KeyQ", 0x14}, {"KeyR", 0x15}, {"KeyS", 0x16}, {"KeyT", 0x17},
    {"KeyU", 0x18}, {"KeyV", 0x19}, {"KeyW", 0x1A}, {"KeyX", 0x1B}, {"KeyY", 0x1C},
    {"KeyZ", 0x1D}, {"Digit1", 0x1E}, {"Digit2", 0x1F}, {"Digit3", 0x20}, {"Digit4", 0x21},
    {"Digit5", 0x22}, {"Digit6", 0x23}, {"Digit7", 0x24}, {"Digit8", 0x25}, {"Digit9", 0x26},
    {"Digit0", 0x27}, {"Enter", 0x28}, {"Escape", 0x29}, {"Backspace", 0x2A}, {"Tab", 0x2B},
    {"Space", 0x2C}, {"Minus", 0x2D}, {"Equal", 0x2E}, {"BracketLeft", 0x2F},
    {"BracketRight", 0x30}, {"Backslash", 0x31}, {"Semicolon", 0x33}, {"Quote", 0x34},
    {"Backquote", 0x35}, {"Comma", 0x36}, {"Period", 0x37}, {"Slash", 0x38},
    {"CapsLock", 0x39}, {"F1", 0x3A}, {"F2", 0x3B}, {"F3", 0x3C}, {"F4", 0x3D}, {"F5", 0x3E},
    {"F6", 0x3F}, {"F7", 0x40}, {"F8", 0x41}, {"F9", 0x42}, {"F10", 0x43}, {"F11", 0x44},
    {"F12", 0x45}, {"PrintScreen", 0x46}, {"ScrollLock", 0x47}, {"Pause", 0x48},
    {"Insert", 0x49}, {"Home", 0x4A}, {"PageUp", 0x4B}, {"Delete", 0x4C}, {"End", 0x4D},
    {"PageDown", 0x4E}, {"ArrowRight", 0x4F}, {"ArrowLeft", 0x50}, {"ArrowDown", 0x51},
    {"ArrowUp", 0x52}, {"NumLock", 0x53}, {"NumpadDivide", 0x54}, {"NumpadMultiply", 0x55},
    {"NumpadSubtract", 0x56}, {"NumpadAdd", 0x57}, {"NumpadEnter", 0x58}, {"Numpad1", 0x59},
    {"Numpad2", 0x5A}, {"Numpad3", 0x5B}, {"Numpad4", 0x5C}, {"Numpad5", 0x5D},
    {"Numpad6", 0x5E}, {"Numpad7", 0x5F}, {"Numpad8", 0x60}, {"Numpad9", 0x61},
    {"Numpad0", 0x62}, {"NumpadDecimal", 0x63}, {"IntlBackslash", 0x64}, {"ContextMenu", 0x65},
    {"ControlLeft", 0xE0}, {"ShiftLeft", 0xE1}, {"AltLeft", 0xE2}, {"MetaLeft", 0xE3},
    {"ControlRight", 0xE4}, {"ShiftRight", 0xE5}, {"AltRight", 0xE6}, {"MetaRight", 0xE7},
};

// The rows "    Name: [0xHH, plain|extended]," of the page's table.
std::map<std::string, SetOneKey> pageTable()
{
    std::ifstream file(GLOWMASTERIAN_PAGE_KEY_CODES);
    std::map<std::string, SetOneKey> table;
    for (std::string line; std::getline(file, line);) {
        std::istringstream row(line);
        std::string name;
        std::string code;
        std::string kind;
        if (!(row >> name >> code >> kind) || !name.ends_with(':') || !code.starts_with("[0x")) continue;
        name.pop_back();
        if (kind != "plain]," && kind != "extended],") continue;
        table[name] = {static_cast<std::uint8_t>(std::stoi(code.substr(3), nullptr, 16)), kind == "extended],"};
    }
    return table;
}

TEST(PageKeyCodes, EveryKeySendsWhatTheWindowSendsForIt)
{
    const auto page = pageTable();
    ASSERT_FALSE(page.empty()) << "no rows read from " << GLOWMASTERIAN_PAGE_KEY_CODES;
    for (const auto& [code, key] : page) {
        const auto usage = usageOfCode.find(code);
        ASSERT_NE(usage, usageOfCode.end()) << code << " is no KeyboardEvent.code this test knows";
        const auto window = setOneKeyOf(usage->second);
        ASSERT_TRUE(window) << code << ": the window has no such key";
        EXPECT_EQ(key.scanCode, window->scanCode) << code;
        EXPECT_EQ(key.extended, window->extended) << code;
    }
    // And the other way: no key of the window's is missing from the page.
    for (const ScancodeRow& row : scancodeRows()) {
        bool found = false;
        for (const auto& [code, usage] : usageOfCode)
            if (usage == row.sdl && page.contains(code)) found = true;
        EXPECT_TRUE(found) << "the page lacks the key of SDL scancode " << row.sdl;
    }
}

// The touch view's buttons are the panel's keys: each sends, through the page's table, the
// key a tap on its place on the panel sends, and every key of the panel has its button; Tap
// (Tab) is the one button more.
TEST(PageKeyCodes, TheTouchViewHasAButtonForEveryKeyOfThePanel)
{
    const auto page = pageTable();
    std::ifstream file(GLOWMASTERIAN_PAGE_INDEX);
    std::stringstream text;
    text << file.rdbuf();
    const std::string html = text.str();
    std::set<std::pair<int, bool>> buttons;
    int count = 0;
    for (std::size_t at = html.find("data-key=\""); at != std::string::npos; at = html.find("data-key=\"", at + 1)) {
        const std::size_t from = at + 10;
        const std::string code = html.substr(from, html.find('"', from) - from);
        const auto key = page.find(code);
        ASSERT_NE(key, page.end()) << "the button of " << code << " has no key in the page's table";
        if (code == "Tab") continue;
        buttons.insert({key->second.scanCode, key->second.extended});
        ++count;
    }
    std::set<std::pair<int, bool>> taps;
    for (const TapArea& tap : remotePanelTaps()) taps.insert({tap.key.scanCode, tap.key.extended});
    EXPECT_EQ(count, static_cast<int>(remotePanelTaps().size())) << "buttons besides Tap";
    EXPECT_EQ(buttons, taps);
}

} // namespace
