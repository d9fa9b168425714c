#pragma once

#include <cstdint>

enum class Trigger { Normal, Sync, Line };

void toggleChannelLatch(std::int16_t n);
void toggleChannelSelect(std::int16_t n);
void selectTrigger(Trigger t);
