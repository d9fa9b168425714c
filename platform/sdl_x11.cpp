#include "platform/sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {
XErrorHandler previousHandler = nullptr;
void (*displayLost)() = nullptr;

int handleLostDisplay(Display*)
{
    if (displayLost != nullptr) displayLost();
    return 0; // Xlib ends the process itself when the handler returns
}

// SDL wakes its own event wait by sending a message to the window over a second X
// connection. Such a message can reach the server just after the window was destroyed at
// exit; the BadWindow that comes back would make Xlib's default handler end the program
// with status 1 in the middle of its shutdown.
int ignoreStaleWakeUp(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}
} // namespace

void tolerateStaleWakeUpMessages()
{
    if (previousHandler == nullptr) previousHandler = XSetErrorHandler(ignoreStaleWakeUp);
}

void onDisplayLost(void (*lost)())
{
    displayLost = lost;
    XSetIOErrorHandler(handleLostDisplay);
}

int x11ConnectionOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return -1;
    return XConnectionNumber(info.info.x11.display);
}
