#include "platform/remote/allowance.h"
#include "platform/remote/connection_limits.h"
#include "platform/remote/login_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
const Clock::time_point start = Clock::time_point{} + 1h;

bool contains(const std::vector<ConnectionLimits::Id>& ids, ConnectionLimits::Id id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// One address holding all it may: its newest connection pushes out its own oldest, and no
// other address's.
TEST(ConnectionLimits, AnAddressAtItsBoundMakesRoomFromItsOwnOldest)
{
    ConnectionLimits limits;
    ASSERT_TRUE(limits.admit(1000, "192.0.2.9", start).admitted);
    for (ConnectionLimits::Id id = 1; id <= ConnectionLimits::perAddress; ++id)
        ASSERT_TRUE(limits.admit(id, "192.0.2.66", start + std::chrono::milliseconds(id)).admitted);
    const auto next = limits.admit(99, "192.0.2.66", start + 1s);
    EXPECT_TRUE(next.admitted);
    EXPECT_EQ(next.dropped, std::vector<ConnectionLimits::Id>{1});
    EXPECT_EQ(limits.countFrom("192.0.2.66"), ConnectionLimits::perAddress);
    EXPECT_EQ(limits.countFrom("192.0.2.9"), 1u);
}

// Pages loading one after another from one address (tabs, phones behind one router): at the
// bound, a connection kept open after its answer goes before one just opened, whose request
// may be on its way; the browser opens a kept one again by itself, a dropped request fails.
TEST(ConnectionLimits, AtItsBoundAnAddressGivesUpAKeptConnectionBeforeAFreshOne)
{
    ConnectionLimits limits;
    for (ConnectionLimits::Id id = 1; id <= ConnectionLimits::perAddress; ++id)
        ASSERT_TRUE(limits.admit(id, "192.0.2.66", start + std::chrono::milliseconds(id)).admitted);
    // The first page's files are answered; the newer connections carry the next page's.
    for (ConnectionLimits::Id id = 1; id <= 5; ++id) {
        limits.requestRead(id, start + 20ms);
        limits.answered(id, start + 30ms);
    }
    const auto next = limits.admit(99, "192.0.2.66", start + 40ms);
    EXPECT_TRUE(next.admitted);
    EXPECT_EQ(next.dropped, std::vector<ConnectionLimits::Id>{1});
    const auto again = limits.admit(100, "192.0.2.66", start + 41ms);
    EXPECT_EQ(again.dropped, std::vector<ConnectionLimits::Id>{2});
}

// Every place taken by many addresses: a newcomer takes the oldest place, never one whose
// request is being answered, and the newest is the last to go.
TEST(ConnectionLimits, WhenAllIsTakenTheOldestGiveWayAndAnAnsweredRequestStays)
{
    ConnectionLimits limits;
    ConnectionLimits::Id id = 1;
    // The operator's connection, its request in.
    ASSERT_TRUE(limits.admit(id, "10.0.0.1", start).admitted);
    limits.requestRead(id, start);
    auto at = start;
    std::size_t address = 0;
    while (limits.count() < ConnectionLimits::anonymous) {
        at += 1ms;
        ASSERT_TRUE(limits.admit(++id, "10.0.1." + std::to_string(address++ % 20), at).admitted);
    }
    // 47 places over 20 addresses; the oldest not being answered goes.
    const auto newcomer = limits.admit(++id, "10.0.2.1", at + 1ms);
    ASSERT_TRUE(newcomer.admitted);
    ASSERT_EQ(newcomer.dropped.size(), 1u);
    EXPECT_EQ(newcomer.dropped[0], 2u);
    // A flood of newcomers from ever new addresses never reaches the answered request, and the
    // one that came in just now outlives the many that came before it.
    const ConnectionLimits::Id late = id;
    std::vector<ConnectionLimits::Id> dropped;
    for (int i = 0; i < 40; ++i) {
        const auto admission = limits.admit(++id, "10.0.3." + std::to_string(i), at + 2ms);
        dropped.insert(dropped.end(), admission.dropped.begin(), admission.dropped.end());
    }
    EXPECT_FALSE(contains(dropped, 1));
    EXPECT_FALSE(contains(dropped, late));
    EXPECT_EQ(limits.count(), ConnectionLimits::anonymous);
}

// An attacker of many addresses churning connections: each address pushes out only so many a
// second, so a connection that came in lives long enough to bring its request.
TEST(ConnectionLimits, AnAddressPushesOutOnlySoManyASecond)
{
    ConnectionLimits limits;
    ConnectionLimits::Id id = 0;
    const auto others = [&] {
        std::size_t held = 0;
        for (int address = 0; address < 48; ++address) held += limits.countFrom("10.0.0." + std::to_string(address));
        return held;
    };
    for (int address = 0; address < 48; ++address)
        ASSERT_TRUE(limits.admit(++id, "10.0.0." + std::to_string(address), start).admitted);
    // Others pushed out by one address at once: as many as its rights, and past its own bound
    // it churns only its own.
    const std::size_t pushed = std::min(static_cast<std::size_t>(ConnectionLimits::pushOutBurst),
                                        ConnectionLimits::perAddress);
    for (int i = 0; i < 100; ++i) static_cast<void>(limits.admit(++id, "10.0.9.9", start));
    EXPECT_EQ(others(), 48 - pushed);
    EXPECT_LE(limits.countFrom("10.0.9.9"), ConnectionLimits::perAddress);
    // An address that pushed out none may; the newest connection outlives a second's churn of
    // two more addresses.
    ASSERT_TRUE(limits.admit(++id, "10.0.8.8", start).admitted);
    for (int i = 0; i < 100; ++i) static_cast<void>(limits.admit(++id, "10.0.9." + std::to_string(i % 2), start + 1s));
    EXPECT_EQ(others(), 48 - pushed - 1 - 2 * pushed);
    EXPECT_EQ(limits.countFrom("10.0.8.8"), 1u) << "the newest outlived the churn";
    // An address that pushes one out, drops it and pushes again runs out of rights; a second
    // later it has them again.
    const auto pushesBy = [&](const std::string& address, Clock::time_point at) {
        std::size_t pushes = 0;
        for (int i = 0; i < 100; ++i) {
            const ConnectionLimits::Id mine = ++id;
            if (!limits.admit(mine, address, at).admitted) continue;
            ++pushes;
            limits.closed(mine);
            const ConnectionLimits::Id filler = ++id;
            EXPECT_TRUE(limits.admit(filler, "10.0.7." + std::to_string(filler % 200), at).admitted);
        }
        return pushes;
    };
    EXPECT_EQ(pushesBy("10.0.6.6", start + 1s), static_cast<std::size_t>(ConnectionLimits::pushOutBurst));
    EXPECT_EQ(pushesBy("10.0.6.6", start + 1s), 0u);
    EXPECT_EQ(pushesBy("10.0.6.6", start + 2s), static_cast<std::size_t>(ConnectionLimits::pushOutsPerSecond));
    // A browser's connections take their answers and give the rights back: it loads page after
    // page while the others still churn.
    const auto at = start + 1s;
    for (int load = 0; load < 20; ++load) {
        for (int file = 0; file < 6; ++file) {
            const ConnectionLimits::Id browser = ++id;
            ASSERT_TRUE(limits.admit(browser, "10.0.8.8", at).admitted) << "load " << load << " file " << file;
            limits.requestRead(browser, at);
            limits.answered(browser, at);
            limits.closed(browser);
            static_cast<void>(limits.admit(++id, "10.0.9.1", at));
        }
    }
}

TEST(ConnectionLimits, WhenEveryPlaceIsBeingAnsweredANewcomerIsRefused)
{
    ConnectionLimits limits;
    ConnectionLimits::Id id = 0;
    // Six addresses at the bound fill every place.
    for (int address = 0; address < 6; ++address)
        for (std::size_t i = 0; i < ConnectionLimits::perAddress; ++i)
            ASSERT_TRUE(limits.admit(++id, "10.0.0." + std::to_string(address), start).admitted);
    ASSERT_EQ(limits.count(), ConnectionLimits::anonymous);
    for (ConnectionLimits::Id answered = 1; answered <= id; ++answered) limits.requestRead(answered, start);
    // Every place is being answered: nothing gives way.
    const auto refused = limits.admit(++id, "10.0.9.9", start);
    EXPECT_FALSE(refused.admitted);
    EXPECT_TRUE(refused.dropped.empty());
}

// The deadlines: a request's headers (or a login's body) within requestLimit of the start or
// of the last answer, the answer within answerLimit; a viewer has none and no longer counts.
TEST(ConnectionLimits, EachStepHasItsDeadlineAndAViewerNone)
{
    ConnectionLimits limits;
    ASSERT_TRUE(limits.admit(1, "a", start).admitted);
    ASSERT_TRUE(limits.admit(2, "a", start).admitted);
    ASSERT_TRUE(limits.admit(3, "a", start).admitted);
    EXPECT_EQ(limits.nextDeadline(), start + ConnectionLimits::requestLimit);
    EXPECT_TRUE(limits.expired(start + ConnectionLimits::requestLimit - 1ms).empty());

    limits.requestRead(2, start + 1s);
    limits.becameViewer(3);
    EXPECT_EQ(limits.countFrom("a"), 2u);
    EXPECT_EQ(limits.expired(start + ConnectionLimits::requestLimit), std::vector<ConnectionLimits::Id>{1});
    EXPECT_TRUE(limits.expired(start + ConnectionLimits::requestLimit).empty()) << "told once";
    EXPECT_EQ(limits.nextDeadline(), start + 1s + ConnectionLimits::answerLimit);

    limits.answered(2, start + 2s);
    EXPECT_EQ(limits.nextDeadline(), start + 2s + ConnectionLimits::requestLimit);
    limits.closed(1);
    limits.closed(2);
    EXPECT_EQ(limits.count(), 0u);
    EXPECT_FALSE(limits.nextDeadline().has_value());
}

TEST(ConnectionLimits, AddressesAreCountedByHostOrIpv6Network)
{
    const struct {
        const char* given;
        const char* counted;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff::1", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) EXPECT_EQ(limitedAddress(c.given), c.counted) << c.given;
}

// The attack: one address guesses every 50 ms while the operator logs in from another.
// The budget behind every rate of the server: full at first, refilled at its rate up to its
// burst, an all-or-nothing take, a spend that may go into debt, and no refill from a clock
// that seems to go back.
TEST(Allowance, FillsAtItsRateUpToItsBurst)
{
    Allowance allowance(2, 4);
    EXPECT_DOUBLE_EQ(allowance.left(start), 4);
    EXPECT_TRUE(allowance.take(start, 3));
    EXPECT_FALSE(allowance.take(start, 2)) << "a take that does not fit takes nothing";
    EXPECT_DOUBLE_EQ(allowance.left(start), 1);
    EXPECT_DOUBLE_EQ(allowance.left(start + 500ms), 2);
    EXPECT_DOUBLE_EQ(allowance.spend(start + 500ms, 5), -3);
    EXPECT_DOUBLE_EQ(allowance.left(start + 100ms), -3) << "an earlier time adds nothing";
    EXPECT_FALSE(allowance.take(start + 100ms));
    EXPECT_DOUBLE_EQ(allowance.left(start + 2s), 0);
    EXPECT_DOUBLE_EQ(allowance.left(start + 10s), 4) << "never past the burst";
    allowance.giveBack(3);
    EXPECT_DOUBLE_EQ(allowance.left(start + 10s), 4);

    Allowance fromNow(1, 2, start);
    EXPECT_TRUE(fromNow.take(start, 2));
    EXPECT_DOUBLE_EQ(fromNow.left(start + 1s), 1);
}

TEST(LoginPause, AGuesserWaitsASecondAndNeverTheOperator)
{
    LoginPause pause;
    int judged = 0;
    for (auto at = start; at < start + 20s; at += 50ms) {
        if (pause.mayTry("attacker", at)) {
            ++judged;
            pause.wrong("attacker", at);
        }
        if ((at - start) % 1s == 0ms) {
            ASSERT_TRUE(pause.mayTry("operator", at)) << "at " << (at - start).count();
            pause.right("operator");
        }
    }
    EXPECT_EQ(judged, 20);
}

// Many guessing addresses share a bound; a first try from an address without a wrong guess is
// judged whatever they do.
TEST(LoginPause, GuessersShareABoundThatAFirstTryNeverWaitsFor)
{
    LoginPause pause;
    for (int address = 0; address < 100; ++address) {
        const std::string guesser = "g" + std::to_string(address);
        ASSERT_TRUE(pause.mayTry(guesser, start)) << "a first try";
        pause.wrong(guesser, start);
    }
    int judged = 0;
    for (auto at = start + 1s; at < start + 11s; at += 10ms)
        for (int address = 0; address < 100; ++address) {
            const std::string guesser = "g" + std::to_string(address);
            if (!pause.mayTry(guesser, at)) continue;
            ++judged;
            pause.wrong(guesser, at);
        }
    EXPECT_LE(judged, static_cast<int>(LoginPause::guessBurst + 10 * LoginPause::guessesPerSecond + 1));
    EXPECT_GE(judged, static_cast<int>(10 * LoginPause::guessesPerSecond - 1));
    EXPECT_TRUE(pause.mayTry("operator", start + 11s));
    // A guesser forgotten after a quiet minute is a first try again.
    EXPECT_TRUE(pause.mayTry("g0", start + 11s + LoginPause::memory));
}

} // namespace
