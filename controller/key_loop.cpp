/*
 * Reads ordinary keys and runs the action that keyTable assigns to each. mainKeyLoop services the
 * hot keys, reads one key and passes it to dispatchKey, which calls the first matching entry's
 * action with its argument or beeps when there is none. The argument is a channel or a chase
 * program number. The loop has no exit of its own: switching the power off leaves it through the
 * PowerOff exception.
 */
#include "controller/key_loop.h"

#include "controls/channel_keys.h"
#include "controls/speed_direction.h"
#include "core/hot_keys.h"
#include "core/service_waits.h"
#include "lamps/chase_programs.h"
#include "lamps/flash_keys.h"
#include "platform/host.h"

namespace {
// A program hands the direction back as forward.
void runChase(std::int16_t k)
{
    runProgram(k);
    setDirection(directionForward);
}

// These three adapt selectTrigger to the table's action signature; the argument is ignored, and
// the table passes 0.
void selectNormal(std::int16_t) { selectTrigger(Trigger::Normal); }
void selectSync(std::int16_t) { selectTrigger(Trigger::Sync); }
void selectLine(std::int16_t) { selectTrigger(Trigger::Line); }

struct KeyEntry {
    KeyCode key; // character keys compare by character, extended keys by scan code
    void (*action)(std::int16_t);
    std::int16_t argument;
};

constexpr KeyCode character(char c) { return {static_cast<std::uint8_t>(c), 0}; }
constexpr KeyCode extendedKey(std::uint8_t scan) { return {0, scan}; }
// Counts on the function keys having consecutive scan codes: functionKey(3) is {0, f1 + 2}.
constexpr KeyCode functionKey(int n) { return extendedKey(static_cast<std::uint8_t>(scanCode::f1 + n - 1)); }

// Letters match in lower case only, so 'Q' finds no entry and beeps. An action runs to its end
// before the loop reads another key, and a chase program may hold it for long.
constexpr KeyEntry keyTable[] = {
    {functionKey(1), toggleChannelLatch, 1},  {functionKey(2), toggleChannelLatch, 2},
    {functionKey(3), toggleChannelLatch, 3},  {functionKey(4), toggleChannelLatch, 4},
    {functionKey(5), toggleChannelLatch, 5},  {functionKey(6), toggleChannelLatch, 6},
    {functionKey(7), toggleChannelLatch, 7},  {functionKey(8), toggleChannelLatch, 8},
    {character('1'), toggleChannelSelect, 1},  {character('2'), toggleChannelSelect, 2},
    {character('3'), toggleChannelSelect, 3},  {character('4'), toggleChannelSelect, 4},
    {character('5'), toggleChannelSelect, 5},  {character('6'), toggleChannelSelect, 6},
    {character('7'), toggleChannelSelect, 7},  {character('8'), toggleChannelSelect, 8},
    {character('q'), flashChannel, 1},         {character('w'), flashChannel, 2},
    {character('e'), flashChannel, 3},         {character('r'), flashChannel, 4},
    {character('t'), flashChannel, 5},         {character('y'), flashChannel, 6},
    {character('u'), flashChannel, 7},         {character('i'), flashChannel, 8},
    {character('j'), selectNormal, 0},         {character('k'), selectSync, 0},
    {character('l'), selectLine, 0},
    {extendedKey(scanCode::insert), runChase, 1},
    {extendedKey(scanCode::home), runChase, 2},
    {extendedKey(scanCode::pageUp), runChase, 3},
    {extendedKey(scanCode::del), runChase, 4},
    {extendedKey(scanCode::end), runChase, 5},
    {extendedKey(scanCode::pageDown), runChase, 6},
};

bool sameKey(const KeyCode& pressed, const KeyCode& entry)
{
    // Extended entries all have character 0, so this test cannot tell them apart and the scan code
    // decides. Character entries store scan code 0, which must not be compared with that of the
    // pressed key: '1' matches by its character alone.
    if (pressed.character != entry.character) return false;
    return !pressed.isExtended() || pressed.scanCode == entry.scanCode;
}
// Runs the action of one key of the main key table, or beeps.
void dispatchKey(const KeyCode& key)
{
    for (const KeyEntry& entry : keyTable) {
        if (sameKey(key, entry.key)) {
            entry.action(entry.argument);
            return;
        }
    }
    host().beep();
}
} // namespace

void mainKeyLoop()
{
    for (;;) {
        // Runs before every read, so hot keys get their turn even while ordinary keys are queued.
        serviceHotKeys();
        if (const auto key = keyboard().read()) {
            dispatchKey(*key);
            // Goes round again without waiting, so the loop sleeps only once the keyboard has no
            // key left to read.
            continue;
        }
        waitForInput();
    }
}
