// The Line wait against a status register this program drives: the controller as app/main.cpp
// builds it (real host and window at scale 2, real-time scheduling unless --no-realtime), its lamps on
// a DeviceLampPort around a fake LampDevice. The fake's status register reads the release
// value only during the pulses scheduled here on the steady clock, and it notes the time of
// every lamp byte it is given. Its reads cost next to nothing, so what the wait costs is the
// wait's own. With --interrupt the fake also raises the port's interrupt at the start of each
// pulse, as the Ack line of a port whose driver has an IRQ would. Commands on standard input,
// one a line:
//   pulses WIDTH_US COUNT GAP_US   COUNT pulses WIDTH_US wide, GAP_US to 1.5 × GAP_US apart
//                                  (varied, so that no pulse keeps one phase to the reads);
//                                  once the last is over, prints one line:
//     pulses <width µs> <count> <missed> <steps per pulse: min> <median> <max>
//   a step: a lamp byte other than 0 written from the pulse's start to the next one's
//   usage: line_wait [--no-realtime] [--interrupt] < commands

#include "controller/startup.h"
#include "platform/lamp_port.h"
#include "platform/lamp_devices/device_port.h"
#include "platform/system/process_signals.h"
#include "platform/system/realtime.h"
#include "app/real_host.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint8_t releaseValue = 111; // the controller's lineTriggerValue
constexpr std::uint8_t restingValue = 0;

void reportLine(const std::string& line) { std::fprintf(stderr, "line_wait: %s\n", line.c_str()); }

// The pulses now scheduled and the lamp bytes written, shared by the device thread (reads and
// writes) and the command thread.
class PulsedRegister {
public:
    void schedule(std::vector<SteadyClock::time_point> starts, SteadyClock::duration width)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        pulseStarts = std::move(starts);
        pulseWidth = width;
        lampOnTimes.clear();
    }

    std::uint8_t status()
    {
        const auto now = SteadyClock::now();
        const std::lock_guard<std::mutex> lock(mutex);
        const auto after = std::upper_bound(pulseStarts.begin(), pulseStarts.end(), now);
        if (after == pulseStarts.begin()) return restingValue;
        return now < *(after - 1) + pulseWidth ? releaseValue : restingValue;
    }

    void written(std::uint8_t byte)
    {
        if (byte == 0) return;
        const auto now = SteadyClock::now();
        const std::lock_guard<std::mutex> lock(mutex);
        lampOnTimes.push_back(now);
    }

    // Steps in each pulse's share of time: from its start to the next start, the last one
    // to `end`.
    std::vector<int> stepsPerPulse(SteadyClock::time_point end)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> steps(pulseStarts.size(), 0);
        for (const auto at : lampOnTimes) {
            const auto after = std::upper_bound(pulseStarts.begin(), pulseStarts.end(), at);
            if (after == pulseStarts.begin() || at >= end) continue;
            ++steps[static_cast<std::size_t>(after - pulseStarts.begin() - 1)];
        }
        return steps;
    }

private:
    std::mutex mutex;
    std::vector<SteadyClock::time_point> pulseStarts; // ascending
    SteadyClock::duration pulseWidth{};
    std::vector<SteadyClock::time_point> lampOnTimes;
};

// The port's interrupt line: an eventfd that a pulse makes readable.
class Interrupt {
public:
    Interrupt() : descriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Interrupt()
    {
        if (descriptor >= 0) ::close(descriptor);
    }
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    int fd() const { return descriptor; }
    void raise() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
    }
    void clear() const
    {
        std::uint64_t count = 0;
        while (::read(descriptor, &count, sizeof count) > 0) {
        }
    }

private:
    int descriptor;
};

class FakeLampDevice final : public LampDevice {
public:
    // `interrupt` null: a port without one.
    FakeLampDevice(PulsedRegister& shared, const Interrupt* interrupt)
        : lamps(shared), irq(interrupt)
    {
    }
    Outcome open(Duration) override { return Outcome::success(); }
    Outcome writeData(std::uint8_t value) override
    {
        lamps.written(value);
        return Outcome::success();
    }
    Outcome readStatus(std::uint8_t& status) override
    {
        status = lamps.status();
        return Outcome::success();
    }
    void close() override {}
    std::string describe() const override { return "a fake status register (line_wait)"; }
    int interruptDescriptor() const override { return irq != nullptr ? irq->fd() : -1; }
    Outcome clearInterrupts() override
    {
        if (irq != nullptr) irq->clear();
        return Outcome::success();
    }

private:
    PulsedRegister& lamps;
    const Interrupt* irq;
};

void runPulses(PulsedRegister& lamps, const Interrupt* interrupt, long widthMicros, int count,
               long gapMicros)
{
    const std::chrono::microseconds gap(gapMicros);
    std::vector<SteadyClock::time_point> starts;
    auto at = SteadyClock::now();
    std::uint32_t mix = 2463534242u;
    for (int i = 0; i < count; ++i) {
        mix ^= mix << 13;
        mix ^= mix >> 17;
        mix ^= mix << 5;
        at += gap + std::chrono::microseconds(mix % static_cast<std::uint32_t>(gapMicros / 2 + 1));
        starts.push_back(at);
    }
    const auto end = at + gap;
    lamps.schedule(starts, std::chrono::microseconds(widthMicros));
    if (interrupt != nullptr) {
        for (const auto start : starts) {
            std::this_thread::sleep_until(start);
            interrupt->raise();
        }
    }
    std::this_thread::sleep_until(end);

    std::vector<int> steps = lamps.stepsPerPulse(end);
    const auto missed = std::count(steps.begin(), steps.end(), 0);
    std::sort(steps.begin(), steps.end());
    const int median = steps.empty() ? 0 : steps[steps.size() / 2];
    std::printf("pulses %ld %d %ld %d %d %d\n", widthMicros, count, static_cast<long>(missed),
                steps.empty() ? 0 : steps.front(), median, steps.empty() ? 0 : steps.back());
    std::fflush(stdout);
}

void readCommands(PulsedRegister& lamps, const Interrupt* interrupt)
{
    // The interrupt comes at the pulse's start, not a timer slack later.
    prctl(PR_SET_TIMERSLACK, 1UL);
    // read(2), not std::cin: a stdio stream's lock held by this blocked read would stop the
    // controller's flush of every stream on its way out.
    std::string pending;
    char chunk[256];
    for (;;) {
        const std::size_t newline = pending.find('\n');
        if (newline == std::string::npos) {
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            pending.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        const std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        std::istringstream words(line);
        std::string command;
        long width = 0;
        int count = 0;
        long gap = 0;
        if (words >> command >> width >> count >> gap && command == "pulses" && width > 0 &&
            count > 0 && gap > width) {
            runPulses(lamps, interrupt, width, count, gap);
        } else {
            reportLine("not a command: " + line);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const HostEpoch epoch;
    ignoreBrokenPipes();
    bool realtime = true;
    bool withInterrupt = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--no-realtime") {
            realtime = false;
        } else if (argument == "--interrupt") {
            withInterrupt = true;
        } else {
            std::fputs("usage: line_wait [--no-realtime] [--interrupt] < commands\n", stderr);
            return 2;
        }
    }

    PulsedRegister lamps;
    Interrupt interrupt;
    const Interrupt* const raised = withInterrupt ? &interrupt : nullptr;
    std::unique_ptr<DeviceLampPort> lampPort;
    std::thread commands;
    {
        const EndingSignalsBlocked forTheOtherThreads;
        DeviceLampPort::Started started = DeviceLampPort::start(
            std::make_unique<FakeLampDevice>(lamps, raised), Duration::zero(),
            [epoch] { return epoch.now(); }, [](const DeviceReport& report) { reportLine(report.line); });
        if (!started.port) {
            reportLine(started.outcome.message());
            return 1;
        }
        lampPort = std::move(started.port);
        commands = std::thread([&lamps, raised] { readCommands(lamps, raised); });
    }
    commands.detach(); // the controller ends the process

    RealHostConfig config;
    config.epoch = epoch;
    config.scale = 2;
    config.lampPort = lampPort.get();
    Result<RealHost> opened = openRealHost(config);
    if (!opened.ok()) {
        reportLine(opened.outcome().message());
        return 1;
    }
    RealHost& real = opened.value();
    const std::string scheduling = realtime ? requestRealtimeScheduling() : "normal priority: --no-realtime";
    real.openSpeaker();
    reportLine(scheduling);
    setHost(real.host.get());
    setLampPort(lampPort.get());
    startUp();
}
