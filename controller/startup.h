#pragma once

#include "core/settings_file.h"

#include <string>

// Runs the controller on the settings file `settingsFileName` (ZUV.DAT in the working
// directory unless the host says otherwise). A non-empty `settingsUnusable` says why the
// host found no place for the file (its folder cannot be made): the controller then runs on
// the defaults and says so in one line, touching no file.
[[noreturn]] void startUp(const std::string& settingsFileName = defaultSettingsFileName,
                          const std::string& settingsUnusable = {});
[[noreturn]] void enterIdle();
[[noreturn]] void shutDown();
// The error handler of every run-time failure: the failing step is skipped by its caller;
// a missing file also gets the default settings file written.
void handleError(int code);
