#pragma once
// The refusal sound, on a thread of its own that opens the sound device for a beep and closes
// it once it has been quiet for a while: an open device streams silence all the time, which
// wakes a thread of the process dozens of times a second and keeps the sound card awake.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SdlBeeper {
public:
    // How long the device stays open after the last beep has sounded.
    static constexpr std::chrono::milliseconds quietBeforeClosing{2000};

    // Null when there is no sound device (the first open, made here, failed). Needs SDL's
    // audio subsystem, which it starts.
    static std::unique_ptr<SdlBeeper> open();
    ~SdlBeeper();
    SdlBeeper(const SdlBeeper&) = delete;
    SdlBeeper& operator=(const SdlBeeper&) = delete;

    // One beep; returns at once.
    void beep();
    // Ends the thread and closes the device, waiting at most `limit`: false when the sound
    // library is stuck (a hung sound server), and then the beeper must be leaked, not
    // destroyed, for its thread still uses it.
    bool stop(std::chrono::milliseconds limit);

private:
    explicit SdlBeeper(std::uint32_t openDevice);
    void run();
    void loop(std::unique_lock<std::mutex>& lock);
    // Queues the beeps asked for; needs the lock, which it drops while it opens the device.
    void sound(std::unique_lock<std::mutex>& lock);

    std::vector<std::int16_t> tone;
    std::uint32_t device; // SDL_AudioDeviceID; 0 while closed
    std::mutex mutex;
    std::condition_variable asked;
    int beepsAsked = 0;
    bool stopping = false;
    bool finished = false; // the thread is done with the device
    std::thread worker;
};
