#include "core/settings_file.h"

#include "controller/startup.h"
#include "core/controller_state.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/fake_host.h"
#include "tests/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

using Values = std::array<std::int16_t, settingsFieldCount>;

// File lines 2-21.
constexpr Values defaultValues = {889, 888, 100, 100, 5, 10, 10, 7, 7, 10,
                                  4,   10,  10,  10,  10, 10, 10, 10, 10, 10};

const std::string defaultFile = "QORZUV 343\r\n"
                                " 889 \r\n 888 \r\n 100 \r\n 100 \r\n 5 \r\n"
                                " 10 \r\n 10 \r\n 7 \r\n 7 \r\n 10 \r\n 4 \r\n"
                                " 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n 10 \r\n";

Values with(Values values, int line, std::int16_t value)
{
    values[line - 2] = value;
    return values;
}

// A file as the writer would lay it out, with any line 1.
std::string settingsText(std::string_view lineOne, const Values& values)
{
    std::string text = std::string(lineOne) + "\r\n";
    for (const auto value : values) {
        text += (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " \r\n";
    }
    return text;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string firstLines(const std::string& text, int count)
{
    std::size_t end = 0;
    for (int line = 0; line < count; ++line) end = text.find("\r\n", end) + 2;
    return text.substr(0, end);
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::optional<std::string> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Values settingsInMemory()
{
    Values values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = controller.*settingsFields[i];
    return values;
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetProcessState(fake);
        controller.settingsFileName = "ZUV.DAT";
    }

    // Start-up's two steps that touch the file.
    static Outcome startUpSettings()
    {
        probeSettingsFile(handleError);
        return loadSettings(handleError);
    }

    // The whole start-up on `file`, ended by a key at the power-off prompt; what it said.
    const std::vector<std::string>& startUpAndEnd(const std::string& file = "ZUV.DAT")
    {
        fake.tapAt(1000, key::esc);
        EXPECT_THROW(startUp(file), FakeHost::Ended);
        return fake.reports;
    }

    FakeHost fake;
    ScopedWorkingDirectory workingDirectory;
    const fs::path& workDirectory = workingDirectory.path();
};

std::vector<std::string> namesIn(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST_F(SettingsFileTest, FirstStartWritesTheDefaultFileAndTheNextLoadKeepsIt)
{
    ASSERT_EQ(settingsText("QORZUV 343", defaultValues), defaultFile); // the builder below is honest

    static_cast<void>(startUpSettings());
    ASSERT_EQ(defaultFile.size(), 132u);
    EXPECT_EQ(readFile("ZUV.DAT"), defaultFile);
    EXPECT_EQ(settingsInMemory(), defaultValues);
    EXPECT_EQ(controller.checksumLine, "QORZUV 343");

    // A matching file must not be rewritten, not even with the same bytes.
    fs::last_write_time("ZUV.DAT", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto stamp = fs::last_write_time("ZUV.DAT");
    EXPECT_TRUE(loadSettings(handleError).ok());
    EXPECT_EQ(readFile("ZUV.DAT"), defaultFile);
    EXPECT_EQ(fs::last_write_time("ZUV.DAT"), stamp);
}

// The missing-file path of loadSettings itself, without the probe that normally precedes it.
TEST_F(SettingsFileTest, LoadWithoutAFileWritesTheDefaults)
{
    EXPECT_TRUE(loadSettings(handleError).ok());
    EXPECT_EQ(readFile("ZUV.DAT"), defaultFile);
    EXPECT_EQ(settingsInMemory(), defaultValues);
}

struct ChecksumCase {
    const char* name;
    std::int16_t speed;
    std::int16_t delayLoops;
    std::int16_t colourLine;
    const char* expected;
};

void PrintTo(const ChecksumCase& row, std::ostream* out) { *out << row.name; }

class SettingsFileChecksumTest : public ::testing::TestWithParam<ChecksumCase> {
protected:
    void SetUp() override { resetProcessState(fake); }
    FakeHost fake;
};

// The sum wraps at 16 bits and is read as signed; the ports never count and are forced.
TEST_P(SettingsFileChecksumTest, SumsTheEighteenSettings)
{
    const auto& row = GetParam();
    controller.inputPort = 1234;
    controller.outputPort = -5;
    controller.speed = row.speed;
    controller.delayLoops = row.delayLoops;
    controller.colourLine = row.colourLine;
    computeChecksumLine();
    EXPECT_EQ(controller.checksumLine, row.expected);
    EXPECT_EQ(controller.inputPort, 889);
    EXPECT_EQ(controller.outputPort, 888);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFileChecksum, SettingsFileChecksumTest,
    ::testing::Values(ChecksumCase{"Zero", 0, 0, 0, "QORZUV 0"},
                      ChecksumCase{"Negative", -12, 0, 0, "QORZUV-12"},
                      ChecksumCase{"Largest", 32767, 0, 0, "QORZUV 32767"},
                      ChecksumCase{"PastLargestIsMostNegative", 32767, 1, 0, "QORZUV-32768"},
                      ChecksumCase{"FullTurnIsZero", 32767, 32767, 2, "QORZUV 0"},
                      ChecksumCase{"BelowMostNegativeWraps", -32768, -1, 0, "QORZUV 32767"}),
    [](const auto& test) { return std::string(test.param.name); });

// What loadSettings makes of a file: accepted as it stands, or replaced by the defaults.
struct LoadCase {
    std::string name;
    std::string content;
    bool accepted;
    std::int16_t speed = 0;
    std::int16_t colourStandBy = 0;
};

void PrintTo(const LoadCase& row, std::ostream* out) { *out << row.name; }

std::vector<LoadCase> loadCases()
{
    const auto standByTwo = with(defaultValues, 12, 2);
    const auto withStandByLine = [](const std::string& text) {
        return replaceAll(settingsText("QORZUV 339", defaultValues), " 4 \r\n", text);
    };
    const std::string standByTwoFile = settingsText("QORZUV 341", standByTwo);
    return {
        {"StandByChangedUnderTheOldChecksum", settingsText("QORZUV 343", standByTwo), false},
        {"StandByChangedWithItsChecksum", standByTwoFile, true, 100, 2},
        {"OtherPortsWithMatchingChecksum",
         settingsText("QORZUV 343", with(with(defaultValues, 2, 632), 3, 633)), true, 100, 4},
        {"CutAfterTheTenthLine", firstLines(defaultFile, 10), false},
        {"EmptyFile", "", false},
        {"BinaryGarbage", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\x80 ,\x01\x02"s, false},
        {"NulBytes", std::string(132, '\0'), false},
        {"NulBytesInsideNumbers", replaceAll(defaultFile, " 10 ", " 1\0 "s), false},
        {"TrailingBlankOnChecksumLine", settingsText("QORZUV 343 ", defaultValues), false},
        // Accepted, but run at the speed the loops can run; the file keeps what it says.
        {"SumOf32768", settingsText("QORZUV-32768", with(defaultValues, 4, 32525)), true, 100, 4},
        {"NegativeValue", settingsText("QORZUV-212", with(defaultValues, 4, -455)), true, 0, 4},
        {"SumWrapsPast65535",
         settingsText("QORZUV 141", with(with(defaultValues, 4, 32767), 5, 32767)), true, 100, 4},
        {"NumbersOnOneCommaSeparatedLine",
         "QORZUV 341\r\n889,888,100,100,5,10,10,7,7,10,2,10,10,10,10,10,10,10,10,10\r\n", true, 100, 2},
        {"CommaEndsTheChecksumLine", replaceAll(standByTwoFile, "341\r\n 889 \r\n", "341, 889 \r\n"), true,
         100, 2},
        {"LineFeedsOnly", replaceAll(standByTwoFile, "\r\n", "\n"), true, 100, 2},
        {"BlankLinesBetweenNumbers", replaceAll(standByTwoFile, " 5 \r\n", " 5 \r\n\r\n  \r\n"), true,
         100, 2},
        // A value the field cannot hold is skipped: the field keeps its 0, the next line is read.
        {"TooLargeNumberIsSkipped", withStandByLine(" 70000 \r\n"), true, 100, 0},
        {"JustTooLargeNumberIsSkipped", withStandByLine(" 32768 \r\n"), true, 100, 0},
        {"NumberWithTrailingLetterIsSkipped", withStandByLine(" 12x \r\n"), true, 100, 0},
    };
}

class SettingsFileLoadTest : public SettingsFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsFileLoadTest, AcceptsOnlyAMatchingChecksumLine)
{
    const auto& row = GetParam();
    writeFile("ZUV.DAT", row.content);
    EXPECT_TRUE(startUpSettings().ok());
    EXPECT_EQ(controller.inputPort, 889);
    EXPECT_EQ(controller.outputPort, 888);
    if (row.accepted) {
        EXPECT_EQ(readFile("ZUV.DAT"), row.content) << "an accepted file is left as it was";
        EXPECT_EQ(controller.speed, row.speed);
        EXPECT_EQ(controller.colourStandBy, row.colourStandBy);
    } else {
        EXPECT_EQ(readFile("ZUV.DAT"), defaultFile);
        EXPECT_EQ(settingsInMemory(), defaultValues);
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsFileLoad, SettingsFileLoadTest, ::testing::ValuesIn(loadCases()),
                         [](const auto& test) { return test.param.name; });

// Values that would make every step empty (and the loops deaf) or the readout garbled are
// run within range; the accepted file and its checksum line stay as they are.
struct TimingCase {
    const char* name;
    int line;
    std::int16_t written;
    std::int16_t speed;
    std::int16_t delayLoops;
    std::int16_t flashLength;
};

void PrintTo(const TimingCase& row, std::ostream* out) { *out << row.name; }

class SettingsFileTimingTest : public SettingsFileTest,
                               public ::testing::WithParamInterface<TimingCase> {};

TEST_P(SettingsFileTimingTest, RunsTimingValuesWithinRange)
{
    const auto& row = GetParam();
    const auto values = with(defaultValues, row.line, row.written);
    controller.speed = 0;
    controller.delayLoops = 0;
    controller.flashLength = 0;
    setDefaultSettings();
    controller.*settingsFields[static_cast<std::size_t>(row.line - 2)] = row.written;
    computeChecksumLine();
    const std::string file = settingsText(controller.checksumLine, values);
    const std::string judged = controller.checksumLine;
    writeFile("ZUV.DAT", file);

    EXPECT_TRUE(startUpSettings().ok());
    EXPECT_EQ(readFile("ZUV.DAT"), file);
    EXPECT_EQ(controller.checksumLine, judged);
    EXPECT_EQ(controller.speed, row.speed);
    EXPECT_EQ(controller.delayLoops, row.delayLoops);
    EXPECT_EQ(controller.flashLength, row.flashLength);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFileTiming, SettingsFileTimingTest,
    ::testing::Values(TimingCase{"Speed101", 4, 101, 100, 100, 5},
                      TimingCase{"Speed102", 4, 102, 100, 100, 5},
                      TimingCase{"SpeedMinus78", 4, -78, 0, 100, 5},
                      TimingCase{"Speed0", 4, 0, 0, 100, 5},
                      TimingCase{"DelayLoops0", 5, 0, 100, 1, 5},
                      TimingCase{"DelayLoopsNegative", 5, -7, 100, 1, 5},
                      TimingCase{"DelayLoops1", 5, 1, 100, 1, 5},
                      TimingCase{"FlashLengthNegative", 6, -3, 100, 100, 0},
                      TimingCase{"FlashLength0", 6, 0, 100, 100, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// What exists but is no file to read is the user's: it stays, and the defaults run.
TEST_F(SettingsFileTest, DirectoryNamedLikeTheFileIsLeftAlone)
{
    fs::create_directory("ZUV.DAT");
    writeFile("ZUV.DAT/inside", "kept");
    const Outcome loaded = startUpSettings();
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(contains(loaded.problem, "directory")) << loaded.problem;
    EXPECT_TRUE(fs::is_directory("ZUV.DAT"));
    EXPECT_EQ(readFile("ZUV.DAT/inside"), "kept");
    EXPECT_EQ(settingsInMemory(), defaultValues);
}

TEST_F(SettingsFileTest, FifoNamedLikeTheFileNeitherBlocksNorIsRemoved)
{
    ASSERT_EQ(mkfifo("ZUV.DAT", 0600), 0);
    EXPECT_FALSE(startUpSettings().ok());
    EXPECT_TRUE(fs::is_fifo("ZUV.DAT"));
    EXPECT_EQ(settingsInMemory(), defaultValues);
}

// A link that points nowhere must not decide where the default file is created.
TEST_F(SettingsFileTest, DanglingLinkIsReplacedAndNothingIsCreatedAtItsTarget)
{
    fs::create_directory("elsewhere");
    fs::create_symlink(workDirectory / "elsewhere/target", "ZUV.DAT");
    EXPECT_TRUE(startUpSettings().ok());
    EXPECT_FALSE(fs::exists(workDirectory / "elsewhere/target"));
    EXPECT_FALSE(fs::is_symlink("ZUV.DAT"));
    EXPECT_EQ(readFile("ZUV.DAT"), defaultFile);
    EXPECT_EQ(settingsInMemory(), defaultValues);
}

// Settings kept on another disk are read through the link; a damaged one is replaced by a
// file of our own at the link's place, never written through it.
TEST_F(SettingsFileTest, LinkIsReadThroughButNeverWrittenThrough)
{
    fs::create_directory("elsewhere");
    const std::string accepted = settingsText("QORZUV 341", with(defaultValues, 12, 2));
    writeFile("elsewhere/good", accepted);
    fs::create_symlink("elsewhere/good", "ZUV.DAT");
    EXPECT_TRUE(startUpSettings().ok());
    EXPECT_EQ(controller.colourStandBy, 2);
    EXPECT_TRUE(fs::is_symlink("ZUV.DAT"));

    const std::string damaged = settingsText("QORZUV 343", with(defaultValues, 12, 2));
    writeFile("elsewhere/damaged", damaged);
    fs::remove("ZUV.DAT");
    fs::create_symlink("elsewhere/damaged", "ZUV.DAT");
    EXPECT_TRUE(startUpSettings().ok());
    EXPECT_EQ(readFile("elsewhere/damaged"), damaged);
    EXPECT_FALSE(fs::is_symlink("ZUV.DAT"));
    EXPECT_EQ(readFile("ZUV.DAT"), defaultFile);
}

// A rewrite leaves no temporary file behind.
TEST_F(SettingsFileTest, RewriteLeavesOnlyTheFile)
{
    writeFile("ZUV.DAT", "damaged");
    EXPECT_TRUE(startUpSettings().ok());
    EXPECT_EQ(namesIn(workDirectory), std::vector<std::string>{"ZUV.DAT"});
}

// Reading stops after what the format can hold: a huge file is judged at once (it used to be
// read to its end, 85 s for 10 GB) and, its line 1 matching nothing, replaced.
TEST_F(SettingsFileTest, HugeFileIsJudgedFromItsBeginning)
{
    writeFile("ZUV.DAT", "");
    fs::resize_file("ZUV.DAT", 10ull << 30); // sparse: no disk needed
    EXPECT_TRUE(startUpSettings().ok());
    EXPECT_EQ(readFile("ZUV.DAT"), defaultFile);

    // A matching file followed by any amount of text is still accepted as it stands.
    const std::string accepted = settingsText("QORZUV 341", with(defaultValues, 12, 2));
    writeFile("ZUV.DAT", accepted + std::string(maxSettingsFileBytes * 2, 'x'));
    EXPECT_TRUE(startUpSettings().ok());
    EXPECT_EQ(controller.colourStandBy, 2);
}

// Root reads anything: the unreadable case needs an ordinary user (the end-to-end tests run
// it as one).
TEST_F(SettingsFileTest, UnreadableFileIsLeftAsItIs)
{
    const std::string accepted = settingsText("QORZUV 341", with(defaultValues, 12, 2));
    writeFile("ZUV.DAT", accepted);
    fs::permissions("ZUV.DAT", fs::perms::none);
    if (std::ifstream("ZUV.DAT")) GTEST_SKIP() << "this user reads files of mode 000 (root)";
    ASSERT_FALSE(startUpSettings().ok());
    fs::permissions("ZUV.DAT", fs::perms::owner_read);
    EXPECT_EQ(readFile("ZUV.DAT"), accepted);
    EXPECT_EQ(settingsInMemory(), defaultValues);
}

// Writing into a vanished directory fails with "not found" too; that must not recurse into
// writing the defaults again and again.
TEST_F(SettingsFileTest, VanishedWorkingDirectoryRunsOnTheDefaults)
{
    fs::create_directory("gone");
    fs::current_path("gone");
    fs::remove(workDirectory / "gone");
    static_cast<void>(startUpSettings());
    EXPECT_EQ(settingsInMemory(), defaultValues);
}

// A damaged file that cannot be replaced: returns the file as start-up leaves it, or nothing
// when this user may write anyway (root).
std::optional<std::string> startWithUndeletableFile(const fs::path& directory, const std::string& damaged,
                                                    bool readOnlyFile,
                                                    const std::function<void()>& startUp)
{
    writeFile("ZUV.DAT", damaged);
    if (readOnlyFile) fs::permissions("ZUV.DAT", fs::perms::owner_read);
    fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream("probe")) return std::nullopt;
    startUp();
    return readFile("ZUV.DAT");
}

// The one line of a damaged file that a read-only directory keeps.
void expectSaidOnceItIsKept(const std::vector<std::string>& reports)
{
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(contains(reports[0], "ZUV.DAT (Permission denied)")) << reports[0];
    EXPECT_TRUE(contains(reports[0], "the damaged file is left as it is")) << reports[0];
}

// The new file can only come into being beside the old one; in a read-only directory the
// damaged file stays as it was, never half-written, and one line says so.
TEST_F(SettingsFileTest, ReadOnlyDirectoryKeepsTheDamagedFileAndRunsOnTheDefaults)
{
    const std::string damaged = settingsText("QORZUV 343", with(defaultValues, 12, 2));
    const auto left = startWithUndeletableFile(workDirectory, damaged, false, [this] { startUpAndEnd(); });
    if (!left) GTEST_SKIP() << "this user may write a read-only directory (root)";
    EXPECT_EQ(left, damaged);
    EXPECT_EQ(settingsInMemory(), defaultValues);
    expectSaidOnceItIsKept(fake.reports);
}

TEST_F(SettingsFileTest, ReadOnlyFileInReadOnlyDirectoryRunsOnTheDefaults)
{
    const std::string damaged = settingsText("QORZUV 343", with(defaultValues, 12, 2));
    const auto left = startWithUndeletableFile(workDirectory, damaged, true, [this] { startUpAndEnd(); });
    if (!left) GTEST_SKIP() << "this user may write a read-only directory (root)";
    EXPECT_EQ(left, damaged);
    EXPECT_EQ(settingsInMemory(), defaultValues);
    expectSaidOnceItIsKept(fake.reports);
}

// sysfs refuses new files even to root: the file can be neither found nor created.
TEST_F(SettingsFileTest, DirectoryThatRefusesNewFilesRunsOnTheDefaults)
{
    if (!fs::is_directory("/sys") || fs::exists("/sys/ZUV.DAT")) GTEST_SKIP() << "no sysfs here";
    fs::current_path("/sys");
    static_cast<void>(startUpSettings());
    EXPECT_FALSE(fs::exists("/sys/ZUV.DAT"));
    EXPECT_EQ(settingsInMemory(), defaultValues);
}

// As under `ulimit -f 0`: a new file can be made but takes no byte. SIGXFSZ is ignored, as
// the program does, so the write fails with EFBIG.
class NoRoomInFiles {
public:
    NoRoomInFiles()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
        previous = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~NoRoomInFiles()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    NoRoomInFiles(const NoRoomInFiles&) = delete;
    NoRoomInFiles& operator=(const NoRoomInFiles&) = delete;

private:
    rlimit saved{};
    void (*previous)(int) = SIG_DFL;
};

// A failed write must not cost the old file or link: it used to be removed before the new
// file was written, which then failed and left nothing. One line says what happened.
TEST_F(SettingsFileTest, FailedRewriteKeepsTheDamagedFileOrLinkAndSaysSo)
{
    const std::string damaged = settingsText("QORZUV 343", with(defaultValues, 12, 2));
    writeFile("target", damaged);
    writeFile("ZUV.DAT", damaged);
    fs::create_symlink("target", "link.DAT");
    for (const char* name : {"ZUV.DAT", "link.DAT"}) {
        SCOPED_TRACE(name);
        fake.reports.clear();
        {
            const NoRoomInFiles full;
            startUpAndEnd(name);
        }
        EXPECT_EQ(readFile(name), damaged);
        EXPECT_EQ(readFile("target"), damaged);
        EXPECT_EQ(settingsInMemory(), defaultValues);
        ASSERT_EQ(fake.reports.size(), 1u);
        EXPECT_TRUE(contains(fake.reports[0], std::string(name) + " (File too large)")) << fake.reports[0];
        EXPECT_TRUE(contains(fake.reports[0], "the damaged file is left as it is")) << fake.reports[0];
    }
    EXPECT_TRUE(fs::is_symlink("link.DAT"));
    EXPECT_EQ(namesIn(workDirectory), (std::vector<std::string>{"ZUV.DAT", "link.DAT", "target"}));
}

// A file that cannot come into being (no folder for it, a file where its folder should be)
// says so once, and claims no file that is not there.
TEST_F(SettingsFileTest, FileThatCannotBeWrittenSaysOneLine)
{
    writeFile("plain", "not a folder");
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {(workDirectory / "gone/x/ZUV.DAT").string(), "No such file or directory"},
        {(workDirectory / "plain/glowmasterian/ZUV.DAT").string(), "Not a directory"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        fake.reports.clear();
        startUpAndEnd(row.file);
        EXPECT_EQ(settingsInMemory(), defaultValues);
        ASSERT_EQ(fake.reports.size(), 1u);
        EXPECT_EQ(fake.reports[0], "settings: cannot write " + row.file + " (" + row.reason +
                                       "); running on the default settings");
    }
    EXPECT_EQ(readFile("plain"), "not a folder");
}

// The host found no folder for the file: one line, its reason, and no file touched.
TEST_F(SettingsFileTest, UnusableLocationIsSaidOnceAndNoFileIsTouched)
{
    fake.tapAt(1000, key::esc);
    EXPECT_THROW(startUp("ZUV.DAT", "cannot make the settings directory /x: it exists and is not a directory"),
                 FakeHost::Ended);
    EXPECT_EQ(fake.reports, std::vector<std::string>{"settings: cannot make the settings directory /x: it "
                                                     "exists and is not a directory; running on the default "
                                                     "settings"});
    EXPECT_EQ(settingsInMemory(), defaultValues);
    EXPECT_TRUE(namesIn(workDirectory).empty());
}

} // namespace
