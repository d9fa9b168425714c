#pragma once
// The panel in an SDL2 window: a key source (the keyboard as raw set-1 transitions, the
// window's close as a request to end, the desktop's lock keys) and a presenter (the
// framebuffer scaled into the window). SDL's own types stay in the .cpp files.

#include "platform/host.h"
#include "platform/key_source.h"
#include "platform/outcome.h"
#include "platform/presenter.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

struct SdlWindowConfig {
    int scale = 2;          // window size = 640 × 350 × scale
    bool fullscreen = false; // full-screen desktop, largest whole scale that fits
    // A line for the user (a scale that does not fit the screen).
    std::function<void(const std::string& line)> report;
    // The window system went away under the program; must end the process (Xlib cannot go
    // on), and is handed what to say.
    std::function<void(const std::string& why)> lost;
    // The key drawn at framebuffer pixel (x, y), if any: a click there presses it, held while
    // the mouse button is.
    std::function<std::optional<KeyTransition>(int x, int y)> keyAt;
};

class SdlWindow final : public KeySource, public Presenter {
public:
    // Opens the window; the reason when SDL cannot give one. Call after the host took the
    // ending signals: SDL leaves them alone then.
    static Result<std::unique_ptr<SdlWindow>> open(SdlWindowConfig config);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    int descriptor() override { return connection; }
    void takeTransitions(const Take& take) override;
    bool quitAsked() override { return closed; }
    std::optional<std::uint8_t> startupLockState() override;
    void restoreLockState(std::uint8_t shiftFlags) override;

    void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette) override;
    void beep() override {} // the speaker beeps
    // Closes the window and SDL's video.
    void leave() override;
    // "GLOWMASTERIAN — " and `status`.
    void showStatus(const std::string& status);

private:
    explicit SdlWindow(SdlWindowConfig config);
    Outcome openDisplay();
    void handleEvent(const SDL_Event& event, const Take& take);
    // Draws the last frame into the whole window, scaled; also after an expose or a resize.
    bool paintWindow();
    // Draws only the given areas of the last frame and shows only them, when the window
    // still holds the picture paintWindow drew; otherwise paints it whole.
    bool paintAreas(std::span<const PixelRect> areas);
    // What the window's pixels are drawn into: its surface, or the shadow where that is not
    // 32-bit. Null when there is none.
    SDL_Surface* drawingTarget(SDL_Surface* windowSurface);

    SdlWindowConfig config;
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
    bool closed = false;
    std::optional<KeyTransition> clicked; // the key the mouse holds down
    void click(int windowX, int windowY, const Take& take);
    void unclick(const Take& take);
    int connection = -1;       // the X connection's socket, where known, to sleep on
    unsigned desktopLocks = 0; // the x11Lock bits read and cleared on the X server at start
};
