#pragma once
// Where the settings file lives. Without --settings it is ZUV.DAT in the working directory, as
// for a run from a terminal; --settings=PATH names the file or a directory that holds it;
// --settings=xdg puts it in the XDG configuration directory, for a start from the desktop menu.

#include "platform/outcome.h"

#include <string>
#include <string_view>

// The word --settings takes for the XDG configuration directory; "./xdg" names a file.
inline constexpr std::string_view xdgSettingsWord = "xdg";
// The folder of the XDG configuration directory that holds the settings file.
inline constexpr std::string_view xdgSettingsFolder = "glowmasterian";

// The variables the XDG case looks at, as the process has them; empty when unset.
struct SettingsEnvironment {
    std::string xdgConfigHome;
    std::string home;
};

struct SettingsLocation {
    std::string file; // the path the settings are read from and written to
    // Only for xdg: the configuration directory and the settings folder in it, which
    // makeSettingsDirectory makes when they are missing; empty otherwise.
    std::string configHome;
    std::string directory;
    bool operator==(const SettingsLocation&) const = default;
};

// The location, or why there is none (one line, values escaped). `option` is the value of --settings, empty when it was not given. `isDirectory` says
// whether `option` names an existing directory (through a symbolic link too); a name ending
// in '/' counts as a directory even when it is missing. Touches nothing outside.
Result<SettingsLocation> locateSettingsFile(std::string_view option, const SettingsEnvironment& environment,
                                            bool isDirectory);

// XDG_CONFIG_HOME and HOME of this process.
SettingsEnvironment processSettingsEnvironment();

// Makes location.configHome and then location.directory when they are missing, each with
// mode 0700 (less what the umask takes); the directory above the configuration directory
// must exist, so a HOME such as /nonexistent is never created. Existing directories stay as
// they are. What failed names the path and the system's reason.
Outcome makeSettingsDirectory(const SettingsLocation& location);

