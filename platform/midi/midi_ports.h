#pragma once
// MIDI controllers as a key source, their pad lights, and the MIDI clock as the Line beat.
// A thread of its own looks at the port list about once a second: it takes every input the
// options ask for as it appears (plugged in before the start or after), reports one that goes
// away once and takes it again when it is back, and opens the output of the same name for the
// pad lights. Messages arrive on RtMidi's threads, which send the mapped keys into a key inbox
// that the host sleeps on; an input that goes lets go of the keys its pads held. The clock's
// quarter notes go straight to the beat action.
// The controller's thread never waits on any of it.

#include "platform/key_source.h"
#include "platform/midi/midi_system.h"
#include "platform/midi/midi_map.h"
#include "platform/sound/beat_line_port.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct MidiPortsConfig {
    MidiSystem system = MidiSystem::Alsa;
    // The inputs whose notes and controls are keys: every one ("") or those whose name holds
    // this; none without it.
    std::optional<std::string> keyPorts;
    MidiMap map;
    std::string mapName; // where the map came from, for the start-up line
    // The inputs whose clock gives the beats, as keyPorts; none without it.
    std::optional<std::string> clockPorts;
    // Each quarter note of the clock, on a MIDI thread; returns at once.
    std::function<void()> beat;
    // One line for standard error, from the port thread.
    std::function<void(const std::string& line)> report;
    // Each message of a key input, on a MIDI thread (--midi-monitor); returns at once.
    std::function<void(std::span<const std::uint8_t> message)> heard;
};

class MidiPorts final : public KeySource {
public:
    // Opens the eventfd; nothing is connected before start().
    explicit MidiPorts(MidiPortsConfig config);
    ~MidiPorts() override;
    MidiPorts(const MidiPorts&) = delete;
    MidiPorts& operator=(const MidiPorts&) = delete;

    // Starts the port thread, with the ending signals blocked, and looks at once.
    void start();
    // Darkens the pad lights, closes every port and ends the thread, within 0.4 s, past which
    // it says that the MIDI system does not answer and goes on without the thread;
    // a second call does nothing. Any thread.
    void stop();

    // The key inbox's eventfd, readable while keys wait.
    int descriptor() override;
    void takeTransitions(const Take& take) override;

    // The pads mapped to `key` are to be lit or dark. The controller's thread; returns at once:
    // the port thread sends what changed.
    void lightKey(MappedKey key, bool lit);

    // The clock as what BeatLinePort listens to; its stop() is stop().
    std::unique_ptr<BeatSource> clockBeats();
    // Where the keys come from, for the start-up line: "keys from every MIDI input by the
    // built-in map (ALSA)".
    std::string describe() const;

private:
    struct PortFollower; // the port thread's: the port list followed, the ports it opened
    std::unique_ptr<PortFollower> follower;
};

// "every MIDI input" or "the MIDI inputs named like 'X'", of a keyPorts or clockPorts value.
std::string midiInputsText(const std::string& wanted);
