/*
 * Password files are written into a temporary directory, read back with readPasswordHash, and
 * judged by the hash and warning they give or by the words of the refusal. The hashes are made at
 * run time through crypt, so they have the form the installed library makes. The fixture's write
 * uses one path for everything, so each file replaces the one before it. The last test needs no
 * file: it checks which strings a SessionTokens object takes for tokens it issued.
 */
#include "platform/remote/password_file.h"
#include "platform/remote/session_tokens.h"

#include "tests/support/temporary_directory.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

namespace {

// A hash as mkpasswd makes it, with a cheap cost: the tests only need its form.
std::string hashOf(const char* password, const char* prefix)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // The cost means different things to the two methods: for yescrypt it is a small step number,
    // for $6$ a count of rounds, of which 1000 is the fewest.
    const bool yescrypt = std::string(prefix) == "$y$";
    // With no random bytes given, the library takes the salt from the system, so two calls with
    // one password give different hashes. A failure gives an empty string, which starts_with in
    // the first test then catches.
    if (crypt_gensalt_rn(prefix, yescrypt ? 1 : 1000, nullptr, 0, setting, sizeof setting) == nullptr) return {};
    crypt_data data{};
    const char* hash = crypt_rn(password, setting, &data, sizeof data);
    // The hash lies inside data, which ends with this call, so it has to be copied into the
    // returned string here.
    return hash != nullptr ? hash : "";
}

class PasswordFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& text, mode_t mode = 0600)
    {
        const std::string path = (directory.path() / "password").string();
        // The stream is a temporary: it is closed, and so flushed, at the end of this statement,
        // before anyone reads the file.
        std::ofstream(path, std::ios::trunc) << text;
        // The mode is set explicitly because the umask limits what a new file gets, and a file
        // that is already there keeps its old mode when it is truncated.
        chmod(path.c_str(), mode);
        return path;
    }
    TemporaryDirectory directory;
};

TEST_F(PasswordFileTest, TheHashChecksItsPasswordAndNoOther)
{
    for (const char* prefix : {"$y$", "$6$"}) {
        SCOPED_TRACE(prefix);
        const std::string hash = hashOf("lamps on", prefix);
        ASSERT_TRUE(hash.starts_with(prefix));
        // The file ends in a newline, as an editor leaves it, yet the hash read must equal the one
        // without it.
        const Result<PasswordHash> read = readPasswordHash(write(hash + "\n"));
        ASSERT_TRUE(read.ok()) << read.outcome().message();
        EXPECT_EQ(read->warning, "");
        EXPECT_EQ(read->hash, hash);
        EXPECT_TRUE(passwordMatches(read->hash, "lamps on"));
        // The last entry is given its length, 10, so that the NUL and the x count. Code that
        // handed it to crypt as a C string would see just "lamps on" and accept it.
        const std::string_view wrongs[] = {"lamps off", "lamps on ", "Lamps on", "", std::string_view("lamps on\0x", 10)};
        for (const std::string_view wrong : wrongs)
            EXPECT_FALSE(passwordMatches(read->hash, wrong)) << wrong;
    }
}

TEST_F(PasswordFileTest, AFileThatCannotBeTrustedOrHoldsNoHashIsRefusedSayingWhy)
{
    const std::string goodHash = hashOf("x", "$6$");
    const struct {
        const char* name;
        std::string text;
        mode_t mode;
        // Part of the message, specific enough that a case cannot pass by being refused for some
        // other reason. The first two rows hold a good hash, so it is their mode alone that is
        // refused.
        const char* said;
    } cases[] = {
        {"others may write it", goodHash, 0602, "chmod go-w"},
        {"its group may write it", goodHash, 0620, "chmod go-w"},
        {"the password itself", "lamps on\n", 0600, "holds no password hash"},
        {"empty", "", 0600, "holds no password hash"},
        {"two lines", goodHash + "\n" + goodHash + "\n", 0600, "holds no password hash"},
        {"DES, a legacy method", "abJnggxhB/yWI", 0600, "holds no password hash"},
        {"MD5, a legacy method", "$1$saltsalt$qjXMvbEw8oaL.CzflDugX/", 0600, "too weak"},
        {"an unknown method", "$9$abc$def", 0600, "no hash that crypt(3) knows"},
        {"far too long", "$6$" + std::string(2000, 'a'), 0600, "too long"},
        // Hashes that no password can match: the right one would be refused for ever.
        {"a method and nothing else", "$6$\n", 0600, "incomplete hash"},
        {"a yescrypt salt without its hash", "$y$j9T$F5Jx5fExrKuPp53xLKQ..1\n", 0600, "incomplete hash"},
        {"a hash cut short", goodHash.substr(0, goodHash.size() - 5), 0600, "incomplete hash"},
        {"a hash with more after it", goodHash + "xyz", 0600, "incomplete hash"},
        {"a NUL byte and junk after a good hash", goodHash + std::string("\0junk", 5), 0600, "NUL"},
        {"the empty password's hash", hashOf("", "$y$") + "\n", 0600, "empty password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<PasswordHash> read = readPasswordHash(write(c.text, c.mode));
        ASSERT_FALSE(read.ok());
        const std::string said = read.outcome().message();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("the password file"), std::string::npos) << said;
    }
    // A missing file and a directory stand outside the table because write would make a regular
    // file of them.
    EXPECT_NE(readPasswordHash(directory.file("missing")).outcome().message().find("No such file"),
              std::string::npos);
    EXPECT_NE(readPasswordHash(directory.path().string()).outcome().message().find("not a regular file"),
              std::string::npos);
}

// Whoever owns the file may put a hash of their own in it: only this program's user or root.
TEST_F(PasswordFileTest, AFileOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    const std::string path = write(hashOf("x", "$6$"));
    // Mode and contents stay good, so the owner is the one thing left to refuse.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    const Result<PasswordHash> read = readPasswordHash(path);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.outcome().message().find("who could set a password of their own"), std::string::npos)
        << read.outcome().message();
    ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
    EXPECT_TRUE(readPasswordHash(path).ok()) << "root's own file";
}

TEST_F(PasswordFileTest, AHashEveryoneMayReadIsUsedWithAWarning)
{
    // Reading bits for others give a warning where writing bits, in the table above, give a
    // refusal.
    const Result<PasswordHash> read = readPasswordHash(write(hashOf("x", "$y$"), 0644));
    ASSERT_TRUE(read.ok()) << read.outcome().message();
    EXPECT_NE(read->hash, "");
    EXPECT_NE(read->warning.find("chmod o-r"), std::string::npos) << read->warning;
}

TEST(SessionTokens, OnlyIssuedTokensAreValid)
{
    SessionTokens tokens;
    const auto first = tokens.issue();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 2 * SessionTokens::tokenBytes);
    EXPECT_TRUE(tokens.valid(*first));
    std::string altered = *first;
    // The last digit is swapped for another hex digit, so the length and the alphabet stay right
    // and the value alone is wrong.
    altered.back() = altered.back() == '0' ? '1' : '0';
    for (const std::string& wrong : {altered, first->substr(1), *first + "0", std::string(), std::string(64, 'g')})
        EXPECT_FALSE(tokens.valid(wrong)) << wrong;
    std::set<std::string> seen{*first};
    // Counting from 1 leaves room for the first token: 63 more make 64 different ones.
    for (int i = 1; i < 64; ++i) seen.insert(*tokens.issue());
    EXPECT_EQ(seen.size(), 64u) << "tokens repeat";
    EXPECT_TRUE(tokens.valid(*first));
    EXPECT_FALSE(SessionTokens().valid(*first)) << "another process's key";
}

} // namespace
