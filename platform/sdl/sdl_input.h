#pragma once
// SDL2's audio capture as an audio input of the capture, for the drivers other than the sound
// server's (ALSA, say): it tells only when the samples arrive. SDL's audio subsystem (shared
// with the beeper) runs only while the capture may open a device. Construct it before anything
// starts SDL's audio (the host's beep does): SDL lists the monitors of the outputs among the
// capture devices only when told so before its audio starts. SDL stays inside the .cpp file.

#include "platform/sound/audio_input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SdlInput final : public AudioInput {
public:
    explicit SdlInput(std::string device);

    std::optional<Outcome> start(SoundFeed& feed, unsigned blockFrames) override;
    Outcome reopen() override { return open(); }
    bool opened() const override { return device != 0; }
    bool broken() const override;
    void close() override;
    void finish() override;
    void abandon() override;
    std::string describe() const override { return description; }
    // SDL's devices, its audio subsystem started and stopped around the question when nothing
    // else has started it.
    std::optional<std::vector<std::string>> devices() override;

    // SDL's callback: `self` is the input.
    static void deliver(void* self, std::uint8_t* stream, int length);

private:
    Outcome open();

    std::string deviceName;
    SoundFeed* feed = nullptr;
    unsigned blockFrames = 0;
    bool subsystemStarted = false;
    std::uint32_t device = 0; // SDL_AudioDeviceID
    std::string description;
};
