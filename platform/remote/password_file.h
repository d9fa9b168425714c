#pragma once
// The remote panel's password: a file that holds its crypt(3) hash (yescrypt "$y$…" or
// SHA-512 "$6$…" as mkpasswd makes them), never the password itself, checked with
// libxcrypt's crypt_rn.

#include <string>
#include <string_view>

struct PasswordHashRead {
    std::string hash;    // empty when the file cannot be used
    std::string problem; // why not, for one line on standard error
    std::string warning; // a usable file that others may read, or empty
};

// Reads the hash from `path`: one line, nothing else. Refused: a file that is not a regular
// file, one that others than its owner may write (they could put a password of their own
// in), one without a hash, a hash of a method libxcrypt calls legacy (DES, MD5) or does not
// know.
PasswordHashRead readPasswordHash(const std::string& path);

// True when `password` hashes to `hash`; the comparison takes the same time wherever the
// two differ.
bool passwordMatches(const std::string& hash, std::string_view password);
