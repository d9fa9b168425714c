#include "platform/pulse/pulse_input.h"

#include <utility>

PulseInput::PulseInput(std::string device) : deviceName(std::move(device)) {}

std::optional<Outcome> PulseInput::start(SoundFeed& into, unsigned frames)
{
    feed = &into;
    blockFrames = frames;
    Outcome opening = open(startAnswerLimit);
    if (opening.ok()) return opening;
    // No sound server: SDL's other drivers (ALSA, say) may still have a device.
    if (refusal == PulseCapture::State::NoServer) return std::nullopt;
    if (refusal != PulseCapture::State::NoSource) return opening;
    if (sourcesSeen.empty()) {
        return Outcome::failure("no audio capture device found (the sound server has no source): connect a "
                                "microphone or a line input, or give the sound server an output, whose monitor "
                                "is a capture device too");
    }
    if (deviceName.empty()) return opening;
    return Outcome::failure(unknownDeviceText(deviceName, sourcesSeen));
}

Outcome PulseInput::open(std::chrono::milliseconds limit)
{
    // The stream starts only once the new analysis is there.
    feed->begin(wantedCaptureRate);
    SoundFeed* const to = feed;
    stream = std::make_unique<PulseCapture>(
        deviceName, wantedCaptureRate, blockFrames, [to](std::span<const float> samples) { to->hear(samples); },
        [to](double position, PulseCapture::Clock::time_point instant) { to->place(position, instant); });
    refusal = stream->settle(limit);
    if (refusal == PulseCapture::State::Listening || refusal == PulseCapture::State::Connecting) {
        if (description.empty())
            description = captureDeviceLabel(deviceName) + " at " + std::to_string(wantedCaptureRate) + " Hz";
        return Outcome::success();
    }
    const std::string why = stream->problem();
    sourcesSeen = stream->sources();
    close();
    return Outcome::failure("cannot open " + captureDeviceLabel(deviceName) + ": " + why);
}

bool PulseInput::broken() const
{
    if (!stream) return false;
    const PulseCapture::State state = stream->state();
    return state != PulseCapture::State::Listening && state != PulseCapture::State::Connecting;
}

std::string PulseInput::waiting() const
{
    return stream && stream->state() == PulseCapture::State::Connecting ? "the sound server does not answer"
                                                                        : std::string();
}

std::optional<std::vector<std::string>> PulseInput::devices() { return PulseCapture::listSources(listAnswerLimit); }
