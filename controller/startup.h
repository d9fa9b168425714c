#pragma once

#include "core/settings_file.h"

#include <string>

// Runs the controller on the settings file `settingsFileName` (ZUV.DAT in the working
// directory unless the host says otherwise).
[[noreturn]] void startUp(const std::string& settingsFileName = defaultSettingsFileName);
[[noreturn]] void enterIdle();
[[noreturn]] void shutDown();
// The error handler of every run-time failure: the failing step is skipped by its caller;
// a missing file also gets the default settings file written.
void handleError(int code);
