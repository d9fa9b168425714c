#pragma once
// A place key transitions come from: the window's keyboard, a remote panel, a MIDI
// controller. The host sleeps on every source's descriptor at once and keeps one queue of
// their transitions in the order they arrived, so the keyboard layer cannot tell them apart.

#include "platform/host.h"

#include <cstdint>
#include <functional>
#include <optional>

class KeySource {
public:
    using Take = std::function<void(const KeyTransition&)>;

    virtual ~KeySource() = default;

    // Readable while transitions (or a request to end) may be waiting; -1 for a source with
    // nothing to sleep on, which the host then looks at every few milliseconds.
    virtual int descriptor() = 0;
    // Hands every transition that has arrived to `take`, oldest first. Never blocks.
    virtual void takeTransitions(const Take& take) = 0;
    // True once the source asks the program to end (its window was closed).
    virtual bool quitAsked() { return false; }

    // The lock keys the source's keyboard had at start, as shift-flag bits (Keyboard); none
    // for a source without lock keys of its own. The first source that has them counts.
    virtual std::optional<std::uint8_t> startupLockState() { return std::nullopt; }
    // Puts them back at the way out; only called on the source that gave startupLockState.
    virtual void restoreLockState(std::uint8_t /*shiftFlags*/) {}
};
