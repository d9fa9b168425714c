#include "platform/sdl/beeper.h"

#include "platform/beep_tone.h"
#include "platform/system/process_signals.h"
#include "platform/system/quiet_stderr.h"
#include "platform/sdl/audio_subsystem.h"

#include <pthread.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A square wave, as the PC speaker would give it.
constexpr int audioRate = 48000;
constexpr std::int16_t beepAmplitude = 6000;
constexpr std::array<std::int16_t, audioRate * beepGapMillis / 1000> gap{};
// While it is open the device streams silence between beeps, waking its thread once per
// buffer: 43 ms buffers keep that near 23 times a second.
constexpr int deviceBufferFrames = 2048;
// What has left the queue still sounds for up to about two buffers: the device's own and the
// sound server's.
constexpr auto deviceTail = std::chrono::milliseconds(2 * 1000 * deviceBufferFrames / audioRate);
// The end waits this long at most for the last beep to sound.
constexpr auto lastBeepLimit = std::chrono::milliseconds(400);

SDL_AudioDeviceID openAudioDevice()
{
    SDL_AudioSpec wanted{};
    wanted.freq = audioRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = deviceBufferFrames;
    wanted.callback = nullptr; // fed with SDL_QueueAudio
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the device wants.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device != 0) SDL_PauseAudioDevice(device, 0);
    return device;
}

std::vector<std::int16_t> squareWave()
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(audioRate * beepMillis / 1000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double cycles = static_cast<double>(i) * beepHertz / audioRate;
        samples[i] = cycles - std::floor(cycles) < 0.5 ? beepAmplitude : -beepAmplitude;
    }
    return samples;
}

std::int64_t steadyTicks() { return SteadyClock::now().time_since_epoch().count(); }

// Marks the worker as inside the sound library while it lives.
class SoundCall {
public:
    explicit SoundCall(std::atomic<std::int64_t>& since) : mark(since) { mark = steadyTicks(); }
    ~SoundCall() { mark = 0; }
    SoundCall(const SoundCall&) = delete;
    SoundCall& operator=(const SoundCall&) = delete;

private:
    std::atomic<std::int64_t>& mark;
};

// Is there sound at all? Asked once; afterwards the device and SDL's audio are open only
// around a beep.
bool soundDevicePresent()
{
    if (!startSdlAudio()) return false;
    const SDL_AudioDeviceID device = openAudioDevice();
    if (device != 0) SDL_CloseAudioDevice(device);
    stopSdlAudio();
    return device != 0;
}

} // namespace

std::unique_ptr<SdlBeeper> SdlBeeper::start(Report report)
{
    return std::unique_ptr<SdlBeeper>(new SdlBeeper(std::move(report)));
}

SdlBeeper::SdlBeeper(Report reportLine) : tone(squareWave()), report(std::move(reportLine))
{
    // The signals that end the program stay with the controller's thread, also for the
    // sound library's threads, which this one starts.
    const EndingSignalsBlocked forTheSoundThreads;
    worker = std::thread([this] {
        pthread_setname_np(pthread_self(), "beeper");
        run();
    });
}

SdlBeeper::~SdlBeeper()
{
    if (worker.joinable()) static_cast<void>(stop(std::chrono::hours(1)));
}

bool SdlBeeper::looked(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex);
    return asked.wait_for(lock, limit, [this] { return found != Device::Looking; });
}

bool SdlBeeper::stuck() const
{
    const std::int64_t since = callSince.load();
    const auto stuckTicks = std::chrono::duration_cast<SteadyClock::duration>(stuckCall).count();
    return since != 0 && steadyTicks() - since > stuckTicks;
}

void SdlBeeper::sayDropped()
{
    if (!dropReported && report) {
        report("sound: the sound device does not answer (a hung sound server?); beeps are "
               "dropped while it does not");
    }
    dropReported = true;
}

bool SdlBeeper::stop(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex);
    stopping = true;
    asked.notify_all();
    // A thread stuck in the sound library comes back when the server does, if ever.
    if (stuck()) limit = std::chrono::milliseconds(0);
    if (!asked.wait_for(lock, limit, [this] { return finished; })) {
        worker.detach();
        return false;
    }
    lock.unlock();
    worker.join();
    return true;
}

void SdlBeeper::beep()
{
    if (stuck()) {
        sayDropped();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (found == Device::Absent) return;
        ++beepsAsked;
    }
    asked.notify_one();
}

void SdlBeeper::run()
{
    bool present = false;
    {
        const SoundCall call(callSince);
        present = soundDevicePresent();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        found = present ? Device::Present : Device::Absent;
        finished = !present;
    }
    asked.notify_all();
    if (!present) return;
    for (;;) {
        int beeps = 0;
        bool ending = false;
        bool quiet = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            auto wanted = [this] { return stopping || beepsAsked > 0; };
            if (device == 0) {
                asked.wait(lock, wanted);
            } else {
                quiet = !asked.wait_for(lock, quietBeforeClosing, wanted);
            }
            beeps = std::exchange(beepsAsked, 0);
            ending = stopping;
        }
        if (beeps > 0) sound(beeps);
        if (ending) {
            drain(SteadyClock::now() + lastBeepLimit);
            break;
        }
        // Quiet for a while: once the last tone has played, the device goes.
        if (quiet && SteadyClock::now() >= soundEnds) closeDevice();
    }
    closeDevice();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    asked.notify_all();
}

void SdlBeeper::sound(int beeps)
{
    const SoundCall call(callSince);
    // Opening takes a few milliseconds with a sound server; beep() does not wait for it.
    if (device == 0) {
        if (!startSdlAudio()) return;
        device = openAudioDevice();
        if (device == 0) {
            stopSdlAudio();
            return; // gone meanwhile: this beep is not heard
        }
    }
    const auto toneBytes = static_cast<Uint32>(tone.size() * sizeof(std::int16_t));
    const auto gapBytes = static_cast<Uint32>(gap.size() * sizeof(std::int16_t));
    // The queue holds the sounding beep and at most one more: a held key (auto-repeat, about
    // 30 a second) gives beep, pause, beep, … that stops soon after the key is let go.
    for (int i = 0; i < beeps; ++i) {
        if (SDL_GetQueuedAudioSize(device) > toneBytes + gapBytes) break;
        SDL_QueueAudio(device, tone.data(), toneBytes);
        SDL_QueueAudio(device, gap.data(), gapBytes);
    }
    const Uint32 queuedFrames = SDL_GetQueuedAudioSize(device) / sizeof(std::int16_t);
    soundEnds = SteadyClock::now() + std::chrono::milliseconds(1000 * queuedFrames / audioRate) + deviceTail;
}

void SdlBeeper::drain(SteadyClock::time_point limit)
{
    if (device != 0) std::this_thread::sleep_until(std::min(soundEnds, limit));
}

void SdlBeeper::closeDevice()
{
    if (device == 0) return;
    const SoundCall call(callSince);
    SDL_CloseAudioDevice(device);
    device = 0;
    stopSdlAudio();
}

SdlSpeaker::SdlSpeaker(SdlBeeper::Report report)
{
    bool looked = false;
    {
        // The sound libraries report a missing device on standard error themselves, which is
        // no fault of ours, so they talk to /dev/null while the device is looked for; a look
        // that does not come back (a hung sound server) gets only a moment of the start.
        const QuietStderr quiet;
        beeper = SdlBeeper::start(std::move(report));
        looked = beeper->looked(lookLimit);
    }
    // Said once standard error is back.
    if (!looked) beeper->sayDropped();
}

void SdlSpeaker::beep()
{
    if (beeper) beeper->beep();
}

void SdlSpeaker::leave()
{
    // A sound server that hangs must not keep the program from ending; its thread keeps the
    // beeper, which is left to the end of the process.
    if (beeper && !beeper->stop(leaveLimit)) {
        beeper->sayDropped();
        static_cast<void>(beeper.release());
        soundLibraryHung = true;
    }
    beeper.reset();
}
