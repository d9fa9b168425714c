#pragma once
// What the operator must see of the rig, wherever the program runs from: where the lamps go
// (and whether that device is lost), where the Line signal comes from and what it hears, and
// how many browsers watch. Sources report into one RigStatusBoard from any thread; the
// presenters (the window's title, the remote page) show its summary.

#include "platform/host.h"
#include "platform/key_source.h"
#include "platform/wait_service.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Where the Line trigger's signal comes from.
enum class LineSignal { StatusRegister, Audio, MidiClock, Tap, Link };

struct RigStatus {
    std::string lamps;      // the lamp interface, as its describe() names it
    bool lampsLost = false; // lost, retried about once a second
    LineSignal line = LineSignal::StatusRegister;
    std::string lineSource; // the device or port it listens to, where one is named
    // The tempo the beats follow, in beats a minute; none before the first beats, or when
    // they stopped coming.
    std::optional<int> tempo;
    std::optional<int> viewers; // browsers watching; none without a remote panel
    int peers = 0;              // the other peers of the Link session (LineSignal::Link)

    bool operator==(const RigStatus&) const = default;
};

// The facts in one line: "lamps: ppdev /dev/parport0 · Line: audio, 120 BPM · 2 viewers".
std::string rigSummary(const RigStatus& status);
// What the Line signal does now: "the status register", "audio: listening", "MIDI clock: no clock".
std::string lineSummary(const RigStatus& status);

// The tempo of a stream of beats: the median of the last few beat intervals, none before
// three beats and none once the last is older than `silence`.
class TempoMeter {
public:
    static constexpr Duration silence = std::chrono::milliseconds(2500);

    void beat(Instant at);
    std::optional<int> tempo() const;
    // When the tempo runs out without another beat; none while there is no tempo.
    std::optional<Instant> expires() const;
    void expire() { beats.clear(); }

private:
    std::vector<Instant> beats; // the newest last, at most a few
};

// The one place the rig's state is kept. report() may be called from any thread; as a key
// source (with no keys) its descriptor wakes the host, whose thread then hands the new state
// to every watcher, so a presenter is only ever called on the controller's thread.
// As a wait service it lets a tempo go when the beats stop.
class RigStatusBoard final : public KeySource, public WaitService {
public:
    using Watcher = std::function<void(const RigStatus&)>;

    RigStatusBoard();
    ~RigStatusBoard() override;
    RigStatusBoard(const RigStatusBoard&) = delete;
    RigStatusBoard& operator=(const RigStatusBoard&) = delete;

    void report(const std::function<void(RigStatus&)>& change);
    RigStatus now() const;
    // A beat of the Line signal heard at `at`: the tempo follows.
    void beat(Instant at);
    // Called with the state at once and after each change; on the controller's thread.
    void watch(Watcher watcher);

    int descriptor() override { return wake; }
    void takeTransitions(const Take& take) override;
    std::optional<Instant> serviceDue() const override;
    void service() override;

private:
    mutable std::mutex mutex;
    RigStatus status;
    TempoMeter meter;
    RigStatus shown;
    bool shownOnce = false;
    std::vector<Watcher> watchers;
    int wake = -1; // eventfd, readable after a change

    void changedUnlocked();
    // Hands the state to the watchers when it differs from what they were shown.
    void showIfChanged();
};
