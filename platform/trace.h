#pragma once
// The event trace of --trace=FILE: one line per event, all numbers decimal, time in
// microseconds since the host started. Tests and benchmarks read it while the program runs,
// so every line is written as it happens.
//
//   <t> out <address> <byte>     a port write
//   <t> beep                     a beep
//   <t> key <scancode> down      a raw key transition; an extended key adds " extended"
//   <t> key <scancode> up
//   <t> beat                     a beat of the Line source (sound, MIDI clock, taps, Link)
//   <t> tap                      a press of the tap key (tap tempo)
//   <t> tempo 124.0 locked       the beat follower locked on a tempo, or took another
//   <t> tempo lost               the beat follower let go (silence, noise, the music gone)
//   <t> present                  a picture shown in the window
//
// The trace never holds up the controller: opening never blocks (a FIFO nobody reads is
// refused) and follows no symbolic link of another user, and a write that fails (the reader went away, the disk is full) stops the trace
// with one report; the controller and its lamps run on.

#include "platform/host.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// The origin of host time. The real host's now() and the trace share one, so trace times
// and the controller's instants are the same numbers.
struct HostEpoch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    Instant now() const;
};

class Trace {
public:
    using Report = std::function<void(const std::string& line)>;

    // Opens `path` for appending; isOpen() tells whether that worked, openProblem() why not.
    // `report` gets the one line that says the trace stopped.
    Trace(std::string path, Report report);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    [[nodiscard]] bool isOpen() const { return fd >= 0; }
    // Why the trace could not be opened, e.g. "No such file or directory".
    const std::string& openProblem() const { return problem; }
    const std::string& path() const { return fileName; }

    // Each may be called from any thread.
    void portWrite(Instant at, std::uint16_t address, std::uint8_t value);
    void beep(Instant at);
    void key(Instant at, const KeyTransition& transition);
    void beat(Instant at);
    void tap(Instant at);
    // The followed tempo, beats a minute; none: lost.
    void tempo(Instant at, std::optional<double> bpm);
    void present(Instant at);

private:
    void writeLine(const char* line, std::size_t length);
    // "<t> <event>", for the events that carry nothing but their time.
    void writeEvent(Instant at, const char* event);

    std::string fileName;
    Report report;
    std::mutex lock;
    int fd = -1;
    std::string problem;
};
