/*
 * Turns presses of the tap key into a tempo grid and hands that grid to the beat timer. A press or
 * a forget() changes the tempo under the lock; follow() then copies the new grid out and updates
 * the timer once the lock is free again.
 */
#include "platform/tap/tap_beats.h"

#include <limits>
#include <utility>

namespace {
// The timer's stream is host time itself, in microseconds.
constexpr unsigned microsPerSecond = 1'000'000;
} // namespace

TapBeats::TapBeats(std::function<void()> onBeat, std::chrono::steady_clock::time_point epochStart)
    : timer(std::move(onBeat))
{
    timer.place(0, epochStart, microsPerSecond);
}

void TapBeats::start(int policy, int priority) { timer.start(policy, priority); }

bool TapBeats::press(const KeyTransition& transition, Instant at)
{
    if (!key.tapped(transition)) return false;
    {
        const std::lock_guard locked(lock);
        tempo.tap(at);
    }
    follow();
    return true;
}

void TapBeats::forget()
{
    {
        const std::lock_guard locked(lock);
        tempo.forget();
    }
    follow();
}

std::optional<double> TapBeats::bpm() const
{
    const std::lock_guard locked(lock);
    const std::optional<TapGrid> grid = tempo.grid();
    if (!grid) return std::nullopt;
    // The period is in microseconds: 500,000 gives 60e6 / 500,000 = 120 BPM.
    return 60e6 / grid->period.count();
}

void TapBeats::follow()
{
    std::optional<BeatGrid> beats;
    {
        const std::lock_guard locked(lock);
        if (const std::optional<TapGrid> grid = tempo.grid()) {
            beats = BeatGrid{static_cast<double>(grid->anchor.time_since_epoch().count()), grid->period.count(),
                             std::numeric_limits<double>::max()};
        }
    }
    // An empty `beats`, as before the third tap or after forget(), is passed on too, so the timer
    // learns that the grid is gone.
    timer.update(beats);
}

std::string TapBeats::describe() const { return "taps on Tab"; }
