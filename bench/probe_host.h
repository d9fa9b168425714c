#pragma once
// A Host that hands every call to the real one and reports each present(): when it began
// and how long it took. The start-up and idle-screen benchmarks run the controller on it.

#include "platform/host.h"

#include <cstdlib>
#include <functional>
#include <utility>

class ProbeHost final : public Host {
public:
    using PresentHook = std::function<void(Instant began, Duration took)>;

    ProbeHost(Host& wrapped, PresentHook presentHook) : inner(wrapped), onPresent(std::move(presentHook)) {}

    Instant now() override { return inner.now(); }
    void waitUntil(Instant deadline) override { inner.waitUntil(deadline); }
    void waitForInput() override { inner.waitForInput(); }
    bool waitUntilReadable(int descriptor, Instant deadline) override
    {
        return inner.waitUntilReadable(descriptor, deadline);
    }
    std::optional<KeyTransition> nextKeyTransition() override { return inner.nextKeyTransition(); }
    bool quitRequested() override { return inner.quitRequested(); }

    void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette) override
    {
        const Instant began = inner.now();
        inner.present(pixels, changed, palette);
        onPresent(began, inner.now() - began);
    }
    void beep() override { inner.beep(); }
    void report(const std::string& line) override { inner.report(line); }
    double secondsSinceMidnight() override { return inner.secondsSinceMidnight(); }

    std::uint8_t startupLockState() override { return inner.startupLockState(); }
    void restoreLockState(std::uint8_t shiftFlags) override { inner.restoreLockState(shiftFlags); }
    void leaveDisplay() override { inner.leaveDisplay(); }
    [[noreturn]] void endProgram(int exitCode) override
    {
        inner.endProgram(exitCode);
        std::abort(); // the real host never returns from it
    }

private:
    Host& inner;
    PresentHook onPresent;
};
