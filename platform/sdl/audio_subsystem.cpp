/*
 * Lets one thread at a time start or stop SDL's audio, and sets soundLibraryHung when the guard
 * stays taken.
 */
#include "platform/sdl/audio_subsystem.h"

#include <SDL.h>

#include <chrono>
#include <mutex>

namespace {
std::timed_mutex guard;
constexpr auto guardWait = std::chrono::milliseconds(500);
} // namespace

bool startSdlAudio()
{
    if (!guard.try_lock_for(guardWait)) {
        soundLibraryHung = true;
        return false;
    }
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    guard.unlock();
    return started;
}

void stopSdlAudio()
{
    if (!guard.try_lock_for(guardWait)) {
        soundLibraryHung = true;
        return;
    }
    // Balances one successful startSdlAudio(); the audio shuts down only with the last.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    guard.unlock();
}
