/*
 * Sound takes one of two paths, chosen by the mode: the hit detector gives its beats straight from
 * hear(), while the follower only yields a grid, which the timer turns into beats on its own
 * thread. Until restart() has built the analysis, and again after forget(), hear() ignores its
 * samples.
 */
#include "platform/sound/beat_listener.h"

#include <cmath>
#include <utility>

BeatListener::BeatListener(BeatMode beatMode, const BeatSettings& beatSettings, std::function<void()> beatCallback)
    : mode(beatMode), settings(beatSettings), onBeat(std::move(beatCallback))
{
}

BeatListener::~BeatListener() { stop(); }

void BeatListener::beat()
{
    beats.fetch_add(1, std::memory_order_relaxed);
    onBeat();
}

void BeatListener::start(int policy, int priority)
{
    // stop() keeps the timer object, so start() takes effect only once.
    if (mode != BeatMode::Beat || timer) return;
    timer = std::make_unique<BeatTimer>([this] { beat(); });
    timer->start(policy, priority);
}

void BeatListener::stop()
{
    if (timer) timer->stop();
}

void BeatListener::restart(unsigned sampleRate)
{
    rate = sampleRate;
    if (mode == BeatMode::Hits) detector = std::make_unique<BeatDetector>(sampleRate, settings);
    else follower = std::make_unique<BeatFollower>(sampleRate);
}

void BeatListener::tellTempo(std::optional<double> bpm)
{
    // A tempo within the corrections' wander is the same one.
    constexpr double sameShare = 0.015;
    // Measured against the last reported tempo, so slow drift adds up until it is told: after 120,
    // 121.5 stays quiet and 122 is reported.
    const bool changed = bpm ? !saidTempo || std::abs(*bpm - *saidTempo) > sameShare * *saidTempo : saidTempo.has_value();
    if (!changed) return;
    saidTempo = bpm;
    if (onTempo) onTempo(bpm);
}

void BeatListener::forget()
{
    tellTempo(std::nullopt);
    detector.reset();
    follower.reset();
    if (timer) timer->restart();
}

void BeatListener::hear(std::span<const float> samples)
{
    if (follower) {
        follower->feed(samples);
        // An empty grid is passed on too, so beats end when the follower lets go.
        if (timer) timer->update(follower->grid());
        tellTempo(follower->bpm());
    } else if (detector) {
        detector->feed(samples, [this](std::uint64_t) { beat(); });
    }
}

void BeatListener::place(double position, Clock::time_point instant)
{
    if (timer) timer->place(position, instant, rate);
}

void BeatListener::placeNewest(Clock::time_point arrived)
{
    // Call it after hear() has taken the block, or the instant lands on an older sample.
    if (follower) place(static_cast<double>(follower->position()), arrived);
}
