#pragma once
// What the SDL host needs of X11 itself; kept apart because Xlib's names (KeyCode, Window)
// clash with the controller's.

#include <string>

struct SDL_Window;

// Keeps one harmless X protocol error from ending the program (see the .cpp); every other
// X error is handled as before. Call before SDL opens the display.
void tolerateStaleWakeUpMessages();

// Calls `lost` when the connection to the X server breaks (the server ended, or another
// client killed ours, as `xdotool windowkill` does). `lost` must end the process: Xlib
// cannot go on after it. Call after SDL opened the display.
void onDisplayLost(void (*lost)());

// Names the window `title` (UTF-8) for window managers and pagers: _NET_WM_NAME, which
// SDL leaves as it was in a C locale, and WM_NAME with every character beyond ASCII as '?'.
// False when it is no X11 window.
bool setX11Title(SDL_Window* window, const std::string& title);

// The socket of the X connection behind `window`, to sleep on; -1 when it is no X11 window.
int x11ConnectionOf(SDL_Window* window);

// Caps Lock and Num Lock of the X server's keyboard, read and set through the Xkb extension:
// the real lock state, which SDL knows only once its window has focus and cannot change.
namespace x11Lock {
inline constexpr unsigned caps = 0x1;
inline constexpr unsigned num = 0x2;
} // namespace x11Lock

struct X11Locks {
    unsigned known = 0; // the x11Lock bits the server has (Num Lock may be mapped to nothing)
    unsigned on = 0;    // those of them locked now
};

// The lock state of the keyboard behind `window`; known = 0 when it is no X11 window or the
// server lacks Xkb.
X11Locks x11LockState(SDL_Window* window);
// Locks the locks of `affect` that `on` names and unlocks the others of `affect`; returns once
// the server has done it.
void setX11Locks(SDL_Window* window, unsigned affect, unsigned on);
