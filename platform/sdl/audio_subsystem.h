#pragma once
// SDL's audio subsystem, shared by the beeper and the audio capture, each of which starts it
// only while it needs a sound device: a started subsystem keeps the sound library's hot-plug
// machinery running (ALSA's looks for devices ten times a second). SDL counts the starts but
// does not guard them against two threads; these do.

#include <atomic>

// SDL_InitSubSystem(SDL_INIT_AUDIO) under the guard; false when SDL's audio cannot start.
[[nodiscard]] bool startSdlAudio();
// SDL_QuitSubSystem(SDL_INIT_AUDIO) under the guard. A call that waits on a hung sound
// server holds the guard; the next one gives up after half a second and leaves the
// subsystem to the end of the process.
void stopSdlAudio();

// A call into the sound library that never came back (a hung sound server) leaves a thread of
// ours inside SDL's audio. Shutting SDL's audio down would wait for that thread for ever, so
// the end of the program skips it once this is set.
inline std::atomic<bool> soundLibraryHung{false};
