#pragma once
// The controller's window on the outside world: the keyboard, the clock, the screen and the
// speaker. The lamps are not the host's business: they go to the LampPort (lamp_port.h).

#include "platform/pixel_rect.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

inline constexpr int screenWidth = 640;
inline constexpr int screenHeight = 350;

// Host time: microseconds since the host started. Only a tag clock; instants come from
// Host::now(), which a test host runs on virtual time.
struct HostClock {
    using duration = std::chrono::microseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<HostClock>;
    static constexpr bool is_steady = true;
};
using Instant = HostClock::time_point;
using Duration = HostClock::duration;

// One raw key transition as a PC keyboard reports it: set-1 scan code, the 0xE0 prefix
// flag of the extended keys, make (down) or break (up). Auto-repeat arrives as further downs.
struct KeyTransition {
    std::uint8_t scanCode = 0;
    bool extended = false;
    bool down = true;
};

using RgbPalette = std::array<std::uint32_t, 16>; // 0xRRGGBB per colour index

inline constexpr PixelRect screenArea{0, 0, screenWidth, screenHeight};

class Host {
public:
    virtual ~Host() = default;

    // Monotonic time. Called at every service point and wait.
    virtual Instant now() = 0;
    // Sleeps until `deadline` or until the next input event (key, quit), whichever comes
    // first; returns at once when input is already waiting. Never spins.
    virtual void waitUntil(Instant deadline) = 0;
    // Sleeps until the next input event, without a time limit.
    virtual void waitForInput() = 0;
    // Sleeps until `descriptor` is readable (a Line step's StatusWatch; -1 for none), the next
    // input event or `deadline`, without taking the input in as waitUntil does. False when the
    // deadline came first. Never spins.
    virtual bool waitUntilReadable(int descriptor, Instant deadline) = 0;
    // The oldest key transition not yet taken, if any. Never blocks.
    virtual std::optional<KeyTransition> nextKeyTransition() = 0;
    // True from the moment the window is closed or SIGINT/SIGTERM arrives.
    virtual bool quitRequested() = 0;

    // Shows the framebuffer: `pixels` is all of it, screenWidth × screenHeight colour indices,
    // row by row; only the pixels inside `changed` (a few rectangles, which may overlap) differ
    // from the last present, so a host that keeps the last picture need convert and show only
    // those. The first present names the whole screen. Called at service points whenever the
    // picture changed.
    virtual void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                         const RgbPalette& palette) = 0;
    // One short refusal sound.
    virtual void beep() = 0;
    // One line for the user (standard error); the host adds the program's name. Called for
    // what the controller cannot do but carries on without, e.g. a settings file it may not read.
    virtual void report(const std::string& line) = 0;
    // Local time of day, seconds since midnight with the fraction.
    virtual double secondsSinceMidnight() = 0;

    // The lock keys' state when the program started, as shift-flag bits (Keyboard).
    virtual std::uint8_t startupLockState() = 0;
    // Puts the lock keys back as the given shift-flag byte says; called once at exit.
    virtual void restoreLockState(std::uint8_t shiftFlags) = 0;
    // Gives the display back (closes the window); the last display call at exit.
    virtual void leaveDisplay() = 0;
    // Ends the program; the controller has already put everything back.
    [[noreturn]] virtual void endProgram(int exitCode) = 0;
};

// The process-wide host, set once by main (or by a test) before the controller starts.
Host& host();
void setHost(Host* newHost);
