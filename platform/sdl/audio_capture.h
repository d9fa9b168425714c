#pragma once
// Audio input for the Line signal: mono float samples in blocks, through the sound server's
// own interface where there is one (PulseAudio, or PipeWire's pulse server), which tells when
// the samples are heard, else through SDL2's capture, which tells only when they arrive. The
// BeatFollower (or, for every hit, the BeatDetector) runs on the capture's thread, so the
// controller's thread does no audio work. A followed beat is given by a BeatTimer at the
// instant its grid predicts, a hit when its block is analysed. A watcher thread of its own
// notices a lost device (unplugged, sound server gone, or simply no sound arriving any more),
// says so once, and reopens it about once a second until it is back. SDL and the sound
// server's library stay inside the .cpp files.

#include "platform/outcome.h"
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

    // 48 kHz asked for; through SDL the device's own rate (44.1 kHz, say) is taken as it is.
    static constexpr int wantedRate = 48000;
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

    // `device` names a capture device as listCaptureDevices() does; empty means the default
    // one. `onBeat` runs for each beat, on the beat timer's thread (BeatMode::Beat) or the
    // capture's thread (Hits);
    // `settings` apply to Hits; `report` gets one line (without the program name)
    // for each loss and recovery of the device, from the watcher thread. Construct it before
    // anything starts SDL's audio (the host's beep does): SDL lists the monitors of the
    // outputs among the capture devices only when told so before its audio starts.
    AudioCapture(std::string device, BeatMode mode, const BeatSettings& settings, BeatCallback onBeat,
                 Report report);
    ~AudioCapture() override;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Each lock on a tempo of the beat follower, change of it, and loss (none), on the
    // capture's thread. Before start().
    void reportTempo(BeatListener::TempoCallback callback);

    // Connects to the sound server, or else starts SDL's audio subsystem (shared with the
    // host's beep), opens the device and starts listening; an unknown device name is answered
    // with the names of the capture devices there are, one a line. Call it with the ending
    // signals blocked, so that the sound libraries' threads leave them to the controller's.
    Outcome start();
    // Stops listening and closes the device, waiting at most stopLimit (the device is left to
    // the end of the process when it does not close); also done by the destructor.
    void stop() override;

    // What start() opened, e.g. "the default capture device at 48000 Hz".
    std::string describe() const override;
    // Blocks delivered and beats heard so far (any thread).
    std::uint64_t blocksHeard() const;
    std::uint64_t beatsHeard() const;

    // The names of the capture devices, monitors of the outputs included: the sound server's
    // sources, or SDL's devices (starting and stopping SDL's audio subsystem around the
    // question when nothing else has started it).
    static std::vector<std::string> listCaptureDevices();

private:
    struct Listener;
    std::unique_ptr<Listener> listener;
};
