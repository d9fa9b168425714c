/*
 * Turns the --settings value and the environment into the path of the settings file, and makes the
 * directories that path may need. locateSettingsFile only computes: whether the option is a
 * directory and what the variables hold are passed in. It fills the two directory fields only for
 * the xdg word, and makeSettingsDirectory takes empty ones as nothing to do, so its result can be
 * passed on in every case.
 */
#include "app/settings_location.h"

#include "core/settings_file.h"
#include "platform/printable.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// A relative XDG_CONFIG_HOME is invalid and ignored (XDG base directory rules); a relative
// HOME would make the place depend on the working directory, which xdg is there to avoid.
bool isAbsolute(std::string_view path) { return path.starts_with('/'); }

// printable escapes the value first, so that the message stays on one line.
std::string inQuotes(std::string_view text) { return '\'' + printable(text) + '\''; }

std::string join(std::string_view directory, std::string_view name)
{
    // The path operator adds a slash only where one is missing: "conf" and "conf/" both give
    // "conf/ZUV.DAT".
    return (std::filesystem::path(directory) / name).string();
}

std::string environmentValue(const char* name)
{
    // getenv gives null for an unset variable, which must not reach std::string; unset and empty
    // look the same from here on.
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// One directory: made with 0700, or there already (a link to a directory will do).
Outcome makeDirectory(const std::string& path)
{
    // Making first and asking afterwards leaves no gap in which another process could create the
    // directory between a check and the mkdir.
    if (::mkdir(path.c_str(), S_IRWXU) == 0) return Outcome::success();
    // Saved at once, because later calls may overwrite errno before the message is built.
    const int made = errno;
    if (made == EEXIST) {
        struct stat status {};
        // stat follows links, so a link to a directory passes below, while a dangling link ends
        // here with its own reason.
        if (::stat(path.c_str(), &status) != 0) {
            return Outcome::failure("cannot use the settings directory " + printable(path) + ": " +
                                    std::strerror(errno));
        }
        if (S_ISDIR(status.st_mode)) return Outcome::success();
        return Outcome::failure("cannot make the settings directory " + printable(path) +
                                ": it exists and is not a directory");
    }
    return Outcome::failure("cannot make the settings directory " + printable(path) + ": " + std::strerror(made));
}

} // namespace

Result<SettingsLocation> locateSettingsFile(std::string_view option, const SettingsEnvironment& environment,
                                            bool isDirectory)
{
    if (option.empty()) return SettingsLocation{defaultSettingsFileName, {}, {}};
    if (option != xdgSettingsWord) {
        // The slash alone is enough, so "new/" means "new/ZUV.DAT" even when new does not exist.
        if (isDirectory || option.ends_with('/')) {
            return SettingsLocation{join(option, defaultSettingsFileName), {}, {}};
        }
        return SettingsLocation{std::string(option), {}, {}};
    }
    std::string configHome;
    // An empty value does not start with '/', so an unset variable falls through to HOME just as a
    // relative one does.
    if (isAbsolute(environment.xdgConfigHome)) {
        configHome = environment.xdgConfigHome;
    } else if (isAbsolute(environment.home)) {
        configHome = join(environment.home, ".config");
    } else {
        const std::string home =
            environment.home.empty() ? "unset or empty" : inQuotes(environment.home);
        return Outcome::failure("--settings=xdg needs an absolute XDG_CONFIG_HOME or HOME, and HOME is " + home);
    }
    const std::string directory = join(configHome, xdgSettingsFolder);
    // With only HOME=/home/u set, the file is /home/u/.config/glowmasterian/ZUV.DAT.
    return SettingsLocation{join(directory, defaultSettingsFileName), configHome, directory};
}

SettingsEnvironment processSettingsEnvironment()
{
    return {environmentValue("XDG_CONFIG_HOME"), environmentValue("HOME")};
}

Outcome makeSettingsDirectory(const SettingsLocation& location)
{
    if (location.directory.empty()) return Outcome::success();
    // The parent has to come first, since mkdir makes a single level; if it fails, the settings
    // folder is not tried.
    if (Outcome made = makeDirectory(location.configHome); !made.ok()) return made;
    return makeDirectory(location.directory);
}
