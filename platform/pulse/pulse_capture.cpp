#include "platform/pulse/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr const char* clientName = "glowmasterian";
constexpr const char* threadName = "sound input";
// The server's timing is asked for this often: a round trip each, and the beat timer's line
// wants a few points in each second of the stream.
constexpr std::chrono::milliseconds timingEvery{100};

// The frame being captured, or heard, when the server took its timing: the source's buffer
// holds frames captured but not yet written to the stream, an output's (for its monitor)
// frames written but not yet heard.
double frameNow(const pa_timing_info& timing, unsigned rate)
{
    const double written = static_cast<double>(timing.write_index) / sizeof(float);
    return written + (static_cast<double>(timing.source_usec) - static_cast<double>(timing.sink_usec)) * 1e-6 * rate;
}

} // namespace

struct PulseCapture::Stream {
    std::string wanted;
    unsigned rate = 0;
    unsigned blockFrames = 0;
    bool record = true; // false: only the sources are listed
    BlockCallback onBlock;
    PlaceCallback onPlace;

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* recording = nullptr;

    // The loop's thread alone.
    std::vector<float> block;
    Clock::time_point lastTimingAsked{};
    bool timingAsked = false;

    mutable std::mutex mutex;
    std::condition_variable changed;
    State state = State::Connecting;
    bool listed = false;
    std::string why;
    std::vector<std::string> descriptions;
    std::vector<std::string> names; // the server's names of the same sources

    void start();
    void stop();
    void become(State next, std::string reason = {});
    // The stream's or the connection's end: NoServer before the stream is open, Lost after.
    void ended(const char* reason);
    void openStream();
    void read();
    void askTiming();
    void timed();

    static void contextChanged(pa_context* c, void* self);
    static void sourceListed(pa_context* c, const pa_source_info* info, int last, void* self);
    static void streamChanged(pa_stream* s, void* self);
    static void readable(pa_stream* s, std::size_t bytes, void* self);
    static void timingCame(pa_stream* s, int success, void* self);
};

void PulseCapture::Stream::become(State next, std::string reason)
{
    {
        const std::lock_guard lock(mutex);
        state = next;
        if (!reason.empty()) why = std::move(reason);
    }
    changed.notify_all();
}

void PulseCapture::Stream::ended(const char* reason)
{
    State now;
    {
        const std::lock_guard lock(mutex);
        now = state;
    }
    if (now == State::Connecting) become(listed ? State::NoSource : State::NoServer, reason);
    else if (now == State::Listening) become(State::Lost, reason);
}

void PulseCapture::Stream::start()
{
    loop = pa_threaded_mainloop_new();
    if (loop == nullptr) {
        become(State::NoServer, "the sound server's client library cannot start");
        return;
    }
    pa_threaded_mainloop_set_name(loop, threadName);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName);
    if (context == nullptr) {
        become(State::NoServer, "the sound server's client library cannot start");
        return;
    }
    pa_context_set_state_callback(context, contextChanged, this);
    // The user's sound server, or none: never one of our own starting.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        become(State::NoServer, pa_strerror(pa_context_errno(context)));
        return;
    }
    if (pa_threaded_mainloop_start(loop) < 0) become(State::NoServer, "the sound server's client library cannot start");
}

void PulseCapture::Stream::stop()
{
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    // Disconnecting only closes the socket: a server that stopped answering holds nothing.
    if (recording != nullptr) {
        pa_stream_set_state_callback(recording, nullptr, nullptr);
        pa_stream_set_read_callback(recording, nullptr, nullptr);
        pa_stream_disconnect(recording);
        pa_stream_unref(recording);
        recording = nullptr;
    }
    if (context != nullptr) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
}

void PulseCapture::Stream::contextChanged(pa_context* c, void* self)
{
    auto& s = *static_cast<Stream*>(self);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        if (pa_operation* o = pa_context_get_source_info_list(c, sourceListed, self)) pa_operation_unref(o);
        else s.ended(pa_strerror(pa_context_errno(c)));
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        s.ended(pa_strerror(pa_context_errno(c)));
        break;
    default:
        break;
    }
}

void PulseCapture::Stream::sourceListed(pa_context* c, const pa_source_info* info, int last, void* self)
{
    auto& s = *static_cast<Stream*>(self);
    if (last < 0) {
        s.ended(pa_strerror(pa_context_errno(c)));
        return;
    }
    if (last == 0) {
        const std::lock_guard lock(s.mutex);
        s.descriptions.emplace_back(info->description != nullptr ? info->description : info->name);
        s.names.emplace_back(info->name);
        return;
    }
    s.listed = true;
    if (!s.record) {
        s.become(State::Listening);
        return;
    }
    s.openStream();
}

void PulseCapture::Stream::openStream()
{
    const char* source = nullptr;
    if (!wanted.empty()) {
        std::string name;
        {
            const std::lock_guard lock(mutex);
            const auto found = std::find(descriptions.begin(), descriptions.end(), wanted);
            if (found != descriptions.end()) name = names[static_cast<std::size_t>(found - descriptions.begin())];
        }
        if (name.empty()) {
            become(State::NoSource, "no such source");
            return;
        }
        wanted = name; // kept for the stream's connection, which copies it
        source = wanted.c_str();
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, 1};
    recording = pa_stream_new(context, "sound to light", &spec, nullptr);
    if (recording == nullptr) {
        ended(pa_strerror(pa_context_errno(context)));
        return;
    }
    pa_stream_set_state_callback(recording, streamChanged, this);
    pa_stream_set_read_callback(recording, readable, this);
    // Blocks of blockFrames: the server keeps the source's buffer that short.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(blockFrames * sizeof(float));
    // A source asked for by name is that one; the server must not move the stream to another.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (source != nullptr ? PA_STREAM_DONT_MOVE : 0));
    if (pa_stream_connect_record(recording, source, &attributes, flags) < 0) ended(pa_strerror(pa_context_errno(context)));
}

void PulseCapture::Stream::streamChanged(pa_stream* stream, void* self)
{
    auto& s = *static_cast<Stream*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        s.become(State::Listening);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
        State now;
        {
            const std::lock_guard lock(s.mutex);
            now = s.state;
        }
        const char* reason = pa_strerror(pa_context_errno(s.context));
        // The stream refused before it was open: the source is not there (any more).
        if (now == State::Connecting) s.become(State::NoSource, reason);
        else s.ended(reason);
        break;
    }
    default:
        break;
    }
}

void PulseCapture::Stream::readable(pa_stream*, std::size_t, void* self) { static_cast<Stream*>(self)->read(); }

void PulseCapture::Stream::read()
{
    while (pa_stream_readable_size(recording) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(recording, &data, &bytes) < 0 || bytes == 0) break;
        // Each piece as it comes: the server sends the stream in pieces of a block or less, and
        // the follower needs no whole blocks; a beat that only the newest samples show (the
        // one that locks the grid) is given the sooner. A hole (no data) is frames the server
        // lost: silence, so the positions stay its own.
        const std::size_t frames = bytes / sizeof(float);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t count = std::min<std::size_t>(frames - done, blockFrames);
            if (data != nullptr) std::memcpy(block.data(), static_cast<const char*>(data) + done * sizeof(float), count * sizeof(float));
            else std::fill_n(block.begin(), count, 0.0f);
            done += count;
            onBlock(std::span<const float>(block.data(), count));
        }
        pa_stream_drop(recording);
    }
    askTiming();
}

void PulseCapture::Stream::askTiming()
{
    const auto now = Clock::now();
    if (timingAsked || now - lastTimingAsked < timingEvery) return;
    if (pa_operation* o = pa_stream_update_timing_info(recording, timingCame, this)) {
        pa_operation_unref(o);
        timingAsked = true;
        lastTimingAsked = now;
    }
}

void PulseCapture::Stream::timingCame(pa_stream*, int success, void* self)
{
    auto& s = *static_cast<Stream*>(self);
    s.timingAsked = false;
    if (success) s.timed();
}

void PulseCapture::Stream::timed()
{
    const pa_timing_info* timing = pa_stream_get_timing_info(recording);
    // Nothing written yet, or a source that is not running, says nothing of the stream's clock.
    if (timing == nullptr || timing->write_index_corrupt || timing->write_index <= 0 || !timing->playing) return;
    // The server's timestamp is on the system's wall clock: taken to the steady clock by the
    // two clocks' distance now, a few microseconds later.
    const auto wallNow = std::chrono::system_clock::now();
    const auto steadyNow = Clock::now();
    const auto stamp = std::chrono::system_clock::time_point(std::chrono::seconds(timing->timestamp.tv_sec) +
                                                             std::chrono::microseconds(timing->timestamp.tv_usec));
    const auto instant = steadyNow - std::chrono::duration_cast<Clock::duration>(wallNow - stamp);
    onPlace(frameNow(*timing, rate), instant);
}

PulseCapture::PulseCapture(std::string source, unsigned sampleRate, unsigned frames, BlockCallback blockCallback,
                           PlaceCallback placeCallback)
    : stream(std::make_unique<Stream>())
{
    stream->wanted = std::move(source);
    stream->rate = sampleRate;
    stream->blockFrames = frames;
    stream->block.resize(frames);
    stream->onBlock = std::move(blockCallback);
    stream->onPlace = std::move(placeCallback);
    stream->start();
}

PulseCapture::PulseCapture() : stream(std::make_unique<Stream>()) {}

PulseCapture::~PulseCapture() { stream->stop(); }

PulseCapture::State PulseCapture::settle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(stream->mutex);
    stream->changed.wait_for(lock, limit, [this] { return stream->state != State::Connecting; });
    return stream->state;
}

PulseCapture::State PulseCapture::state() const
{
    const std::lock_guard lock(stream->mutex);
    return stream->state;
}

std::string PulseCapture::problem() const
{
    const std::lock_guard lock(stream->mutex);
    return stream->why;
}

std::vector<std::string> PulseCapture::sources() const
{
    const std::lock_guard lock(stream->mutex);
    return stream->descriptions;
}

std::optional<std::vector<std::string>> PulseCapture::listSources(std::chrono::milliseconds limit)
{
    PulseCapture lookup;
    lookup.stream->record = false;
    lookup.stream->start();
    if (lookup.settle(limit) != State::Listening) return std::nullopt;
    return lookup.sources();
}
