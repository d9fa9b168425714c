/*
 * Loads a crypt(3) hash from a file and tests passwords against it. readPasswordHash checks the
 * open file's type, owner and mode before reading a byte, then the shape of its text, and then has
 * crypt itself judge the hash, stopping at the first failure. completeHash and passwordMatches
 * come last there because they compute real hashes, which is slow by design. passwordMatches keeps
 * no state and takes the hash that readPasswordHash returned.
 */
#include "platform/remote/password_file.h"

#include "platform/printable.h"

#include <crypt.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A hash line is well under this; a bigger file is no password file.
constexpr std::size_t maxFileBytes = 1024;

std::string named(const std::string& path) { return "the password file " + printable(path); }

bool equalInConstantTime(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differences gather without an early exit, so the time does not show how many leading bytes
    // agreed; only a difference in length returns at once.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string ownerName(uid_t uid)
{
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    // The strings of `entry` lie in `buffer`, so the name is copied out before the return. An
    // unknown user, or an entry too big for 4096 bytes, gives the number instead.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return printable(found->pw_name);
    return "user " + std::to_string(uid);
}

// The system's own crypt of a probe with the same setting comes back of the same form and
// length: a hash cut short ("$6$", a salt without its hash) or one with junk after it never
// does, and no password would ever match it.
bool completeHash(const std::string& hash)
{
    auto data = std::make_unique<crypt_data>();
    const char* probe = crypt_rn("probe", hash.c_str(), data.get(), sizeof *data);
    if (probe == nullptr || probe[0] == '*') return false;
    const std::string_view made(probe);
    // For "$6$salt$hash" the part compared is "$6$salt$"; what follows is checked by length alone,
    // as it comes from the probe.
    const auto settingEnd = hash.rfind('$');
    return made.size() == hash.size() && settingEnd != std::string::npos &&
           made.substr(0, settingEnd + 1) == std::string_view(hash).substr(0, settingEnd + 1);
}

} // namespace

Result<PasswordHash> readPasswordHash(const std::string& path)
{
    const std::string makeOne = "make one with: mkpasswd -m yescrypt > " + printable(path);
    // O_NONBLOCK keeps a FIFO without a writer from stalling the open; the regular-file check
    // below then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Outcome::failure("cannot open " + named(path) + ": " + std::strerror(errno));
    struct stat info{};
    std::string text;
    Outcome read = Outcome::success();
    // fstat asks about the open descriptor, so the checks hold for the very file that is read even
    // if the path is replaced meanwhile.
    if (fstat(fd, &info) != 0) {
        read = Outcome::failure("cannot read " + named(path) + ": " + std::strerror(errno));
    } else if (!S_ISREG(info.st_mode)) {
        read = Outcome::failure(named(path) + " is not a regular file");
    } else if (info.st_uid != geteuid() && info.st_uid != 0) {
        read = Outcome::failure(named(path) + " belongs to " + ownerName(info.st_uid) +
                                ", who could set a password of their own",
                                "chown " + ownerName(geteuid()) + " " + printable(path));
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        read = Outcome::failure(named(path) + " may be written by others than its owner, who could "
                                "set a password of their own", "chmod go-w " + printable(path));
    } else {
        // One byte over the limit: 1024 bytes are accepted, while a 1025th fills the buffer and
        // shows that the file is too long.
        char buffer[maxFileBytes + 1];
        std::size_t got = 0;
        while (got < sizeof buffer) {
            const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) read = Outcome::failure("cannot read " + named(path) + ": " + std::strerror(errno));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (read.ok() && got > maxFileBytes)
            read = Outcome::failure(named(path) + " is too long for a password hash", makeOne);
        text.assign(buffer, std::min(got, maxFileBytes));
        explicit_bzero(buffer, sizeof buffer);
    }
    close(fd);
    if (!read.ok()) return read;

    if (text.find('\0') != std::string::npos)
        return Outcome::failure(named(path) + " holds a NUL byte, which no hash does", makeOne);
    if (text.ends_with('\n')) text.pop_back();
    if (text.ends_with('\r')) text.pop_back();
    const bool oneLine = text.find_first_of("\r\n") == std::string::npos;
    if (text.empty() || !oneLine || !text.starts_with('$'))
        return Outcome::failure(named(path) + " holds no password hash", makeOne);
    switch (crypt_checksalt(text.c_str())) {
    case CRYPT_SALT_OK: break;
    case CRYPT_SALT_METHOD_LEGACY:
        return Outcome::failure(named(path) + " holds a hash of a method too weak to use", makeOne);
    default: return Outcome::failure(named(path) + " holds no hash that crypt(3) knows", makeOne);
    }
    if (!completeHash(text))
        return Outcome::failure(named(path) + " holds an incomplete hash that no password matches", makeOne);
    if (passwordMatches(text, ""))
        return Outcome::failure(named(path) + " holds the hash of the empty password, which would "
                                "open the panel to anyone", makeOne + " (and type a password)");
    PasswordHash hash;
    // Being readable by everyone only warns, unlike being writable, and the hash is still
    // returned.
    if ((info.st_mode & S_IROTH) != 0) {
        hash.warning = named(path) + " may be read by everyone, who could try passwords against "
                       "its hash at leisure; chmod o-r " + printable(path);
    }
    hash.hash = std::move(text);
    return hash;
}

bool passwordMatches(const std::string& hash, std::string_view password)
{
    // crypt takes a C string, so "abc" followed by a NUL and more text would be judged as plain
    // "abc".
    if (hash.empty() || password.find('\0') != std::string_view::npos) return false;
    const std::string phrase(password);
    // crypt_data is large (tens of kilobytes): not for the stack of a server thread.
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_rn(phrase.c_str(), hash.c_str(), data.get(), sizeof *data);
    // crypt_rn reports failure by null or a string starting with '*'. `result` points into `data`,
    // so the comparison must come before the wipe.
    const bool match = result != nullptr && result[0] != '*' && equalInConstantTime(result, hash);
    explicit_bzero(data.get(), sizeof *data);
    return match;
}
