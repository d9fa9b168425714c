// The built-in map through the whole controller: what MidiKeys makes of a controller's
// messages reaches the fake host as the keyboard's transitions would, at one instant each
// batch, as the host takes them from the MIDI source.
#include "platform/midi/midi_keys.h"

#include "controls/speed_direction.h"
#include "core/controller_state.h"
#include "tests/support/controller_fixture.h"

#include <vector>

namespace {

using Message = std::vector<std::uint8_t>;
Message on(int note) { return {0x90, static_cast<std::uint8_t>(note), 100}; }
Message off(int note) { return {0x80, static_cast<std::uint8_t>(note), 0}; }
Message fader(int value) { return {0xB0, 7, static_cast<std::uint8_t>(value)}; }

constexpr int latch1 = 44, select1 = 52, select2 = 53, autoPad = 60, bouncePad = 69;

class MidiControllerTest : public ControllerTest {
protected:
    // The messages arrive together; the host takes their transitions at `micros`.
    void midiAt(std::int64_t micros, const std::vector<Message>& messages)
    {
        for (const Message& message : messages) keys.translate(message, pads);
        inbox.takeTransitions([&](const KeyTransition& t) { fake.keyAt(micros, t.scanCode, t.down, t.extended); });
    }

    MidiMap map = builtInMidiMap();
    MidiKeys keys{map};
    KeyInbox inbox;
    KeyInbox::Sender pads{inbox};
};

TEST_F(MidiControllerTest, ALatchPadTappedWithinOneTakeLatchesOnce)
{
    fake.tapAt(2 * ms, key::enter);
    midiAt(20 * ms, {on(latch1), off(latch1)});
    midiAt(40 * ms, {on(latch1), off(latch1), on(latch1), off(latch1)});
    fake.stopAt(100 * ms);
    run();
    EXPECT_EQ(bytesSince(20 * ms), (std::vector<std::uint8_t>{1, 0, 1}));
    EXPECT_EQ(controller.channelLatched[1], 1);
}

// Bounce tapped in the middle of a step of Auto counts once, and Auto runs on.
TEST_F(MidiControllerTest, AHotKeyPadTappedWithinAStepCountsOnce)
{
    fake.tapAt(2 * ms, key::enter);
    midiAt(10 * ms, {on(select1), off(select1), on(select2), off(select2)});
    midiAt(30 * ms, {on(autoPad), off(autoPad)});
    midiAt(150 * ms, {on(bouncePad), off(bouncePad)});
    std::vector<std::int16_t> directions;
    std::int16_t autoAfter = 0;
    fake.callAt(149 * ms, [&] { directions.push_back(controller.direction); });
    fake.callAt(160 * ms, [&] { directions.push_back(controller.direction); });
    fake.callAt(390 * ms, [&] { autoAfter = controller.autoMode; });
    fake.stopAt(400 * ms);
    run();
    EXPECT_EQ(directions, (std::vector<std::int16_t>{directionForward, directionBounce}));
    EXPECT_EQ(autoAfter, 1);
}

// A whole sweep of the fader at once moves the speed by a bufferful of presses, not by the
// 127 steps it moved; the next move counts from where the fader stands.
TEST_F(MidiControllerTest, AFaderSweepMovesTheSpeedByABufferfulAtMost)
{
    fake.tapAt(2 * ms, key::enter);
    midiAt(20 * ms, {fader(127)});
    midiAt(30 * ms, {fader(0)});
    std::int16_t afterSweep = 0;
    fake.callAt(60 * ms, [&] { afterSweep = controller.speed; });
    midiAt(80 * ms, {fader(3)});
    fake.stopAt(200 * ms);
    run();
    EXPECT_EQ(afterSweep, 100 - MidiKeys::mostSpeedPresses);
    EXPECT_EQ(controller.speed, 100 - MidiKeys::mostSpeedPresses + 3);
}

} // namespace
