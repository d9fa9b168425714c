#include "platform/sdl/audio_capture.h"

#include "platform/sound/beat_listener.h"
#include "platform/printable.h"
#include "platform/pulse/pulse_capture.h"
#include "platform/system/quiet_stderr.h"
#include "platform/sdl/audio_subsystem.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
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

// The sound server's own interface, where SDL would take the sound server too: no driver
// named, or PulseAudio first among those named. It says when the samples are heard.
bool pulseWanted()
{
    const char* named = SDL_getenv("SDL_AUDIODRIVER");
    if (named == nullptr || *named == '\0') return true;
    const std::string first = std::string(named).substr(0, std::string(named).find(','));
    return SDL_strcasecmp(first.c_str(), "pulseaudio") == 0 || SDL_strcasecmp(first.c_str(), "pulse") == 0;
}

// How long the sound server has to answer: at start, and when a lost input is tried again (the
// watcher must stay free to stop within AudioCapture::stopLimit).
constexpr std::chrono::seconds serverAnswerLimit{5};
constexpr std::chrono::milliseconds retryAnswerLimit{250};

} // namespace

struct AudioCapture::Listener {
    Listener(BeatMode beatMode, const BeatSettings& settings, BeatCallback onBeat)
        : mode(beatMode), analysis(beatMode, settings, std::move(onBeat))
    {
    }

    BeatMode mode;
    std::string deviceName;
    Report report;

    bool subsystemStarted = false;
    // Through the sound server's own interface (pulse), or else SDL's (device).
    bool throughServer = false;
    std::unique_ptr<PulseCapture> pulse;
    PulseCapture::State refusal = PulseCapture::State::Listening; // the last open's
    std::vector<std::string> sourcesSeen;                       // by the last open that failed
    SDL_AudioDeviceID device = 0;
    std::string description;
    // Restarted only while no device is open, so the audio thread never sees it change.
    BeatListener analysis;
    std::atomic<std::uint64_t> blocks{0};
    // The controller thread's scheduling, which the capture's thread takes at its first block:
    // the beat must reach the waiting step as soon on a busy machine as on a quiet one.
    int controllerPolicy = SCHED_OTHER;
    sched_param controllerPriority{};
    std::atomic<bool> priorityTaken{false};

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool watcherDone = false; // the watcher has closed the device and ended
    std::thread watcher;

    static void SDLCALL deliver(void* self, Uint8* stream, int length);
    // A block of samples, on the thread that captured it.
    void hear(std::span<const float> samples);
    // Finds the device and opens it; why not, or empty.
    std::string check();
    std::string checkThroughServer();
    // Opens the device with a fresh detector, the sound server given `limit` to answer; empty
    // when that worked.
    std::string open(std::chrono::milliseconds limit = retryAnswerLimit);
    bool opened() const { return device != 0 || pulse != nullptr; }
    // A device that was open and broke (unplugged, the server gone).
    bool broken() const;
    void close();
    // The watcher thread: once a second, checks the device or retries a lost one.
    void watch();
    // "capture device 'NAME'" or "the default capture device".
    std::string label() const;
};

AudioCapture::AudioCapture(std::string captureDevice, BeatMode beatMode, const BeatSettings& beatSettings,
                           BeatCallback beatCallback, Report reportLine)
    : listener(std::make_unique<Listener>(beatMode, beatSettings, std::move(beatCallback)))
{
    listener->deviceName = std::move(captureDevice);
    listener->report = std::move(reportLine);
    includeMonitors();
}

AudioCapture::~AudioCapture() { stop(); }

std::vector<std::string> AudioCapture::listCaptureDevices()
{
    if (pulseWanted()) {
        if (auto sources = PulseCapture::listSources(serverAnswerLimit)) return *sources;
    }
    includeMonitors();
    if (!startSdlAudio()) return {};
    std::vector<std::string> names = captureDeviceNames();
    stopSdlAudio();
    return names;
}

Outcome AudioCapture::start()
{
    Listener& l = *listener;
    if (l.watcher.joinable()) return Outcome::success();
    int policy = SCHED_OTHER;
    if (pthread_getschedparam(pthread_self(), &policy, &l.controllerPriority) == 0)
        l.controllerPolicy = policy & ~SCHED_RESET_ON_FORK;
    l.analysis.start(l.controllerPolicy, l.controllerPriority.sched_priority);
    std::string problem;
    {
        const QuietStderr quiet;
        problem = l.check();
    }
    if (!problem.empty()) {
        stop();
        return Outcome::failure(problem);
    }
    l.stopping = false;
    l.watcherDone = false;
    l.watcher = std::thread(&Listener::watch, &l);
    return Outcome::success();
}

std::string AudioCapture::Listener::check()
{
    if (pulseWanted()) {
        throughServer = true;
        const std::string problem = checkThroughServer();
        if (throughServer) return problem;
    }
    if (!startSdlAudio()) return std::string("cannot start SDL's audio: ") + SDL_GetError();
    subsystemStarted = true;
    const std::vector<std::string> names = captureDeviceNames();
    const std::string none = "no audio capture device found (SDL audio driver " + driverName() +
                             "): connect a microphone or a line input, or run a sound server "
                             "(PulseAudio, PipeWire), whose output monitors are capture devices too";
    if (!deviceName.empty() && std::find(names.begin(), names.end(), deviceName) == names.end()) {
        if (names.empty()) return none;
        std::string listed = "there is no " + label() + "; the capture devices are:";
        for (const auto& name : names) listed += "\n  " + printable(name);
        return listed;
    }
    const std::string problem = open();
    // The default device may be there without a name in the list; only when it does not open
    // either is there none.
    return !problem.empty() && names.empty() ? none : problem;
}

std::string AudioCapture::Listener::checkThroughServer()
{
    const std::string problem = open(serverAnswerLimit);
    if (problem.empty()) return {};
    // No sound server: SDL's other drivers (ALSA, say) may still have a device.
    if (refusal == PulseCapture::State::NoServer) {
        throughServer = false;
        return {};
    }
    if (refusal != PulseCapture::State::NoSource) return problem;
    const std::vector<std::string>& names = sourcesSeen;
    if (names.empty()) {
        return "no audio capture device found (the sound server has no source): connect a microphone or a line "
               "input, or give the sound server an output, whose monitor is a capture device too";
    }
    if (deviceName.empty()) return problem;
    std::string listed = "there is no " + label() + "; the capture devices are:";
    for (const auto& name : names) listed += "\n  " + printable(name);
    return listed;
}

void AudioCapture::stop()
{
    if (!listener) return;
    Listener& l = *listener;
    std::unique_lock lock(l.mutex);
    l.stopping = true;
    l.wake.notify_all();
    if (l.watcher.joinable()) {
        // The watcher closes the device on its way out, where a hung sound server may hold it
        // for ever: the program's end does not wait for that. The listener stays with it.
        if (!l.wake.wait_for(lock, stopLimit, [&l] { return l.watcherDone; })) {
            lock.unlock();
            l.watcher.detach();
            soundLibraryHung = true;
            static_cast<void>(listener.release());
            return;
        }
        lock.unlock();
        l.watcher.join();
    } else {
        lock.unlock();
    }
    l.close();
    l.analysis.stop();
    if (l.subsystemStarted && !soundLibraryHung) stopSdlAudio();
    l.subsystemStarted = false;
}

std::string AudioCapture::describe() const { return listener->description; }

std::uint64_t AudioCapture::blocksHeard() const { return listener->blocks.load(); }

void AudioCapture::reportTempo(BeatListener::TempoCallback callback) { listener->analysis.reportTempo(std::move(callback)); }

std::uint64_t AudioCapture::beatsHeard() const { return listener->analysis.beatsHeard(); }

std::string AudioCapture::Listener::open(std::chrono::milliseconds limit)
{
    const unsigned blockFrames = mode == BeatMode::Hits ? hitBlockFrames : beatBlockFrames;
    if (throughServer) {
        // The stream starts only once the new detector is there.
        analysis.restart(wantedRate);
        priorityTaken = false;
        pulse = std::make_unique<PulseCapture>(
            deviceName, wantedRate, blockFrames, [this](std::span<const float> samples) { hear(samples); },
            [this](double position, PulseCapture::Clock::time_point instant) { analysis.place(position, instant); });
        refusal = pulse->settle(limit);
        // One that has not answered within a retry's limit may yet; the watcher sees whether
        // sound comes.
        const bool answered = refusal == PulseCapture::State::Listening ||
                              (refusal == PulseCapture::State::Connecting && limit < serverAnswerLimit);
        if (answered) {
            if (description.empty()) description = label() + " at " + std::to_string(wantedRate) + " Hz";
            return {};
        }
        const std::string why = refusal == PulseCapture::State::Connecting ? "the sound server does not answer"
                                                                            : pulse->problem();
        sourcesSeen = pulse->sources();
        close();
        return "cannot open " + label() + ": " + why;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = wantedRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = static_cast<Uint16>(blockFrames);
    wanted.callback = deliver;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // SDL converts the format and mixes down the channels; the rate stays the device's own.
    const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 1,
                                                         &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (opened == 0) return "cannot open " + label() + ": " + SDL_GetError();
    // The device starts paused: the audio thread sees the new detector only from here on.
    analysis.restart(static_cast<unsigned>(obtained.freq));
    priorityTaken = false; // a new device, a new audio thread
    device = opened;
    if (description.empty()) description = label() + " at " + std::to_string(obtained.freq) + " Hz";
    SDL_PauseAudioDevice(device, 0);
    return {};
}

bool AudioCapture::Listener::broken() const
{
    if (pulse) {
        const PulseCapture::State state = pulse->state();
        return state != PulseCapture::State::Listening && state != PulseCapture::State::Connecting;
    }
    // SDL stops a device whose stream broke; a stream that merely ran dry it leaves open.
    return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
}

void AudioCapture::Listener::close()
{
    if (!opened()) return;
    // Both return once the capture's thread has left its callback.
    pulse.reset();
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    analysis.forget();
}

std::string AudioCapture::Listener::label() const
{
    return deviceName.empty() ? "the default capture device" : "capture device '" + printable(deviceName) + "'";
}

void SDLCALL AudioCapture::Listener::deliver(void* self, Uint8* stream, int length)
{
    auto& l = *static_cast<Listener*>(self);
    const auto arrived = BeatTimer::Clock::now();
    std::array<float, beatBlockFrames> samples;
    std::size_t left = static_cast<std::size_t>(std::max(length, 0)) / sizeof(float);
    while (left > 0) {
        const std::size_t count = std::min(left, samples.size());
        // The stream need not be aligned for floats.
        std::memcpy(samples.data(), stream, count * sizeof(float));
        stream += count * sizeof(float);
        left -= count;
        l.hear(std::span<const float>(samples.data(), count));
    }
    // SDL says nothing of when the samples were captured: their arrival is the clock, late
    // from a microphone, early from a monitor of an output.
    l.analysis.placeNewest(arrived);
}

void AudioCapture::Listener::hear(std::span<const float> samples)
{
    blocks.fetch_add(1, std::memory_order_relaxed);
    if (!priorityTaken.exchange(true) && controllerPolicy != SCHED_OTHER) {
        // Refused (no right to it) leaves the thread as the sound library made it.
        static_cast<void>(pthread_setschedparam(pthread_self(), controllerPolicy, &controllerPriority));
    }
    analysis.hear(samples);
}

void AudioCapture::Listener::watch()
{
    constexpr auto silentChecksLimit = silentStreamLimit / retryInterval;
    constexpr auto reopenedSilenceLimit = 3 * silentChecksLimit;
    std::unique_lock lock(mutex);
    bool lost = false;
    std::uint64_t blocksBefore = blocks.load();
    long long silentChecks = 0;
    while (!wake.wait_for(lock, retryInterval, [this] { return stopping; })) {
        lock.unlock();
        const std::uint64_t blocksNow = blocks.load();
        silentChecks = blocksNow == blocksBefore ? silentChecks + 1 : 0;
        blocksBefore = blocksNow;
        const bool stopped = broken();
        const bool silent = opened() && silentChecks >= silentChecksLimit;
        if (!lost && (stopped || silent)) {
            close();
            lost = true;
            report("sound: lost " + label() + (stopped ? ": it stopped" : ": no sound came for 2 s") +
                   " (unplugged, or the sound server went away); Line steps get no beats until it is back, "
                   "retried once a second");
        } else if (lost && !opened()) {
            // Back once sound flows again, not merely once it opens.
            if (open().empty()) silentChecks = 0;
        } else if (lost && silentChecks == 0) {
            lost = false;
            report("sound: " + label() + " is back");
        } else if (lost && (stopped || silentChecks >= reopenedSilenceLimit)) {
            // A stream opened just as the sound server starts again may take a few seconds to
            // deliver; closed sooner, it would never get there.
            close();
        }
        lock.lock();
    }
    lock.unlock();
    close();
    lock.lock();
    watcherDone = true;
    wake.notify_all();
}
