#pragma once
// The real host: an SDL2 window showing the framebuffer, the keyboard as raw set-1
// transitions, a square-wave beep, the steady clock, and the lamp port chosen by main.

#include "platform/system/exit_deadline.h"
#include "platform/host.h"
#include "platform/trace.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class LampPort;
class SdlBeeper;
// SDL's own types stay in the .cpp files.
struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

struct SdlHostConfig {
    HostEpoch epoch;              // origin of now(), shared with the trace
    int scale = 2;                // window size = 640 × 350 × scale
    bool fullscreen = false;      // full-screen desktop, largest whole scale that fits
    LampPort* lampPort = nullptr; // required; owned by the caller, closed by endProgram
    Trace* trace = nullptr;       // optional; owned by the caller
};

class SdlHost final : public Host {
public:
    // Opens the window. Returns nothing and sets `error` when SDL cannot give a window.
    static std::unique_ptr<SdlHost> open(const SdlHostConfig& config, std::string& error);
    // Looks for a sound device for the beep; without one the program beeps nowhere. After
    // memory is locked for real time: the sound libraries it loads need not be.
    void openSound();
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    Instant now() override { return config.epoch.now(); }
    void waitUntil(Instant deadline) override;
    void waitForInput() override;
    bool waitUntilReadable(int descriptor, Instant deadline) override;
    std::optional<KeyTransition> nextKeyTransition() override;
    bool quitRequested() override { return quit; }

    void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette) override;
    void beep() override;
    void report(const std::string& line) override;
    double secondsSinceMidnight() override;


    std::uint8_t startupLockState() override;
    // The first call of the way out: from here on every display call has a bound.
    void restoreLockState(std::uint8_t shiftFlags) override;
    void leaveDisplay() override;
    [[noreturn]] void endProgram(int exitCode) override;
    // Turns the lamps off and says why, when the window system went away under the program
    // (nothing of the display can be given back then); the caller ends the process.
    void endWithoutDisplay();

private:
    explicit SdlHost(const SdlHostConfig& config);
    bool openDisplay(std::string& error);
    void stopBeeper();
    // Closes the lamp port, once, from whichever thread comes first; writes it 0 first
    // where the controller could not.
    void closeLamps(bool writeZero);
    // During the way out, the next display call must come back within displayCallLimit.
    void boundDisplayCall();

    // Moves every pending SDL event into the key queue or the quit flag, without waiting.
    void pollEvents();
    void handleEvent(const SDL_Event& event);
    bool inputWaiting() const { return quit || !keys.empty(); }
    // Around each sleep of a wait: the steps do not run back to back (realtime.h).
    void sleeping();
    void slept();
    // Sleeps to the absolute deadline on CLOCK_MONOTONIC, to within the kernel's wake-up
    // latency; returns early when a key or a quit request arrives.
    // Retries a lost lamp device when that is due and the wait up to `deadline` has room for
    // it. Returns when the wait must wake for the next retry, if that comes before `deadline`.
    std::optional<Instant> serviceLampPort(Instant deadline);
    // Draws the last frame into the whole window, scaled; also after an expose or a resize.
    bool paintWindow();
    // Draws only the given areas of the last frame and shows only them, when the window
    // still holds the picture paintWindow drew; otherwise paints it whole.
    bool paintAreas(std::span<const PixelRect> areas);
    // What the window's pixels are drawn into: its surface, or the shadow where that is not
    // 32-bit. Null when there is none.
    SDL_Surface* drawingTarget(SDL_Surface* windowSurface);

    SdlHostConfig config;
    SDL_Window* window = nullptr;
    SDL_Surface* shadow = nullptr; // only for displays that are not 32-bit
    std::array<std::uint8_t, screenWidth * screenHeight> lastFrame = {};
    RgbPalette lastPalette = {};
    bool framePresented = false; // lastFrame holds a frame the controller presented
    // The window surface, and its size, that the last whole paint filled (a surface SDL
    // handed out anew since holds nothing of the picture); null after a paint that failed.
    SDL_Surface* paintedSurface = nullptr;
    int paintedWidth = 0;
    int paintedHeight = 0;
    std::unique_ptr<SdlBeeper> beeper; // null: no sound
    std::deque<KeyTransition> keys;
    bool quit = false;
    int displayConnection = -1; // the X connection's socket, where known, to sleep on
    Instant lastSleepEnd{};       // when a wait last slept
    unsigned desktopLocks = 0;  // the x11Lock bits read and cleared on the X server at start
    std::once_flag lampsClosed;
    std::atomic<bool> exiting{false}; // the way out has begun
    int exitStatus = 0;               // the status it ends with
    // Gives a quit signal its bound: the way out must begin within quitSignalLimit.
    void watchQuitSignals();
    std::thread quitWatch;
    std::atomic<bool> quitWatchEnding{false};
    ExitDeadline exitDeadline{[this](int status) { endOnStoppedDisplay(status); }};
    [[noreturn]] void endOnStoppedDisplay(int status);
};
