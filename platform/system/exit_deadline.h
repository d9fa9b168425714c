#pragma once
// The last calls of a way out go to a window system and a sound server that may have stopped
// (kill -STOP holds every call into them). Each gets a bound: past it, the deadline's own
// thread runs the action that leaves the lamps off and ends the process without the rest.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class ExitDeadline {
public:
    // `expired` gets the exit status; it runs on the deadline's thread and must end the process.
    using Expired = std::function<void(int status)>;

    explicit ExitDeadline(Expired expired);
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    // The next call must come back within `limit`, or the process ends with `status`. The
    // thread starts at the first of these, so a program that runs on has none.
    void within(std::chrono::milliseconds limit, int status);
    // No bound until the next within(): for calls that are bounded by themselves.
    void clear();

private:
    void watch();

    Expired expired;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    int status = 0;
    bool ending = false;
    std::thread watcher;
};
