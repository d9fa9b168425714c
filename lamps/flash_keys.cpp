#include "lamps/flash_keys.h"

#include "core/controller_state.h"
#include "core/service_waits.h"
#include "lamps/lamp_output.h"
#include "panel/widgets.h"

namespace {
constexpr std::int16_t flashKeyY = 193;
}

void flashChannel(std::int16_t n)
{
    const auto keyX = static_cast<std::int16_t>(40 * n + 57);
    drawButton(keyX, flashKeyY, ButtonSize::Small, pressed);
    lampOn(n);
    // flashLength outer passes of 5000, the count read once; one wait of their sum.
    const std::int32_t outerPasses = controller.flashLength;
    if (outerPasses > 0) waitPasses(outerPasses * passesPerFlashUnit);
    drawButton(keyX, flashKeyY, ButtonSize::Small, released);
    lampOff(n);
}
