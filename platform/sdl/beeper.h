#pragma once
// The refusal sound, on a thread of its own that starts SDL's audio and opens the sound device
// for a beep, and stops both once it has been quiet for a while: an open device streams silence
// all the time, which wakes a thread of the process dozens of times a second and keeps the
// sound card awake, and a started audio subsystem keeps the sound library's hot-plug thread
// looking for devices.
//
// A beep is fire and forget: the caller never waits on the sound system, which may hang (a
// stopped sound server holds every call into it). The lock below is never held across a call
// into the sound library, and a thread stuck in one makes beep() drop its beeps.

#include "platform/presenter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SdlBeeper {
public:
    using Report = std::function<void(const std::string& line)>;

    // How long the device stays open after the last beep has sounded.
    static constexpr std::chrono::milliseconds quietBeforeClosing{2000};
    // A call into the sound library that has not come back after this long is stuck.
    static constexpr std::chrono::milliseconds stuckCall{500};

    // Null when there is no sound device (the first open, made here, failed). Needs SDL's
    // audio subsystem, which it starts. `report` gets the one line that says beeps are dropped.
    static std::unique_ptr<SdlBeeper> open(Report report);
    ~SdlBeeper();
    SdlBeeper(const SdlBeeper&) = delete;
    SdlBeeper& operator=(const SdlBeeper&) = delete;

    // One beep; returns at once. Dropped, said once, while the sound library is stuck.
    void beep();
    // Lets the beeps asked for so far sound in full, then ends the thread and closes the
    // device, waiting at most `limit`: false when the sound library is stuck (a hung sound
    // server), and then the beeper must be leaked, not destroyed, for its thread still uses it.
    bool stop(std::chrono::milliseconds limit);

private:
    explicit SdlBeeper(Report report);
    void run();
    // Queues `beeps` tones, opening the device when it is closed.
    void sound(int beeps);
    // Sleeps until what was queued has left the device, or `limit` has come.
    void drain(std::chrono::steady_clock::time_point limit);
    void closeDevice();

    std::vector<std::int16_t> tone;
    Report report;
    // The worker's own; the controller's thread never touches it.
    std::uint32_t device = 0; // SDL_AudioDeviceID; 0 while closed, and SDL's audio stopped
    std::chrono::steady_clock::time_point soundEnds{}; // when the last queued tone has played
    // When the worker entered the sound call it is in, as steady-clock ticks; 0 when in none.
    std::atomic<std::int64_t> callSince{0};
    bool dropReported = false; // the controller's thread only

    std::mutex mutex;
    std::condition_variable asked;
    int beepsAsked = 0;
    bool stopping = false;
    bool finished = false; // the thread is done with the device
    std::thread worker;
};

// The speaker among the presenters: the beeps, no picture. Without a sound device the program
// beeps nowhere; the trace still records every beep.
class SdlSpeaker final : public Presenter {
public:
    // Looks for a sound device. After memory is locked for real time: the sound libraries it
    // loads need not be.
    explicit SdlSpeaker(SdlBeeper::Report report);
    ~SdlSpeaker() override { leave(); }
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    void present(std::span<const std::uint8_t>, std::span<const PixelRect>, const RgbPalette&) override {}
    void beep() override;
    // Lets the last beeps sound, then closes the device; a hung sound server's is left behind.
    void leave() override;

private:
    std::unique_ptr<SdlBeeper> beeper; // null: no sound
};
