/*
 * Tables of option, environment and directory flag check the path that locateSettingsFile picks,
 * and the message it gives when no absolute home is left. The later tests build real directories
 * under a temporary root, turn HOME or XDG_CONFIG_HOME into a SettingsLocation and hand that to
 * makeSettingsDirectory. The `problem` it returns is empty on success and otherwise one line
 * naming the path and the reason.
 */
#include "app/settings_location.h"

#include "platform/printable.h"
#include "tests/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The empty XDG_CONFIG_HOME makes the word xdg fall back to .config under HOME.
const SettingsEnvironment user{"", "/home/ann"};

TEST(SettingsLocation, OptionAndEnvironmentGiveTheFile)
{
    // Only the word xdg fills configHome and directory; a path leaves both empty. A trailing slash
    // is not doubled in the file, so "conf/" gives conf/ZUV.DAT, but configHome keeps the slash of
    // "/x/cfg/" as it was given.
    const struct {
        const char* option;
        SettingsEnvironment environment;
        bool isDirectory;
        SettingsLocation expected;
    } cases[] = {
        {"", user, false, {"ZUV.DAT", "", ""}},
        {"my.dat", user, false, {"my.dat", "", ""}},
        {"/etc/glow.dat", user, false, {"/etc/glow.dat", "", ""}},
        {"conf", user, true, {"conf/ZUV.DAT", "", ""}},
        {"/srv/glow/", user, true, {"/srv/glow/ZUV.DAT", "", ""}},
        // A trailing '/' names a directory even before it exists.
        {"conf/", user, false, {"conf/ZUV.DAT", "", ""}},
        {"xdg", {"/x/cfg", "/home/ann"}, false,
         {"/x/cfg/glowmasterian/ZUV.DAT", "/x/cfg", "/x/cfg/glowmasterian"}},
        {"xdg", {"/x/cfg/", "/home/ann"}, false,
         {"/x/cfg/glowmasterian/ZUV.DAT", "/x/cfg/", "/x/cfg/glowmasterian"}},
        {"xdg", user, false,
         {"/home/ann/.config/glowmasterian/ZUV.DAT", "/home/ann/.config",
          "/home/ann/.config/glowmasterian"}},
        // A relative XDG_CONFIG_HOME is ignored.
        {"xdg", {"cfg", "/home/ann"}, false,
         {"/home/ann/.config/glowmasterian/ZUV.DAT", "/home/ann/.config",
          "/home/ann/.config/glowmasterian"}},
        {"xdg", {"", "/"}, false,
         {"/.config/glowmasterian/ZUV.DAT", "/.config", "/.config/glowmasterian"}},
        // The word wins over a directory of that name; other spellings are paths.
        {"xdg", user, true,
         {"/home/ann/.config/glowmasterian/ZUV.DAT", "/home/ann/.config",
          "/home/ann/.config/glowmasterian"}},
        {"./xdg", user, true, {"./xdg/ZUV.DAT", "", ""}},
        {"XDG", user, false, {"XDG", "", ""}},
    };
    for (const auto& c : cases) {
        const auto result = locateSettingsFile(c.option, c.environment, c.isDirectory);
        const std::string given = std::string("--settings=") + c.option + " XDG_CONFIG_HOME=" +
                                  c.environment.xdgConfigHome + " HOME=" + c.environment.home +
                                  (c.isDirectory ? " (a directory)" : "");
        // ASSERT, because value() below has nothing to give when the result is a failure.
        ASSERT_TRUE(result.ok()) << given << " -> " << result.outcome().message();
        const SettingsLocation* location = &result.value();
        EXPECT_EQ(location->file, c.expected.file) << given;
        EXPECT_EQ(location->configHome, c.expected.configHome) << given;
        EXPECT_EQ(location->directory, c.expected.directory) << given;
    }
}

TEST(SettingsLocation, XdgWithoutAnAbsoluteHomeSaysWhy)
{
    const struct {
        SettingsEnvironment environment;
        // The part of the message that differs by row. With {"cfg", ""} the relative
        // XDG_CONFIG_HOME is passed over, so the empty HOME is blamed; a HOME that is set but
        // relative is quoted.
        std::string errorNames;
    } cases[] = {
        {{"", ""}, "HOME is unset or empty"},
        {{"cfg", ""}, "HOME is unset or empty"},
        {{"", "ann"}, "HOME is 'ann'"},
        {{"", "ann\n\x1b[2J"}, "HOME is '" + printable("ann\n\x1b[2J") + "'"},
    };
    for (const auto& c : cases) {
        const auto result = locateSettingsFile("xdg", c.environment, false);
        ASSERT_FALSE(result.ok()) << "HOME=" << printable(c.environment.home) << " was accepted";
        const std::string* error = &result.outcome().problem;
        EXPECT_NE(error->find("--settings=xdg needs an absolute XDG_CONFIG_HOME or HOME"),
                  std::string::npos)
            << *error;
        EXPECT_NE(error->find(c.errorNames), std::string::npos) << printable(*error);
    }
}

// Real directories under a fresh temporary one; umask 0, so a mode shows what was asked for.
class SettingsDirectory : public testing::Test {
protected:
    // The umask belongs to the whole process, so the old one is kept for TearDown, which runs even
    // after a failed ASSERT in the test body.
    void SetUp() override { savedUmask = ::umask(0); }
    void TearDown() override { ::umask(savedUmask); }

    // The location for --settings=xdg with HOME at `home` under the root.
    SettingsLocation xdgUnder(const std::string& home) const
    {
        // `home` needs its own leading slash and root must be absolute: a relative HOME is
        // refused, which would leave no value to take.
        return locateSettingsFile("xdg", {"", root + home}, false).value();
    }

    static ::mode_t modeOf(const std::string& path)
    {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        // Drops the file type bits but keeps the set-id and sticky bits, so a stray one would fail
        // the comparison with 0700.
        return status.st_mode & 07777;
    }

    static void makeFile(const std::string& path) { std::ofstream(path) << "x"; }

    ::mode_t savedUmask = 0;
    TemporaryDirectory directory{"settings-"};
    // Declared after `directory`, since members are initialised in declaration order and this one
    // reads its path.
    const std::string root = directory.path().string();
};

TEST_F(SettingsDirectory, MissingConfigHomeAndFolderAreMadePrivate)
{
    std::filesystem::create_directory(root + "/home");
    const SettingsLocation location = xdgUnder("/home");
    ASSERT_EQ(makeSettingsDirectory(location).problem, "");
    EXPECT_EQ(modeOf(root + "/home/.config"), 0700u);
    EXPECT_EQ(modeOf(root + "/home/.config/glowmasterian"), 0700u);
    // Once they are there, making them again is no failure.
    EXPECT_EQ(makeSettingsDirectory(location).problem, "");
}

TEST_F(SettingsDirectory, ExistingDirectoriesKeepTheirModes)
{
    // With umask 0 this makes .config with mode 0777. The chmod below sets 0755, which differs
    // from the 0700 that a newly made directory gets.
    std::filesystem::create_directories(root + "/home/.config");
    ::chmod((root + "/home/.config").c_str(), 0755);
    ASSERT_EQ(makeSettingsDirectory(xdgUnder("/home")).problem, "");
    EXPECT_EQ(modeOf(root + "/home/.config"), 0755u);
    EXPECT_EQ(modeOf(root + "/home/.config/glowmasterian"), 0700u);

    ::chmod((root + "/home/.config/glowmasterian").c_str(), 0750);
    // Both directories exist by now, so this call must leave 0750 alone rather than tighten it to
    // 0700.
    ASSERT_EQ(makeSettingsDirectory(xdgUnder("/home")).problem, "");
    EXPECT_EQ(modeOf(root + "/home/.config/glowmasterian"), 0750u);
}

TEST_F(SettingsDirectory, ALinkToADirectoryWillDo)
{
    std::filesystem::create_directories(root + "/elsewhere/glowmasterian");
    // The config home itself is a link here, so a check that did not follow links would refuse it.
    std::filesystem::create_directory_symlink(root + "/elsewhere", root + "/cfg");
    const auto result = locateSettingsFile("xdg", {root + "/cfg", ""}, false);
    EXPECT_EQ(makeSettingsDirectory(result.value()).problem, "");
}

TEST_F(SettingsDirectory, FailuresNameThePathAndTheReason)
{
    // Each row has its own HOME, because what one row leaves under root is still there for the
    // next. The last three put a plain file at HOME, at .config and at the folder in turn.
    const struct {
        const char* home;  // HOME under the root
        const char* file;  // a plain file made under the root first, or nothing
        const char* named; // the path under the root the message names
        const char* reason;
    } cases[] = {
        // A HOME that does not exist (/nonexistent of system users) is not made.
        {"/nonexistent", nullptr, "/nonexistent/.config", "No such file or directory"},
        {"/a\nb", nullptr, "/a\nb/.config", "No such file or directory"},
        {"/home", "/home", "/home/.config", "Not a directory"},
        {"/h1", "/h1/.config", "/h1/.config", "exists and is not a directory"},
        {"/h2", "/h2/.config/glowmasterian", "/h2/.config/glowmasterian",
         "exists and is not a directory"},
    };
    for (const auto& c : cases) {
        if (c.file != nullptr) {
            // For "/h1/.config" this makes /h1, and the file then takes the place of .config. For
            // "/home" the parent is root, which already exists, and that is no error.
            std::filesystem::create_directories(std::filesystem::path(root + c.file).parent_path());
            makeFile(root + c.file);
        }
        const std::string problem = makeSettingsDirectory(xdgUnder(c.home)).problem;
        // The colon ends the path, so a message about /h1/.config/glowmasterian cannot pass for
        // one about /h1/.config.
        const std::string expected = printable(root + c.named) + ": ";
        EXPECT_NE(problem.find("settings directory " + expected), std::string::npos)
            << printable(problem);
        EXPECT_NE(problem.find(c.reason), std::string::npos) << printable(problem);
        // The HOME with a line break in it would split the message if it were copied in raw.
        EXPECT_EQ(problem.find('\n'), std::string::npos) << printable(problem);
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/nonexistent"));
}

} // namespace
