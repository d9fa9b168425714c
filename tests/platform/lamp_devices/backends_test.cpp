/*
 * Checks two ways of driving eight lamps from one byte: as DMX frames handed to OLA and by direct
 * port I/O. Each device runs over a fake that stands at its lowest seam and records what reaches
 * it as text, so that expectations read as plain strings. Where a DeviceLampPort sits on top, the
 * byte goes from the port's data register through its own thread to the device and then the fake.
 * The fakes have no lock, so a test lets the port go idle, or closes it, before it looks at what
 * they recorded.
 */
#include "platform/lamp_devices/device_port.h"
#include "platform/lamp_devices/dmx.h"
#include "platform/lamp_devices/ioport.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Far more than any answer from a fake takes: the tests never wait for it to run out.
constexpr Duration answerWait = 30s;

// Decimal values with commas and no spaces, so {255, 0} becomes "255,0" and a failed comparison
// shows the whole frame. An empty vector gives an empty string.
std::string join(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (const auto byte : bytes) {
        if (!text.empty()) text += ',';
        text += std::to_string(byte);
    }
    return text;
}

// --- DMX through OLA ---------------------------------------------------------------------

TEST(DmxFrame, ChannelNIsSlotFirstPlusNMinusOne)
{
    // Bit n-1 of the byte is channel n. Byte 5 is binary 101, channels 1 and 3, so with first slot
    // 1 the slots 1 and 3 are 255. With first slot 3 a frame has 3 + 7 = 10 slots, and bit 0 lands
    // on the third.
    const struct {
        std::uint8_t lampByte;
        unsigned firstSlot;
        const char* frame;
    } cases[] = {
        {0, 1, "0,0,0,0,0,0,0,0"},
        {5, 1, "255,0,255,0,0,0,0,0"},
        {0x80, 1, "0,0,0,0,0,0,0,255"},
        {0xFF, 1, "255,255,255,255,255,255,255,255"},
        // Slots before the first lamp slot are sent as 0.
        {1, 3, "0,0,255,0,0,0,0,0,0,0"},
        {0x81, 3, "0,0,255,0,0,0,0,0,0,255"},
    };
    for (const auto& c : cases) {
        // The cast makes the byte print as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(join(dmxFrameFor(c.lampByte, c.firstSlot)), c.frame)
            << "byte " << int(c.lampByte) << " from slot " << c.firstSlot;
    }
    // The last first slot puts channel 8 on slot 512.
    const auto last = dmxFrameFor(0x80, lastFirstSlot);
    // Must hold before back() is called, which is undefined on an empty vector.
    ASSERT_EQ(last.size(), dmxSlotCount);
    EXPECT_EQ(last.back(), dmxSlotOn);
}

// olad behind the DmxSender seam: records frames; can be stopped and started.
class FakeOlad final : public DmxSender {
public:
    struct Frame {
        unsigned universe;
        std::string slots;
    };
    Outcome connect() override
    {
        // Counts attempts, including those refused because olad is stopped.
        ++connects;
        if (!running) return Outcome::failure("cannot reach fake olad: Connection refused");
        connected = true;
        return Outcome::success();
    }
    Outcome send(unsigned universe, std::span<const std::uint8_t> slots) override
    {
        // A send needs a connection made while olad runs. The first send after a stop drops the
        // connection, so setting running again is not enough: connect() has to be called before
        // frames pass.
        if (!running || !connected) {
            connected = false;
            return Outcome::failure("fake olad closed the connection");
        }
        // The span is only borrowed for the call, so the slots are copied into text that outlives
        // it.
        frames.push_back({universe, join({slots.begin(), slots.end()})});
        return Outcome::success();
    }
    void disconnect() override { connected = false; }
    std::string describe() const override { return "fake olad"; }

    // Switched by the tests only while the port is idle, since its thread reads it in connect()
    // and send().
    bool running = true;
    bool connected = false;
    int connects = 0;
    std::vector<Frame> frames;
};

class OlaLampPort : public ::testing::Test {
protected:
    // Opens the device on the test's thread before the port takes it over. The settle time and the
    // raw pointer to the fake are taken first, because the device and the sender are both moved
    // away.
    void start(unsigned universe = 7, unsigned firstSlot = 1)
    {
        auto sender = std::make_unique<FakeOlad>();
        olad = sender.get();
        auto device = std::make_unique<DmxLampDevice>(std::move(sender), universe, firstSlot);
        ASSERT_TRUE(device->open(Duration::zero()).ok());
        settleTime = device->settleTime();
        port = std::make_unique<DeviceLampPort>(
            std::move(device), clock.reader(),
            [this](const DeviceReport& report) { reports.push_back(report.line); }, answerWait);
    }
    // Frames go out on the port's own thread once the byte has stood; this waits until they have.
    void write(std::uint8_t value)
    {
        port->write(dataRegisterAddress, value);
        // The fake clock stands still by itself, so without this step the byte would never count
        // as having stood and no frame would go out.
        clock.advance(settleTime);
        ASSERT_TRUE(port->waitUntilIdle(answerWait));
    }

    // Not owned: the device inside the port holds the sender, so this is valid only after start()
    // and while the port keeps its device.
    FakeOlad* olad = nullptr;
    FakeClock clock;
    Duration settleTime{};
    std::vector<std::string> reports;
    // Declared last and so destroyed first, while the clock and the reports that its callbacks use
    // still exist.
    std::unique_ptr<DeviceLampPort> port;
};

TEST_F(OlaLampPort, EveryWriteIsOneFrameAndTheStatusRegisterReadsNoSignal)
{
    start(7, 3);
    write(1);
    write(1); // the same byte again is a frame again
    write(0);
    ASSERT_EQ(olad->frames.size(), 3u);
    EXPECT_EQ(olad->frames[0].universe, 7u);
    EXPECT_EQ(olad->frames[1].slots, "0,0,255,0,0,0,0,0,0,0");
    EXPECT_EQ(olad->frames[2].slots, "0,0,0,0,0,0,0,0,0,0");
    // DMX output brings no input back, so a status read gives 0 rather than an error.
    EXPECT_EQ(port->read(statusRegisterAddress), 0);
    EXPECT_EQ(port->describe(), "ola universe 7, slots 3-10 (fake olad)");
}

TEST(OlaLampDevice, OladNotReachableAtStartNamesTheUniverseToPatch)
{
    auto sender = std::make_unique<FakeOlad>();
    sender->running = false;
    DmxLampDevice device(std::move(sender), 4, 1);
    const Outcome outcome = device.open(Duration::zero());
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.problem.find("cannot reach fake olad"), std::string::npos);
    EXPECT_NE(outcome.fix.find("start olad and patch universe 4"), std::string::npos)
        << outcome.fix;
}

// The bytes 21 and 5 are both written while olad is away, and neither becomes a frame. The port
// still remembers 5 as the current byte, and the retry that reconnects sends it, so the fake ends
// with two frames, both for byte 5.
TEST_F(OlaLampPort, OladStoppedMidRunIsReportedOnceAndTheNextFrameCarriesTheCurrentByte)
{
    start();
    write(5);
    clock.advance(30s);
    olad->running = false;
    write(21); // F5 latched while olad is away
    write(5);  // and unlatched again
    // A lost device has a retry pending, and this is the moment it falls due.
    EXPECT_TRUE(port->serviceDue().has_value());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("lost ola universe 7"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("closed the connection"), std::string::npos) << reports[0];

    // This retry fails in connect(), and a failed retry adds no report to the one about the loss.
    port->service(); // olad still away
    ASSERT_TRUE(port->waitUntilIdle(answerWait));
    EXPECT_EQ(reports.size(), 1u);
    olad->running = true;
    // Retries are at least a second apart, counted from the last attempt, so the next service()
    // may try again.
    clock.advance(1s);
    port->service();
    ASSERT_TRUE(port->waitUntilIdle(answerWait));
    ASSERT_EQ(olad->frames.size(), 2u);
    EXPECT_EQ(olad->frames.back().slots, "255,0,255,0,0,0,0,0");
    EXPECT_TRUE(port->connected());
    // The second report is the device coming back.
    EXPECT_EQ(reports.size(), 2u);
}

// --- direct port I/O ---------------------------------------------------------------------

class FakePortIo final : public PortIoSeam {
public:
    int permit(std::uint16_t first, unsigned count, bool allow) override
    {
        calls.push_back(std::string(allow ? "ioperm on " : "ioperm off ") +
                        std::to_string(first) + "+" + std::to_string(count));
        // The preset result applies only to asking for access; giving it back succeeds.
        return allow ? permitResult : 0;
    }
    void out(std::uint16_t address, std::uint8_t value) override
    {
        calls.push_back("outb " + std::to_string(address) + " " + std::to_string(value));
    }
    std::uint8_t in(std::uint16_t address) override
    {
        calls.push_back("inb " + std::to_string(address));
        return statusRegister;
    }

    // Leaves no entry in calls, so the exact call lists hold whether or not a device asks for the
    // mode.
    std::string lockdownMode() override { return lockdown; }

    // 0 grants access; a refusal is a negative errno value such as -EPERM.
    int permitResult = 0;
    std::string lockdown; // the kernel does not say
    std::uint8_t statusRegister = 0;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(IoportLampPort, TouchesOnlyTheDataAndStatusRegisters)
{
    // Declared before the port so that it outlives the device, which refers to it.
    FakePortIo io;
    auto device = std::make_unique<IoportLampDevice>(io);
    ASSERT_TRUE(device->open(Duration::zero()).ok());
    std::vector<std::string> reports;
    DeviceLampPort port(
        std::move(device), [] { return Instant{}; },
        [&](const DeviceReport& report) { reports.push_back(report.line); }, answerWait);
    io.statusRegister = 0xEF;
    port.write(dataRegisterAddress, 9);
    EXPECT_EQ(port.read(statusRegisterAddress), 0xEF);
    // Anything else is refused before it reaches the port.
    port.write(0x3BC, 1);
    port.write(statusRegisterAddress, 1);
    // The fake would answer 0xEF, so the 0 shows that the read was turned away before the device.
    EXPECT_EQ(port.read(0x37A), 0);
    port.close();
    // 888+2 covers 888 (0x378, data) and 889 (0x379, status). The two refused writes and the
    // refused read leave no entry.
    EXPECT_EQ(io.calls, (Calls{"ioperm on 888+2", "outb 888 9", "inb 889", "ioperm off 888+2"}));
    EXPECT_EQ(reports.size(), 1u);
}

TEST(IoportLampPort, NotPermittedSaysRootAndLockdown)
{
    for (const int error : {EPERM, EACCES}) {
        FakePortIo io;
        io.permitResult = -error;
        IoportLampDevice device(io);
        const Outcome outcome = device.open(Duration::zero());
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(outcome.problem.find("direct port I/O at 888 and 889 is not permitted"),
                  std::string::npos)
            << outcome.problem;
        EXPECT_NE(outcome.fix.find("root"), std::string::npos) << outcome.fix;
        EXPECT_NE(outcome.fix.find("lockdown"), std::string::npos) << outcome.fix;
        // Refused: nothing was written, and the closing device gives back nothing it lacks.
        device.close();
        EXPECT_EQ(io.calls, (Calls{"ioperm on 888+2"}));
    }
}

// The kernel's lockdown mode decides the advice. With "none" lockdown is ruled out and must not be
// mentioned; with no mode known it stays a possible cause next to missing privileges; with an
// active mode it is named as the reason.
TEST(IoportLampPort, RefusalSaysWhatIsMissingAndSuggestsPpdev)
{
    const struct {
        int error;
        const char* lockdown;
        // This and the fix are fragments to be found in the texts, not the whole texts.
        const char* problem;
        const char* fix;         // and always --lamps=ppdev
        bool mentionsLockdown;
    } cases[] = {
        {EPERM, "none", "not permitted: Operation not permitted", "root or the CAP_SYS_RAWIO", false},
        {EPERM, "", "not permitted: Operation not permitted", "root or the CAP_SYS_RAWIO", true},
        // Root is refused too: the hint is lockdown's, not a missing privilege.
        {EPERM, "integrity", "not permitted: the kernel is in lockdown (integrity)",
         "Secure Boot", true},
        {EPERM, "confidentiality", "lockdown (confidentiality)", "even to root", true},
    };
    for (const auto& c : cases) {
        FakePortIo io;
        io.permitResult = -c.error;
        io.lockdown = c.lockdown;
        IoportLampDevice device(io);
        const Outcome outcome = device.open(Duration::zero());
        const std::string what = std::string("lockdown \"") + c.lockdown + '"';
        EXPECT_NE(outcome.problem.find(c.problem), std::string::npos) << what << ": " << outcome.problem;
        EXPECT_NE(outcome.fix.find(c.fix), std::string::npos) << what << ": " << outcome.fix;
        EXPECT_NE(outcome.fix.find("--lamps=ppdev"), std::string::npos) << what;
        // Compares both ways, so a needless mention of lockdown fails as well as a missing one.
        // message() holds the problem and the fix together.
        EXPECT_EQ(outcome.message().find("lockdown") != std::string::npos, c.mentionsLockdown)
            << what << ": " << outcome.message();
    }
    // The kernel's file marks the active mode with brackets.
    EXPECT_EQ(activeLockdownMode("none [integrity] confidentiality\n"), "integrity");
    EXPECT_EQ(activeLockdownMode("[none] integrity confidentiality\n"), "none");
    EXPECT_EQ(activeLockdownMode(""), "");
}

} // namespace
