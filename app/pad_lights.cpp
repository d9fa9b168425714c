/*
 * Works out which pads should be lit from the controller's state and passes on the differences. A
 * table built once pairs each key with a test and its argument; padLightChanges() runs every test
 * and compares the result with `shown` by position, and the presenter calls `light` for what
 * changed. The pixels it is handed play no part.
 */
#include "app/pad_lights.h"

#include "controls/speed_direction.h"
#include "core/controller_state.h"

#include <string>

namespace {

struct PadLight {
    MappedKey key;
    bool (*lit)(int argument);
    int argument;
};

bool powered() { return controller.powerOn == 1; }
// Channels count from 1 here, so the arrays are read up to index channelCount and element 0 is
// left alone.
bool latched(int n) { return controller.channelLatched[static_cast<std::size_t>(n)] == 1; }
bool selected(int n) { return controller.channelSelected[static_cast<std::size_t>(n)] == 1; }
bool flashing(int n) { return controller.channelFlashing[static_cast<std::size_t>(n)] == 1; }
bool automatic(int) { return controller.autoMode == 1; }
bool manual(int) { return controller.manualMode == 1; }
bool heading(int direction) { return powered() && controller.direction == direction; }
bool triggered(int trigger) { return powered() && controller.trigger() == static_cast<Trigger>(trigger); }
bool poweredOn(int) { return powered(); }

// A name that keyNamed() does not know becomes a default MappedKey, so a misspelt entry stays in
// the table without any error.
MappedKey named(const std::string& name) { return keyNamed(name).value_or(MappedKey{}); }

const std::vector<PadLight>& padLights()
{
    static const std::vector<PadLight> lights = [] {
        std::vector<PadLight> made;
        // One letter per channel, at n - 1: channel 3 gets "e". A ninth channel would get an empty
        // name, and from the tenth on substr() throws.
        const std::string flashLetters = "qwertyui";
        for (int n = 1; n <= channelCount; ++n) {
            std::string functionKey = "f";
            functionKey += std::to_string(n); // appended: g++ 12 warns wrongly at "f" + a string
            made.push_back({named(functionKey), latched, n});
            made.push_back({named(std::to_string(n)), selected, n});
            made.push_back({named(flashLetters.substr(static_cast<std::size_t>(n - 1), 1)), flashing, n});
        }
        made.push_back({named("x"), automatic, 0});
        made.push_back({named("z"), manual, 0});
        made.push_back({named("leftshift"), heading, directionBackward});
        made.push_back({named("rightshift"), heading, directionForward});
        made.push_back({named("space"), heading, directionBounce});
        made.push_back({named("j"), triggered, static_cast<int>(Trigger::Normal)});
        made.push_back({named("k"), triggered, static_cast<int>(Trigger::Sync)});
        made.push_back({named("l"), triggered, static_cast<int>(Trigger::Line)});
        made.push_back({named("enter"), poweredOn, 0});
        return made;
    }();
    return lights;
}

} // namespace

std::vector<PadLightChange> padLightChanges(std::vector<bool>& shown)
{
    const auto& lights = padLights();
    // A `shown` of another size than the table cannot be compared by position, so it is refilled
    // and every key is reported, the unlit ones too.
    const bool first = shown.size() != lights.size();
    if (first) shown.assign(lights.size(), false);
    std::vector<PadLightChange> changes;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        const bool lit = lights[i].lit(lights[i].argument);
        if (!first && shown[i] == lit) continue;
        shown[i] = lit;
        changes.push_back({lights[i].key, lit});
    }
    return changes;
}

PadLightPresenter::PadLightPresenter(Light lightKey, std::function<void()> leave)
    : light(std::move(lightKey)), leaving(std::move(leave))
{
}

void PadLightPresenter::present(std::span<const std::uint8_t>, std::span<const PixelRect>, const RgbPalette&)
{
    for (const PadLightChange& change : padLightChanges(shown)) light(change.key, change.lit);
}

void PadLightPresenter::leave()
{
    if (leaving) leaving();
}
