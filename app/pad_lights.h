#pragma once
// The pad lights of MIDI controllers: a pad is lit while what its key switches is on. Every
// such change shows on the panel, so the host presents right after it: the presenter reads
// the controller's state then and hands on only the keys whose light changed.

#include "platform/midi/midi_map.h"
#include "platform/presenter.h"

#include <functional>
#include <vector>

struct PadLightChange {
    MappedKey key;
    bool lit = false;
    bool operator==(const PadLightChange&) const = default;
};

// The keys whose pads light, each with its state now: F1-F8 while their channel is latched,
// 1-8 while it is selected, q-i while their flash lasts (its key shows pressed), x while Auto
// runs, z while Manual runs, the Shift keys and Space at their direction, j k l at their
// trigger and Enter while the power is on; the direction and trigger only with the power on.
// `shown` holds what was handed on before (empty at first: every key counts as changed).
std::vector<PadLightChange> padLightChanges(std::vector<bool>& shown);

class PadLightPresenter final : public Presenter {
public:
    using Light = std::function<void(MappedKey key, bool lit)>;
    // `light` is called for each change; `leaving` at the way out.
    PadLightPresenter(Light light, std::function<void()> leaving);

    void present(std::span<const std::uint8_t> pixels, std::span<const PixelRect> changed,
                 const RgbPalette& palette) override;
    void beep() override {}
    void leave() override;

private:
    Light light;
    std::function<void()> leaving;
    std::vector<bool> shown;
};
