#pragma once
// --lamps=auto: ppdev on the default parallel port when it opens and can be claimed, else
// panel only, with the reason in the start-up line.

#include "platform/lamp_devices/device_port.h"

#include <string>

// Why the automatic choice runs panel only, from what opening the default port came to and
// whether its device node exists. No port at all is the common case and needs no advice; a
// port that is there but cannot be used gets the fix too.
std::string autoLampsFallbackReason(const Outcome& outcome, bool portPresent);
