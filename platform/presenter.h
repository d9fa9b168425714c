#pragma once
// A place the panel goes to: the window, the speaker, a remote panel's viewers. The host
// hands each of them every picture and every beep.

#include "platform/host.h"

#include <cstdint>
#include <span>

class Presenter {
public:
    virtual ~Presenter() = default;

    // As Host::present: `pixels` is the whole framebuffer, `changed` the areas that differ
    // from the last present (the first names the whole screen). A presenter that cannot keep
    // up keeps the newest picture; it never holds the caller.
    virtual void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                         const RgbPalette& palette) = 0;
    // One short refusal sound, where the presenter can make one.
    virtual void beep() = 0;
    // Gives the panel back at the way out (closes the window, lets the viewers go); the host
    // bounds how long it may take.
    virtual void leave() = 0;
};
