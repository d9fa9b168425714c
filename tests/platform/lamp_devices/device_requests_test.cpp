/*
 * Drives WriteQueue and ReadTickets directly, with no device or thread. Every time is passed in as
 * an offset from one fixed instant, so nothing sleeps. Writes go in through send, keep or resend
 * and come out through take, with dueAt telling when the front byte may go. Reads run ask, take,
 * answer, answerTo, where the number from take decides which tickets the answer covers.
 */
#include "platform/lamp_devices/device_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr Instant start{};

// Drains without looking at dueAt, so the newest byte comes out even if it has not settled yet.
Bytes takeAll(WriteQueue& queue)
{
    Bytes taken;
    while (!queue.empty()) taken.push_back(queue.take());
    return taken;
}

struct TimedWrite {
    std::uint8_t byte;
    Duration at;
};

struct SettleCase {
    const char* name;
    Duration settle;
    std::vector<TimedWrite> writes;
    Bytes sent;
};

TEST(WriteQueue, SendsEveryByteThatStoodItsSettleTimeInOrder)
{
    // In the second case 1 stands 2 ms and is kept, while 0 stands only 100 us before 2 replaces
    // it, so 0 is never sent. Standing exactly the settle time is enough.
    const SettleCase cases[] = {
        {"no settle time: every write", 0us, {{1, 0us}, {2, 0us}, {3, 0us}}, {1, 2, 3}},
        {"a running light's off and on are one change", 1ms, {{1, 0us}, {0, 2ms}, {2, 2100us}}, {1, 2}},
        {"a byte that stood exactly the settle time", 1ms, {{1, 0us}, {2, 1ms}}, {1, 2}},
        {"bytes replaced again and again: the last", 1ms, {{1, 0us}, {2, 900us}, {3, 1800us}}, {3}},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteQueue queue(c.settle, 64);
        for (const TimedWrite& write : c.writes) queue.send(write.byte, start + write.at);
        EXPECT_EQ(takeAll(queue), c.sent);
    }
}

TEST(WriteQueue, TheNewestByteIsDueOnceItHasStoodAndAtOnceBeforeAClose)
{
    WriteQueue queue(1ms, 64);
    queue.send(7, start);
    EXPECT_EQ(queue.dueAt(false), start + 1ms);
    // The lamps off must not wait for a settle time the close would never see.
    EXPECT_EQ(queue.dueAt(true), start);
    // Replaced after it stood: due at once, the new one after it.
    queue.send(8, start + 5ms);
    // 7 stood 5 ms against a settle time of 1 ms, so its due time is its own write time; 8 is due
    // at 5 + 1 = 6 ms.
    EXPECT_EQ(queue.dueAt(false), start);
    EXPECT_EQ(queue.take(), 7);
    EXPECT_EQ(queue.dueAt(false), start + 6ms);
}

// A device that falls behind must still end on the byte written last.
TEST(WriteQueue, PastItsLimitTheOldestByteGoes)
{
    // With no settle time no byte replaces another, so only the limit of 3 can drop 1 and 2.
    WriteQueue queue(0us, 3);
    for (std::uint8_t byte = 1; byte <= 5; ++byte) queue.send(byte, start);
    EXPECT_EQ(takeAll(queue), (Bytes{3, 4, 5}));
}

TEST(WriteQueue, ADeviceThatIsBackGetsOnlyTheByteWrittenLastAtOnce)
{
    WriteQueue queue(1ms, 64);
    EXPECT_TRUE(queue.empty());
    queue.resend(start);
    EXPECT_TRUE(queue.empty()) << "nothing was ever written, so nothing is owed";

    queue.send(1, start);
    // 1 has stood 5 ms, so both bytes are queued here and resend must discard them as well.
    queue.send(2, start + 5ms);
    queue.keep(3); // written while the device was lost
    queue.resend(start + 10ms);
    EXPECT_EQ(queue.dueAt(false), start + 10ms);
    EXPECT_EQ(takeAll(queue), (Bytes{3}));
}

TEST(ReadTickets, OneReadAnswersEveryTicketAskedBeforeItWasTaken)
{
    ReadTickets reads;
    EXPECT_FALSE(reads.waiting());
    const std::uint64_t first = reads.ask();
    const std::uint64_t second = reads.ask();
    EXPECT_TRUE(reads.waiting());
    EXPECT_FALSE(reads.answerTo(first));

    const std::uint64_t taken = reads.take();
    EXPECT_FALSE(reads.waiting()) << "both readers share the read under way";
    reads.answer(taken, 0x78);
    EXPECT_EQ(reads.answerTo(first), 0x78);
    EXPECT_EQ(reads.answerTo(second), 0x78);
}

// A status read before the register changed must not answer a reader who asked after.
TEST(ReadTickets, ATicketAskedAfterTheReadWasTakenWaitsForTheNextRead)
{
    ReadTickets reads;
    const std::uint64_t early = reads.ask();
    const std::uint64_t taken = reads.take();
    // Asked between take and answer, so the number taken does not cover this ticket and it needs a
    // second take.
    const std::uint64_t late = reads.ask();
    reads.answer(taken, 0x10);
    EXPECT_EQ(reads.answerTo(early), 0x10);
    EXPECT_FALSE(reads.answerTo(late));
    EXPECT_TRUE(reads.waiting());

    reads.answer(reads.take(), 0x50);
    EXPECT_EQ(reads.answerTo(late), 0x50);
}

TEST(ReadTickets, AReadNoOneWaitsForIsNotMade)
{
    ReadTickets reads;
    const std::uint64_t ticket = reads.ask();
    reads.cancel();
    EXPECT_FALSE(reads.waiting());
    EXPECT_FALSE(reads.answerTo(ticket));
}

} // namespace
