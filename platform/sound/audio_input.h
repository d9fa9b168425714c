#pragma once
// One library's way to the sound (the sound server's own, SDL's), as the audio capture
// (AudioCapture) drives it: from its start, then from its watcher thread, one call at a time.
// The samples go to a SoundFeed, on the library's own thread.

#include "platform/outcome.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

// 48 kHz asked for; through SDL the device's own rate (44.1 kHz, say) is taken as it is.
inline constexpr unsigned wantedCaptureRate = 48000;

// Where an open input's samples go.
class SoundFeed {
public:
    using Clock = std::chrono::steady_clock;

    // A stream at `sampleRate` is about to deliver: a fresh analysis. Only while none delivers.
    virtual void begin(unsigned sampleRate) = 0;
    // On the library's thread: the next samples of the stream.
    virtual void hear(std::span<const float> samples) = 0;
    // The sample at `position` (frames since the stream began) is heard at `instant`.
    virtual void place(double position, Clock::time_point instant) = 0;
    // The newest sample so far arrived at `arrived`: for a library that can say nothing better.
    virtual void placeNewest(Clock::time_point arrived) = 0;

protected:
    ~SoundFeed() = default;
};

class AudioInput {
public:
    virtual ~AudioInput() = default;

    // At the program's start: finds the device and opens it, `blockFrames` a block, into
    // `feed` (kept for every later open). None when this library finds no sound system here at
    // all: the next input is tried. A failure names the device and why; an unknown device is
    // answered with the names of the devices there are, one a line.
    virtual std::optional<Outcome> start(SoundFeed& feed, unsigned blockFrames) = 0;
    // After a loss: opens the device again, giving the library a short while to answer.
    virtual Outcome reopen() = 0;
    virtual bool opened() const = 0;
    // Open, but broken (unplugged, the server gone).
    virtual bool broken() const = 0;
    // Returns once the library's thread has left the feed.
    virtual void close() = 0;
    // After the last close: what the library keeps while a device may be opened.
    virtual void finish() {}
    // A close that never came back holds a thread of ours inside the library, which the
    // program's end then leaves alone.
    virtual void abandon() {}
    // Why an open device gives no sound yet (a sound server that has not answered), or empty.
    virtual std::string waiting() const { return {}; }
    // What start() opened, e.g. "the default capture device at 48000 Hz".
    virtual std::string describe() const = 0;
    // The names of the capture devices, monitors of the outputs included; none when this
    // library finds no sound system here.
    virtual std::optional<std::vector<std::string>> devices() = 0;
};

// "capture device 'NAME'", or "the default capture device" for the empty name.
std::string captureDeviceLabel(const std::string& device);
// The line that answers an unknown device with those there are.
std::string unknownDeviceText(const std::string& device, const std::vector<std::string>& names);
