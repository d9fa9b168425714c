#include "platform/sdl/window.h"

#include "platform/keyboard.h"
#include "platform/lamp_port.h"
#include "platform/sdl/panel_scaling.h"
#include "platform/system/process_signals.h"
#include "platform/system/quiet_stderr.h"
#include "platform/system/realtime.h"
#include "platform/sdl/beeper.h"
#include "platform/sdl/scancodes.h"
#include "platform/sdl/x11.h"
#include "platform/sdl/audio_subsystem.h"
#include "platform/system/timespec.h"

#include <pthread.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>
#include <poll.h>
#include <semaphore.h>
#include <sys/prctl.h>

namespace {

constexpr const char* windowTitle = "GLOWMASTERIAN";

// SDL's event wait counts whole milliseconds and may wake late by part of one, under load by
// more; it is left this long before a deadline, and the precise sleep does the rest.
constexpr Duration eventWaitMargin = std::chrono::milliseconds(3);

// A retry of a lost lamp device is made from a wait with at least this much time left, so it
// cannot make a step late; a retry that short waits (a Line step's polls) keep putting off
// is made all the same once it is this late.
constexpr Duration lampRetryRoom = std::chrono::milliseconds(20);
constexpr Duration lampRetryOverdue = std::chrono::seconds(1);

// A display call of the way out that takes longer is held by a stopped X server.
constexpr std::chrono::milliseconds displayCallLimit{100};
// A quit signal has to bring the controller to its way out within this long.
constexpr std::chrono::milliseconds quitSignalLimit{250};

// How often a Line wait looks at the input where the window has no connection to sleep on.
constexpr Duration noConnectionLook = std::chrono::milliseconds(5);

// The host whose lamps go off when the display is lost; there is one window per process.
SdlHost* activeHost = nullptr;

void endOnLostDisplay()
{
    if (activeHost != nullptr) activeHost->endWithoutDisplay();
    std::_Exit(1);
}

// SDL turns only SIGINT and SIGTERM into a quit request; every other signal that would end
// the program (SIGHUP when the terminal closes, SIGQUIT, SIGUSR1, …) takes the same way out,
// through SDL's own handler, which wakes its event wait. The quit watch wakes too: a
// controller held by a stopped X server never comes to its way out by itself.
volatile std::sig_atomic_t quitSignalled = 0;
void (*sdlQuitHandler)(int) = nullptr;
sem_t quitWake;

void handleQuitSignal(int)
{
    const int savedErrno = errno;
    quitSignalled = 1;
    if (sdlQuitHandler != nullptr) sdlQuitHandler(SIGTERM);
    sem_post(&quitWake);
    errno = savedErrno;
}

void takeQuitSignals()
{
    static const bool semaphoreReady = sem_init(&quitWake, 0, 0) == 0;
    static_cast<void>(semaphoreReady);
    struct sigaction sdlAction{};
    sigaction(SIGTERM, nullptr, &sdlAction);
    if (!(sdlAction.sa_flags & SA_SIGINFO) && sdlAction.sa_handler != SIG_DFL &&
        sdlAction.sa_handler != SIG_IGN && sdlAction.sa_handler != handleQuitSignal) {
        sdlQuitHandler = sdlAction.sa_handler;
    }
    struct sigaction action{};
    action.sa_handler = handleQuitSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals()) sigaction(signal, &action, nullptr);
}

// Whole milliseconds to `until`, rounded up, at least one: waking before a retry is due
// would only loop.
int millisUntil(Instant until, Instant now)
{
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::clamp<long long>(millis, 1, 1000));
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

std::unique_ptr<SdlHost> SdlHost::open(const SdlHostConfig& config, std::string& error)
{
    // The default timer slack of 50 µs would make every precise sleep late by about that.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_ptr<SdlHost> host(new SdlHost(config));
    if (!host->openDisplay(error)) return nullptr;
    return host;
}

SdlHost::SdlHost(const SdlHostConfig& hostConfig) : config(hostConfig) {}

SdlHost::~SdlHost()
{
    if (quitWatch.joinable()) {
        quitWatchEnding = true;
        sem_post(&quitWake);
        quitWatch.join();
    }
    if (activeHost == this) activeHost = nullptr;
    leaveDisplay();
    stopBeeper();
    if (!soundLibraryHung) SDL_Quit();
}

bool SdlHost::openDisplay(std::string& error)
{
    // The window's own surface, without SDL routing it through a GL texture: the panel is
    // small, and scaling it by a whole factor on the CPU and handing it to the window system
    // costs about a millisecond on any machine, where a GL context costs tens of
    // milliseconds to start and, without a GPU (llvmpipe, as under Xvfb), several per frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL turns SIGINT and SIGTERM into SDL_QUIT only where it finds their default action; a
    // shell script starts background jobs with SIGINT ignored, and the window must still
    // take the shutdown path on it.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    tolerateStaleWakeUpMessages();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot start the display: ") + SDL_GetError();
        return false;
    }
    takeQuitSignals();
    {
        const EndingSignalsBlocked forTheWatch;
        quitWatch = std::thread([this] {
            pthread_setname_np(pthread_self(), "quit watch");
            watchQuitSignals();
        });
    }
    activeHost = this;
    onDisplayLost(endOnLostDisplay);
    // With no window system SDL falls back to drivers that draw nowhere; a panel nobody sees
    // and a keyboard that never types are no use, unless SDL_VIDEODRIVER asked for them.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") &&
        (requested == nullptr || SDL_strcasecmp(requested, driver.c_str()) != 0)) {
        const char* display = SDL_getenv("DISPLAY");
        error = display != nullptr && *display != '\0'
                    ? std::string("cannot open the window: the X display ") + display +
                          " does not answer"
                    : "cannot open the window: no display found (set DISPLAY or WAYLAND_DISPLAY)";
        return false;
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
        if (scale != config.scale) {
            report("window scale " + std::to_string(config.scale) + " does not fit the screen (" +
                   std::to_string(screen.w) + " x " + std::to_string(screen.h) +
                   " pixels free); using scale " + std::to_string(scale));
            width = screenWidth * scale;
            height = screenHeight * scale;
        }
    }
    window = SDL_CreateWindow(windowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                              height, flags);
    if (window == nullptr) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        return false;
    }
    // The window is cleared at once, so nothing stale shows before the first present.
    if (!paintWindow()) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    // Keys arrive as scancodes; text input would only wake an input method.
    SDL_StopTextInput();
    displayConnection = x11ConnectionOf(window);
    return true;
}

void SdlHost::openSound()
{
    // Without sound the program runs on silently; the trace still records every beep. The
    // sound libraries report a missing device on standard error themselves, which is no
    // fault of ours, so they talk to /dev/null while the device opens.
    const QuietStderr quiet;
    beeper = SdlBeeper::open([this](const std::string& line) { report(line); });
}

void SdlHost::pollEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
    if (quitSignalled) quit = true;
}

void SdlHost::handleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: // also what SDL makes of SIGINT and SIGTERM
        quit = true;
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: quit = true; break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: paintWindow(); break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const auto key = setOneKeyOf(event.key.keysym.scancode);
        if (!key) break;
        const KeyTransition transition{key->scanCode, key->extended, event.type == SDL_KEYDOWN};
        keys.push_back(transition);
        if (config.trace != nullptr) config.trace->key(now(), transition);
        break;
    }
    default: break;
    }
}

std::optional<Instant> SdlHost::serviceLampPort(Instant deadline)
{
    std::optional<Instant> due = config.lampPort->serviceDue();
    if (!due) return std::nullopt;
    const Instant current = now();
    if (current >= *due) {
        if (deadline - current < lampRetryRoom && current - *due < lampRetryOverdue) {
            return std::nullopt;
        }
        config.lampPort->service();
        due = config.lampPort->serviceDue();
        if (!due) return std::nullopt;
    }
    if (*due >= deadline - 2 * lampRetryRoom) return std::nullopt;
    return due;
}

void SdlHost::waitUntil(Instant deadline)
{
    pollEvents();
    if (inputWaiting()) return;
    for (;;) {
        const std::optional<Instant> retryAt = serviceLampPort(deadline);
        const Instant current = now();
        int millis = 0;
        if (retryAt) {
            millis = millisUntil(*retryAt, current);
        } else {
            const auto left = deadline - current - eventWaitMargin;
            const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
            if (whole <= 0) break;
            millis = static_cast<int>(whole);
        }
        SDL_Event event;
        sleeping();
        const int got = SDL_WaitEventTimeout(&event, millis);
        slept();
        if (got != 0) {
            handleEvent(event);
            pollEvents();
            if (inputWaiting()) return;
        }
    }
    // The last stretch to the nanosecond, still woken by a key through the connection.
    static_cast<void>(waitUntilReadable(-1, deadline));
    pollEvents();
}

bool SdlHost::waitUntilReadable(int descriptor, Instant deadline)
{
    if (inputWaiting()) return true;
    for (;;) {
        const std::optional<Instant> retryAt = serviceLampPort(deadline);
        const Instant current = now();
        if (current >= deadline) return false;
        Instant until = retryAt ? std::min(*retryAt, deadline) : deadline;
        // Without the window's connection to sleep on, the input is looked at this often.
        if (displayConnection < 0) until = std::min(until, current + noConnectionLook);
        // A timeout in nanoseconds, as exact as a plain sleep; none for ever.
        const bool forEver = until == Instant::max();
        const timespec timeout = forEver ? timespec{} : timespecOf(until - current);
        const timespec* limit = forEver ? nullptr : &timeout;
        // poll ignores a negative descriptor: a watch that never fires, or no connection.
        pollfd watched[2] = {{displayConnection, POLLIN, 0}, {descriptor, POLLIN, 0}};
        sleeping();
        const int ready = ppoll(watched, 2, limit, nullptr);
        slept();
        if (ready < 0 && errno != EINTR) {
            // Cannot sleep on them: sleep a little rather than let the caller spin.
            SDL_Delay(1);
            return true;
        }
        if (ready > 0 && watched[1].revents != 0) return true;
        // A signal, the connection, or the time to look: the input decides.
        if (ready != 0 || displayConnection < 0) {
            pollEvents();
            if (inputWaiting()) return true;
        }
    }
}

void SdlHost::waitForInput()
{
    pollEvents();
    while (!inputWaiting()) {
        // A lost lamp device wakes the wait about once a second for its retry.
        const std::optional<Instant> retryAt = serviceLampPort(Instant::max());
        SDL_Event event;
        sleeping();
        const int got = retryAt ? SDL_WaitEventTimeout(&event, millisUntil(*retryAt, now()))
                                : SDL_WaitEvent(&event);
        slept();
        if (got == 0 && retryAt) continue;
        if (got == 0) {
            // The event system failed; wait a little rather than spin, and let the caller look.
            SDL_Delay(10);
            return;
        }
        handleEvent(event);
        pollEvents();
    }
}

void SdlHost::sleeping()
{
    // It wakes at the priority it had before the steps ran back to back.
    returnToRealtime();
}

void SdlHost::slept() { lastSleepEnd = now(); }

std::optional<KeyTransition> SdlHost::nextKeyTransition()
{
    // Looked for at every step: steps that have not slept for a while run back to back.
    if (now() - lastSleepEnd > std::chrono::milliseconds(busyLimitMillis)) leaveRealtimeWhileBusy();
    // The loops look for keys between waits too; what the window system holds must reach
    // them then, or a loop whose steps never wait would be deaf.
    if (keys.empty()) pollEvents();
    if (keys.empty()) return std::nullopt;
    const KeyTransition transition = keys.front();
    keys.pop_front();
    return transition;
}

void SdlHost::present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                      const RgbPalette& palette)
{
    if (exiting) boundDisplayCall();
    if (config.trace != nullptr) config.trace->present(now());
    if (!framePresented || palette != lastPalette) {
        std::copy(pixels.begin(), pixels.end(), lastFrame.begin());
        lastPalette = palette;
        framePresented = true;
        paintWindow();
        return;
    }
    // Only the changed rows differ from what lastFrame holds.
    for (const PixelRect& area : changed)
        for (int y = area.y; y < area.bottom(); ++y) {
            const auto from = static_cast<std::size_t>(y * screenWidth + area.x);
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(from), area.width, lastFrame.begin() + from);
        }
    // Areas that did not reach the window would stay stale: the next present paints it whole.
    if (!paintAreas(changed)) paintedSurface = nullptr;
}

SDL_Surface* SdlHost::drawingTarget(SDL_Surface* windowSurface)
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

bool SdlHost::paintWindow()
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

bool SdlHost::paintAreas(std::span<const PixelRect> areas)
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

void SdlHost::stopBeeper()
{
    // A sound server that hangs must not keep the program from ending; its thread keeps the
    // beeper, which is left to the end of the process.
    if (beeper && !beeper->stop(std::chrono::milliseconds(500))) {
        static_cast<void>(beeper.release());
        soundLibraryHung = true;
    }
    beeper.reset();
}

void SdlHost::beep()
{
    if (config.trace != nullptr) config.trace->beep(now());
    if (beeper) beeper->beep();
}

void SdlHost::report(const std::string& line)
{
    std::fprintf(stderr, "glowmasterian: %s\n", line.c_str());
}

double SdlHost::secondsSinceMidnight()
{
    const auto moment = std::chrono::system_clock::now();
    const auto whole = std::chrono::floor<std::chrono::seconds>(moment);
    const std::time_t time = std::chrono::system_clock::to_time_t(whole);
    std::tm local{};
    localtime_r(&time, &local);
    const std::chrono::duration<double> fraction = moment - whole;
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction.count();
}


std::uint8_t SdlHost::startupLockState()
{
    // SDL learns the lock keys from the window system's events; take what has arrived.
    pollEvents();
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

void SdlHost::restoreLockState(std::uint8_t shiftFlags)
{
    exiting = true;
    boundDisplayCall();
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

void SdlHost::leaveDisplay()
{
    if (exiting) boundDisplayCall();
    if (shadow != nullptr) SDL_FreeSurface(shadow);
    if (window != nullptr) SDL_DestroyWindow(window);
    shadow = nullptr;
    window = nullptr;
}

void SdlHost::closeLamps(bool writeZero)
{
    std::call_once(lampsClosed, [this, writeZero] {
        if (writeZero) config.lampPort->write(dataRegisterAddress, 0);
        config.lampPort->close();
    });
}

void SdlHost::watchQuitSignals()
{
    for (;;) {
        if (sem_wait(&quitWake) != 0) continue; // EINTR
        if (quitWatchEnding) return;
        if (!exiting) exitDeadline.within(quitSignalLimit, 0);
    }
}

void SdlHost::boundDisplayCall() { exitDeadline.within(displayCallLimit, exitStatus); }

void SdlHost::endWithoutDisplay()
{
    activeHost = nullptr;
    closeLamps(true);
    report("lost the display (the X server ended or the window was destroyed); lamps off");
    std::fflush(stderr);
}

void SdlHost::endOnStoppedDisplay(int status)
{
    closeLamps(true);
    report("the display does not answer (a stopped X server?); lamps off, ending without it");
    std::fflush(stderr);
    std::_Exit(status);
}

void SdlHost::endProgram(int exitCode)
{
    exiting = true;
    exitStatus = exitCode;
    exitDeadline.clear(); // the lamp port and the beeper bound their own calls
    closeLamps(false);    // the controller has written the lamps 0
    stopBeeper();
    leaveDisplay();
    // SDL would wait for a sound thread that a hung sound server holds.
    if (!soundLibraryHung) {
        boundDisplayCall();
        SDL_Quit();
    }
    exitDeadline.clear();
    std::exit(exitCode);
}
