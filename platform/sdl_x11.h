#pragma once
// What the SDL host needs of X11 itself; kept apart because Xlib's names (KeyCode, Window)
// clash with the controller's.

struct SDL_Window;

// Keeps one harmless X protocol error from ending the program (see the .cpp); every other
// X error is handled as before. Call before SDL opens the display.
void tolerateStaleWakeUpMessages();

// Calls `lost` when the connection to the X server breaks (the server ended, or another
// client killed ours, as `xdotool windowkill` does). `lost` must end the process: Xlib
// cannot go on after it. Call after SDL opened the display.
void onDisplayLost(void (*lost)());

// The socket of the X connection behind `window`, to sleep on; -1 when it is no X11 window.
int x11ConnectionOf(SDL_Window* window);
