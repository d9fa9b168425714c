/*
 * Routes the signals that would end the process to one of two handlers. The quit handler sets a
 * flag, writes to an eventfd and posts a semaphore, so a thread can poll, sleep on the descriptor
 * or block in waitForQuitSignal(). The crash handler runs one registered action and raises the
 * signal again. takeQuitSignals() has to come before the waits, as it makes the semaphore and the
 * eventfd.
 */
#include "platform/system/process_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <pthread.h>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <unistd.h>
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

volatile std::sig_atomic_t quitSeen = 0;
int quitEvent = -1;
sem_t quitWake;

void handleQuitSignal(int)
{
    // The interrupted code may be about to read errno, which write() and sem_post() can change.
    const int savedErrno = errno;
    quitSeen = 1;
    if (quitEvent >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(quitEvent, &one, sizeof one);
    }
    sem_post(&quitWake);
    errno = savedErrno;
}

} // namespace

void takeQuitSignals()
{
    // Made before the handlers are installed, so the first signal finds a semaphore to post; the
    // static keeps a second call from resetting it.
    static const bool made = [] {
        sem_init(&quitWake, 0, 0);
        quitEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return true;
    }();
    static_cast<void>(made);
    struct sigaction action{};
    action.sa_handler = handleQuitSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals()) sigaction(signal, &action, nullptr);
}

bool quitSignalled() { return quitSeen != 0; }

int quitSignalDescriptor() { return quitEvent; }

void waitForQuitSignal()
{
    // A handler that runs on this thread can interrupt the wait with EINTR; the loop then takes
    // the post that the handler made.
    while (sem_wait(&quitWake) != 0 && errno == EINTR) {
    }
}

void wakeQuitSignalWaiter() { sem_post(&quitWake); }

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
    // SA_NODEFER leaves the signal unblocked inside its own handler, so raise() there acts at once
    // and not after the return.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigaction(signal, &action, nullptr);
}

void setCrashAction(void (*action)(void*), void* context)
{
    // Cleared first, so that a crash between these stores finds no action rather than the old one
    // with the new context.
    crashAction = nullptr;
    crashContext = context;
    crashAction = action;
}

void clearCrashAction(void* context)
{
    void* expected = context;
    // If another context has been set since, the comparison fails and its action stays.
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
