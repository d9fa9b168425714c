#pragma once
// The sound server's own library as an audio input of the capture: its record stream
// (PulseCapture), which says when each sample is heard. A server that does not answer at the
// start is waited for, not refused: the program starts without sound, and the capture takes it
// once the server answers.

#include "platform/pulse/pulse_capture.h"
#include "platform/sound/audio_input.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PulseInput final : public AudioInput {
public:
    // How long the sound server has to answer at the start and when asked for its sources, and
    // when a lost input is tried again (the capture's watcher must stay free to stop soon).
    static constexpr std::chrono::seconds startAnswerLimit{1};
    static constexpr std::chrono::seconds listAnswerLimit{5};
    static constexpr std::chrono::milliseconds retryAnswerLimit{250};

    explicit PulseInput(std::string device);

    std::optional<Outcome> start(SoundFeed& feed, unsigned blockFrames) override;
    Outcome reopen() override { return open(retryAnswerLimit); }
    bool opened() const override { return stream != nullptr; }
    bool broken() const override;
    void close() override { stream.reset(); }
    std::string waiting() const override;
    std::string describe() const override { return description; }
    std::optional<std::vector<std::string>> devices() override;

private:
    // Opens a record stream with a fresh analysis, the server given `limit` to answer. One
    // that has not answered by then is kept: it may yet, and the capture's watcher sees
    // whether sound comes.
    Outcome open(std::chrono::milliseconds limit);

    std::string deviceName;
    SoundFeed* feed = nullptr;
    unsigned blockFrames = 0;
    std::unique_ptr<PulseCapture> stream;
    PulseCapture::State refusal = PulseCapture::State::Listening; // the last open's
    std::vector<std::string> sourcesSeen;                       // by the last open that failed
    std::string description;
};
