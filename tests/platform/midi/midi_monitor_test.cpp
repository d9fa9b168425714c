#include "platform/midi/midi_monitor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each message as the line a mapping file needs, or nothing: a pad says its note once (its
// off is no line), a fader says its controller once however far it moves, a mapped control
// says its key, a channel 10 pad names its channel.
TEST(MidiMonitor, EachControlIsTheLineThatMapsIt)
{
    const Result<MidiMap> parsed = parseMidiMap("note 36 = q\nnote 40 channel 10 = f1\ncc 7 = speed\nencoder 16 = speed\n"
                                                "cc 64 = x\nnote 71 = ins\n",
                                                "test map");
    ASSERT_TRUE(parsed.ok()) << parsed.outcome().message();
    const MidiMap& map = parsed.value();
    MidiMonitorState state;
    const struct {
        const char* name;
        Bytes message;
        std::optional<std::string> line;
    } cases[] = {
        {"a pad on channel 10", {0x99, 36, 100}, "note 36 channel 10 = q"},
        {"its off", {0x89, 36, 0}, std::nullopt},
        {"an on of velocity 0 is an off", {0x99, 36, 0}, std::nullopt},
        {"an unmapped pad", {0x99, 37, 90}, "note 37 channel 10 = ?"},
        {"the same pad again", {0x99, 37, 90}, "note 37 channel 10 = ?"},
        {"mapped on its channel only", {0x99, 40, 90}, "note 40 channel 10 = f1"},
        {"not on another", {0x90, 40, 90}, "note 40 channel 1 = ?"},
        {"a fader", {0xB0, 7, 10}, "cc 7 channel 1 = speed"},
        {"its sweep", {0xB0, 7, 11}, std::nullopt},
        {"an encoder", {0xB0, 16, 1}, "encoder 16 channel 1 = speed"},
        {"a button", {0xB0, 64, 127}, "cc 64 channel 1 = x"},
        {"an unmapped knob", {0xB3, 20, 64}, "cc 20 channel 4 = ?"},
        {"a grey key", {0x90, 71, 64}, "note 71 channel 1 = ins"},
        {"a program change", {0xC0, 5}, std::nullopt},
        {"a clock", {0xF8}, std::nullopt},
        {"pitch bend", {0xE0, 0, 64}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(midiMonitorLine(c.message, map, state), c.line) << c.name;
}

} // namespace
