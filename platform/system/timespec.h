#pragma once
// Durations for the Linux calls that take a timespec (ppoll, timer_settime).

#include <chrono>
#include <ctime>

// `duration`, or zero when it has passed already.
template <class Rep, class Period> timespec timespecOf(std::chrono::duration<Rep, Period> duration)
{
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    if (nanos <= 0) return {};
    return {static_cast<std::time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
}
