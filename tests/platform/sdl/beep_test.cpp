// The real SDL host's beep, heard through SDL's disk audio driver, which writes the sound
// it plays to a file at the pace a sound card would take it. No display is needed: the
// window opens on SDL's offscreen driver.
#include "platform/lamp_port.h"
#include "app/real_host.h"
#include "platform/trace.h"
#include "tests/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int samplesPerMilli = 48; // the host's 48 kHz, 16-bit mono

struct Tone {
    std::size_t start;
    std::size_t length;
};

// The stretches of sound between silences.
std::vector<Tone> tonesIn(const std::vector<std::int16_t>& samples)
{
    std::vector<Tone> tones;
    for (std::size_t i = 0; i < samples.size();) {
        if (samples[i] == 0) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < samples.size() && samples[i] != 0) ++i;
        tones.push_back({start, i - start});
    }
    return tones;
}

class SdlBeepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir / "sound.raw").c_str(), 1);
    }

    std::uintmax_t soundBytes() const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(dir / "sound.raw", error);
        return error ? 0 : size;
    }

    // Beeps `calls` times at once and returns what sounded in the `millis` after.
    std::vector<std::int16_t> soundOfBeeps(int calls, int millis)
    {
        Trace trace((dir / "trace.log").string(), [](const std::string&) {});
        auto host = openHost(&trace);
        if (!host) return {};
        const std::uintmax_t before = soundBytes();
        for (int i = 0; i < calls; ++i) host->host->beep();
        const std::uintmax_t wanted = before + std::uintmax_t(millis) * samplesPerMilli * 2;
        // The driver writes in real time; wait for it, with a bound for a stalled one.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (soundBytes() < wanted && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        host.reset();

        std::vector<std::int16_t> samples = soundSamples();
        EXPECT_GE(samples.size() * 2, wanted) << "the disk audio driver stalled";
        return samples;
    }

    // What the disk driver has written so far.
    std::vector<std::int16_t> soundSamples() const
    {
        std::ifstream file(dir / "sound.raw", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    // A host with sound, its window on SDL's offscreen driver; null (and a failure) without.
    std::unique_ptr<RealHost> openHost(Trace* trace = nullptr)
    {
        RealHostConfig config;
        config.scale = 1;
        config.lampPort = &lamps;
        config.trace = trace;
        Result<RealHost> opened = openRealHost(config);
        if (!opened.ok()) {
            ADD_FAILURE() << opened.outcome().message();
            return nullptr;
        }
        auto host = std::make_unique<RealHost>(std::move(opened.value()));
        host->openSpeaker();
        return host;
    }

    int beepLines() const
    {
        std::ifstream file(dir / "trace.log");
        int lines = 0;
        for (std::string line; std::getline(file, line);)
            if (line.ends_with(" beep")) ++lines;
        return lines;
    }

    NoneLampPort lamps;
    TemporaryDirectory directory{"glowmasterian-beep-"};
    const std::filesystem::path& dir = directory.path();
};

// Two beeps in quick succession are two tones with silence between; a held key's stream of
// beeps (ten before the first has sounded) queues no more than two. The trace has every call.
TEST_F(SdlBeepTest, QuickBeepsAreSeparateTonesAndAtMostTwoWait)
{
    const struct {
        int calls;
        std::size_t tones;
    } cases[] = {{1, 1}, {2, 2}, {10, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.calls << " beeps");
        std::filesystem::remove(dir / "sound.raw");
        std::filesystem::remove(dir / "trace.log");
        const std::vector<Tone> tones = tonesIn(soundOfBeeps(c.calls, 500));
        ASSERT_EQ(tones.size(), c.tones);
        for (std::size_t i = 0; i < tones.size(); ++i) {
            EXPECT_NEAR(tones[i].length, 70 * samplesPerMilli, samplesPerMilli) << "tone " << i;
            if (i > 0) {
                EXPECT_GE(tones[i].start - (tones[i - 1].start + tones[i - 1].length),
                          30u * samplesPerMilli)
                    << "silence before tone " << i;
            }
        }
        EXPECT_EQ(beepLines(), c.calls);
    }
}

// A refusal at the power-off prompt beeps and ends the program at once: the beep still sounds
// in full before the device closes.
TEST_F(SdlBeepTest, ABeepAskedForJustBeforeTheEndSoundsInFull)
{
    auto host = openHost();
    ASSERT_TRUE(host);
    host->host->beep();
    host.reset();
    const std::vector<std::int16_t> samples = soundSamples();
    const std::vector<Tone> tones = tonesIn(samples);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].length, 70 * samplesPerMilli, samplesPerMilli);
}

// Left open, the device would stream silence for ever: it closes once quiet, and the next
// beep opens it again and sounds (the disk driver starts its file afresh then).
TEST_F(SdlBeepTest, TheDeviceClosesWhenQuietAndOpensForTheNextBeep)
{
    auto host = openHost();
    ASSERT_TRUE(host);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    auto waitFor = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    host->host->beep();
    ASSERT_TRUE(waitFor([&] { return soundBytes() >= 200u * samplesPerMilli * 2; }));
    // Closed: the file stops growing.
    std::uintmax_t seen = soundBytes();
    int still = 0;
    ASSERT_TRUE(waitFor([&] {
        const std::uintmax_t now = soundBytes();
        still = now == seen ? still + 1 : 0;
        seen = now;
        return still >= 6;
    })) << "the device still plays after the quiet time";
    host->host->beep();
    ASSERT_TRUE(waitFor([&] { return soundBytes() > 0 && soundBytes() < seen; }));
    ASSERT_TRUE(waitFor([&] { return soundBytes() >= 200u * samplesPerMilli * 2; }));
    host.reset();
    const std::vector<std::int16_t> samples = soundSamples();
    EXPECT_EQ(tonesIn(samples).size(), 1u);
}

} // namespace
