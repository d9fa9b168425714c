#pragma once

inline constexpr const char* defaultSettingsFileName = "ZUV.DAT";

void computeChecksumLine();
void loadSettings();
void writeDefaultSettings();
// Start-up's probe: opens the settings file for reading and closes it again; a missing
// file goes to handleError, which creates it.
void probeSettingsFile();
