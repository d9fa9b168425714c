/*
 * Toggles for channels, numbered from 1, and the choice of trigger.
 */
#pragma once

#include "core/controller_state.h"

#include <cstdint>

void toggleChannelLatch(std::int16_t n);
void toggleChannelSelect(std::int16_t n);
void selectTrigger(Trigger t);
