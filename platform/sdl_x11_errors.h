#pragma once

// Keeps one harmless X protocol error from ending the program (see the .cpp); every other
// X error is handled as before. Call before SDL opens the display.
void tolerateStaleWakeUpMessages();
