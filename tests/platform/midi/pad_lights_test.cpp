#include "platform/midi/pad_lights.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

MidiMap mapOf(const char* text)
{
    Result<MidiMap> map = parseMidiMap(text, "map");
    EXPECT_TRUE(map.ok()) << map.outcome().message();
    return map.value();
}

using Bytes = std::array<std::uint8_t, 3>;
std::vector<Bytes> bytesOf(const std::vector<LightMessage>& messages)
{
    std::vector<Bytes> bytes;
    for (const LightMessage& message : messages) bytes.push_back(message.bytes);
    return bytes;
}

// A pad lights by its note, a button by its controller, on its own channel; faders have none.
TEST(PadLights, EachBindingLightsByItsOwnMessage)
{
    const MidiMap map = mapOf("note 36 = q\nnote 37 channel 10 = w\ncc 64 channel 2 = x\ncc 7 = speed\n");
    const auto& b = map.bindings();
    EXPECT_EQ(lightMessage(b[0], true)->bytes, (Bytes{0x90, 36, 127}));
    EXPECT_EQ(lightMessage(b[0], false)->bytes, (Bytes{0x80, 36, 0}));
    EXPECT_EQ(lightMessage(b[1], true)->bytes, (Bytes{0x99, 37, 127}));
    EXPECT_EQ(lightMessage(b[2], true)->bytes, (Bytes{0xB1, 64, 127}));
    EXPECT_EQ(lightMessage(b[2], false)->bytes, (Bytes{0xB1, 64, 0}));
    EXPECT_FALSE(lightMessage(b[3], true));
}

// At most one message per change: the first follow sets every light, later ones only those
// that changed, and a change and its undoing between two follows cost nothing.
TEST(PadLights, OnlyChangesAreSent)
{
    const MidiMap map = mapOf("note 36 = q\nnote 37 = w\ncc 7 = speed\nnote 38 = e\n");
    PadLights lights(map.bindings().size());
    EXPECT_EQ(bytesOf(lights.follow(map, {false, true, false, false})),
              (std::vector<Bytes>{{0x80, 36, 0}, {0x90, 37, 127}, {0x80, 38, 0}}));
    EXPECT_TRUE(lights.follow(map, {false, true, false, false}).empty());
    EXPECT_EQ(bytesOf(lights.follow(map, {true, true, false, false})), (std::vector<Bytes>{{0x90, 36, 127}}));
    EXPECT_EQ(bytesOf(lights.follow(map, {true, false, true, true})),
              (std::vector<Bytes>{{0x80, 37, 0}, {0x90, 38, 127}}));
    EXPECT_TRUE(lights.follow(map, {true, false, true, true}).empty());
}

} // namespace
