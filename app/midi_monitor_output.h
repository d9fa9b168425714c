#pragma once
// --midi-monitor's lines on standard output: made on the MIDI threads, which must not wait
// on a terminal or a pipe, and written by a thread of their own.

#include "platform/midi/midi_map.h"
#include "platform/midi/midi_monitor.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>

class MidiMonitorOutput {
public:
    // Lines waiting past this many are dropped (a flood the reader cannot follow).
    static constexpr std::size_t mostWaiting = 256;

    MidiMonitorOutput(MidiMap map, std::FILE* out);
    ~MidiMonitorOutput();
    MidiMonitorOutput(const MidiMonitorOutput&) = delete;
    MidiMonitorOutput& operator=(const MidiMonitorOutput&) = delete;

    // One message of a controller, from any thread; never blocks on the output.
    void hear(std::span<const std::uint8_t> message);

private:
    void write();

    const MidiMap map;
    std::FILE* const out;
    std::mutex mutex;
    std::condition_variable waiting;
    MidiMonitorState state;
    std::deque<std::string> lines;
    bool ending = false;
    std::thread writer;
};
