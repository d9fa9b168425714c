#pragma once

#include <cstddef>
#include <optional>
#include <string>

inline constexpr const char* defaultSettingsFileName = "ZUV.DAT";

// Error codes of the file steps, handed to the caller's error handler.
inline constexpr int errorFileNotFound = 53;
inline constexpr int errorOther = 0;

// Every file step reports its failure to the handler its caller gives and is then skipped,
// so the next step runs as if nothing had happened. The caller decides what a failure
// means (start-up writes the default file for a missing one).
using SettingsErrorHandler = void (*)(int code);

// No settings file is read past this many bytes: the format needs about 200, and a huge
// file must not hold up start-up.
inline constexpr std::size_t maxSettingsFileBytes = 64 * 1024;

void computeChecksumLine();
// Returns why the file was left unused, when it exists but cannot be read (permissions, a
// directory, an I/O error): the controller then runs on the defaults and the file stays as
// it is. Nothing when the file was used, or missing or damaged and replaced.
[[nodiscard]] std::optional<std::string> loadSettings(SettingsErrorHandler onError);
void writeDefaultSettings(SettingsErrorHandler onError);
// Start-up's probe: opens the settings file for reading and closes it again; a missing
// file goes to the handler.
void probeSettingsFile(SettingsErrorHandler onError);
