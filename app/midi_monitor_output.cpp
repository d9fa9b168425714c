/*
 * Carries monitor lines from the threads that receive MIDI messages to one writer thread. hear()
 * formats and queues a line under the mutex, write() takes it off and prints it with the mutex
 * released, and the destructor stops and joins the writer.
 */
#include "app/midi_monitor_output.h"

#include "platform/system/process_signals.h"

MidiMonitorOutput::MidiMonitorOutput(MidiMap mapped, std::FILE* output) : map(std::move(mapped)), out(output)
{
    // The ending signals stay with the controller's thread.
    const EndingSignalsBlocked forTheWriter;
    writer = std::thread([this] { write(); });
}

MidiMonitorOutput::~MidiMonitorOutput()
{
    {
        const std::lock_guard lock(mutex);
        ending = true;
    }
    waiting.notify_one();
    if (writer.joinable()) writer.join();
}

void MidiMonitorOutput::hear(std::span<const std::uint8_t> message)
{
    {
        const std::lock_guard lock(mutex);
        std::optional<std::string> line = midiMonitorLine(message, map, state);
        if (!line || lines.size() >= mostWaiting) return;
        lines.push_back(std::move(*line));
    }
    waiting.notify_one();
}

void MidiMonitorOutput::write()
{
    std::unique_lock lock(mutex);
    for (;;) {
        waiting.wait(lock, [this] { return ending || !lines.empty(); });
        // Checked before the queue, so lines still waiting at the end are dropped and the join
        // waits for one print at most.
        if (ending) return;
        const std::string line = std::move(lines.front());
        lines.pop_front();
        lock.unlock();
        std::fprintf(out, "%s\n", line.c_str());
        std::fflush(out);
        lock.lock();
    }
}
