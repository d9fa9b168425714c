#include "tests/support/controller_fixture.h"

#include "controller/startup.h"
#include "core/controller_state.h"
#include "platform/sound/beat_detector.h"
#include "platform/sound/beat_line_port.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t release = releaseStatusValue;

// The lamp port under the beat port: records what reaches it.
class RecordingPort final : public LampPort {
public:
    void write(std::uint16_t address, std::uint8_t value) override { writes.push_back({address, value}); }
    std::uint8_t read(std::uint16_t address) override
    {
        reads.push_back(address);
        return 0x42;
    }
    void close() override { events->push_back("lamps closed"); }
    std::string describe() const override { return "recorder"; }
    std::optional<Instant> serviceDue() const override { return Instant(5s); }
    void service() override { ++services; }

    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    std::vector<std::uint16_t> reads;
    std::vector<std::string>* events = nullptr;
    int services = 0;
};

class ScriptedSource final : public BeatSource {
public:
    explicit ScriptedSource(std::vector<std::string>& log) : events(log) {}
    std::string describe() const override { return "a script"; }
    void stop() override { events.push_back("source stopped"); }

private:
    std::vector<std::string>& events;
};

TEST(BeatLinePort, PassesTheLampPortThroughAndOwnsOnlyTheStatusRegister)
{
    std::vector<std::string> events;
    auto recorder = std::make_unique<RecordingPort>();
    RecordingPort& lamps = *recorder;
    lamps.events = &events;
    BeatLinePort port(std::move(recorder));
    port.listenTo(std::make_unique<ScriptedSource>(events));

    port.write(dataRegisterAddress, 0x81);
    EXPECT_EQ(lamps.writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{dataRegisterAddress, 0x81}}));
    EXPECT_EQ(port.read(890), 0x42) << "another register is the lamp port's";
    EXPECT_EQ(port.serviceDue(), Instant(5s));
    port.service();
    EXPECT_EQ(lamps.services, 1);
    EXPECT_EQ(port.describe(), "recorder; Line signal: beats from a script");

    // No watch open: a beat is not stored up, and the status register reads 0.
    port.beat();
    EXPECT_EQ(port.read(statusRegisterAddress), 0);
    {
        const auto watch = port.watchStatus(statusRegisterAddress, release);
        ASSERT_NE(watch, nullptr);
        EXPECT_GE(watch->descriptor(), 0);
        EXPECT_EQ(port.read(statusRegisterAddress), 0) << "a beat from before the watch";
        port.beat();
        EXPECT_EQ(port.read(statusRegisterAddress), release);
        EXPECT_EQ(port.read(statusRegisterAddress), 0);
    }
    EXPECT_EQ(lamps.reads, std::vector<std::uint16_t>{890}) << "the status register never reaches the lamp port";

    // The listening stops before the lamp port closes: no beat after the last write.
    port.close();
    EXPECT_EQ(events, (std::vector<std::string>{"source stopped", "lamps closed"}));
}

// A hot-key handler's Line wait (Auto started during a chase program) opens a watch inside
// the chase program's; once it ends, the outer wait must still hear the beats.
TEST(BeatLinePort, AWatchInsideAnotherLeavesTheOuterOneListening)
{
    BeatLinePort port(std::make_unique<NoneLampPort>());
    const auto outer = port.watchStatus(statusRegisterAddress, release);
    {
        const auto inner = port.watchStatus(statusRegisterAddress, 7);
        port.beat();
        EXPECT_EQ(port.read(statusRegisterAddress), 7) << "the innermost wait's value";
    }
    port.beat();
    EXPECT_EQ(port.read(statusRegisterAddress), release);
    EXPECT_EQ(port.read(statusRegisterAddress), 0);
}

// A watch for 0 would be released by every read that answers 0.
TEST(BeatLinePort, BetweenBeatsTheRegisterIsNeverTheWatchedValue)
{
    BeatLinePort port(std::make_unique<NoneLampPort>());
    const auto watch = port.watchStatus(statusRegisterAddress, 0);
    EXPECT_NE(port.read(statusRegisterAddress), 0);
    port.beat();
    EXPECT_EQ(port.read(statusRegisterAddress), 0);
}

// The whole controller on the beat port: Auto with the Line trigger over channels 1-3.
class SoundToLightTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        port = std::make_unique<BeatLinePort>(std::make_unique<FakeLamps>(fake));
    }

    // Power on, Line, channels 1-3, Auto; returns when Auto starts.
    std::int64_t startAutoOnLine()
    {
        return tapKeys(1 * ms, {key::enter, key::l, key::digit(1), key::digit(2), key::digit(3), key::x}) -
               10 * ms;
    }

    // Runs the controller on the beat port until the script ends.
    void run()
    {
        resetProcessState(fake);
        setLampPort(port.get());
        try {
            startUp();
        } catch (const FakeHost::ScriptEnd&) {
        }
        setLampPort(&fake.lamps());
    }

    // When each running-light channel was lit, from `from` on.
    std::vector<std::pair<std::int64_t, int>> steps(std::int64_t from) const
    {
        std::vector<std::pair<std::int64_t, int>> lit;
        for (const auto& w : fake.portWrites) {
            const auto at = w.at.time_since_epoch().count();
            if (at < from || w.address != dataRegisterAddress) continue;
            for (int n = 1; n <= 8; ++n)
                if (w.value == 1 << (n - 1)) lit.emplace_back(at, n);
        }
        return lit;
    }

    // Hands everything to the fake's own port, which records the writes. Steps that never
    // wait would not move virtual time on: a bound on the writes ends them.
    class FakeLamps final : public LampPort {
    public:
        explicit FakeLamps(FakeHost& host) : fake(host) {}
        void write(std::uint16_t address, std::uint8_t value) override
        {
            if (fake.portWrites.size() > 10000) throw FakeHost::ScriptEnd{};
            fake.lamps().write(address, value);
        }
        std::uint8_t read(std::uint16_t address) override { return fake.lamps().read(address); }
        std::string describe() const override { return "fake"; }

    private:
        FakeHost& fake;
    };

    std::unique_ptr<BeatLinePort> port;
};

TEST_F(SoundToLightTest, EachBeatStepsTheLightOnceAndBeatsOutsideAWaitAreDropped)
{
    const std::int64_t autoAt = startAutoOnLine();
    const auto beat = [this] { port->beat(); };
    fake.callAt(3 * ms, beat); // in the key loop: no Line step waits
    fake.callAt(autoAt + 200 * ms, beat);
    fake.callAt(autoAt + 450 * ms, [this] {
        port->beat();
        port->beat(); // two beats before the next read: one step
    });
    fake.callAt(autoAt + 700 * ms, beat);
    fake.callAt(autoAt + 700 * ms + 50, beat); // the next step's wait: a step of its own
    fake.stopAt(autoAt + 2000 * ms);
    run();
    const std::vector<std::pair<std::int64_t, int>> expected = {
        {autoAt, 1}, {autoAt + 200 * ms, 2}, {autoAt + 450 * ms, 3}, {autoAt + 700 * ms, 1},
        {autoAt + 700 * ms + 50, 2}};
    EXPECT_EQ(steps(autoAt), expected);
}

// The beats of a detector fed in blocks at their virtual times, as the capture thread feeds
// it: the light steps on each click the gap lets through, within a few milliseconds.
TEST_F(SoundToLightTest, TheGapBetweenBeatsHoldsFromSoundToLight)
{
    constexpr unsigned rate = 48000;
    constexpr std::size_t block = 256;
    const auto click = [](double t) {
        if (t < 0 || t >= 0.005) return 0.0;
        return 0.5 * std::exp(-t / 0.0015) * std::sin(2 * std::numbers::pi * 2000 * t);
    };
    const struct {
        std::chrono::milliseconds gap;
        std::vector<std::size_t> heard; // indices into clickSeconds
    } cases[] = {{100ms, {0, 2, 3}}, {50ms, {0, 1, 2, 3}}, {200ms, {0, 3}}};
    const std::vector<double> clickSeconds = {0.30, 0.37, 0.44, 0.60};

    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap.count() << " ms");
        fake = FakeHost{};
        port = std::make_unique<BeatLinePort>(std::make_unique<FakeLamps>(fake));
        const std::int64_t soundAt = startAutoOnLine() + 10 * ms;
        std::vector<float> samples(rate, 0.0f);
        for (const double at : clickSeconds)
            for (std::size_t i = 0; i < rate / 100; ++i)
                samples[static_cast<std::size_t>(at * rate) + i] += static_cast<float>(click(double(i) / rate));
        BeatSettings settings;
        settings.minimumGap = c.gap;
        BeatDetector detector(rate, settings);
        for (std::size_t from = 0; from < samples.size(); from += block) {
            const std::int64_t deliveredAt = soundAt + static_cast<std::int64_t>((from + block) * 1'000'000 / rate);
            // The last block is what is left of the second.
            const std::size_t count = std::min(block, samples.size() - from);
            fake.callAt(deliveredAt, [this, &detector, &samples, from, count] {
                detector.feed(std::span<const float>(samples).subspan(from, count),
                              [this](std::uint64_t) { port->beat(); });
            });
        }
        fake.stopAt(soundAt + 1100 * ms);
        run();

        const auto lit = steps(soundAt);
        ASSERT_EQ(lit.size(), c.heard.size());
        for (std::size_t k = 0; k < lit.size(); ++k) {
            const auto clickAt = soundAt + static_cast<std::int64_t>(clickSeconds[c.heard[k]] * 1e6);
            EXPECT_GE(lit[k].first, clickAt) << "step " << k;
            EXPECT_LE(lit[k].first, clickAt + 20 * ms) << "step " << k;
        }
    }
}

} // namespace
