#pragma once
// The refusal sound, on a thread of its own that starts SDL's audio and opens the sound device
// for a beep, and stops both once it has been quiet for a while: an open device streams silence
// all the time, which wakes a thread of the process dozens of times a second and keeps the
// sound card awake, and a started audio subsystem keeps the sound library's hot-plug thread
// looking for devices.
//
// A beep is fire and forget: the caller never waits on the sound system, which may hang (a
// stopped sound server holds every call into it). The thread also makes the first look for a
// sound device, so that no start waits on it. The lock below is never held across a call into
// the sound library, and a thread stuck in one makes beep() drop its beeps.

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

    // Starts the thread, whose first call looks for a sound device (SDL's audio subsystem
    // started, a device opened and closed); without one every beep is dropped. Returns at
    // once. `report` gets the one line that says beeps are dropped.
    static std::unique_ptr<SdlBeeper> start(Report report);
    ~SdlBeeper();
    SdlBeeper(const SdlBeeper&) = delete;
    SdlBeeper& operator=(const SdlBeeper&) = delete;

    // Waits at most `limit` for the look for a sound device; false when it has not come back
    // (a hung sound server), which costs the beeps while it lasts.
    bool looked(std::chrono::milliseconds limit);
    // Says once that beeps are dropped. The controller's thread, or the way out once it has
    // stopped asking for beeps.
    void sayDropped();
    // One beep; returns at once. Dropped, said once, while the sound library is stuck.
    void beep();
    // Lets the beeps asked for so far sound in full, then ends the thread and closes the
    // device, waiting at most `limit`, not at all when the thread is stuck in the sound
    // library: false then (a hung sound server), and the beeper must be leaked, not
    // destroyed, for its thread still uses it.
    bool stop(std::chrono::milliseconds limit);

private:
    enum class Device { Looking, Present, Absent };

    explicit SdlBeeper(Report report);
    void run();
    // The thread has been in one call of the sound library for longer than stuckCall.
    bool stuck() const;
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
    bool dropReported = false; // as sayDropped

    std::mutex mutex;
    std::condition_variable asked;
    Device found = Device::Looking;
    int beepsAsked = 0;
    bool stopping = false;
    bool finished = false; // the thread is done with the device
    std::thread worker;
};

// The speaker among the presenters: the beeps, no picture. Without a sound device the program
// beeps nowhere; the trace still records every beep.
class SdlSpeaker final : public Presenter {
public:
    // Looks for a sound device on the beeper's thread, giving it `lookLimit` with the sound
    // libraries' own complaints kept from standard error. After memory is locked for real
    // time: the sound libraries it loads need not be.
    explicit SdlSpeaker(SdlBeeper::Report report);
    ~SdlSpeaker() override { leave(); }
    SdlSpeaker(const SdlSpeaker&) = delete;
    SdlSpeaker& operator=(const SdlSpeaker&) = delete;

    void present(std::span<const std::uint8_t>, std::span<const PixelRect>, const RgbPalette&) override {}
    void beep() override;
    // Lets the last beeps sound, then closes the device; a hung sound server's is left behind.
    void leave() override;

    static constexpr std::chrono::milliseconds lookLimit{200};
    // The way out lets the last beep sound for at most this long.
    static constexpr std::chrono::milliseconds leaveLimit{250};

private:
    std::unique_ptr<SdlBeeper> beeper;
};
