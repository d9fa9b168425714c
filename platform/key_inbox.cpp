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

void KeyInbox::push(const KeyTransition& transition)
{
    queue.push_back(transition);
    if (signalled) return;
    // Under the lock, as the take's read is: the descriptor is readable exactly while the flag
    // is up. Apart, a take between the two could leave it readable with the flag down, and
    // every wait of the host would wake at once, for ever.
    signalled = true;
    if (wake < 0) return;
    // Fails only when the counter would overflow, and then the descriptor is readable already.
    const std::uint64_t one = 1;
    while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void KeyInbox::takeTransitions(const Take& take)
{
    // The host looks at every step: with nothing waiting that costs no call.
    if (!signalled.load()) return;
    std::deque<KeyTransition> taken;
    {
        const std::lock_guard held(lock);
        taken.swap(queue);
        ++takes;
        signalled = false;
        std::uint64_t count = 0;
        while (wake >= 0 && ::read(wake, &count, sizeof count) < 0 && errno == EINTR) {
        }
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
    return given;
}

void KeyInbox::Sender::releaseAll()
{
    const std::lock_guard locked(inbox.lock);
    for (std::size_t at = 0; at < held.size(); ++at) {
        if (held.test(at)) inbox.push({static_cast<std::uint8_t>(at & 0x7F), (at & 0x80) != 0, false});
    }
    held.reset();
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
