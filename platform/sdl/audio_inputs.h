#pragma once
// The audio inputs of the capture, in the order they are tried: the sound server's own
// library where SDL would take the sound server too (no driver named, or PulseAudio first
// among those named), for it says when the samples are heard; then SDL's capture.

#include "platform/sound/audio_input.h"

#include <memory>
#include <string>
#include <vector>

// Each for `device` (empty: the default one).
std::vector<std::unique_ptr<AudioInput>> audioInputs(const std::string& device);
