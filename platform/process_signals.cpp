#include "platform/process_signals.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>

namespace {
void maskEndingSignals(int how)
{
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
    pthread_sigmask(how, &ending, nullptr);
}
} // namespace

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

EndingSignalsBlocked::EndingSignalsBlocked() { maskEndingSignals(SIG_BLOCK); }

EndingSignalsBlocked::~EndingSignalsBlocked() { maskEndingSignals(SIG_UNBLOCK); }
