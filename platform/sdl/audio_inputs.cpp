/*
 * Builds the list of capture inputs from SDL_AUDIODRIVER: a PulseInput goes first when that
 * variable allows it, and an SdlInput always ends the list, so it is never empty.
 */
#include "platform/sdl/audio_inputs.h"

#include "platform/pulse/pulse_input.h"
#include "platform/sdl/sdl_input.h"

#include <SDL.h>

namespace {

bool pulseWanted()
{
    const char* named = SDL_getenv("SDL_AUDIODRIVER");
    if (named == nullptr || *named == '\0') return true;
    // "pulse,alsa" gives "pulse"; without a comma find() returns npos and substr() keeps the whole
    // name.
    const std::string first = std::string(named).substr(0, std::string(named).find(','));
    return SDL_strcasecmp(first.c_str(), "pulseaudio") == 0 || SDL_strcasecmp(first.c_str(), "pulse") == 0;
}

} // namespace

std::vector<std::unique_ptr<AudioInput>> audioInputs(const std::string& device)
{
    std::vector<std::unique_ptr<AudioInput>> inputs;
    if (pulseWanted()) inputs.push_back(std::make_unique<PulseInput>(device));
    inputs.push_back(std::make_unique<SdlInput>(device));
    return inputs;
}
