#pragma once
// A fixture that runs the whole controller on FakeHost in a fresh working directory.

#include "tests/support/fake_host.h"
#include "tests/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

inline constexpr std::int64_t ms = 1000; // virtual microseconds per millisecond

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override { resetProcessState(fake); }

    int run() { return runController(fake); }
    // Taps the keys one after another, `gap` apart, from `start`; returns the time after.
    std::int64_t tapKeys(std::int64_t start, std::initializer_list<std::uint8_t> scans,
                         std::int64_t gap = 10 * ms);
    // Port bytes written at or after `from`.
    std::vector<std::uint8_t> bytesSince(std::int64_t from) const;

    ScopedWorkingDirectory workingDirectory;
    FakeHost fake;
};

// Set-1 scan codes of the keys the tests press.
namespace key {
inline constexpr std::uint8_t esc = 1, digit1 = 2, minus = 12, equals = 13, tab = 15, q = 16, r = 19,
                              w = 17, e = 18, i = 23, enter = 28, a = 30, j = 36, k = 37,
                              l = 38, leftShift = 42, z = 44, x = 45, rightShift = 54,
                              space = 57, capsLock = 58, f1 = 59, f9 = 67, f10 = 68,
                              home = 71, up = 72, pageUp = 73, left = 75, right = 77,
                              end = 79, down = 80, pageDown = 81, insert = 82, del = 83,
                              f11 = 87, f12 = 88;
constexpr std::uint8_t digit(int n) { return static_cast<std::uint8_t>(digit1 + n - 1); }
constexpr std::uint8_t f(int n) { return static_cast<std::uint8_t>(f1 + n - 1); }
} // namespace key
