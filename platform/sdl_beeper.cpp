#include "platform/sdl_beeper.h"

#include "platform/process_signals.h"

#include <SDL.h>

#include <array>
#include <cmath>
#include <utility>

namespace {

// A square wave, as the PC speaker would give it.
constexpr int audioRate = 48000;
constexpr double beepHertz = 880.0;
constexpr int beepMillis = 70;
constexpr std::int16_t beepAmplitude = 6000;
// Every tone is followed by a short silence, so a beep that comes while another sounds is
// heard as a second tone, not as a longer one.
constexpr int gapMillis = 40;
constexpr std::array<std::int16_t, audioRate * gapMillis / 1000> gap{};

SDL_AudioDeviceID openAudioDevice()
{
    SDL_AudioSpec wanted{};
    wanted.freq = audioRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    // While it is open the device streams silence between beeps, waking its thread once per
    // buffer: 43 ms buffers keep that near 23 times a second.
    wanted.samples = 2048;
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

} // namespace

std::unique_ptr<SdlBeeper> SdlBeeper::open()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    const SDL_AudioDeviceID device = openAudioDevice();
    if (device == 0) return nullptr;
    return std::unique_ptr<SdlBeeper>(new SdlBeeper(device));
}

SdlBeeper::SdlBeeper(std::uint32_t openDevice) : tone(squareWave()), device(openDevice)
{
    // The signals that end the program stay with the controller's thread, also for the
    // sound library's threads, which this one starts.
    const EndingSignalsBlocked forTheSoundThreads;
    worker = std::thread([this] { run(); });
}

SdlBeeper::~SdlBeeper()
{
    if (worker.joinable()) static_cast<void>(stop(std::chrono::hours(1)));
}

bool SdlBeeper::stop(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex);
    stopping = true;
    asked.notify_all();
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
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++beepsAsked;
    }
    asked.notify_one();
}

void SdlBeeper::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    loop(lock);
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    finished = true;
    asked.notify_all();
}

void SdlBeeper::loop(std::unique_lock<std::mutex>& lock)
{
    auto wanted = [this] { return stopping || beepsAsked > 0; };
    for (;;) {
        if (device == 0) {
            asked.wait(lock, wanted);
        } else if (!asked.wait_for(lock, quietBeforeClosing, wanted)) {
            // Quiet for a while: once the last tone has played, the device goes.
            if (SDL_GetQueuedAudioSize(device) == 0) {
                SDL_CloseAudioDevice(device);
                device = 0;
            }
            continue;
        }
        if (stopping) break;
        sound(lock);
    }
}

void SdlBeeper::sound(std::unique_lock<std::mutex>& lock)
{
    const int beeps = std::exchange(beepsAsked, 0);
    if (device == 0) {
        // Opening takes a few milliseconds with a sound server; beep() does not wait for it.
        lock.unlock();
        const SDL_AudioDeviceID opened = openAudioDevice();
        lock.lock();
        device = opened;
        if (device == 0) return; // gone meanwhile: this beep is not heard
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
}
