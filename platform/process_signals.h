#pragma once
// How the process meets the signals that are not the window's business.

#include <csignal>

// A trace reader or an olad that went away makes a write fail (EPIPE), and so does a write past
// a file-size limit (EFBIG), instead of ending the program with the lamps lit. Call first thing
// in main.
void ignoreBrokenPipes();

// While one of these lives, the signals that end the program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) are blocked on the calling thread, so every thread it starts meanwhile inherits
// them blocked and they always reach the controller's thread, whose waits notice them.
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked();
    ~EndingSignalsBlocked();
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

private:
    sigset_t previous{};
};
