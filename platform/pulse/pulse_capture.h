#pragma once
// Audio input through the sound server's own client library (PulseAudio, or PipeWire's pulse
// server): a record stream of mono float samples in blocks, and a few times a second the
// server's word on where the stream stands, which of its samples is being captured at that
// instant or, from a monitor of an output, being heard. That places the beats on the steady
// clock. SDL tells only when the samples arrive: from a monitor that is ahead of the sound by
// the output's buffer (20 ms and more), from a microphone after it. Everything runs on a thread
// of the client library's; nothing here waits on the server beyond a limit given. libpulse
// stays inside the .cpp file.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class PulseCapture {
public:
    using Clock = std::chrono::steady_clock;
    // Each piece of the stream as it comes (a block or less), on the client library's thread.
    using BlockCallback = std::function<void(std::span<const float> samples)>;
    // The stream's frame `position` (counted from its first, as the blocks count them) is
    // captured, or heard, at `instant`: on the same thread, between blocks.
    using PlaceCallback = std::function<void(double position, Clock::time_point instant)>;

    enum class State {
        Connecting, // the server has not answered yet
        Listening,  // the stream is open
        NoServer,   // no sound server answered the connection, or it refused it
        NoSource,   // the server has no source of that name (or none at all)
        Lost,       // the stream or the connection ended after it was open
    };

    // Connects to the server and opens a record stream of `rate` Hz mono on `source` (a
    // description, as sources() lists them; empty: the server's default source), on a thread
    // of its own: it returns at once.
    PulseCapture(std::string source, unsigned rate, unsigned blockFrames, BlockCallback onBlock,
                 PlaceCallback onPlace);
    // Closes the stream and ends the thread; never waits on the server, a hung one included.
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Waits until the stream is open or cannot be, at most `limit`; the state then.
    State settle(std::chrono::milliseconds limit);
    State state() const;
    // Why NoServer, NoSource or Lost, in the client library's words.
    std::string problem() const;
    // The descriptions of the server's sources, monitors of the outputs included, once it has
    // looked for the source.
    std::vector<std::string> sources() const;

    // The sources of the server; none when no server answers within `limit`.
    static std::optional<std::vector<std::string>> listSources(std::chrono::milliseconds limit);

private:
    struct Stream;
    PulseCapture(); // not yet started
    std::unique_ptr<Stream> stream;
};
