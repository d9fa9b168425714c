#pragma once
// The controls' state the remote page's touch view shows (lamps, mode, program, speed,
// direction, trigger, power), read from the controller and the panel at each picture.

#include "platform/presenter.h"
#include "platform/remote/panel_state.h"

#include <functional>
#include <span>

// The state now; `pixels` is the framebuffer the picture shows (the lamp indicators and the
// program digit are read from it, as the eye reads them).
PanelState panelStateNow(std::span<const std::uint8_t> pixels);

class PanelStatePresenter final : public Presenter {
public:
    using Show = std::function<void(const PanelState&)>;
    explicit PanelStatePresenter(Show shown) : show(std::move(shown)) {}

    void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette) override;
    void beep() override {}
    void leave() override {}

private:
    Show show;
    PanelState last;
    bool first = true;
};
