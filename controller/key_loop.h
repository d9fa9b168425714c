#pragma once

#include "platform/keyboard.h"

[[noreturn]] void mainKeyLoop();
// Runs the action of one key of the main key table, or beeps.
void dispatchKey(const KeyCode& key);
