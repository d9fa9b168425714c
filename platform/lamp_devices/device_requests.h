#pragma once
// What the controller's thread asks of a DeviceLampPort's device thread: the lamp bytes to
// write and the status reads to make. Neither locks: both live under the port's one mutex.

#include "platform/host.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

// The lamp bytes on their way to the device, oldest first, each with when it was asked for:
// every byte that stood for the device's settle time reaches it (a DMX recorder sees each
// one), a byte replaced sooner never does, and a device that falls behind loses the oldest,
// never the newest.
class WriteQueue {
public:
    // At most `unsentLimit` bytes wait; past that the oldest goes.
    WriteQueue(Duration settleTime, std::size_t unsentLimit);

    // The controller's write, asked for at `asked`.
    void send(std::uint8_t byte, Instant asked);
    // The controller's write while the device is lost: what the device gets when it is back.
    void keep(std::uint8_t byte) { latest = byte; }
    // The device is back at `now`: it gets the byte written last, at once.
    void resend(Instant now);
    bool empty() const { return unsent.empty(); }
    // When the oldest byte is due: once it has stood the settle time (all but the newest
    // have), or at once before a close, where it is the lamps off. Not while empty.
    Instant dueAt(bool closing) const;
    // The oldest byte, for the device. Not while empty.
    std::uint8_t take();

private:
    struct UnsentWrite {
        std::uint8_t byte;
        Instant asked;
    };
    const Duration settle;
    const std::size_t limit;
    std::optional<std::uint8_t> latest;
    std::deque<UnsentWrite> unsent;
};

// The controller's status reads: each waits for the answer to its ticket, which counts for
// every ticket before it too, so that one read of the device answers every reader waiting.
class ReadTickets {
public:
    // A read to make: its ticket.
    std::uint64_t ask();
    // A read is wanted and not yet taken.
    bool waiting() const { return wanted; }
    // The read the device thread makes now: the ticket it answers.
    std::uint64_t take();
    void answer(std::uint64_t ticket, std::uint8_t status);
    // No one waits for the read any more: it is not made.
    void cancel() { wanted = false; }
    // The status that answers `ticket`, once a read taken after it was asked has come back.
    std::optional<std::uint8_t> answerTo(std::uint64_t ticket) const;

private:
    bool wanted = false;
    std::uint64_t asked = 0;
    std::uint64_t answered = 0;
    std::uint8_t value = 0;
};
