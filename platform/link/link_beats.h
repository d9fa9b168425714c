#pragma once
// The Line beats of an Ableton Link session on the network: the program joins the session at
// start (quantum 4) and every beat of the session's timeline is a beat, given by the beat
// timer at its instant, not when a packet arrives. It follows the session's tempo and phase and
// proposes none of its own; with no peer it gives no beats. Link's headers stay in the .cpp.

#include "platform/sound/beat_line_port.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class LinkBeats final : public BeatSource {
public:
    using Report = std::function<void(const std::string& line)>;
    static constexpr double quantum = 4;

    // `onBeat` runs on the timer's thread at each beat; `report` gets the lines about peers.
    LinkBeats(std::function<void()> onBeat, Report report);
    ~LinkBeats() override;
    LinkBeats(const LinkBeats&) = delete;
    LinkBeats& operator=(const LinkBeats&) = delete;

    // Joins the session; the timer's thread takes the given scheduling.
    void start(int policy, int priority);

    // The peers in the session besides this program, and its tempo while there are any.
    std::size_t peers() const;
    std::optional<double> bpm() const;

    std::string describe() const override;
    void stop() override;

private:
    struct Session;
    std::unique_ptr<Session> session;
};
