/*
 * The ordinary-key loop; it never returns normally and is left by exception.
 */
#pragma once

#include "platform/keyboard.h"

[[noreturn]] void mainKeyLoop();
