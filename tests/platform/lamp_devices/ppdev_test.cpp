#include "platform/lamp_devices/device_port.h"
#include "platform/lamp_devices/ppdev.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Far more than any answer from a fake takes: the tests never wait for it to run out.
constexpr Duration answerWait = std::chrono::seconds(30);

// A parallel port behind the ppdev seam: records every call, fails the ones a test names,
// and can be unplugged (its node is gone, every ioctl says ENODEV). Called from the port's
// device thread; the tests look at it only once the port is idle.
class FakeParport final : public PpdevSeam {
public:
    int inspect(const std::string& path, DeviceNode& found) override
    {
        calls.push_back("stat " + path);
        if (!plugged) return -ENOENT;
        if (const auto failure = failWith.find("stat"); failure != failWith.end()) {
            return -failure->second;
        }
        found = node;
        return 0;
    }

    int open(const std::string& path) override
    {
        calls.push_back("open " + path);
        if (!plugged) return -ENOENT;
        if (const auto failure = failWith.find("open"); failure != failWith.end()) {
            return -failure->second;
        }
        return descriptor;
    }

    int ioctl(int fd, PpdevIoctl request, std::uint8_t& byte, Duration waitLimit) override
    {
        EXPECT_EQ(fd, descriptor);
        std::string name = nameOf(request);
        if (request == PpdevIoctl::WriteData) {
            name += ' ';
            name += std::to_string(byte);
        }
        if (request == PpdevIoctl::ReadStatus && acknowledgePulse) {
            // The Ack pulse that raised the interrupt is there only for the read right after.
            byte = calls.back() == "PPCLRIRQ" ? acknowledgedStatus : 0;
            calls.push_back(name);
            return 0;
        }
        calls.push_back(name);
        if (request == PpdevIoctl::ClearInterrupts) {
            std::uint64_t count = 0;
            while (::read(interrupt, &count, sizeof count) > 0) {
            }
        }
        if (request == PpdevIoctl::Claim) claimWaitLimit = waitLimit;
        if (!plugged) return -ENODEV;
        if (const auto failure = failWith.find(nameOf(request)); failure != failWith.end()) {
            return -failure->second;
        }
        if (request == PpdevIoctl::ReadStatus) byte = statusRegister;
        return 0;
    }

    void close(int fd) override
    {
        EXPECT_EQ(fd, descriptor);
        calls.push_back("close");
    }

    int portIrq(const std::string&) override { return irq; }
    int interruptDescriptor(int fd) override
    {
        EXPECT_EQ(fd, descriptor);
        return interrupt;
    }
    ~FakeParport() override { ::close(interrupt); }
    // The port's IRQ fires.
    void raiseInterrupt() const
    {
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(interrupt, &one, sizeof one), 8);
    }

    // The calls since the last look, which forgets them.
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

    bool plugged = true;
    DeviceNode node{DeviceNode::Kind::CharacterDevice, ppdevMajor};
    std::map<std::string, int> failWith; // call name ("stat", "open", "PPCLAIM", …) -> errno
    std::uint8_t statusRegister = 0;
    Duration claimWaitLimit{};
    // A status register that shows acknowledgedStatus only to the read after an interrupt.
    int irq = -1; // the parport driver's: none, unless a test gives the port one
    bool acknowledgePulse = false;
    std::uint8_t acknowledgedStatus = 0;
    const int interrupt = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

private:
    static std::string nameOf(PpdevIoctl request)
    {
        switch (request) {
        case PpdevIoctl::Exclusive: return "PPEXCL";
        case PpdevIoctl::Claim: return "PPCLAIM";
        case PpdevIoctl::Release: return "PPRELEASE";
        case PpdevIoctl::WriteData: return "PPWDATA";
        case PpdevIoctl::ReadStatus: return "PPRSTATUS";
        case PpdevIoctl::ClearInterrupts: return "PPCLRIRQ";
        }
        return "?";
    }

    static constexpr int descriptor = 7;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class PpdevLampPort : public ::testing::Test {
protected:
    // Opens the port as main does for --lamps=ppdev and puts it behind the DeviceLampPort.
    void start()
    {
        auto device = std::make_unique<PpdevLampDevice>(parport, "/dev/parport0");
        ASSERT_TRUE(device->open(1s).ok());
        port = std::make_unique<DeviceLampPort>(
            std::move(device), clock.reader(),
            [this](const DeviceReport& report) { reports.push_back(report.line); }, answerWait);
    }
    void advance(Duration by) { clock.advance(by); }
    // Writes reach the device on the port's own thread; this waits until they have.
    void settle() { ASSERT_TRUE(port->waitUntilIdle(answerWait)); }
    void write(std::uint8_t value)
    {
        port->write(dataRegisterAddress, value);
        settle();
    }

    FakeParport parport;
    FakeClock clock{Instant(Duration(5'000'000))};
    std::vector<std::string> reports;
    std::unique_ptr<DeviceLampPort> port;
};

TEST_F(PpdevLampPort, IoctlsAtStartForEachWriteAndReadAndAtExit)
{
    start();
    EXPECT_EQ(parport.takeCalls(),
              (Calls{"stat /dev/parport0", "open /dev/parport0", "PPEXCL", "PPCLAIM"}));
    EXPECT_EQ(parport.claimWaitLimit, 1s);

    write(5);
    write(0);
    EXPECT_EQ(parport.takeCalls(), (Calls{"PPWDATA 5", "PPWDATA 0"}));

    // The raw register, Busy inverted by the port as it is: nothing here flips bit 7 back.
    for (const std::uint8_t raw : {std::uint8_t{111}, std::uint8_t{0xEF}, std::uint8_t{0x80}}) {
        parport.statusRegister = raw;
        EXPECT_EQ(port->read(statusRegisterAddress), raw);
        EXPECT_EQ(parport.takeCalls(), (Calls{"PPRSTATUS"}));
    }

    port->close();
    EXPECT_EQ(parport.takeCalls(), (Calls{"PPRELEASE", "close"}));
    EXPECT_TRUE(reports.empty());
}

// Catches a backend that passes a stray address on to the hardware.
TEST_F(PpdevLampPort, OtherAddressesAreRefusedWithoutTouchingThePort)
{
    start();
    parport.takeCalls();
    port->write(statusRegisterAddress, 1);
    port->write(0x278, 1);
    parport.statusRegister = 111;
    EXPECT_EQ(port->read(dataRegisterAddress), 0);
    EXPECT_EQ(port->read(0x279), 0);
    settle();
    EXPECT_TRUE(parport.takeCalls().empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("refused a write to I/O address 889"), std::string::npos)
        << reports[0];
}

TEST_F(PpdevLampPort, StartFailuresSayWhatHoldsThePortAndTheFix)
{
    const struct {
        const char* failingCall;
        int error;
        const char* problem;
        const char* fix;
    } cases[] = {
        {"stat", ENOENT, "cannot open /dev/parport0: No such file", "modprobe parport_pc ppdev"},
        {"open", EACCES, "cannot open /dev/parport0: Permission denied", "lp group"},
        {"open", ENOENT, "cannot open /dev/parport0: No such file", "modprobe parport_pc ppdev"},
        {"open", ENXIO, "cannot open /dev/parport0", "modprobe ppdev"},
        {"PPCLAIM", EBUSY, "/dev/parport0 is held by another driver (lp?)", "rmmod lp"},
        {"PPCLAIM", ENXIO, "/dev/parport0 is held by another driver (lp?)", "rmmod lp"},
        // The bounded wait ran out while the claim blocked.
        {"PPCLAIM", EINTR, "/dev/parport0 is held by another driver (lp?): the claim was still "
                           "waiting after 1000 ms",
         "rmmod lp"},
        {"PPCLAIM", EACCES, "cannot claim /dev/parport0: Permission denied", "lp group"},
        // A character device of major 99 that does not answer as ppdev does.
        {"PPEXCL", ENOTTY, "/dev/parport0 is not a parallel port device (ppdev): PPEXCL failed: "
                           "Inappropriate ioctl",
         "/dev/parportN"},
        {"PPCLAIM", EINVAL, "/dev/parport0 is not a parallel port device (ppdev): PPCLAIM failed",
         "modprobe parport_pc ppdev"},
    };
    for (const auto& c : cases) {
        FakeParport fake;
        fake.failWith[c.failingCall] = c.error;
        PpdevLampDevice device(fake, "/dev/parport0");
        const Outcome outcome = device.open(1s);
        const std::string what = std::string(c.failingCall) + " failing with errno " +
                                 std::to_string(c.error);
        ASSERT_FALSE(outcome.ok()) << what;
        EXPECT_NE(outcome.problem.find(c.problem), std::string::npos)
            << what << ": \"" << outcome.problem << "\"";
        EXPECT_NE(outcome.fix.find(c.fix), std::string::npos)
            << what << ": \"" << outcome.fix << "\"";
        // Nothing stays open after a failed start, and nothing was released that was not held.
        const Calls calls = fake.takeCalls();
        if (std::string(c.failingCall) != "open" && std::string(c.failingCall) != "stat") {
            EXPECT_EQ(calls.back(), "close") << what;
        }
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "PPRELEASE"), 0) << what;
    }
}

TEST_F(PpdevLampPort, UnpluggedMidRunIsReportedOnceAndGetsTheCurrentByteBack)
{
    start();
    write(1);
    parport.takeCalls();

    advance(10s);
    parport.plugged = false;
    write(3);
    EXPECT_EQ(parport.takeCalls(), (Calls{"PPWDATA 3", "PPRELEASE", "close"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("lost ppdev /dev/parport0: PPWDATA failed: No such device"),
              std::string::npos)
        << reports[0];

    // The controller goes on: writes and Line reads while lost touch nothing and say nothing.
    write(7);
    EXPECT_EQ(port->read(statusRegisterAddress), 0);
    settle();
    EXPECT_TRUE(parport.takeCalls().empty());

    // The last attempt (the start) is long past, so the first retry is due at once; later ones
    // a second apart, whatever the host's waits ask in between.
    ASSERT_TRUE(port->serviceDue().has_value());
    EXPECT_LE(*port->serviceDue(), clock.now());
    port->service();
    settle();
    EXPECT_EQ(parport.takeCalls(), (Calls{"stat /dev/parport0"}));
    EXPECT_EQ(port->serviceDue(), clock.now() + 1s);
    advance(999ms);
    port->service();
    settle();
    EXPECT_TRUE(parport.takeCalls().empty());
    advance(1ms);
    port->service();
    settle();
    EXPECT_EQ(parport.takeCalls(), (Calls{"stat /dev/parport0"}));
    EXPECT_EQ(reports.size(), 1u);

    // Back, with no write from the controller since: the retry sends the current byte.
    parport.plugged = true;
    advance(1s);
    port->service();
    settle();
    EXPECT_EQ(parport.takeCalls(), (Calls{"stat /dev/parport0", "open /dev/parport0", "PPEXCL",
                                          "PPCLAIM", "PPWDATA 7"}));
    EXPECT_EQ(parport.claimWaitLimit, DeviceLampPort::retryBusyWait);
    EXPECT_FALSE(port->serviceDue().has_value());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[1].find("ppdev /dev/parport0 is back"), std::string::npos) << reports[1];

    write(0);
    EXPECT_EQ(parport.takeCalls(), (Calls{"PPWDATA 0"}));
}

TEST_F(PpdevLampPort, StatusReadFailingMidRunLosesThePortAndReadsNoSignal)
{
    start();
    parport.takeCalls();
    parport.statusRegister = 111;
    parport.failWith["PPRSTATUS"] = EIO;
    EXPECT_EQ(port->read(statusRegisterAddress), 0);
    EXPECT_FALSE(port->connected());
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("PPRSTATUS failed"), std::string::npos) << reports[0];
}

// A lost port at exit has nothing left to release.
TEST_F(PpdevLampPort, CloseWhileLostTouchesNothingAndStopsTheRetries)
{
    start();
    parport.plugged = false;
    write(1);
    parport.takeCalls();
    port->close();
    parport.plugged = true;
    advance(5s);
    port->service();
    settle();
    EXPECT_TRUE(parport.takeCalls().empty());
    EXPECT_FALSE(port->serviceDue().has_value());
}

// Opening some devices does something by itself (a watchdog arms, a serial line waits for its
// carrier): anything but a ppdev node is refused before it is opened.
TEST(PpdevLampDevice, NotAParallelPortIsNamedAndNeverOpened)
{
    using Kind = DeviceNode::Kind;
    const struct {
        const char* path;
        DeviceNode node;
        const char* problem;
    } cases[] = {
        {"/dev/tty", {Kind::CharacterDevice, 5},
         "/dev/tty is not a parallel port device (ppdev): it is a character device of another "
         "driver (major 5)"},
        {"/home/me/lamps", {Kind::RegularFile, 0},
         "/home/me/lamps is not a parallel port device (ppdev): it is a regular file"},
        {"/dev", {Kind::Directory, 0}, "/dev is not a parallel port device (ppdev): it is a directory"},
        {"/dev/sda", {Kind::BlockDevice, 99}, "it is a block device"},
        {"/run/fifo", {Kind::Other, 0}, "it is neither a file nor a device"},
    };
    for (const auto& c : cases) {
        FakeParport fake;
        fake.node = c.node;
        PpdevLampDevice device(fake, c.path);
        const Outcome outcome = device.open(1s);
        EXPECT_NE(outcome.problem.find(c.problem), std::string::npos) << outcome.problem;
        EXPECT_NE(outcome.fix.find("/dev/parportN"), std::string::npos) << outcome.fix;
        EXPECT_NE(outcome.fix.find("modprobe parport_pc ppdev"), std::string::npos) << outcome.fix;
        EXPECT_EQ(fake.takeCalls(), (Calls{"stat " + std::string(c.path)})) << c.path;
    }
}

// A path from the command line cannot put control characters on the terminal.
TEST(PpdevLampDevice, MessagesShowThePathWithItsControlCharactersEscaped)
{
    const struct {
        const char* failingCall;
        int error;
        DeviceNode::Kind kind;
    } cases[] = {
        {"stat", ENOENT, DeviceNode::Kind::CharacterDevice},
        {"open", EBUSY, DeviceNode::Kind::CharacterDevice},
        {"PPCLAIM", ENXIO, DeviceNode::Kind::CharacterDevice}, // names the path twice
        {"PPEXCL", ENOTTY, DeviceNode::Kind::CharacterDevice},
        {"none", 0, DeviceNode::Kind::RegularFile},
    };
    for (const auto& c : cases) {
        FakeParport fake;
        fake.failWith[c.failingCall] = c.error;
        fake.node.kind = c.kind;
        PpdevLampDevice device(fake, "/dev/parport0\n\x1b[2J");
        const std::string message = device.open(1s).message();
        EXPECT_NE(message.find("/dev/parport0\\n\\x1b[2J"), std::string::npos) << message;
        EXPECT_EQ(std::count_if(message.begin(), message.end(),
                                [](char byte) { return static_cast<unsigned char>(byte) < 0x20; }),
                  0)
            << c.failingCall;
        EXPECT_EQ(device.describe(), "ppdev /dev/parport0\\n\\x1b[2J");
    }
}

// The bound on PPCLAIM: without it a port that lp holds would hang the program at start.
TEST(PpdevCallWithin, CutsABlockedSystemCallShortWithEintr)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    char byte = 0;
    const int result = callWithin(5ms, [&] {
        return read(pipeEnds[0], &byte, 1) < 0 ? -errno : 0;
    });
    EXPECT_EQ(result, -EINTR);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// A one-shot deadline whose signal lands before the call starts to wait is lost, and the call
// then waits for ever.
TEST(PpdevCallWithin, ASignalThatCameTooEarlyIsFollowedByAnother)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int result = callWithin(2ms, [&] {
        // Past the deadline before the call below: the first signal lands here.
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += 20'000'000;
        if (until.tv_nsec >= 1'000'000'000) {
            until.tv_nsec -= 1'000'000'000;
            ++until.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        // Its own timeout only turns a missed signal into a failure rather than a hang.
        pollfd readable{pipeEnds[0], POLLIN, 0};
        return poll(&readable, 1, 10'000) < 0 ? -errno : 0;
    });
    EXPECT_EQ(result, -EINTR);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// Where the driver has the port's IRQ, its interrupt wakes a Line step's watch at once: a
// pulse on Ack too short for the timed reads to see is caught.
TEST_F(PpdevLampPort, AnInterruptMakesTheWatchReadTheStatusAtOnce)
{
    parport.irq = 7;
    start();
    parport.acknowledgePulse = true;
    parport.acknowledgedStatus = 111;
    const std::unique_ptr<StatusWatch> watch = port->watchStatus(statusRegisterAddress, 111);
    ASSERT_NE(watch, nullptr);
    parport.raiseInterrupt();
    pollfd seen{watch->descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&seen, 1, 30'000), 1);
    EXPECT_EQ(port->read(statusRegisterAddress), 111);
    EXPECT_TRUE(reports.empty());
}

} // namespace
