#pragma once

#include "platform/outcome.h"

#include <cstddef>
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
// Success when the file was used, or missing or damaged and replaced. Otherwise the controller
// runs on the defaults, and the failure says why: the file exists but cannot be read (it is
// left as it is), or the default file cannot be written (whatever was there stays as it was).
Outcome loadSettings(SettingsErrorHandler onError);
// Sets the defaults and writes the default file.
Outcome writeDefaultSettings(SettingsErrorHandler onError);
// Writes the settings as they stand, with their checksum line, to controller.settingsFileName.
Outcome writeSettings(SettingsErrorHandler onError);
// Start-up's probe: opens the settings file for reading and closes it again; a missing
// file goes to the handler.
void probeSettingsFile(SettingsErrorHandler onError);
