#pragma once
// A call into the sound library that never came back (a hung sound server) leaves a thread of
// ours inside SDL's audio. Shutting SDL's audio down would wait for that thread for ever, so
// the end of the program skips it once this is set.

#include <atomic>

inline std::atomic<bool> soundLibraryHung{false};
