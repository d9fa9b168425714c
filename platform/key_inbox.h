#pragma once
// Where keys from threads of their own (the remote panel's server, MIDI's) wait for the
// controller's thread: one queue in arrival order, and an eventfd that is readable while any
// wait. Bounded: with `capacity` transitions waiting a down is dropped, never an up whose
// down went through, so however a flood or a stalled controller fills the queue no key stays
// held. Each Sender (a viewer, a controller's port) keeps what it holds, and lets go of it
// when it goes away.

#include "platform/key_source.h"

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

class KeyInbox final : public KeySource {
public:
    static constexpr std::size_t capacity = 1024;

    class Sender;

    // Without an eventfd (none to be had) the host looks at the inbox every few milliseconds.
    KeyInbox();
    ~KeyInbox() override;
    KeyInbox(const KeyInbox&) = delete;
    KeyInbox& operator=(const KeyInbox&) = delete;

    int descriptor() override { return wake; }
    // The controller's thread; costs no call while nothing waits.
    void takeTransitions(const Take& take) override;

    // Transitions waiting now; at most capacity plus the ups of the keys held.
    std::size_t waiting() const;

private:
    // Under `lock`: `transition` joins the queue, and the descriptor is made readable.
    void push(const KeyTransition& transition);

    mutable std::mutex lock;
    std::deque<KeyTransition> queue;
    std::uint64_t takes = 0; // under lock
    // Written under lock, read without it: up exactly while the queue holds transitions and
    // the descriptor is readable.
    std::atomic<bool> signalled{false};
    int wake = -1;
};

// One place keys come from into an inbox, on any thread. Destroying it releases what it holds;
// the inbox must outlive it.
class KeyInbox::Sender {
public:
    explicit Sender(KeyInbox& into) : inbox(into) {}
    ~Sender() { releaseAll(); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // False when dropped: a down with the inbox full, an up of a key this sender does not hold
    // (its down was dropped, or never came).
    bool send(const KeyTransition& transition);
    // `presses` presses (down and up) of `key`, as many as there is room for, with no more than
    // `mostWaiting` of this sender's repeated presses (of any key) waiting at once; how many
    // went.
    int pressRepeatedly(const KeyTransition& key, int presses, int mostWaiting);
    // An up for every key held, as if the hand had left the keys: the source went away.
    void releaseAll();
    bool holds(const KeyTransition& key) const;
    bool holdsAny() const;

private:
    static std::size_t indexOf(const KeyTransition& key) { return (key.scanCode & 0x7Fu) | (key.extended ? 0x80u : 0u); }

    KeyInbox& inbox;
    // Under inbox.lock: the keys held, and the repeated presses sent since the take they count
    // from.
    std::bitset<256> held;
    std::uint64_t pressesSinceTake = 0;
    int pressesWaiting = 0;
};
