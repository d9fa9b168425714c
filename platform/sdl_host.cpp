/*
 * Runs the program's window, key queue, beep, clock waits and port access on SDL. SDL's events
 * pass through one handler, which queues key transitions, sets the quit flag or repaints the last
 * frame; the waits keep feeding it and return early once inputWaiting() says so. A frame goes from
 * palette indexes into a streaming texture, which redraw() copies to the window, also when the
 * window is uncovered or resized. open() fails without a display but not without sound. The
 * destructor releases what was opened; endProgram() does the same by hand because it leaves
 * through std::exit.
 */
#include "platform/sdl_host.h"

#include "platform/keyboard.h"
#include "platform/lamp_port.h"
#include "platform/sdl_scancodes.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

constexpr const char* windowTitle = "GLOWMASTERIAN";

// The beep: a square wave, as the PC speaker would give it.
constexpr int audioRate = 48000;
constexpr double beepHertz = 880.0;
constexpr int beepMillis = 70;
constexpr std::int16_t beepAmplitude = 6000;

// SDL's event wait counts whole milliseconds and may wake late by part of one; it is left
// this long before a deadline, and the precise sleep does the rest.
constexpr Duration eventWaitMargin = std::chrono::milliseconds(1);

// The alpha byte of an ARGB8888 pixel. ORed with a palette entry it gives the texture's pixel:
// 0x0000AA becomes 0xFF0000AA.
constexpr std::uint32_t opaque = 0xFF000000;

// Keeps the three locks of SDL's modifier mask and drops the rest: Num Lock on with Shift held
// gives numLock alone. restoreLockState() maps the other way.
std::uint8_t lockStateOf(SDL_Keymod mods)
{
    std::uint8_t state = 0;
    if (mods & KMOD_CAPS) state |= shiftFlag::capsLock;
    if (mods & KMOD_NUM) state |= shiftFlag::numLock;
    if (mods & KMOD_SCROLL) state |= shiftFlag::scrollLock;
    return state;
}

} // namespace

// Null with `error` set when the display fails; the half-opened host is then destroyed, which
// works because its cleanup skips handles still unset. Failing sound is not reported: `audio`
// stays 0.
std::unique_ptr<SdlHost> SdlHost::open(const SdlHostConfig& config, std::string& error)
{
    std::unique_ptr<SdlHost> host(new SdlHost(config));
    if (!host->openDisplay(error)) return nullptr;
    host->openAudio();
    return host;
}

SdlHost::SdlHost(const SdlHostConfig& hostConfig) : config(hostConfig) {}

SdlHost::~SdlHost()
{
    leaveDisplay();
    if (audio != 0) SDL_CloseAudioDevice(audio);
    SDL_Quit();
}

bool SdlHost::openDisplay(std::string& error)
{
    // Nearest-neighbour scaling keeps the panel's one-pixel lines sharp at every scale.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot start the display: ") + SDL_GetError();
        return false;
    }
    // FULLSCREEN_DESKTOP keeps the desktop's video mode; the logical size set below fits the
    // picture into whatever area that gives.
    const Uint32 flags = config.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    window = SDL_CreateWindow(windowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              screenWidth * config.scale, screenHeight * config.scale, flags);
    if (window == nullptr) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        return false;
    }
    // No vsync: a present must never hold up a step.
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) {
        error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                screenWidth, screenHeight);
    if (texture == nullptr) {
        error = std::string("cannot create the screen texture: ") + SDL_GetError();
        return false;
    }
    // From here on drawing is in panel pixels, so redraw() needs no coordinates. Integer scale
    // rounds down: room for 2.7 times the panel gives 2 times, with a border around it.
    SDL_RenderSetLogicalSize(renderer, screenWidth, screenHeight);
    SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    // Keys arrive as scancodes; text input would only wake an input method.
    SDL_StopTextInput();
    return true;
}

void SdlHost::openAudio()
{
    // Without sound the program runs on silently; the trace still records every beep.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec wanted{};
    wanted.freq = audioRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    // 512 samples at 48000 a second are about 10.7 ms a buffer, which keeps the delay before a
    // beep short.
    wanted.samples = 512;
    wanted.callback = nullptr; // queued with SDL_QueueAudio
    SDL_AudioSpec obtained{};
    // The last 0 allows no changes, so SDL converts for the device and the samples below can be
    // made for exactly this rate and format.
    audio = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (audio == 0) return;

    // 48000 * 70 / 1000 = 3360 samples, or 6720 bytes. They are made once here and queued again
    // for later beeps.
    const int count = audioRate * beepMillis / 1000;
    beepSamples.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Position counted in waves; a fraction below one half is the high part. Sample 27 lies at
        // 0.495 and is high, sample 28 at 0.513 and is low. A wave is about 54.5 samples, so
        // counting whole samples per half wave would shift the pitch.
        const double cycles = i * beepHertz / audioRate;
        const bool high = cycles - std::floor(cycles) < 0.5;
        beepSamples[static_cast<std::size_t>(i)] = high ? beepAmplitude : -beepAmplitude;
    }
    SDL_PauseAudioDevice(audio, 0);
}

void SdlHost::pollEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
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
        case SDL_WINDOWEVENT_RESTORED: redraw(); break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // Keys without a set-1 code are dropped here, before the queue and the trace.
        const auto key = setOneKeyOf(event.key.keysym.scancode);
        if (!key) break;
        // SDL's auto-repeat also comes as SDL_KEYDOWN and is not filtered, so a held key queues
        // further down transitions without an up between them.
        const KeyTransition transition{key->scanCode, key->extended, event.type == SDL_KEYDOWN};
        keys.push_back(transition);
        if (config.trace != nullptr) config.trace->key(now(), transition);
        break;
    }
    default: break;
    }
}

// Returns at the deadline, or earlier when input is waiting. The coarse part sleeps in SDL, where
// an event ends the wait; the last stretch uses the precise sleep.
void SdlHost::waitUntil(Instant deadline)
{
    pollEvents();
    if (inputWaiting()) return;
    for (;;) {
        // Worked out anew each round, since an event that brings no input uses up part of the
        // time. With 5.4 ms to go SDL waits 4 ms; the 1.4 ms then left minus the margin truncates
        // to 0 and ends the loop. A deadline already past ends it too.
        const auto left = deadline - now() - eventWaitMargin;
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        if (millis <= 0) break;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(millis)) != 0) {
            // The wait has taken this event off SDL's queue, so it must be handled here;
            // pollEvents() sees only those behind it.
            handleEvent(event);
            pollEvents();
            if (inputWaiting()) return;
        }
    }
    sleepPreciselyUntil(deadline);
    pollEvents();
}

void SdlHost::sleepPreciselyUntil(Instant deadline)
{
    // steady_clock is CLOCK_MONOTONIC, so the epoch plus the deadline is an absolute time on it.
    const auto absolute = config.epoch.start.time_since_epoch() + deadline.time_since_epoch();
    // timespec wants whole seconds and a rest below one second: 12.25 s becomes 12 and 250000000
    // ns. As the time is absolute, sleeping again after a signal does not move the deadline.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(absolute);
    timespec until{};
    until.tv_sec = static_cast<std::time_t>(seconds.count());
    until.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(absolute - seconds).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        pollEvents();
        if (inputWaiting()) return;
    }
}

// Sleeps without a time limit. Events that bring no input, such as an expose, are handled and the
// wait goes on.
void SdlHost::waitForInput()
{
    pollEvents();
    while (!inputWaiting()) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0) {
            // The event system failed; wait a little rather than spin, and let the caller look.
            SDL_Delay(10);
            return;
        }
        handleEvent(event);
        pollEvents();
    }
}

std::optional<KeyTransition> SdlHost::nextKeyTransition()
{
    if (keys.empty()) return std::nullopt;
    const KeyTransition transition = keys.front();
    keys.pop_front();
    return transition;
}

// `pixels` must hold screenWidth * screenHeight bytes, row by row without padding, and `palette`
// 16 colours; neither size is checked. If the texture cannot be locked the frame is skipped and
// the old one stays.
void SdlHost::present(std::span<const std::uint8_t> pixels, const RgbPalette& palette)
{
    if (texture == nullptr) return;
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &target, &pitch) != 0) return;
    std::array<std::uint32_t, 16> argb;
    for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = opaque | palette[i];
    for (int y = 0; y < screenHeight; ++y) {
        // The pitch is in bytes and may exceed screenWidth * 4, so the row is found through a byte
        // pointer before the cast.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target) + y * pitch);
        const std::uint8_t* source = pixels.data() + y * screenWidth;
        for (int x = 0; x < screenWidth; ++x) row[x] = argb[source[x] & 0x0F];
    }
    SDL_UnlockTexture(texture);
    presentedOnce = true;
    redraw();
}

// Before the first present() the texture has no defined content, so the black window from
// openDisplay() is left alone. The clear also repaints the border outside the panel.
void SdlHost::redraw()
{
    if (renderer == nullptr || !presentedOnce) return;
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void SdlHost::beep()
{
    if (config.trace != nullptr) config.trace->beep(now());
    if (audio == 0) return;
    // A beep that is still sounding is not lengthened: a held key gives one tone, not a queue.
    const auto bytes = static_cast<Uint32>(beepSamples.size() * sizeof(std::int16_t));
    if (SDL_GetQueuedAudioSize(audio) >= bytes) return;
    SDL_QueueAudio(audio, beepSamples.data(), bytes);
}

double SdlHost::secondsSinceMidnight()
{
    const auto moment = std::chrono::system_clock::now();
    // floor keeps the fraction from 0 up to below 1, and localtime_r gives the local wall clock:
    // 01:02:03.25 returns 3723.25.
    const auto whole = std::chrono::floor<std::chrono::seconds>(moment);
    const std::time_t time = std::chrono::system_clock::to_time_t(whole);
    std::tm local{};
    localtime_r(&time, &local);
    const std::chrono::duration<double> fraction = moment - whole;
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction.count();
}

// The port pointer is used unchecked here, in readPort() and in endProgram(), so the config must
// supply one; the trace may be null.
void SdlHost::writePort(std::uint16_t address, std::uint8_t value)
{
    config.lampPort->write(address, value);
}

std::uint8_t SdlHost::readPort(std::uint16_t address) { return config.lampPort->read(address); }

std::uint8_t SdlHost::startupLockState()
{
    // SDL learns the lock keys from the window system's events; take what has arrived.
    pollEvents();
    return lockStateOf(SDL_GetModState());
}

void SdlHost::restoreLockState(std::uint8_t shiftFlags)
{
    // Clears just the three lock bits first, so a lock missing from `shiftFlags` goes off while
    // Shift, Ctrl and the like keep their state.
    int mods = SDL_GetModState() & ~(KMOD_CAPS | KMOD_NUM | KMOD_SCROLL);
    if (shiftFlags & shiftFlag::capsLock) mods |= KMOD_CAPS;
    if (shiftFlags & shiftFlag::numLock) mods |= KMOD_NUM;
    if (shiftFlags & shiftFlag::scrollLock) mods |= KMOD_SCROLL;
    SDL_SetModState(static_cast<SDL_Keymod>(mods));
}

// The texture goes before its renderer, which would free it too and leave the pointer dangling.
// Null pointers make a second call harmless and turn present() and redraw() into no-ops.
void SdlHost::leaveDisplay()
{
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
}

// std::exit does not unwind the stack, so a host owned by a local variable would never be
// destroyed; everything is released here first. The handles are reset in case a destructor still
// runs during exit.
void SdlHost::endProgram(int exitCode)
{
    config.lampPort->close();
    if (audio != 0) SDL_CloseAudioDevice(audio);
    audio = 0;
    leaveDisplay();
    SDL_Quit();
    std::exit(exitCode);
}
