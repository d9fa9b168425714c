#include "platform/sdl/sdl_input.h"

#include "platform/sdl/audio_subsystem.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

namespace {

// The sound going out is a source too: a sound server's monitor of an output. SDL reads this
// when its audio starts.
void includeMonitors() { SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1"); }

std::vector<std::string> captureDeviceNames()
{
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
    }
    return names;
}

std::string driverName()
{
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver != nullptr ? driver : "none";
}

// Samples are handed on in pieces of at most this many.
constexpr std::size_t pieceFrames = 1024;

} // namespace

static_assert(sizeof(SDL_AudioDeviceID) == sizeof(std::uint32_t));

SdlInput::SdlInput(std::string captureDevice) : deviceName(std::move(captureDevice)) { includeMonitors(); }

std::optional<std::vector<std::string>> SdlInput::devices()
{
    includeMonitors();
    if (!startSdlAudio()) return std::vector<std::string>{};
    std::vector<std::string> names = captureDeviceNames();
    stopSdlAudio();
    return names;
}

std::optional<Outcome> SdlInput::start(SoundFeed& into, unsigned frames)
{
    feed = &into;
    blockFrames = frames;
    if (!startSdlAudio()) return Outcome::failure(std::string("cannot start SDL's audio: ") + SDL_GetError());
    subsystemStarted = true;
    const std::vector<std::string> names = captureDeviceNames();
    const std::string none = "no audio capture device found (SDL audio driver " + driverName() +
                             "): connect a microphone or a line input, or run a sound server "
                             "(PulseAudio, PipeWire), whose output monitors are capture devices too";
    if (!deviceName.empty() && std::find(names.begin(), names.end(), deviceName) == names.end()) {
        if (names.empty()) return Outcome::failure(none);
        return Outcome::failure(unknownDeviceText(deviceName, names));
    }
    Outcome opening = open();
    // The default device may be there without a name in the list; only when it does not open
    // either is there none.
    if (!opening.ok() && names.empty()) return Outcome::failure(none);
    return opening;
}

Outcome SdlInput::open()
{
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(wantedCaptureRate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = static_cast<Uint16>(blockFrames);
    wanted.callback = deliver;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // SDL converts the format and mixes down the channels; the rate stays the device's own.
    const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 1,
                                                         &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (opened == 0) return Outcome::failure("cannot open " + captureDeviceLabel(deviceName) + ": " + SDL_GetError());
    // The device starts paused: the audio thread sees the new analysis only from here on.
    feed->begin(static_cast<unsigned>(obtained.freq));
    device = opened;
    if (description.empty()) description = captureDeviceLabel(deviceName) + " at " + std::to_string(obtained.freq) + " Hz";
    SDL_PauseAudioDevice(device, 0);
    return Outcome::success();
}

bool SdlInput::broken() const
{
    // SDL stops a device whose stream broke; a stream that merely ran dry it leaves open.
    return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
}

void SdlInput::close()
{
    // Returns once the audio thread has left its callback.
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
}

void SdlInput::finish()
{
    if (subsystemStarted && !soundLibraryHung) stopSdlAudio();
    subsystemStarted = false;
}

void SdlInput::abandon() { soundLibraryHung = true; }

void SdlInput::deliver(void* self, std::uint8_t* stream, int length)
{
    auto& input = *static_cast<SdlInput*>(self);
    const auto arrived = SoundFeed::Clock::now();
    std::array<float, pieceFrames> samples;
    std::size_t left = static_cast<std::size_t>(std::max(length, 0)) / sizeof(float);
    while (left > 0) {
        const std::size_t count = std::min(left, samples.size());
        // The stream need not be aligned for floats.
        std::memcpy(samples.data(), stream, count * sizeof(float));
        stream += count * sizeof(float);
        left -= count;
        input.feed->hear(std::span<const float>(samples.data(), count));
    }
    // SDL says nothing of when the samples were captured: their arrival is the clock, late
    // from a microphone, early from a monitor of an output.
    input.feed->placeNewest(arrived);
}
