#include "platform/sdl/window.h"

#include "platform/keyboard.h"
#include "platform/sdl/panel_scaling.h"
#include "platform/sdl/scancodes.h"
#include "platform/sdl/x11.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* windowTitle = "GLOWMASTERIAN";

// The window whose loss ends the program; there is one window per process.
SdlWindow* activeWindow = nullptr;
std::function<void(const std::string&)> whenLost;

void endOnLostDisplay()
{
    if (whenLost) whenLost("lost the display (the X server ended or the window was destroyed)");
    std::_Exit(1);
}

SurfaceColours coloursFor(const SDL_PixelFormat* format, const RgbPalette& palette)
{
    SurfaceColours colours;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t rgb = palette[i];
        colours[i] = SDL_MapRGB(format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                                static_cast<Uint8>(rgb));
    }
    return colours;
}

Surface32 surfaceOf(SDL_Surface* target)
{
    return {static_cast<std::uint8_t*>(target->pixels), target->pitch, target->w, target->h};
}

std::uint8_t lockStateOf(SDL_Keymod mods)
{
    std::uint8_t state = 0;
    if (mods & KMOD_CAPS) state |= shiftFlag::capsLock;
    if (mods & KMOD_NUM) state |= shiftFlag::numLock;
    if (mods & KMOD_SCROLL) state |= shiftFlag::scrollLock;
    return state;
}

} // namespace

Result<std::unique_ptr<SdlWindow>> SdlWindow::open(SdlWindowConfig config)
{
    std::unique_ptr<SdlWindow> window(new SdlWindow(std::move(config)));
    Outcome opened = window->openDisplay();
    if (!opened.ok()) return opened;
    return window;
}

SdlWindow::SdlWindow(SdlWindowConfig windowConfig) : config(std::move(windowConfig)) {}

SdlWindow::~SdlWindow()
{
    leave();
    if (activeWindow == this) {
        activeWindow = nullptr;
        whenLost = nullptr;
    }
}

Outcome SdlWindow::openDisplay()
{
    // The window's own surface, without SDL routing it through a GL texture: the panel is
    // small, and scaling it by a whole factor on the CPU and handing it to the window system
    // costs about a millisecond on any machine, where a GL context costs tens of
    // milliseconds to start and, without a GPU (llvmpipe, as under Xvfb), several per frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The host takes every ending signal for its shutdown; SDL's handlers would only compete.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    tolerateStaleWakeUpMessages();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return Outcome::failure(std::string("cannot start the display: ") + SDL_GetError());
    }
    activeWindow = this;
    whenLost = config.lost;
    onDisplayLost(endOnLostDisplay);
    // With no window system SDL falls back to drivers that draw nowhere; a panel nobody sees
    // and a keyboard that never types are no use, unless SDL_VIDEODRIVER asked for them.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") &&
        (requested == nullptr || SDL_strcasecmp(requested, driver.c_str()) != 0)) {
        const char* display = SDL_getenv("DISPLAY");
        return Outcome::failure(display != nullptr && *display != '\0'
                                    ? std::string("cannot open the window: the X display ") + display +
                                          " does not answer"
                                    : "cannot open the window: no display found (set DISPLAY or WAYLAND_DISPLAY)");
    }
    const Uint32 flags = config.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    int width = screenWidth * config.scale;
    int height = screenHeight * config.scale;
    SDL_Rect screen{};
    if (config.fullscreen && SDL_GetDisplayBounds(0, &screen) == 0) {
        // Made at the screen's size: without a window manager that honours full screen the
        // window stays as made, and a panel scaled for another size would be cut.
        width = screen.w;
        height = screen.h;
    } else if (!config.fullscreen && SDL_GetDisplayUsableBounds(0, &screen) == 0) {
        const int scale = scaleThatFits(config.scale, screen.w, screen.h);
        if (scale != config.scale && config.report) {
            config.report("window scale " + std::to_string(config.scale) + " does not fit the screen (" +
                          std::to_string(screen.w) + " x " + std::to_string(screen.h) +
                          " pixels free); using scale " + std::to_string(scale));
        }
        width = screenWidth * scale;
        height = screenHeight * scale;
    }
    window = SDL_CreateWindow(windowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                              height, flags);
    if (window == nullptr) return Outcome::failure(std::string("cannot open the window: ") + SDL_GetError());
    // The window is cleared at once, so nothing stale shows before the first present.
    if (!paintWindow()) return Outcome::failure(std::string("cannot draw into the window: ") + SDL_GetError());
    // Keys arrive as scancodes; text input would only wake an input method.
    SDL_StopTextInput();
    connection = x11ConnectionOf(window);
    return Outcome::success();
}

void SdlWindow::takeTransitions(const Take& take)
{
    if (window == nullptr) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event, take);
}

void SdlWindow::handleEvent(const SDL_Event& event, const Take& take)
{
    switch (event.type) {
    case SDL_QUIT: closed = true; break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: closed = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: unclick(take); break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: paintWindow(); break;
        default: break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) click(event.button.x, event.button.y, take);
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) unclick(take);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (const auto key = setOneKeyOf(event.key.keysym.scancode)) {
            take(KeyTransition{key->scanCode, key->extended, event.type == SDL_KEYDOWN});
        }
        break;
    default: break;
    }
}

void SdlWindow::click(int windowX, int windowY, const Take& take)
{
    if (!config.keyAt || clicked) return;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const PanelPlacement placement = placePanel(width, height);
    if (windowX < placement.left || windowY < placement.top) return;
    const int x = (windowX - placement.left) / placement.scale;
    const int y = (windowY - placement.top) / placement.scale;
    if (x >= placement.columns || y >= placement.rows) return;
    clicked = config.keyAt(x, y);
    if (!clicked) return;
    clicked->down = true;
    take(*clicked);
}

void SdlWindow::unclick(const Take& take)
{
    if (!clicked) return;
    clicked->down = false;
    take(*clicked);
    clicked.reset();
}

void SdlWindow::showStatus(const std::string& status)
{
    if (window == nullptr) return;
    const std::string title = status.empty() ? windowTitle : std::string(windowTitle) + " — " + status;
    if (!setX11Title(window, title)) SDL_SetWindowTitle(window, title.c_str());
}

void SdlWindow::present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                        const RgbPalette& palette)
{
    if (!framePresented || palette != lastPalette) {
        std::copy(pixels.begin(), pixels.end(), lastFrame.begin());
        lastPalette = palette;
        framePresented = true;
        paintWindow();
        return;
    }
    // Only the changed rows differ from what lastFrame holds.
    for (const PixelRect& area : changed)
        for (int y = area.y; y < area.pastBottom(); ++y) {
            const auto from = static_cast<std::size_t>(y * screenWidth + area.x);
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(from), area.width, lastFrame.begin() + from);
        }
    // Areas that did not reach the window would stay stale: the next present paints it whole.
    if (!paintAreas(changed)) paintedSurface = nullptr;
}

SDL_Surface* SdlWindow::drawingTarget(SDL_Surface* windowSurface)
{
    if (windowSurface->format->BytesPerPixel == 4) return windowSurface;
    // A display of another depth: draw 32-bit and let SDL convert.
    if (shadow == nullptr || shadow->w != windowSurface->w || shadow->h != windowSurface->h) {
        SDL_FreeSurface(shadow);
        shadow = SDL_CreateRGBSurfaceWithFormat(0, windowSurface->w, windowSurface->h, 32,
                                                SDL_PIXELFORMAT_RGB888);
    }
    return shadow;
}

bool SdlWindow::paintWindow()
{
    if (window == nullptr) return false;
    // Valid until the window changes size; SDL hands out a new one then.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return false;
    SDL_Surface* target = drawingTarget(surface);
    if (target == nullptr) return false;
    paintedSurface = nullptr;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
    drawScaled(lastFrame, coloursFor(target->format, lastPalette), SDL_MapRGB(target->format, 0, 0, 0),
               surfaceOf(target));
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (target == shadow && SDL_BlitSurface(shadow, nullptr, surface, nullptr) != 0) return false;
    if (SDL_UpdateWindowSurface(window) != 0) return false;
    paintedSurface = surface;
    paintedWidth = surface->w;
    paintedHeight = surface->h;
    return true;
}

bool SdlWindow::paintAreas(std::span<const PixelRect> areas)
{
    if (window == nullptr) return false;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return false;
    if (surface != paintedSurface || surface->w != paintedWidth || surface->h != paintedHeight)
        return paintWindow();
    SDL_Surface* target = drawingTarget(surface);
    if (target == nullptr) return false;
    const PanelPlacement placement = placePanel(target->w, target->h);
    std::vector<SDL_Rect> shown;
    shown.reserve(areas.size());
    for (const PixelRect& area : areas) {
        const PixelRect inWindow = windowAreaOf(placement, area);
        if (!inWindow.empty()) shown.push_back({inWindow.x, inWindow.y, inWindow.width, inWindow.height});
    }
    if (shown.empty()) return true;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
    const SurfaceColours colours = coloursFor(target->format, lastPalette);
    for (const PixelRect& area : areas) drawScaledArea(lastFrame, colours, surfaceOf(target), area);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (target == shadow)
        for (SDL_Rect& rect : shown) {
            SDL_Rect to = rect; // SDL_BlitSurface writes the clipped result back
            if (SDL_BlitSurface(shadow, &rect, surface, &to) != 0) return false;
        }
    return SDL_UpdateWindowSurfaceRects(window, shown.data(), static_cast<int>(shown.size())) == 0;
}

std::optional<std::uint8_t> SdlWindow::startupLockState()
{
    // SDL learns the lock keys from the window system's events; let what has arrived in.
    SDL_PumpEvents();
    std::uint8_t state = lockStateOf(SDL_GetModState());
    // On X11 the desktop's own Caps Lock and Num Lock count instead (SDL knows them only once
    // the window has focus); they are switched off for the run, as the hot keys need.
    const X11Locks locks = x11LockState(window);
    desktopLocks = locks.known;
    if (desktopLocks == 0) return state;
    const auto bitsOf = [&](unsigned x11Locks) {
        std::uint8_t bits = 0;
        if (x11Locks & x11Lock::caps) bits |= shiftFlag::capsLock;
        if (x11Locks & x11Lock::num) bits |= shiftFlag::numLock;
        return bits;
    };
    state = static_cast<std::uint8_t>((state & ~bitsOf(desktopLocks)) | bitsOf(locks.on));
    setX11Locks(window, desktopLocks, 0);
    return state;
}

void SdlWindow::restoreLockState(std::uint8_t shiftFlags)
{
    if (desktopLocks != 0) {
        // Each lock goes back to its state at start, whatever the run did with it.
        unsigned saved = 0;
        if (shiftFlags & shiftFlag::capsLock) saved |= x11Lock::caps;
        if (shiftFlags & shiftFlag::numLock) saved |= x11Lock::num;
        setX11Locks(window, desktopLocks, saved);
        return;
    }
    int mods = SDL_GetModState() & ~(KMOD_CAPS | KMOD_NUM | KMOD_SCROLL);
    if (shiftFlags & shiftFlag::capsLock) mods |= KMOD_CAPS;
    if (shiftFlags & shiftFlag::numLock) mods |= KMOD_NUM;
    if (shiftFlags & shiftFlag::scrollLock) mods |= KMOD_SCROLL;
    SDL_SetModState(static_cast<SDL_Keymod>(mods));
}

void SdlWindow::leave()
{
    if (window == nullptr) return;
    if (shadow != nullptr) SDL_FreeSurface(shadow);
    SDL_DestroyWindow(window);
    shadow = nullptr;
    window = nullptr;
    connection = -1;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}
