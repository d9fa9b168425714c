#include "platform/process_signals.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes a write fail with EFBIG instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

EndingSignalsBlocked::EndingSignalsBlocked()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
}

// The mask as it was: an outer block (main's around the devices) outlives an inner one.
EndingSignalsBlocked::~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
