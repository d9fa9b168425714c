#pragma once
// The remote panel's password: a file that holds its crypt(3) hash (yescrypt "$y$…" or
// SHA-512 "$6$…" as mkpasswd makes them), never the password itself, checked with
// libxcrypt's crypt_rn.

#include "platform/outcome.h"

#include <string>
#include <string_view>

struct PasswordHash {
    std::string hash;
    std::string warning; // a file that others may read, or empty
};

// Reads the hash from `path`: one line, nothing else. Refused: a file that is not a regular
// file, one that others than its owner may write (they could put a password of their own
// in), one owned by another user than this program's (or root), one without a hash, a hash of
// a method libxcrypt calls legacy (MD5) or does not know, an incomplete one (no password can
// match it), a NUL byte, and the hash of the empty password.
Result<PasswordHash> readPasswordHash(const std::string& path);

// True when `password` hashes to `hash`; the comparison takes the same time wherever the
// two differ.
bool passwordMatches(const std::string& hash, std::string_view password);
