#pragma once
// The Line beats of tap tempo: each press of the tap key (Tab, from whichever key source it
// comes) is a tap, and the beat timer gives the beats of the fitted grid at their instants,
// off the controller's thread.

#include "platform/host.h"
#include "platform/sound/beat_line_port.h"
#include "platform/sound/beat_timer.h"
#include "platform/tap/tap_tempo.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class TapBeats final : public BeatSource {
public:
    // `onBeat` runs on the timer's thread at each beat; `epochStart` is where host time 0 stands
    // on the steady clock.
    TapBeats(std::function<void()> onBeat, std::chrono::steady_clock::time_point epochStart);

    // The timer's thread, at the given scheduling.
    void start(int policy, int priority);

    // A transition of the tap key at `at`; true when it was a tap (a press, not its repeat).
    // The controller's thread.
    bool press(const KeyTransition& transition, Instant at);
    // The trigger changed: the grid stops until tapped again.
    void forget();
    // The tempo tapped, while there is a grid.
    std::optional<double> bpm() const;

    std::string describe() const override;
    void stop() override { timer.stop(); }

private:
    void follow();

    mutable std::mutex lock;
    TapTempo tempo;
    TapKey key;
    BeatTimer timer;
};
