#pragma once
// The host as the program runs it: the gathering host with the window as its key source and
// presenter, the speaker, and the lamp port's retries serviced in its waits. main and the
// benchmarks open it alike.

#include "platform/gathering/gathering_host.h"
#include "platform/lamp_port.h"
#include "platform/outcome.h"
#include "platform/sdl/beeper.h"
#include "platform/sdl/window.h"
#include "platform/trace.h"

#include <memory>

struct RealHostConfig {
    HostEpoch epoch;
    bool window = true; // false: no window and no display at all
    int scale = 2;
    bool fullscreen = false;
    LampPort* lampPort = nullptr; // required; closed by the host at the end
    Trace* trace = nullptr;       // optional
    // Where a click on the window presses which key (framebuffer pixels); none: no clicks.
    std::function<std::optional<KeyTransition>(int x, int y)> keyAt;
};

struct RealHost {
    std::unique_ptr<GatheringHost> host;
    std::unique_ptr<SdlWindow> window; // null without a window
    std::unique_ptr<SdlSpeaker> speaker;

    // Looks for a sound device for the beep; without one the program beeps nowhere. After
    // memory is locked for real time: the sound libraries it loads need not be.
    void openSpeaker();
};

// Takes the ending signals and opens the window, where there is to be one; the reason when it
// does not open.
Result<RealHost> openRealHost(const RealHostConfig& config);
