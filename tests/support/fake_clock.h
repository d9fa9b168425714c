#pragma once
// Virtual time for code that reads its clock on threads of its own (a DeviceLampPort's device
// thread): the test moves it, any thread reads it.

#include "platform/host.h"

#include <atomic>
#include <functional>

class FakeClock {
public:
    explicit FakeClock(Instant start = {}) : at(start) {}
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    Instant now() const { return at.load(); }
    // Only the test's thread moves it.
    void advance(Duration by) { at.store(at.load() + by); }
    void set(Instant to) { at.store(to); }
    // The clock to hand the code under test; reads this one for as long as it lives.
    std::function<Instant()> reader() const
    {
        return [this] { return now(); };
    }

private:
    std::atomic<Instant> at;
};
