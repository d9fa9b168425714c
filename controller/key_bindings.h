/*
 * Hot-key setup and the sweeps that switch all channels off or on.
 */
#pragma once

void armHotKeys();
void allOff();
void allOn();
