// A storm of random key transitions over the whole keyboard, at random virtual times, with
// the controller restarted whenever a key at the power-off prompt ends it. After every wait
// the invariants that no key sequence may break are checked. The seed is fixed; set
// GLOWMASTERIAN_SOAK_SEED to try another and GLOWMASTERIAN_SOAK_TRANSITIONS to change the
// length. A failure prints the seed and the last transitions before it.

#include "core/controller_state.h"
#include "core/hot_keys.h"
#include "platform/keyboard.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif
#ifdef SOAK_UNDER_ASAN
// From the sanitizer runtime's allocator interface; g++ ships the runtime but not the header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr std::uint64_t defaultSeed = 19880415;
constexpr std::size_t defaultTransitions = 1'000'000;

// Every key the window can deliver: the set-1 codes of the XT keyboard and the keys an AT
// keyboard added with the 0xE0 prefix.
struct Key {
    std::uint8_t scanCode;
    bool extended;
};

std::vector<Key> everyKey()
{
    std::vector<Key> keys;
    for (std::uint8_t scan = 1; scan <= scanCode::del; ++scan) keys.push_back({scan, false});
    keys.push_back({scanCode::f11, false});
    keys.push_back({scanCode::f12, false});
    for (const std::uint8_t scan : {28, 29, 53, 56, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83})
        keys.push_back({scan, true});
    return keys;
}

bool isLockKey(const Key& key)
{
    return !key.extended &&
           (key.scanCode == scanCode::capsLock || key.scanCode == scanCode::numLock ||
            key.scanCode == scanCode::scrollLock);
}

bool isPowerKey(const Key& key) { return !key.extended && key.scanCode == scanCode::enter; }

// Keys a running mode mostly survives: the hot keys, the swallowed keys and the modifiers.
const std::vector<Key> keysThatKeepAModeRunning = {
    {scanCode::equals, false},    {scanCode::minus, false}, {scanCode::rightShift, false},
    {scanCode::leftShift, false}, {scanCode::space, false}, {scanCode::z, false},
    {scanCode::x, false},         {scanCode::f11, false},   {scanCode::f12, false},
    {scanCode::f10, false},       {scanCode::up, false},    {scanCode::left, false},
    {scanCode::ctrl, false},      {scanCode::alt, false},   {scanCode::ctrl, true},
};

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

std::size_t heapInUse()
{
#ifdef SOAK_UNDER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

struct Violation {
    std::string what;
};

struct Transition {
    std::int64_t at = 0;
    Key key{};
    bool down = false;
};

constexpr std::uint8_t channelEightBit = 0x80;

std::uint8_t latchedSet()
{
    std::uint8_t set = 0;
    for (int n = 1; n <= channelCount; ++n)
        if (controller.channelLatched[n] == 1) set |= static_cast<std::uint8_t>(1 << (n - 1));
    return set;
}

// FakeHost that also watches every service point and port access the controller makes.
class StormHost : public FakeHost {
public:
    // serviceHotKeys asks at every service point, so a Sync selection never goes unseen,
    // however quickly Normal follows it.
    bool quitRequested() override
    {
        if (controller.outputMuted == 1) portMayBeStale = true;
        return FakeHost::quitRequested();
    }

    void writePort(std::uint16_t address, std::uint8_t value) override
    {
        lastByte = value;
        lastWriteInMode = controller.manualMode == 1 || controller.autoMode == 1;
        portMayBeStale = false;
        ++portWriteCount;
        FakeHost::writePort(address, value);
    }

    // The external signal is a train of short pulses: each one releases one Line step, so a
    // Line-triggered run still takes virtual time.
    std::uint8_t readPort(std::uint16_t) override
    {
        if (!pulsePending) return 0;
        pulsePending = false;
        return static_cast<std::uint8_t>(releaseStatusValue);
    }

    std::uint8_t lastByte = 0;
    // Set by a write made while a mode ran: All On during a mode leaves channel 8's bit on
    // the port until the next lamp change, also after the mode has ended.
    bool lastWriteInMode = false;
    // After Sync the port keeps the byte written before it until the next lamp change.
    bool portMayBeStale = false;
    bool pulsePending = false;
    std::uint64_t portWriteCount = 0;
};

class KeyStorm {
public:
    KeyStorm(std::uint64_t seed, std::size_t transitions, char* stackTop)
        : random(seed), keys(everyKey()), transitionsWanted(transitions), stackBase(stackTop)
    {
        fake.onWait = [this] { onWait(); };
    }

    void run()
    {
        scheduleNext();
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            const int exitCode = runController(fake);
            if (exitCode == -1) break; // the storm is over
            if (exitCode != 0) fail("exit code " + std::to_string(exitCode));
            if (fake.lastByte != 0) fail("the lamps were left on at the end of the program");
            ++restarts;
        }
        realSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (transitionsScheduled < transitionsWanted) fail("the storm ended early");
    }

    std::string summary() const
    {
        std::ostringstream text;
        text << transitionsScheduled << " transitions, " << restarts << " restarts, " << powerOns
             << " power-ons, " << waits << " waits, " << fake.portWriteCount << " port writes, "
             << fake.micros() / 1'000'000 << " s virtual, " << realSeconds << " s real; stack "
             << maxStackDepth << " bytes deepest, idle at " << idleStackDepth << "; heap "
             << heapBaseline << " bytes at the first idle wait, " << maxHeapGrowth
             << " more at most";
        return text.str();
    }

    std::string recentTransitions() const
    {
        std::ostringstream text;
        const std::size_t count = std::min<std::size_t>(transitionsScheduled, history.size());
        for (std::size_t i = transitionsScheduled - count; i < transitionsScheduled; ++i) {
            const Transition& t = history[i % history.size()];
            text << "  #" << i << " at " << t.at << " us: scan " << int{t.key.scanCode}
                 << (t.key.extended ? " extended" : "") << (t.down ? " down" : " up") << "\n";
        }
        return text.str();
    }

private:
    static constexpr std::size_t maxHeld = 5;
    static constexpr double releaseChance = 0.45;
    static constexpr double repeatChance = 0.2;
    // Power cycles and restarts every few hundred keys; the rest of the time the power is on.
    static constexpr double powerOffChance = 0.004;
    static constexpr double powerOnChance = 0.85;
    static constexpr double lockKeyChance = 0.2;
    static constexpr double unlockChance = 0.25;
    static constexpr double modeKeepingChance = 0.8;
    static constexpr double typematicChance = 0.05;
    static constexpr std::int64_t typematicPeriod = 33'000; // about 30 repeats a second
    static constexpr std::size_t heapSlack = 64 * 1024;
    static constexpr std::ptrdiff_t stackLimit = 1024 * 1024;

    bool chance(double p) { return std::bernoulli_distribution(p)(random); }
    template <typename T> const T& pick(const std::vector<T>& from)
    {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    }

    // A few milliseconds to a few hundred, evenly on a log scale: keys fall inside steps,
    // flashes and pauses as often as between them.
    std::int64_t randomGap()
    {
        return static_cast<std::int64_t>(std::exp(
            std::uniform_real_distribution<double>(std::log(2000.0), std::log(400000.0))(random)));
    }

    Key choosePress()
    {
        if (controller.powerOn != 1 && chance(powerOnChance)) return {scanCode::enter, false};
        const std::uint8_t locks =
            keyboard().shiftFlags() & (shiftFlag::capsLock | shiftFlag::numLock);
        if (locks != 0 && chance(unlockChance))
            return {(locks & shiftFlag::capsLock) ? scanCode::capsLock : scanCode::numLock, false};
        if (controller.powerOn == 1 && chance(powerOffChance)) return {scanCode::enter, false};
        // Otherwise nearly every key would end a mode before its first step is over.
        if ((controller.manualMode == 1 || controller.autoMode == 1) && chance(modeKeepingChance))
            return pick(keysThatKeepAModeRunning);
        for (;;) {
            const Key key = pick(keys);
            if (isPowerKey(key)) continue;
            if (isLockKey(key) && !chance(lockKeyChance)) continue;
            return key;
        }
    }

    void scheduleNext()
    {
        if (transitionsScheduled == transitionsWanted) {
            fake.stopAt(nextAt + 10'000'000);
            nextAt = INT64_MAX;
            return;
        }
        Transition t;
        const std::int64_t from = std::max(nextAt, fake.micros());
        t.at = from + randomGap();
        if (typematicLeft > 0) {
            // A held key's auto-repeat: a run of downs, then its release.
            --typematicLeft;
            t.at = from + typematicPeriod;
            t.key = typematicKey;
            t.down = typematicLeft > 0;
            if (!t.down) forget(t.key);
        } else if (!held.empty() && (held.size() >= maxHeld || chance(releaseChance))) {
            const std::size_t i =
                std::uniform_int_distribution<std::size_t>(0, held.size() - 1)(random);
            t.key = held[i];
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (!held.empty() && chance(repeatChance)) {
            t.key = pick(held); // auto-repeat
            t.down = true;
        } else {
            t.key = choosePress();
            t.down = true;
            if (chance(typematicChance)) {
                typematicKey = t.key;
                typematicLeft = std::uniform_int_distribution<int>(2, 60)(random);
                forget(t.key);
            } else if (std::none_of(held.begin(), held.end(),
                                    [&](const Key& k) { return same(k, t.key); })) {
                held.push_back(t.key);
            }
        }
        fake.keyAt(t.at, t.key.scanCode, t.down, t.key.extended);
        history[transitionsScheduled % history.size()] = t;
        ++transitionsScheduled;
        nextAt = t.at;
    }

    static bool same(const Key& a, const Key& b)
    {
        return a.scanCode == b.scanCode && a.extended == b.extended;
    }

    void forget(const Key& key)
    {
        held.erase(
            std::remove_if(held.begin(), held.end(), [&](const Key& k) { return same(k, key); }),
            held.end());
    }

    [[noreturn]] void fail(const std::string& what)
    {
        std::ostringstream text;
        text << what << " (after transition #" << transitionsScheduled - 1 << ", at "
             << fake.micros() << " us virtual, " << restarts << " restarts)";
        throw Violation{text.str()};
    }

    [[gnu::noinline]] void onWait()
    {
        ++waits;
        const auto* frame = static_cast<const char*>(__builtin_frame_address(0));
        const std::ptrdiff_t depth = stackBase - frame;
        maxStackDepth = std::max(maxStackDepth, depth);
        if (depth > stackLimit) fail("the stack is " + std::to_string(depth) + " bytes deep");

        if (controller.manualMode == 1 && controller.autoMode == 1) fail("Manual and Auto at once");
        if (controller.speed < 0 || controller.speed > 100)
            fail("speed " + std::to_string(controller.speed));
        for (int n = 1; n <= trapCount; ++n) {
            if (n > lastUserTrap && n < trap::allOff) continue;
            const TrapState state = trapState(n);
            if (state != TrapState::On && state != TrapState::Off && state != TrapState::Stopped)
                fail("trap " + std::to_string(n) + " in no state");
        }
        checkStandByPort();
        if (controller.powerOn != 1) checkIdle(depth);
        if (controller.powerOn == 1 && !wasOn) ++powerOns;
        wasOn = controller.powerOn == 1;

        const std::size_t heap = heapInUse();
        if (heapBaseline != 0) {
            const std::size_t growth = heap > heapBaseline ? heap - heapBaseline : 0;
            maxHeapGrowth = std::max(maxHeapGrowth, growth);
            if (growth > heapSlack) fail("the heap grew by " + std::to_string(growth) + " bytes");
        }

        fake.portWrites.clear(); // the storm would otherwise fill memory with the record
        fake.beeps.clear();
        if (fake.micros() >= nextPulseAt) {
            fake.pulsePending = true;
            nextPulseAt = fake.micros() + randomGap();
        }
        if (fake.micros() >= nextAt) scheduleNext();
    }

    // In StandBy only latched channels reach the port; at a wait no lamp operation is half
    // done, so the last byte written is the latched set, except where the trigger rules keep
    // an older byte on the port.
    void checkStandByPort()
    {
        if (controller.manualMode == 1 || controller.autoMode == 1) return;
        if (controller.outputMuted == 1 || fake.portMayBeStale) return;
        const std::uint8_t latched = latchedSet();
        if (fake.lastByte == latched) return;
        if (fake.lastWriteInMode && fake.lastByte == (latched | channelEightBit)) return;
        char text[96];
        std::snprintf(text, sizeof text, "StandBy with port byte 0x%02X but latched set 0x%02X",
                      fake.lastByte, latched);
        fail(text);
    }

    // The idle wait: every power cycle and restart must reach it with the same stack and the
    // traps as arming leaves them.
    void checkIdle(std::ptrdiff_t depth)
    {
        if (idleStackDepth == 0) idleStackDepth = depth;
        if (depth != idleStackDepth)
            fail("idle wait at stack depth " + std::to_string(depth) + " instead of " +
                 std::to_string(idleStackDepth));
        for (int n = 1; n <= trapCount; ++n) {
            if (n > lastUserTrap && n < trap::allOff) continue;
            const TrapState wanted = n <= channelCount ? TrapState::Off : TrapState::On;
            if (trapState(n) != wanted) fail("trap " + std::to_string(n) + " not re-armed at idle");
        }
        if (heapBaseline == 0) heapBaseline = heapInUse();
    }

    StormHost fake;
    std::mt19937_64 random;
    const std::vector<Key> keys;
    const std::size_t transitionsWanted;
    char* const stackBase;

    std::vector<Key> held;
    Key typematicKey{};
    int typematicLeft = 0;
    std::array<Transition, 48> history{};
    std::size_t transitionsScheduled = 0;
    std::int64_t nextAt = 0;
    std::int64_t nextPulseAt = 0;

    long restarts = 0;
    long powerOns = 0;
    bool wasOn = false;
    std::uint64_t waits = 0;
    std::ptrdiff_t maxStackDepth = 0;
    std::ptrdiff_t idleStackDepth = 0;
    std::size_t heapBaseline = 0;
    std::size_t maxHeapGrowth = 0;
    double realSeconds = 0;
};

TEST(KeyStorm, RandomTransitionsOverTheWholeKeyboardBreakNoInvariant)
{
    const std::uint64_t seed = environmentNumber("GLOWMASTERIAN_SOAK_SEED", defaultSeed);
    const auto transitions = static_cast<std::size_t>(
        environmentNumber("GLOWMASTERIAN_SOAK_TRANSITIONS", defaultTransitions));
    ScopedWorkingDirectory workingDirectory;
    KeyStorm storm(seed, transitions, static_cast<char*>(__builtin_frame_address(0)));
    try {
        storm.run();
    } catch (const Violation& violation) {
        FAIL() << violation.what << "\nseed " << seed << " (GLOWMASTERIAN_SOAK_SEED=" << seed
               << " repeats it)\n"
               << storm.summary() << "\nlast transitions:\n"
               << storm.recentTransitions();
    }
    std::printf("key storm, seed %" PRIu64 ": %s\n", seed, storm.summary().c_str());
}

} // namespace
