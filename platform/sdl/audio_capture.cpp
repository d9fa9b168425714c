#include "platform/sdl/audio_capture.h"

#include "platform/sound/beat_timer.h"
#include "platform/printable.h"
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

// The sound libraries report a missing device on standard error themselves; the one line
// that says so is ours. Only while nothing else runs: standard error is the process's.
std::string driverName()
{
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver != nullptr ? driver : "none";
}

} // namespace

struct AudioCapture::Listener {
    std::string deviceName;
    BeatMode mode = BeatMode::Beat;
    BeatSettings settings;
    BeatCallback onBeat;
    Report report;

    bool subsystemStarted = false;
    SDL_AudioDeviceID device = 0;
    std::string description;
    // Replaced only while no device is open, so the audio thread never sees it change.
    std::unique_ptr<BeatDetector> detector;
    std::unique_ptr<BeatFollower> follower;
    std::unique_ptr<BeatTimer> timer; // BeatMode::Beat only
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> beats{0};
    // The controller thread's scheduling, which SDL's audio thread takes at its first block:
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
    // Finds the device and opens it; why not, or empty.
    std::string check();
    // Opens the device with a fresh detector; empty when that worked.
    std::string open();
    void close();
    // The watcher thread: once a second, checks the device or retries a lost one.
    void watch();
    // "capture device 'NAME'" or "the default capture device".
    std::string label() const;
};

AudioCapture::AudioCapture(std::string captureDevice, BeatMode beatMode, const BeatSettings& beatSettings,
                           BeatCallback beatCallback, Report reportLine)
    : listener(std::make_unique<Listener>())
{
    listener->deviceName = std::move(captureDevice);
    listener->mode = beatMode;
    listener->settings = beatSettings;
    listener->onBeat = std::move(beatCallback);
    listener->report = std::move(reportLine);
    includeMonitors();
}

AudioCapture::~AudioCapture() { stop(); }

std::vector<std::string> AudioCapture::listCaptureDevices()
{
    includeMonitors();
    if (!startSdlAudio()) return {};
    std::vector<std::string> names = captureDeviceNames();
    stopSdlAudio();
    return names;
}

std::string AudioCapture::start()
{
    Listener& l = *listener;
    if (l.watcher.joinable()) return {};
    int policy = SCHED_OTHER;
    if (pthread_getschedparam(pthread_self(), &policy, &l.controllerPriority) == 0)
        l.controllerPolicy = policy & ~SCHED_RESET_ON_FORK;
    if (l.mode == BeatMode::Beat && !l.timer) {
        l.timer = std::make_unique<BeatTimer>([&l] {
            l.beats.fetch_add(1, std::memory_order_relaxed);
            l.onBeat();
        });
        l.timer->start(l.controllerPolicy, l.controllerPriority.sched_priority);
    }
    std::string problem;
    {
        const QuietStderr quiet;
        if (!startSdlAudio()) return std::string("cannot start SDL's audio: ") + SDL_GetError();
        l.subsystemStarted = true;
        problem = l.check();
    }
    if (!problem.empty()) {
        stop();
        return problem;
    }
    l.stopping = false;
    l.watcherDone = false;
    l.watcher = std::thread(&Listener::watch, &l);
    return {};
}

std::string AudioCapture::Listener::check()
{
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
    if (l.timer) l.timer->stop();
    if (l.subsystemStarted && !soundLibraryHung) stopSdlAudio();
    l.subsystemStarted = false;
}

std::string AudioCapture::describe() const { return listener->description; }

std::uint64_t AudioCapture::blocksHeard() const { return listener->blocks.load(); }

std::uint64_t AudioCapture::beatsHeard() const { return listener->beats.load(); }

std::string AudioCapture::Listener::open()
{
    SDL_AudioSpec wanted{};
    wanted.freq = wantedRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = static_cast<Uint16>(mode == BeatMode::Hits ? hitBlockFrames : beatBlockFrames);
    wanted.callback = deliver;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // SDL converts the format and mixes down the channels; the rate stays the device's own.
    const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 1,
                                                         &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (opened == 0) return "cannot open " + label() + ": " + SDL_GetError();
    // The device starts paused: the audio thread sees the new detector only from here on.
    if (mode == BeatMode::Hits) detector = std::make_unique<BeatDetector>(static_cast<unsigned>(obtained.freq), settings);
    else follower = std::make_unique<BeatFollower>(static_cast<unsigned>(obtained.freq));
    priorityTaken = false; // a new device, a new audio thread
    device = opened;
    if (description.empty()) description = label() + " at " + std::to_string(obtained.freq) + " Hz";
    SDL_PauseAudioDevice(device, 0);
    return {};
}

void AudioCapture::Listener::close()
{
    if (device == 0) return;
    // Returns once the audio thread has left the callback.
    SDL_CloseAudioDevice(device);
    device = 0;
    detector.reset();
    follower.reset();
    // No grid of the closed stream goes on giving beats.
    if (timer) timer->restart();
}

std::string AudioCapture::Listener::label() const
{
    return deviceName.empty() ? "the default capture device" : "capture device '" + printable(deviceName) + "'";
}

void SDLCALL AudioCapture::Listener::deliver(void* self, Uint8* stream, int length)
{
    auto& l = *static_cast<Listener*>(self);
    const auto arrived = BeatTimer::Clock::now();
    l.blocks.fetch_add(1, std::memory_order_relaxed);
    if (!l.priorityTaken.exchange(true) && l.controllerPolicy != SCHED_OTHER) {
        // Refused (no right to it) leaves the thread as SDL made it.
        static_cast<void>(pthread_setschedparam(pthread_self(), l.controllerPolicy, &l.controllerPriority));
    }
    std::array<float, beatBlockFrames> samples;
    std::size_t left = static_cast<std::size_t>(std::max(length, 0)) / sizeof(float);
    while (left > 0) {
        const std::size_t count = std::min(left, samples.size());
        // The stream need not be aligned for floats.
        std::memcpy(samples.data(), stream, count * sizeof(float));
        stream += count * sizeof(float);
        left -= count;
        if (l.follower) {
            l.follower->feed(std::span<const float>(samples.data(), count));
            continue;
        }
        l.detector->feed(std::span<const float>(samples.data(), count), [&l](std::uint64_t) {
            l.beats.fetch_add(1, std::memory_order_relaxed);
            l.onBeat();
        });
    }
    if (l.follower) {
        l.timer->update(l.follower->grid(), static_cast<double>(l.follower->position()), arrived,
                        l.follower->sampleRate());
    }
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
        // SDL stops a device whose stream broke; a stream that merely ran dry it leaves open.
        const bool stopped = device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
        const bool silent = device != 0 && silentChecks >= silentChecksLimit;
        if (!lost && (stopped || silent)) {
            close();
            lost = true;
            report("sound: lost " + label() + (stopped ? ": it stopped" : ": no sound came for 2 s") +
                   " (unplugged, or the sound server went away); Line steps get no beats until it is back, "
                   "retried once a second");
        } else if (lost && device == 0) {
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
