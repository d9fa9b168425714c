#pragma once
// The settings file on disk. Reading follows a symbolic link (settings may live on another
// disk) but never blocks on a FIFO or device and never reads without end; writing never goes
// through a link: the new file is made under a fresh name beside the old one and renamed into
// place, so no crash leaves a half-written file and no link decides where the bytes go.

#include "platform/outcome.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// What opening the file for reading came to.
enum class SettingsOpen {
    Opened,
    NotFound,   // no such file (nor folder for it), or a link to nothing
    Unreadable, // there, but not a regular file we may read
};

// Byte-wise reading of at most `limit` bytes; get() gives EOF at the limit, at the end of
// the file and after a read error (failed() tells the last one apart).
class SettingsReader {
public:
    SettingsReader() = default;
    ~SettingsReader();
    SettingsReader(const SettingsReader&) = delete;
    SettingsReader& operator=(const SettingsReader&) = delete;

    [[nodiscard]] SettingsOpen open(const std::string& path, std::size_t limit);
    // Why the last open or read failed (the system's reason), for the one message.
    const std::string& problem() const { return reason; }
    bool isOpen() const { return stream != nullptr; }
    int get();
    bool failed() const { return readFailed; }
    // False when the close itself failed; closing nothing is no failure.
    [[nodiscard]] bool close();

private:
    std::FILE* stream = nullptr;
    std::size_t left = 0;
    bool readFailed = false;
    std::string reason;
};

// Replaces whatever `path` names (a file, a link, nothing) with a new regular file holding
// `bytes`: written whole and flushed to disk under a temporary name, then renamed over the
// old entry. What failed says the system's reason; nothing is changed at `path` then and no
// temporary is left.
Outcome replaceSettingsFile(const std::string& path, std::string_view bytes);
