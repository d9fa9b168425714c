#include "platform/sound/beat_latch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

BeatLatch::BeatLatch() : descriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (descriptor < 0) descriptorErrno = errno;
}

BeatLatch::~BeatLatch()
{
    if (descriptor >= 0) ::close(descriptor);
}

void BeatLatch::beat()
{
    const std::lock_guard lock(mutex);
    // Beats outside a wait are not stored up, and two beats before a read make one step.
    if (openWaits == 0 || pending) return;
    pending = true;
    signal();
}

void BeatLatch::beginWait()
{
    const std::lock_guard lock(mutex);
    if (openWaits++ > 0) return;
    pending = false;
    drain();
}

bool BeatLatch::take()
{
    const std::lock_guard lock(mutex);
    if (!pending) return false;
    pending = false;
    drain();
    return true;
}

void BeatLatch::endWait()
{
    const std::lock_guard lock(mutex);
    if (openWaits == 0 || --openWaits > 0) return;
    pending = false;
    drain();
}

// Both under the mutex, so the descriptor's readiness and `pending` change together.
void BeatLatch::signal()
{
    if (descriptor < 0) return;
    const std::uint64_t one = 1;
    // Cannot block: the counter is at most 1.
    [[maybe_unused]] const auto written = ::write(descriptor, &one, sizeof one);
}

void BeatLatch::drain()
{
    if (descriptor < 0) return;
    std::uint64_t count = 0;
    // EAGAIN when nothing was pending.
    [[maybe_unused]] const auto got = ::read(descriptor, &count, sizeof count);
}
