/*
 * Keeps timed lamp bytes and numbered status reads, so that one thread asks and another takes the
 * work and answers.
 */
#include "platform/lamp_devices/device_requests.h"

WriteQueue::WriteQueue(Duration settleTime, std::size_t unsentLimit)
    : settle(settleTime), limit(unsentLimit)
{
}

void WriteQueue::send(std::uint8_t byte, Instant asked)
{
    latest = byte;
    // A byte replaced within the settle time never stood on the panel: it is not sent.
    if (!unsent.empty() && asked - unsent.back().asked < settle) unsent.pop_back();
    // The replacement above comes first, so a full queue that only swaps its newest byte loses
    // nothing.
    if (unsent.size() == limit) unsent.pop_front();
    unsent.push_back({byte, asked});
}

void WriteQueue::resend(Instant now)
{
    unsent.clear();
    // Backdated by the settle time, so dueAt gives exactly `now`.
    if (latest) unsent.push_back({*latest, now - settle});
}

Instant WriteQueue::dueAt(bool closing) const
{
    const UnsentWrite& oldest = unsent.front();
    return unsent.size() > 1 || closing ? oldest.asked : oldest.asked + settle;
}

std::uint8_t WriteQueue::take()
{
    const std::uint8_t byte = unsent.front().byte;
    unsent.pop_front();
    return byte;
}

std::uint64_t ReadTickets::ask()
{
    wanted = true;
    return ++asked;
}

std::uint64_t ReadTickets::take()
{
    // Cleared here and not in answer: ticket 4, asked while the read for 3 runs, sets it again and
    // gets a read of its own.
    wanted = false;
    return asked;
}

void ReadTickets::answer(std::uint64_t ticket, std::uint8_t status)
{
    value = status;
    answered = ticket;
}

std::optional<std::uint8_t> ReadTickets::answerTo(std::uint64_t ticket) const
{
    if (answered < ticket) return std::nullopt;
    return value;
}
