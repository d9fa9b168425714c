#pragma once
// The taps' grid runs until the trigger changes. Each change shows on the panel, so the host
// presents right after it: this presenter reads the controller's trigger there and calls its
// action when it is not the one it saw before.

#include "core/controller_state.h"
#include "platform/presenter.h"

#include <cstdint>
#include <functional>

class TriggerWatch final : public Presenter {
public:
    // Takes the trigger as it is now.
    explicit TriggerWatch(std::function<void()> changed);

    void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette) override;
    void beep() override {}
    void leave() override {}

private:
    std::function<void()> onChange;
    Trigger trigger;
};
