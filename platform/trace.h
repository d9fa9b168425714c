#pragma once
// The event trace of --trace=FILE: one line per event, all numbers decimal, time in
// microseconds since the host started. Tests and benchmarks read it while the program runs,
// so every line is flushed as it is written.
//
//   <t> out <address> <byte>     a port write
//   <t> beep                     a beep
//   <t> key <scancode> down      a raw key transition; an extended key adds " extended"
//   <t> key <scancode> up

#include "platform/host.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// The origin of host time. The real host's now() and the trace share one, so trace times
// and the controller's instants are the same numbers.
struct HostEpoch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    Instant now() const;
};

class Trace {
public:
    // Opens `path` for appending; isOpen() tells whether that worked, openError() why not.
    explicit Trace(std::string path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    [[nodiscard]] bool isOpen() const { return file != nullptr; }
    int openError() const { return openErrno; }
    const std::string& path() const { return fileName; }

    void portWrite(Instant at, std::uint16_t address, std::uint8_t value);
    void beep(Instant at);
    void key(Instant at, const KeyTransition& transition);

private:
    std::string fileName;
    std::FILE* file = nullptr;
    int openErrno = 0;
};
