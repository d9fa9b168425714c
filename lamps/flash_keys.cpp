#include "lamps/flash_keys.h"

#include "core/controller_state.h"
#include "core/service_waits.h"
#include "lamps/lamp_output.h"
#include "panel/panel_geometry.h"
#include "panel/widgets.h"

void flashChannel(std::int16_t n)
{
    drawButton(flashKey(n), ButtonSize::Small, pressed);
    controller.channelFlashing[n] = 1;
    lampOn(n);
    // flashLength outer passes of 5000, the count read once; one wait of their sum.
    const std::int32_t outerPasses = controller.flashLength;
    if (outerPasses > 0) waitPasses(outerPasses * passesPerFlashUnit);
    drawButton(flashKey(n), ButtonSize::Small, released);
    controller.channelFlashing[n] = 0;
    lampOff(n);
}
