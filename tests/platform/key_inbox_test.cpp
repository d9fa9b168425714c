#include "platform/key_inbox.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr KeyTransition q{16, false, true};
constexpr KeyTransition w{17, false, true};
constexpr KeyTransition pageDown{81, true, true};
constexpr KeyTransition pageDownPlain{81, false, true}; // keypad 3: the same code unprefixed

KeyTransition up(KeyTransition key) { return {key.scanCode, key.extended, false}; }

std::string text(const KeyTransition& t)
{
    return (t.down ? "+" : "-") + std::to_string(t.scanCode) + (t.extended ? "e" : "");
}

enum class Step { Send, Release, Go, Take };
struct Action {
    Step step;
    int sender = 0;     // 0 or 1
    KeyTransition key{};
    bool sent = true;   // what send() answers
};
Action send(int sender, KeyTransition key, bool sent = true) { return {Step::Send, sender, key, sent}; }
Action release(int sender) { return {Step::Release, sender, {}, true}; }
Action go(int sender) { return {Step::Go, sender, {}, true}; } // the sender is destroyed
const Action take{Step::Take};

struct Case {
    const char* what;
    std::size_t full;          // downs of sender 1's key w queued before the actions
    std::vector<Action> actions;
    std::string taken;         // after the full queue, what the controller takes; " | " between
                               // takes; the senders still there go at the end
};

// The bound: with the inbox full a down is dropped, an up whose down went through never is,
// and a sender that goes lets go of what it holds, whatever the queue holds.
TEST(KeyInbox, DropsDownsPastTheBoundNeverAnUpWhoseDownWentThrough)
{
    constexpr std::size_t full = KeyInbox::capacity;
    const Case cases[] = {
        {"a down and its up", 0, {send(0, q), send(0, up(q))}, "+16 -16"},
        // Sender 1's q goes up when it goes, at the end.
        {"an up without its down is dropped", 0, {send(0, up(q), false), send(1, q), send(0, up(q), false)}, "+16 -16"},
        {"another sender's up does not release a key", 0, {send(0, q), send(1, up(q), false), send(0, up(q))}, "+16 -16"},
        {"the grey key and the keypad's are two keys", 0,
         {send(0, pageDown), send(0, up(pageDownPlain), false), send(0, up(pageDown))}, "+81e -81e"},
        {"auto-repeat is further downs, one up", 0, {send(0, q), send(0, q), send(0, up(q))}, "+16 +16 -16"},
        {"one below the bound a down still goes", full - 1, {send(0, q), send(0, w, false), send(0, up(q))}, "+16 -16"},
        {"full: a down is dropped, and so is its up", full, {send(0, q, false), send(0, up(q), false)}, ""},
        {"full: the up of a key held goes", full - 1, {send(0, q), send(0, q, false), send(0, up(q))}, "+16 -16"},
        {"full: a sender that goes releases what it held", full - 2,
         {send(0, q), send(0, pageDown), send(0, w, false), go(0)}, "+16 +81e -16 -81e"},
        {"full: releasing twice gives the ups once", full - 1, {send(0, q), release(0), release(0)}, "+16 -16"},
        {"a take makes room", full, {send(0, q, false), take, send(0, q), send(0, up(q))}, " | +16 -16"},
        {"a released key's later up is dropped", 0, {send(0, q), release(0), send(0, up(q), false)}, "+16 -16"},
        {"the flooding sender's own up goes past the bound", full, {go(1)}, "-17"},
    };
    for (const Case& c : cases) {
        KeyInbox inbox;
        std::unique_ptr<KeyInbox::Sender> senders[2] = {std::make_unique<KeyInbox::Sender>(inbox),
                                                        std::make_unique<KeyInbox::Sender>(inbox)};
        for (std::size_t i = 0; i < c.full; ++i) ASSERT_TRUE(senders[1]->send(w));
        std::string taken;
        bool first = true; // the fill is left out of the text
        const auto takeAll = [&] {
            std::size_t skip = first ? c.full : 0;
            first = false;
            inbox.takeTransitions([&](const KeyTransition& t) {
                if (skip > 0) {
                    --skip;
                    return;
                }
                if (!taken.empty() && !taken.ends_with("| ")) taken += ' ';
                taken += text(t);
            });
        };
        for (const Action& action : c.actions) {
            KeyInbox::Sender* sender = senders[action.sender].get();
            switch (action.step) {
            case Step::Send: EXPECT_EQ(sender->send(action.key), action.sent) << c.what << ": " << text(action.key); break;
            case Step::Release: sender->releaseAll(); break;
            case Step::Go: senders[action.sender].reset(); break;
            case Step::Take:
                takeAll();
                taken += " | ";
                break;
            }
            EXPECT_LE(inbox.waiting(), KeyInbox::capacity + 2) << c.what;
        }
        // The flooding sender's own key stays held through the actions unless it went; its
        // up at the end is left out of the text.
        const bool floodHeld = senders[1] && c.full > 0;
        if (floodHeld) {
            EXPECT_TRUE(senders[1]->holds(w)) << c.what;
        }
        senders[1].reset();
        takeAll();
        if (floodHeld) {
            ASSERT_TRUE(taken.ends_with("-17")) << c.what << ": " << taken;
            taken.resize(taken.size() - 3);
            while (taken.ends_with(" ")) taken.pop_back();
        }
        EXPECT_EQ(taken, c.taken) << c.what;
    }
}

TEST(KeyInbox, RepeatedPressesStayWithinTheirBoundAndTheQueuesRoom)
{
    KeyInbox inbox;
    KeyInbox::Sender fader(inbox);
    const auto taken = [&] {
        int downs = 0;
        inbox.takeTransitions([&](const KeyTransition& t) { downs += t.down ? 1 : 0; });
        return downs;
    };
    EXPECT_EQ(fader.pressRepeatedly(q, 10, 15), 10);
    EXPECT_EQ(fader.pressRepeatedly(w, 10, 15), 5); // the bound counts every key's presses
    EXPECT_EQ(fader.pressRepeatedly(q, 1, 15), 0);
    EXPECT_EQ(taken(), 15);
    EXPECT_EQ(fader.pressRepeatedly(q, 20, 15), 15); // counted afresh from the take
    EXPECT_EQ(taken(), 15);
    EXPECT_FALSE(fader.holdsAny()); // a press is down and up: nothing stays held

    KeyInbox::Sender flood(inbox);
    for (std::size_t i = 0; i + 3 < KeyInbox::capacity; ++i) ASSERT_TRUE(flood.send(w));
    EXPECT_EQ(fader.pressRepeatedly(q, 15, 15), 1); // room for one down and its up
    EXPECT_EQ(fader.pressRepeatedly(q, 15, 15), 0);
    EXPECT_EQ(inbox.waiting(), KeyInbox::capacity - 1);
}

// The host sleeps on the descriptor: readable while transitions wait, not after the take.
TEST(KeyInbox, TheDescriptorIsReadableWhileTransitionsWait)
{
    KeyInbox inbox;
    ASSERT_GE(inbox.descriptor(), 0);
    const auto readable = [&] {
        pollfd watched{inbox.descriptor(), POLLIN, 0};
        return poll(&watched, 1, 0) == 1;
    };
    EXPECT_FALSE(readable());
    {
        KeyInbox::Sender viewer(inbox);
        ASSERT_TRUE(viewer.send(q));
        EXPECT_TRUE(readable());
        inbox.takeTransitions([](const KeyTransition&) {});
        EXPECT_FALSE(readable());
    } // the viewer goes: its held key is released, and that wakes the host too
    EXPECT_TRUE(readable());
    std::vector<std::string> taken;
    inbox.takeTransitions([&](const KeyTransition& t) { taken.push_back(text(t)); });
    EXPECT_EQ(taken, std::vector<std::string>{"-16"});
}

} // namespace
