/*
 * Runs an action on a thread of its own once a time limit passes without being renewed or cleared.
 * The mutex guards deadline, status and ending; within() and the destructor notify the watcher
 * after changing them, so that it looks again.
 */
#include "platform/system/exit_deadline.h"

#include "platform/system/process_signals.h"

#include <pthread.h>
#include <utility>

ExitDeadline::ExitDeadline(Expired onExpired) : expired(std::move(onExpired)) {}

ExitDeadline::~ExitDeadline()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    changed.notify_all();
    if (watcher.joinable()) watcher.join();
}

void ExitDeadline::within(std::chrono::milliseconds limit, int exitStatus)
{
    {
        // The controller's thread and the quit watch both arm it.
        const std::lock_guard<std::mutex> lock(mutex);
        deadline = std::chrono::steady_clock::now() + limit;
        status = exitStatus;
        if (!watcher.joinable()) {
            // The ending signals stay with the controller's thread.
            const EndingSignalsBlocked forTheWatcher;
            watcher = std::thread([this] {
                pthread_setname_np(pthread_self(), "exit deadline");
                watch();
            });
        }
    }
    changed.notify_all();
}

void ExitDeadline::clear()
{
    const std::lock_guard<std::mutex> lock(mutex);
    deadline.reset();
}

void ExitDeadline::watch()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!ending) {
        if (!deadline) {
            changed.wait(lock);
            continue;
        }
        const auto until = *deadline;
        // True when the deadline moved or the object is ending. clear() notifies nobody: the
        // watcher wakes at the old time, finds that deadline no longer equals until, and goes back
        // to waiting without a bound.
        if (changed.wait_until(lock, until, [&] { return ending || deadline != until; })) continue;
        const int exitStatus = status;
        // Released first, so that within() and clear() do not block while the action runs.
        lock.unlock();
        expired(exitStatus);
        return;
    }
}
