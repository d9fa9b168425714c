#pragma once
// DMX frames to olad through OLA's StreamingClient (Debian's libola-dev). Built only when the
// build finds libola; main then defines GLOWMASTERIAN_HAVE_OLA.

#include "platform/lamp_devices/dmx.h"

#include <memory>

// Connects to olad on the loopback at OLA's RPC port and never starts olad itself.
std::unique_ptr<DmxSender> makeOlaSender();
