#include "platform/lamp_port.h"
#include "platform/trace.h"
#include "tests/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class RecordingPort : public LampPort {
public:
    struct Write {
        std::uint16_t address;
        std::uint8_t value;
    };
    RecordingPort(std::vector<Write>& log, bool& closed) : writes(log), wasClosed(closed) {}
    void write(std::uint16_t address, std::uint8_t value) override
    {
        writes.push_back({address, value});
    }
    std::uint8_t read(std::uint16_t address) override { return static_cast<std::uint8_t>(address); }
    void close() override { wasClosed = true; }
    std::string describe() const override { return "recorder"; }

private:
    std::vector<Write>& writes;
    bool& wasClosed;
};

class LampTrace : public ::testing::Test {
protected:

    // Read while the Trace is still open: lines must be in the file without a close.
    std::string contents() const
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TemporaryDirectory directory{"lamp-trace-"};
    const std::string path = directory.file("trace.log");
};

TEST_F(LampTrace, LinesAreDecimalAndFlushedAsWritten)
{
    Trace trace(path, {});
    ASSERT_TRUE(trace.isOpen());
    trace.portWrite(Instant(Duration(1500)), 888, 255);
    trace.beep(Instant(Duration(2000)));
    trace.key(Instant(Duration(2500)), KeyTransition{28, false, true});
    trace.key(Instant(Duration(3000)), KeyTransition{28, true, false});
    trace.tempo(Instant(Duration(3500)), 123.96);
    trace.tempo(Instant(Duration(4000)), std::nullopt);
    EXPECT_EQ(contents(), "1500 out 888 255\n"
                          "2000 beep\n"
                          "2500 key 28 down\n"
                          "3000 key 28 up extended\n"
                          "3500 tempo 124.0 locked\n"
                          "4000 tempo lost\n");
}

// A second run appends to the file a test harness already reads, never truncates it.
TEST_F(LampTrace, OpensForAppending)
{
    {
        std::ofstream earlier(path);
        earlier << "1 beep\n";
    }
    Trace trace(path, {});
    trace.beep(Instant(Duration(7)));
    EXPECT_EQ(contents(), "1 beep\n7 beep\n");
}

TEST_F(LampTrace, UnopenableFileSaysWhy)
{
    Trace trace(directory.file("no/such/dir/t.log"), {});
    EXPECT_FALSE(trace.isOpen());
    EXPECT_EQ(trace.openProblem(), "No such file or directory");
    trace.beep(Instant(Duration(1))); // must not crash
}

// In a shared folder another user's link of the trace's name must not choose the file we
// append to, nor where one is created; a link of our own (/dev/stderr is root's) is followed.
TEST_F(LampTrace, LinkOfAnotherUserIsRefusedAndItsTargetLeftAlone)
{
    const std::string target = directory.file("target");
    { std::ofstream(target) << "precious\n"; }
    const std::string dangling = directory.file("dangling.log");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    ASSERT_EQ(::symlink(directory.file("made").c_str(), dangling.c_str()), 0);
    {
        Trace trace(path, {});
        ASSERT_TRUE(trace.isOpen()) << "a link of our own: " << trace.openProblem();
    }
    constexpr uid_t otherUser = 65534;
    if (::lchown(path.c_str(), otherUser, otherUser) != 0 || ::lchown(dangling.c_str(), otherUser, otherUser) != 0) {
        GTEST_SKIP() << "only root can give a link to another user";
    }
    for (const std::string& link : {path, dangling}) {
        Trace trace(link, {});
        EXPECT_FALSE(trace.isOpen()) << link;
        EXPECT_NE(trace.openProblem().find("it is a symbolic link of another user (uid 65534)"), std::string::npos)
            << trace.openProblem();
        trace.beep(Instant(Duration(1)));
    }
    EXPECT_EQ(contents(), "precious\n");
    EXPECT_NE(::access(directory.file("made").c_str(), F_OK), 0);
}

// Opening a FIFO nobody reads used to wait for a reader for ever.
TEST_F(LampTrace, FifoWithoutReaderIsRefusedAtOnceAndWithReaderWorks)
{
    const std::string fifo = path + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        Trace trace(fifo, {});
        EXPECT_FALSE(trace.isOpen());
        EXPECT_NE(trace.openProblem().find("nobody reads"), std::string::npos);
    }
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<std::string> reports;
    {
        Trace trace(fifo, [&](const std::string& line) { reports.push_back(line); });
        ASSERT_TRUE(trace.isOpen());
        trace.beep(Instant(Duration(5)));
        char got[16] = {};
        EXPECT_EQ(::read(reader, got, sizeof got), 7);
        EXPECT_STREQ(got, "5 beep\n");

        // The reader goes away: the write fails (EPIPE, not a fatal SIGPIPE, once the program
        // ignores it), the trace says so once and stops.
        ::close(reader);
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        trace.beep(Instant(Duration(6)));
        trace.beep(Instant(Duration(7)));
        std::signal(SIGPIPE, previous);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Broken pipe"), std::string::npos) << reports[0];
}

// A full disk is a failed write like any other.
TEST_F(LampTrace, FailedWriteStopsTheTraceWithOneReport)
{
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    std::vector<std::string> reports;
    Trace trace("/dev/full", [&](const std::string& line) { reports.push_back(line); });
    ASSERT_TRUE(trace.isOpen());
    for (int i = 0; i < 3; ++i) trace.beep(Instant(Duration(i)));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("No space left"), std::string::npos) << reports[0];
}

TEST_F(LampTrace, TracingPortPassesEverythingThroughAndStampsWrites)
{
    std::vector<RecordingPort::Write> writes;
    bool closed = false;
    Trace trace(path, {});
    Instant clock(Duration(100));
    TracingLampPort port(std::make_unique<RecordingPort>(writes, closed), trace,
                         [&clock] { return clock; });

    port.write(888, 3);
    clock = Instant(Duration(250));
    port.write(888, 0);
    EXPECT_EQ(port.read(889), static_cast<std::uint8_t>(889 & 0xFF));
    port.close();

    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, 888);
    EXPECT_EQ(writes[0].value, 3);
    EXPECT_EQ(writes[1].value, 0);
    EXPECT_TRUE(closed);
    // Reads are not traced: a Line step reads in every pass.
    EXPECT_EQ(contents(), "100 out 888 3\n250 out 888 0\n");
    EXPECT_NE(port.describe().find("recorder"), std::string::npos);
}

TEST(NoneLampPort, ReadsZeroSoALineStepNeverReleases)
{
    NoneLampPort port;
    port.write(888, 255);
    EXPECT_EQ(port.read(889), 0);
    EXPECT_EQ(port.describe(), "none (panel only)");
}

} // namespace
