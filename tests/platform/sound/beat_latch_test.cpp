#include "platform/sound/beat_latch.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <thread>

namespace {

// Whether the wake-up descriptor is readable now (no waiting).
bool readable(const BeatLatch& latch)
{
    pollfd entry{latch.wakeDescriptor(), POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

// One script step: the call, then what the status read and the descriptor show after it.
enum class Call { Beat, BeginWait, Take, EndWait };
struct Step {
    Call call;
    bool took = false;     // for Take: its result
    bool readyAfter = false;
};

void play(const char* name, std::initializer_list<Step> steps)
{
    BeatLatch latch;
    ASSERT_GE(latch.wakeDescriptor(), 0) << "eventfd: errno " << latch.openError();
    int index = 0;
    for (const Step& step : steps) {
        switch (step.call) {
        case Call::Beat: latch.beat(); break;
        case Call::BeginWait: latch.beginWait(); break;
        case Call::EndWait: latch.endWait(); break;
        case Call::Take: EXPECT_EQ(latch.take(), step.took) << name << ", step " << index; break;
        }
        EXPECT_EQ(readable(latch), step.readyAfter) << name << ", descriptor after step " << index;
        ++index;
    }
}

TEST(BeatLatch, OneBeatOneStep)
{
    using enum Call;
    play("beats before the wait are dropped",
         {{Beat}, {Beat}, {BeginWait}, {Take, false}, {Take, false}});
    play("two beats before one read give one step",
         {{BeginWait}, {Beat, false, true}, {Beat, false, true}, {Take, true}, {Take, false}});
    play("a beat between reads releases the next read only",
         {{BeginWait}, {Take, false}, {Beat, false, true}, {Take, true}, {Take, false},
          {Beat, false, true}, {Take, true}});
    play("endWait drops the pending beat",
         {{BeginWait}, {Beat, false, true}, {EndWait}, {Take, false}, {BeginWait}, {Take, false}});
    play("beats between two waits are dropped",
         {{BeginWait}, {Beat, false, true}, {Take, true}, {EndWait}, {Beat}, {BeginWait},
          {Take, false}, {Beat, false, true}, {Take, true}});
}

// A capture thread beating while the controller reads: never more steps than beats, at least
// one, and nothing left pending or readable once every beat is taken.
TEST(BeatLatch, NeverMoreTakesThanBeatsAcrossThreads)
{
    constexpr int beats = 100000;
    BeatLatch latch;
    latch.beginWait();
    std::atomic<bool> done{false};
    std::thread capture([&] {
        for (int i = 0; i < beats; ++i) latch.beat();
        done = true;
    });
    int takes = 0;
    while (!done.load()) takes += latch.take() ? 1 : 0;
    capture.join();
    takes += latch.take() ? 1 : 0;
    EXPECT_GE(takes, 1);
    EXPECT_LE(takes, beats);
    EXPECT_FALSE(latch.take());
    EXPECT_FALSE(readable(latch));
}

} // namespace
