#include "platform/system/process_signals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>
#include <pthread.h>
#include <vector>

namespace {

std::vector<int> listEndingSignals()
{
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT, SIGIO,   SIGXCPU};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

std::atomic<void (*)(void*)> crashAction{nullptr};
std::atomic<void*> crashContext{nullptr};

void handleCrash(int signal)
{
    if (auto* const action = crashAction.load()) action(crashContext.load());
    // SA_RESETHAND put the default back: raised again, the signal ends the process as it
    // would have without us.
    raise(signal);
}

} // namespace

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes a write fail with EFBIG instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::span<const int> endingSignals()
{
    static const std::vector<int> signals = listEndingSignals();
    return signals;
}

void takeCrashSignals()
{
    struct sigaction action{};
    action.sa_handler = handleCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigaction(signal, &action, nullptr);
}

void setCrashAction(void (*action)(void*), void* context)
{
    crashAction = nullptr;
    crashContext = context;
    crashAction = action;
}

void clearCrashAction(void* context)
{
    void* expected = context;
    if (crashContext.compare_exchange_strong(expected, nullptr)) crashAction = nullptr;
}

EndingSignalsBlocked::EndingSignalsBlocked()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : endingSignals()) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
}

// The mask as it was: an outer block (main's around the devices) outlives an inner one.
EndingSignalsBlocked::~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
