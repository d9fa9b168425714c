#include "platform/key_inbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

KeyInbox::KeyInbox() : wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

KeyInbox::~KeyInbox()
{
    if (wake >= 0) ::close(wake);
}

void KeyInbox::push(const KeyTransition& transition) { queue.push_back(transition); }

void KeyInbox::signal()
{
    if (wake >= 0) {
        // Fails only when the counter would overflow, and then the descriptor is readable
        // already.
        const std::uint64_t one = 1;
        while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    // After the write: a descriptor left readable with the flag down would wake the host's
    // every wait at once, for ever.
    signalled = true;
}

void KeyInbox::takeTransitions(const Take& take)
{
    // The host looks at every step: with nothing waiting that costs no call.
    if (!signalled.exchange(false)) return;
    if (wake >= 0) {
        std::uint64_t count = 0;
        // Empty (EAGAIN) is as good as drained; a key pushed after this read signals again.
        while (::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    std::deque<KeyTransition> taken;
    {
        const std::lock_guard held(lock);
        taken.swap(queue);
        ++takes;
    }
    for (const KeyTransition& transition : taken) take(transition);
}

std::size_t KeyInbox::waiting() const
{
    const std::lock_guard held(lock);
    return queue.size();
}

bool KeyInbox::Sender::send(const KeyTransition& transition)
{
    const std::size_t at = indexOf(transition);
    {
        const std::lock_guard locked(inbox.lock);
        if (transition.down) {
            if (inbox.queue.size() >= capacity) return false;
            held.set(at);
        } else {
            if (!held.test(at)) return false;
            held.reset(at);
        }
        inbox.push(transition);
    }
    inbox.signal();
    return true;
}

int KeyInbox::Sender::pressRepeatedly(const KeyTransition& key, int presses, int mostWaiting)
{
    const KeyTransition down{key.scanCode, key.extended, true};
    const KeyTransition up{key.scanCode, key.extended, false};
    int given = 0;
    {
        const std::lock_guard locked(inbox.lock);
        if (pressesSinceTake != inbox.takes) {
            pressesSinceTake = inbox.takes;
            pressesWaiting = 0;
        }
        const std::size_t size = inbox.queue.size();
        const int roomInQueue = size >= capacity ? 0 : static_cast<int>((capacity - size) / 2);
        given = std::clamp(presses, 0, std::max(0, std::min(mostWaiting - pressesWaiting, roomInQueue)));
        for (int i = 0; i < given; ++i) {
            inbox.push(down);
            inbox.push(up);
        }
        pressesWaiting += given;
    }
    if (given > 0) inbox.signal();
    return given;
}

void KeyInbox::Sender::releaseAll()
{
    bool released = false;
    {
        const std::lock_guard locked(inbox.lock);
        for (std::size_t at = 0; at < held.size(); ++at) {
            if (!held.test(at)) continue;
            inbox.push({static_cast<std::uint8_t>(at & 0x7F), (at & 0x80) != 0, false});
            released = true;
        }
        held.reset();
    }
    if (released) inbox.signal();
}

bool KeyInbox::Sender::holds(const KeyTransition& key) const
{
    const std::lock_guard locked(inbox.lock);
    return held.test(indexOf(key));
}

bool KeyInbox::Sender::holdsAny() const
{
    const std::lock_guard locked(inbox.lock);
    return held.any();
}
