/*
 * Keeps the rig's present status, puts it into words, and tells watchers when it changes. report()
 * and beat() change it under the mutex and write to an eventfd; takeTransitions() reads that and
 * shows the new status to the watchers. The tempo is measured from the last few beats and dropped
 * by service() when they stop. The watchers and what they were last shown are used without the
 * mutex, so watch(), takeTransitions() and service() belong on one thread.
 */
#include "platform/rig_status.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// Five beats give four gaps at most.
constexpr std::size_t beatsKept = 5;
// Beats further apart than this are no tempo (20 BPM).
constexpr Duration longestBeat = std::chrono::seconds(3);

} // namespace

std::string lineSummary(const RigStatus& status)
{
    switch (status.line) {
    case LineSignal::StatusRegister: return "the status register";
    case LineSignal::Audio: {
        const std::string heard = status.tempo ? std::to_string(*status.tempo) + " BPM" : "listening";
        return "audio" + (status.lineSource.empty() ? std::string() : " (" + status.lineSource + ")") + ", " + heard;
    }
    case LineSignal::MidiClock:
        return "MIDI clock" + (status.lineSource.empty() ? std::string() : " (" + status.lineSource + ")") + ", " +
               (status.tempo ? std::to_string(*status.tempo) + " BPM" : "no clock");
    case LineSignal::Tap: return "taps, " + (status.tempo ? std::to_string(*status.tempo) + " BPM" : "not tapped");
    case LineSignal::Link: {
        if (status.peers == 0) return "Link, no peer";
        const std::string peers = std::to_string(status.peers) + (status.peers == 1 ? " peer" : " peers");
        return "Link, " + peers + (status.tempo ? ", " + std::to_string(*status.tempo) + " BPM" : "");
    }
    }
    return {};
}

std::string rigSummary(const RigStatus& status)
{
    std::string line = "lamps: " + status.lamps + (status.lampsLost ? " lost, retrying" : "");
    line += " · Line: " + lineSummary(status);
    // Unset viewers leave the part out altogether, unlike a count of 0.
    if (status.viewers)
        line += " · " + std::to_string(*status.viewers) + (*status.viewers == 1 ? " viewer" : " viewers");
    return line;
}

void TempoMeter::beat(Instant at)
{
    // Time going back or too long a gap starts the measure anew, so there is no tempo until two
    // more beats have come.
    if (!beats.empty() && (at < beats.back() || at - beats.back() > longestBeat)) beats.clear();
    beats.push_back(at);
    if (beats.size() > beatsKept) beats.erase(beats.begin());
}

std::optional<int> TempoMeter::tempo() const
{
    if (beats.size() < 3) return std::nullopt;
    std::vector<Duration> gaps;
    for (std::size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
    // The median keeps one missed beat from moving the tempo: gaps of 0.5, 0.5, 0.5 and 1.0 s give
    // 0.5 s, so 120 BPM.
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    const double seconds = std::chrono::duration<double>(gaps[gaps.size() / 2]).count();
    if (seconds <= 0) return std::nullopt;
    return static_cast<int>(60.0 / seconds + 0.5);
}

std::optional<Instant> TempoMeter::expires() const
{
    // A tempo means three beats or more, so back() has one to give.
    if (!tempo()) return std::nullopt;
    return beats.back() + silence;
}

RigStatusBoard::RigStatusBoard() : wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RigStatusBoard::~RigStatusBoard()
{
    if (wake >= 0) close(wake);
}

// Both callers hold the mutex.
void RigStatusBoard::changedUnlocked()
{
    const std::uint64_t one = 1;
    // An eventfd's write fails only at its counter's end, which the reads keep far off.
    if (wake >= 0) {
        [[maybe_unused]] const auto written = write(wake, &one, sizeof one);
    }
}

void RigStatusBoard::report(const std::function<void(RigStatus&)>& change)
{
    const std::lock_guard lock(mutex);
    const RigStatus before = status;
    // Runs under the lock, so a slow change keeps now() and beat() waiting.
    change(status);
    if (!(status == before)) changedUnlocked();
}

RigStatus RigStatusBoard::now() const
{
    const std::lock_guard lock(mutex);
    return status;
}

void RigStatusBoard::beat(Instant at)
{
    const std::lock_guard lock(mutex);
    meter.beat(at);
    const std::optional<int> tempo = meter.tempo();
    if (tempo == status.tempo) return;
    status.tempo = tempo;
    changedUnlocked();
}

void RigStatusBoard::watch(Watcher watcher)
{
    // The newcomer learns the present status at once, not at the next change.
    watcher(now());
    watchers.push_back(std::move(watcher));
}

void RigStatusBoard::takeTransitions(const Take&)
{
    // The host looks at every source at each wait: without a wake there is nothing new.
    std::uint64_t count = 0;
    // The read sets the counter back to zero, so many changes make one wake. It comes before the
    // status is copied: a change after the copy leaves a wake of its own.
    const bool woken = wake >= 0 && read(wake, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    if (woken || wake < 0) showIfChanged();
}

void RigStatusBoard::showIfChanged()
{
    // A copy, so the watchers are called without the lock held.
    const RigStatus current = now();
    if (shownOnce && current == shown) return;
    shownOnce = true;
    shown = current;
    for (const Watcher& watcher : watchers) watcher(current);
}

std::optional<Instant> RigStatusBoard::serviceDue() const
{
    const std::lock_guard lock(mutex);
    return meter.expires();
}

void RigStatusBoard::service()
{
    {
        const std::lock_guard lock(mutex);
        const std::optional<Instant> due = meter.expires();
        if (!due) return;
        meter.expire();
        status.tempo.reset();
    }
    // Shown directly, with no wake needed, and outside the block above because now() takes the
    // mutex itself.
    showIfChanged();
}
