/*
 * Feeds short runs of raw MIDI messages to MidiKeys and compares the key transitions that come out
 * with an expected text. One small map serves the cases: play parses it, passes the messages
 * through translate into a KeyInbox, and writes what the inbox hands over as one string.
 * Transitions gather in the inbox until a take empties it, so a case decides which messages share
 * one take. That matters for the speed presses and the flood, whose bounds apply to what is
 * pending.
 */
#include "platform/midi/midi_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tables below expect the scan codes of these lines: q is 16, w is 17, x is 45, and pgdn is 81
// with the extended flag.
const char* const mapText = "note 36 = q\n"
                            "note 37 channel 2 = w\n"
                            "note 38 = pgdn\n"
                            "cc 64 = x\n"
                            "cc 7 = speed\n"
                            "encoder 16 = speed\n";

using Message = std::vector<std::uint8_t>;
// Channels count from 1 here but from 0 in the status byte: channel 2 gives 0x91.
Message on(int note, int velocity = 100, int channel = 1)
{
    return {static_cast<std::uint8_t>(0x90 + channel - 1), static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity)};
}
// The release velocity is 64, not 0, so a note off must be known by its status byte alone.
Message off(int note, int channel = 1)
{
    return {static_cast<std::uint8_t>(0x80 + channel - 1), static_cast<std::uint8_t>(note), 64};
}
Message cc(int number, int value) { return {0xB0, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(value)}; }
const Message take{}; // the host takes what is pending

// The transitions as "+16 -16": + down, - up, the scan code, "e" for an extended key; " | "
// between takes.
std::string play(const std::vector<Message>& messages)
{
    const Result<MidiMap> map = parseMidiMap(mapText, "map");
    EXPECT_TRUE(map.ok());
    // The keys and the inbox are new for each call, so a held pad or a fader's position cannot
    // carry over into the next case.
    MidiKeys keys(map.value());
    KeyInbox inbox;
    KeyInbox::Sender pads(inbox);
    std::string text;
    const auto takeAll = [&] {
        inbox.takeTransitions([&](const KeyTransition& t) {
            if (!text.empty() && !text.ends_with("| ")) text += ' ';
            text += (t.down ? "+" : "-") + std::to_string(t.scanCode) + (t.extended ? "e" : "");
        });
    };
    for (const Message& message : messages) {
        // The empty marker is handled here and is not passed to translate.
        if (message.empty()) {
            takeAll();
            text += text.empty() ? "| " : " | ";
            continue;
        }
        keys.translate(message, pads);
    }
    // What came after the last marker still needs a take. If it is nothing, the text ends in " | "
    // and the loop trims that to " |".
    takeAll();
    while (text.ends_with(" ")) text.pop_back();
    return text;
}

std::string repeated(const std::string& item, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += (i == 0 ? "" : " ") + item;
    return text;
}
const std::string up = "+13 -13";   // a press of "="
const std::string down = "+12 -12"; // a press of "-"

struct Case {
    const char* what;
    std::vector<Message> messages;
    std::string transitions;
};

TEST(MidiKeys, NotesAndButtonsAreTheDownsAndUpsOfTheirKeys)
{
    // For the button, 63 does nothing, 64 presses, 127 finds it down already, 63 releases, and 0
    // finds it up already. The malformed row mixes wrong lengths, data bytes of 0x80, other
    // statuses and a message without a status byte.
    const Case cases[] = {
        {"a pad is its key, down and up", {on(36), off(36)}, "+16 -16"},
        {"velocity 0 is a note off", {on(36), on(36, 0)}, "+16 -16"},
        {"a second on gives no second down", {on(36), on(36, 127), off(36)}, "+16 -16"},
        {"an off without its on gives nothing", {off(36), on(36, 0)}, ""},
        {"a tap within one take still counts", {on(36), off(36), on(36), off(36)}, "+16 -16 +16 -16"},
        {"a grey key keeps its prefix", {on(38), off(38)}, "+81e -81e"},
        {"a channel line answers its channel only", {on(37, 100, 1), on(37, 100, 2), off(37, 2)}, "+17 -17"},
        {"a button is down from 64 on", {cc(64, 63), cc(64, 64), cc(64, 127), cc(64, 63), cc(64, 0)}, "+45 -45"},
        {"unmapped and malformed messages give nothing",
         {on(99), {0x90, 36}, {0x90, 36, 100, 0}, {0x90, 0x80, 100}, {0x90, 36, 0x80}, {0xE0, 36, 100},
          {0xA0, 36, 100}, {0xF8}, {0x24, 36, 100}},
         ""},
    };
    for (const Case& c : cases) EXPECT_EQ(play(c.messages), c.transitions) << c.what;
}

// The speed moves one press per unit of the fader or encoder, never more presses at once than
// the type-ahead buffer holds.
TEST(MidiKeys, FadersAndEncodersPressTheSpeedKeysWithinTheBuffer)
{
    static_assert(MidiKeys::mostSpeedPresses == Keyboard::bufferCapacity);
    // Presses are clipped but the fader's position is not: after the sweep to 127 gives 15
    // presses, a move to 120 gives 7 down. With 10 presses pending, the next 10 find room for 5.
    // An encoder's 127 is -1 and 126 is -2, so together three down; 0 and 64 press nothing.
    const Case cases[] = {
        {"a fader's first value only says where it stands", {cc(7, 60)}, ""},
        {"up three, down two", {cc(7, 60), cc(7, 63), cc(7, 61)}, repeated(up, 3) + " " + repeated(down, 2)},
        {"a whole sweep is at most a bufferful",
         {cc(7, 0), cc(7, 127), take, cc(7, 120)},
         repeated(up, 15) + " | " + repeated(down, 7)},
        {"moves between two takes share the buffer",
         {cc(7, 0), cc(7, 10), cc(7, 20), take, cc(7, 30)},
         repeated(up, 15) + " | " + repeated(up, 10)},
        {"an encoder moves by its value, two's complement",
         {cc(16, 1), cc(16, 3), take, cc(16, 127), cc(16, 126), take, cc(16, 0), cc(16, 64)},
         repeated(up, 4) + " | " + repeated(down, 3) + " |"},
        {"an encoder's fastest turn is a bufferful", {cc(16, 65)}, repeated(down, 15)},
    };
    for (const Case& c : cases) EXPECT_EQ(play(c.messages), c.transitions) << c.what;
}

// A flood (a controller in a loop) is dropped past the bound, but never an up whose down went
// through, so no key stays held; and the flood leaves no room for fader presses.
TEST(MidiKeys, AFloodIsBoundedAndLeavesNoKeyHeld)
{
    // This pad goes down before the flood and comes up after it, so its up arrives when the inbox
    // is long full.
    std::vector<Message> flood{on(36)};
    for (std::size_t i = 0; i < KeyInbox::capacity; ++i) {
        flood.push_back(on(38));
        flood.push_back(off(38));
    }
    flood.push_back(cc(7, 0));
    flood.push_back(cc(7, 50));
    flood.push_back(off(36));
    const std::string transitions = play(flood);
    // With an even capacity, +16 and the whole pairs fill all places but one. The next +81e takes
    // that one; its up and -16 go in past the bound because their downs did.
    const std::string expected =
        "+16 " + repeated("+81e -81e", static_cast<int>(KeyInbox::capacity - 2) / 2) + " +81e -81e -16";
    EXPECT_EQ(transitions, expected);
}

} // namespace
