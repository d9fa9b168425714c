#include "platform/sdl/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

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

bool setX11Title(SDL_Window* window, const std::string& title)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
    Display* const display = info.info.x11.display;
    const ::Window xWindow = info.info.x11.window;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    XChangeProperty(display, xWindow, netName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    std::string ascii;
    for (std::size_t i = 0; i < title.size(); ++i) {
        const auto byte = static_cast<unsigned char>(title[i]);
        if (byte < 0x80) ascii += static_cast<char>(byte);
        else if ((byte & 0xC0) == 0xC0) ascii += '?'; // one for each character, at its first byte
    }
    XStoreName(display, xWindow, ascii.c_str());
    XFlush(display);
    return true;
}

int x11ConnectionOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return -1;
    return XConnectionNumber(info.info.x11.display);
}

namespace {
Display* x11DisplayOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

// The modifier masks of the two locks; 0 for a lock the server does not have.
struct LockMasks {
    unsigned caps = 0;
    unsigned num = 0;
};

LockMasks lockMasksOf(Display* display)
{
    int opcode = 0, event = 0, error = 0;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return {};
    // Caps Lock is always the Lock modifier; Num Lock is whichever modifier the keymap binds to it.
    return {LockMask, XkbKeysymToModifiers(display, XK_Num_Lock)};
}

unsigned modifiersOf(const LockMasks& masks, unsigned locks)
{
    return ((locks & x11Lock::caps) ? masks.caps : 0) | ((locks & x11Lock::num) ? masks.num : 0);
}
} // namespace

X11Locks x11LockState(SDL_Window* window)
{
    Display* display = x11DisplayOf(window);
    if (display == nullptr) return {};
    const LockMasks masks = lockMasksOf(display);
    XkbStateRec state{};
    if (masks.caps == 0 || XkbGetState(display, XkbUseCoreKbd, &state) != Success) return {};
    X11Locks locks;
    locks.known = x11Lock::caps | (masks.num != 0 ? x11Lock::num : 0);
    if (state.locked_mods & masks.caps) locks.on |= x11Lock::caps;
    if (masks.num != 0 && (state.locked_mods & masks.num)) locks.on |= x11Lock::num;
    return locks;
}

void setX11Locks(SDL_Window* window, unsigned affect, unsigned on)
{
    Display* display = x11DisplayOf(window);
    if (display == nullptr || affect == 0) return;
    const LockMasks masks = lockMasksOf(display);
    const unsigned affected = modifiersOf(masks, affect);
    if (affected == 0) return;
    XkbLockModifiers(display, XkbUseCoreKbd, affected, modifiersOf(masks, affect & on));
    XSync(display, False);
}
