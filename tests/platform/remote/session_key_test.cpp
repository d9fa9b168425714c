/*
 * Covers the two halves of a session that survives a restart. The first test gives SessionTokens a
 * fixed key, hash text and clock, and checks when a token issued by one object is valid for
 * another. The fixture's tests cover the file that keeps the key: loadOrMakeSessionKey makes it on
 * the first call, reads the same key on the next, and refuses a path whose kind, mode or size is
 * wrong.
 */
#include "platform/remote/session_key.h"
#include "platform/remote/session_tokens.h"
#include "tests/support/temporary_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

// No password is checked against these two; what counts is that they differ.
constexpr const char* hashA = "$y$j9T$salt$aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* hashB = "$y$j9T$tlas$bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// A session holds across a restart (a new SessionTokens with the same key and password),
// for its lifetime and no longer, and ends with a new password file or another key.
TEST(SessionTokensTest, ASessionOutlivesARestartButNotANewPassword)
{
    SessionKey key{};
    key[0] = 7;
    std::int64_t now = 1'800'000'000;
    const auto clock = [&now] { return now; };
    // The issuing object is gone after this statement, and each check below makes a new one, so
    // the token can be valid only through the key, the hash and the clock.
    const auto token = SessionTokens(key, hashA, clock).issue();
    ASSERT_TRUE(token);
    const struct {
        const char* name;
        SessionKey key;
        const char* hash;
        // The time at which the token is checked. The end of the lifetime is exact: its last
        // second is valid and the next is not. A token from the future is allowed 60 seconds but
        // not 3600.
        std::int64_t at;
        bool valid;
    } cases[] = {
        {"the same process, at once", key, hashA, now, true},
        {"after a restart, a day later", key, hashA, now + 24 * 3600, true},
        {"at the end of its lifetime", key, hashA, now + SessionTokens::lifetime.count(), true},
        {"after it", key, hashA, now + SessionTokens::lifetime.count() + 1, false},
        {"a clock set back a little", key, hashA, now - 60, true},
        {"issued far in the future", key, hashA, now - 3600, false},
        {"a new password file", key, hashB, now, false},
        {"another key", SessionKey{}, hashA, now, false},
    };
    for (const auto& c : cases) {
        std::int64_t then = c.at;
        EXPECT_EQ(SessionTokens(c.key, c.hash, [&then] { return then; }).valid(*token), c.valid) << c.name;
    }
}

class SessionKeyTest : public ::testing::Test {
protected:
    TemporaryDirectory directory;
    std::string path() const { return (directory.path() / "remote-session-key").string(); }
};

TEST_F(SessionKeyTest, AKeyIsMadeOnceWithModeSixHundredAndKept)
{
    const Result<SessionKey> made = loadOrMakeSessionKey(path());
    ASSERT_TRUE(made.ok()) << made.outcome().message();
    // The word struct is needed here because stat is also the name of the function called below.
    struct stat info{};
    ASSERT_EQ(stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, static_cast<off_t>(sessionKeyBytes));
    const Result<SessionKey> again = loadOrMakeSessionKey(path());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), made.value());
    // The value is checked as well as the equality above: a key left all zero would be the same on
    // both calls.
    EXPECT_NE(made.value(), SessionKey{});
    for (const auto& entry : std::filesystem::directory_iterator(directory.path()))
        EXPECT_EQ(entry.path().filename(), "remote-session-key") << "a temporary file left behind";
}

TEST_F(SessionKeyTest, AKeyToDistrustIsRefusedWithWhatToDo)
{
    const struct {
        const char* name;
        // Puts something unfit at the path. A plain function pointer is enough because the lambdas
        // capture nothing.
        void (*make)(const std::string& path);
        const char* said;
    } cases[] = {
        {"readable by others", [](const std::string& p) { std::ofstream(p) << std::string(32, 'k'); chmod(p.c_str(), 0644); },
         "may be read or written by others"},
        {"too short", [](const std::string& p) { std::ofstream(p) << "short"; chmod(p.c_str(), 0600); }, "is no key (5 bytes)"},
        {"a link", [](const std::string& p) { ASSERT_EQ(symlink("/etc/passwd", p.c_str()), 0); }, "is a symbolic link"},
        {"a directory", [](const std::string& p) { mkdir(p.c_str(), 0700); }, "is not a regular file"},
    };
    for (const auto& c : cases) {
        // The cases leave a file, a link or a directory at the same path, so it is cleared first.
        // For the link, remove_all deletes the link itself and leaves its target alone.
        std::filesystem::remove_all(path());
        c.make(path());
        const Result<SessionKey> read = loadOrMakeSessionKey(path());
        // The load must fail here instead of putting a new key in place: as the first test shows,
        // another key ends the sessions already issued.
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_NE(read.outcome().message().find(c.said), std::string::npos) << c.name << ": " << read.outcome().message();
    }
}

} // namespace
