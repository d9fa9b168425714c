#include "platform/sound/audio_capture.h"

#include "platform/sound/beat_listener.h"
#include "platform/system/quiet_stderr.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

struct AudioCapture::Listener final : SoundFeed {
    Listener(BeatMode beatMode, const BeatSettings& settings, BeatCallback onBeat)
        : mode(beatMode), analysis(beatMode, settings, std::move(onBeat))
    {
    }

    BeatMode mode;
    std::string deviceName;
    Report report;

    std::vector<std::unique_ptr<AudioInput>> inputs; // in the order they are tried
    AudioInput* input = nullptr;                     // the one that found a sound system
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

    void begin(unsigned sampleRate) override
    {
        analysis.restart(sampleRate);
        priorityTaken = false; // a new stream, perhaps a new thread
    }
    void hear(std::span<const float> samples) override;
    void place(double position, Clock::time_point instant) override { analysis.place(position, instant); }
    void placeNewest(Clock::time_point arrived) override { analysis.placeNewest(arrived); }

    // Finds a sound system and opens the device there; what went wrong.
    Outcome check();
    bool opened() const { return input != nullptr && input->opened(); }
    bool broken() const { return input != nullptr && input->broken(); }
    void close();
    // The watcher thread: once a second, checks the device or retries a lost one (or one that
    // has not given sound since the start, `waiting`).
    void watch(bool waiting);
};

AudioCapture::AudioCapture(std::vector<std::unique_ptr<AudioInput>> audioInputs, std::string captureDevice,
                           BeatMode beatMode, const BeatSettings& beatSettings, BeatCallback beatCallback,
                           Report reportLine)
    : listener(std::make_unique<Listener>(beatMode, beatSettings, std::move(beatCallback)))
{
    listener->inputs = std::move(audioInputs);
    listener->deviceName = std::move(captureDevice);
    listener->report = std::move(reportLine);
}

AudioCapture::~AudioCapture() { stop(); }

std::vector<std::string> AudioCapture::listCaptureDevices(const std::vector<std::unique_ptr<AudioInput>>& inputs)
{
    for (const auto& input : inputs) {
        if (auto names = input->devices()) return *names;
    }
    return {};
}

Outcome AudioCapture::start()
{
    Listener& l = *listener;
    if (l.watcher.joinable()) return Outcome::success();
    int policy = SCHED_OTHER;
    if (pthread_getschedparam(pthread_self(), &policy, &l.controllerPriority) == 0)
        l.controllerPolicy = policy & ~SCHED_RESET_ON_FORK;
    l.analysis.start(l.controllerPolicy, l.controllerPriority.sched_priority);
    Outcome checked;
    {
        const QuietStderr quiet;
        checked = l.check();
    }
    if (!checked.ok()) {
        stop();
        return checked;
    }
    const std::string waiting = l.input->waiting();
    if (!waiting.empty()) {
        l.report("sound: " + captureDeviceLabel(l.deviceName) + " is not available: " + waiting +
                 "; Line steps get no beats until it is, tried again until then");
    }
    l.stopping = false;
    l.watcherDone = false;
    l.watcher = std::thread(&Listener::watch, &l, !waiting.empty());
    return Outcome::success();
}

Outcome AudioCapture::Listener::check()
{
    const unsigned blockFrames = mode == BeatMode::Hits ? hitBlockFrames : beatBlockFrames;
    for (const auto& candidate : inputs) {
        std::optional<Outcome> answer = candidate->start(*this, blockFrames);
        if (!answer) continue;
        input = candidate.get();
        if (!answer->ok()) analysis.forget();
        return std::move(*answer);
    }
    return Outcome::failure("no audio capture device found: connect a microphone or a line input, or run a sound "
                            "server (PulseAudio, PipeWire), whose output monitors are capture devices too");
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
            for (const auto& input : l.inputs) input->abandon();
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
    for (const auto& input : l.inputs) input->finish();
}

std::string AudioCapture::describe() const
{
    const AudioInput* const input = listener->input;
    if (input == nullptr) return {};
    // Started while the sound server hangs, nothing is open yet.
    const std::string waiting = input->waiting();
    return input->describe() + (waiting.empty() ? "" : " (not open yet: " + waiting + ")");
}

std::uint64_t AudioCapture::blocksHeard() const { return listener->blocks.load(); }

void AudioCapture::reportTempo(BeatListener::TempoCallback callback) { listener->analysis.reportTempo(std::move(callback)); }

std::uint64_t AudioCapture::beatsHeard() const { return listener->analysis.beatsHeard(); }

void AudioCapture::Listener::close()
{
    if (!opened()) return;
    input->close();
    analysis.forget();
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

void AudioCapture::Listener::watch(bool waiting)
{
    constexpr auto silentChecksLimit = silentStreamLimit / retryInterval;
    constexpr auto reopenedSilenceLimit = 3 * silentChecksLimit;
    const std::string label = captureDeviceLabel(deviceName);
    std::unique_lock lock(mutex);
    bool lost = waiting;
    std::uint64_t blocksBefore = blocks.load();
    long long silentChecks = 0;
    bool refusalSaid = false;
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
            report("sound: lost " + label + (stopped ? ": it stopped" : ": no sound came for 2 s") +
                   " (unplugged, or the sound server went away); Line steps get no beats until it is back, "
                   "retried once a second");
        } else if (lost && !opened()) {
            // Back once sound flows again, not merely once it opens.
            const Outcome reopened = input->reopen();
            if (reopened.ok()) {
                silentChecks = 0;
            } else {
                analysis.forget();
                // Started while the server did not answer, the device was never checked: a
                // server that answers now and still refuses it says why, once.
                if (waiting && !refusalSaid) {
                    refusalSaid = true;
                    report("sound: " + reopened.message() + "; tried again once a second");
                }
            }
        } else if (lost && silentChecks == 0) {
            lost = false;
            report("sound: " + label + " is back");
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
