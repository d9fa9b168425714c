#pragma once
// Audio input for the Line signal: mono float samples in blocks through the first of its
// AudioInputs that finds a sound system (the sound server's own library, which tells when the
// samples are heard, else SDL's capture, which tells only when they arrive). The BeatFollower
// (or, for every hit, the BeatDetector) runs on the input's thread, so the controller's thread
// does no audio work. A followed beat is given by a BeatTimer at the instant its grid
// predicts, a hit when its block is analysed. A watcher thread of its own notices a lost
// device (unplugged, sound server gone, or simply no sound arriving any more), says so once,
// and reopens it about once a second until it is back.

#include "platform/outcome.h"
#include "platform/sound/audio_input.h"
#include "platform/sound/beat_detector.h"
#include "platform/sound/beat_follower.h"
#include "platform/sound/beat_line_port.h"
#include "platform/sound/beat_listener.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioCapture final : public BeatSource {
public:
    using BeatCallback = std::function<void()>;
    using Report = std::function<void(const std::string& line)>;

    // Frames per block from the device. A hit is given when its block is analysed: 5.3 ms at
    // 48 kHz. A followed beat is given at its grid's instant whatever the block, so the blocks
    // are longer (21 ms): a quarter of the wake-ups. The sound server's interface hands on each
    // piece of a block as it comes, so the beat that locks the grid comes no later for it.
    static constexpr unsigned hitBlockFrames = 256;
    static constexpr unsigned beatBlockFrames = 1024;
    static constexpr std::chrono::seconds retryInterval{1};
    // An open device that delivers nothing for this long counts as lost.
    static constexpr std::chrono::seconds silentStreamLimit{2};
    // stop() waits this long at most for the device to close: a hung sound server holds it.
    static constexpr std::chrono::milliseconds stopLimit{500};

    // `inputs` in the order they are tried, each for `device` (named as listCaptureDevices()
    // names it; empty means the default one). `onBeat` runs for each beat, on the beat timer's thread (BeatMode::Beat) or the
    // capture's thread (Hits);
    // `settings` apply to Hits; `report` gets one line (without the program name)
    // for each loss and recovery of the device, from the watcher thread.
    AudioCapture(std::vector<std::unique_ptr<AudioInput>> inputs, std::string device, BeatMode mode,
                 const BeatSettings& settings, BeatCallback onBeat, Report report);
    ~AudioCapture() override;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Each lock on a tempo of the beat follower, change of it, and loss (none), on the
    // capture's thread. Before start().
    void reportTempo(BeatListener::TempoCallback callback);

    // Opens the device through the first input that finds a sound system and starts
    // listening; an unknown device name is answered with the names of the capture devices
    // there are, one a line. A sound server that does not answer is no failure: that is said
    // once, and the watcher takes the sound when it comes. Call it with the ending signals
    // blocked, so that the sound libraries' threads leave them to the controller's.
    Outcome start();
    // Stops listening and closes the device, waiting at most stopLimit (the device is left to
    // the end of the process when it does not close); also done by the destructor.
    void stop() override;

    // What start() opened, e.g. "the default capture device at 48000 Hz".
    std::string describe() const override;
    // Blocks delivered and beats heard so far (any thread).
    std::uint64_t blocksHeard() const;
    std::uint64_t beatsHeard() const;

    // The names of the capture devices, monitors of the outputs included, from the first of
    // `inputs` that finds a sound system.
    static std::vector<std::string> listCaptureDevices(const std::vector<std::unique_ptr<AudioInput>>& inputs);

private:
    struct Listener;
    std::unique_ptr<Listener> listener;
};
