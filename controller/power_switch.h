#pragma once

// Thrown by powerSwitch when it switches the power off; caught only by the idle cycle, so
// everything that was running unwinds and nothing resumes.
struct PowerOff {};

void powerSwitch();
void showPowerState();
