#include "app/host_options.h"

#include "platform/printable.h"

#include <getopt.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#ifndef GLOWMASTERIAN_VERSION
#error "GLOWMASTERIAN_VERSION must be defined by the build"
#endif

namespace {

constexpr std::string_view ppdevPrefix = "ppdev:";
constexpr std::string_view olaPrefix = "ola:";
constexpr std::string_view audioPrefix = "audio:";

// A value the user typed, between quotes and with its control characters escaped.
std::string quoted(std::string_view text)
{
    return '\'' + printable(text) + '\'';
}

// getopt_long's codes: the short options' letters, and for options that are long only codes
// above any character, which no short option can return.
enum OptionCode : int {
    help = 'h',
    version = 'V',
    nonOption = 1, // what a leading '-' in the option string makes of a non-option
    lamps = 256,
    line,
    beats,
    beatThreshold,
    beatGap,
    settings,
    trace,
    scale,
    fullscreen,
    noRealtime,
};

const option longOptions[] = {
    {"lamps", required_argument, nullptr, lamps},
    {"line", required_argument, nullptr, line},
    {"beats", required_argument, nullptr, beats},
    {"beat-threshold", required_argument, nullptr, beatThreshold},
    {"beat-gap", required_argument, nullptr, beatGap},
    {"settings", required_argument, nullptr, settings},
    {"trace", required_argument, nullptr, trace},
    {"scale", required_argument, nullptr, scale},
    {"fullscreen", no_argument, nullptr, fullscreen},
    {"no-realtime", no_argument, nullptr, noRealtime},
    {"help", no_argument, nullptr, help},
    {"version", no_argument, nullptr, version},
    {nullptr, 0, nullptr, 0},
};

// '-': non-options come back in place (code 1) rather than being moved to the end, so the
// first wrong argument is the one reported. ':': a missing value comes back as ':'.
constexpr const char* shortOptions = "-:hV";

const option* longOptionFor(int code)
{
    for (const option* o = longOptions; o->name != nullptr; ++o) {
        if (o->val == code) return o;
    }
    return nullptr;
}

// What a value of a long option looks like, for "needs a value" messages.
std::string_view valueForm(int code)
{
    switch (code) {
    case lamps: return "auto|none|ppdev|ioport|ola";
    case line: return "port|audio";
    case beats: return "beat|hits";
    case beatThreshold: return "X";
    case beatGap: return "MS";
    case settings: return "PATH|xdg";
    case trace: return "FILE";
    default: return "N";
    }
}

// "--name=value" without the value.
std::string_view optionName(std::string_view argument)
{
    return argument.substr(0, argument.find('='));
}

// A decimal number from `low` to `high`: digits only, no sign, no blanks.
std::optional<unsigned> parseNumber(std::string_view text, unsigned long long low,
                                    unsigned long long high)
{
    if (text.empty() || text.size() > 10) return std::nullopt;
    unsigned long long number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number < low || number > high) return std::nullopt;
    return static_cast<unsigned>(number);
}

// A number like 0.3, .5 or 1 from `low` to `high`: digits and at most one point, so no sign,
// exponent, blank, "inf" or "nan"; read without the locale, which may want a comma.
std::optional<double> parseDecimal(std::string_view text, double low, double high)
{
    if (text.empty()) return std::nullopt;
    bool digit = false;
    bool point = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    double number = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (number < low || number > high) return std::nullopt;
    return number;
}

// "UNIVERSE" or "UNIVERSE:SLOT", after "ola:".
std::string parseOla(std::string_view value, HostOptions& options)
{
    const auto colon = value.find(':');
    const std::string_view universeText = value.substr(0, colon);
    const auto universe = parseNumber(universeText, 0, std::numeric_limits<std::uint32_t>::max());
    if (!universe) {
        return "--lamps=ola:UNIVERSE needs a universe number from 0 to 4294967295, not " +
               quoted(universeText);
    }
    unsigned firstSlot = defaultOlaFirstSlot;
    if (colon != std::string_view::npos) {
        const std::string_view slotText = value.substr(colon + 1);
        const auto slot = parseNumber(slotText, 1, maxOlaFirstSlot);
        if (!slot) {
            return "--lamps=ola:UNIVERSE:SLOT needs a first slot from 1 to " +
                   std::to_string(maxOlaFirstSlot) + ", not " + quoted(slotText);
        }
        firstSlot = *slot;
    }
    options.lamps = LampInterface::Ola;
    options.olaUniverse = *universe;
    options.olaFirstSlot = firstSlot;
    return {};
}

std::string parseLamps(std::string_view value, HostOptions& options)
{
    if (value == "auto") {
        options.lamps = LampInterface::Auto;
    } else if (value == "none") {
        options.lamps = LampInterface::None;
    } else if (value == "ioport") {
        options.lamps = LampInterface::Ioport;
    } else if (value == "ppdev") {
        options.lamps = LampInterface::Ppdev;
        options.parportDevice = defaultParportDevice;
    } else if (value.starts_with(ppdevPrefix) && value.size() > ppdevPrefix.size()) {
        options.lamps = LampInterface::Ppdev;
        options.parportDevice = std::string(value.substr(ppdevPrefix.size()));
    } else if (value == "ola") {
        options.lamps = LampInterface::Ola;
        options.olaUniverse = defaultOlaUniverse;
        options.olaFirstSlot = defaultOlaFirstSlot;
    } else if (value.starts_with(olaPrefix)) {
        return parseOla(value.substr(olaPrefix.size()), options);
    } else {
        return "--lamps must be auto, none, ppdev, ppdev:/dev/parportN, ioport, ola, "
               "ola:UNIVERSE or ola:UNIVERSE:SLOT, not " +
               quoted(value);
    }
    return {};
}

std::string parseLine(std::string_view value, HostOptions& options)
{
    if (value == "port") {
        options.line = LineInput::Port;
    } else if (value == "audio") {
        options.line = LineInput::Audio;
        options.captureDevice.clear();
    } else if (value.starts_with(audioPrefix) && value.size() > audioPrefix.size()) {
        // Capture device names hold blanks and colons; the rest of the value is the name.
        options.line = LineInput::Audio;
        options.captureDevice = std::string(value.substr(audioPrefix.size()));
    } else {
        return "--line must be port, audio or audio:DEVICE, not " + quoted(value);
    }
    return {};
}

std::string parseBeats(std::string_view value, HostOptions& options)
{
    if (value == "beat") options.beats = BeatMode::Beat;
    else if (value == "hits") options.beats = BeatMode::Hits;
    else return "--beats must be beat or hits, not " + quoted(value);
    return {};
}

std::string parseScale(std::string_view value, HostOptions& options)
{
    const auto scale = parseNumber(value, 1, maxScale);
    if (!scale) {
        return "--scale must be an integer from 1 to " + std::to_string(maxScale) + ", not " +
               quoted(value);
    }
    options.scale = static_cast<int>(*scale);
    return {};
}

std::string parseBeatThreshold(std::string_view value, HostOptions& options)
{
    const auto threshold = parseDecimal(value, minBeatThreshold, maxBeatThreshold);
    if (!threshold) {
        return "--beat-threshold must be a decimal number from 0.01 to 1.0, not " + quoted(value);
    }
    options.beatThreshold = *threshold;
    return {};
}

std::string parseBeatGap(std::string_view value, HostOptions& options)
{
    const auto gap = parseNumber(value, minBeatGap.count(), maxBeatGap.count());
    if (!gap) {
        return "--beat-gap must be a number of milliseconds from " +
               std::to_string(minBeatGap.count()) + " to " + std::to_string(maxBeatGap.count()) +
               ", not " + quoted(value);
    }
    options.beatGap = std::chrono::milliseconds(*gap);
    return {};
}

// One option getopt_long recognised, with its value if it takes one.
std::string apply(int code, std::string_view value, HostOptions& options)
{
    switch (code) {
    case lamps: return parseLamps(value, options);
    case line: return parseLine(value, options);
    case beats: return parseBeats(value, options);
    case beatThreshold: return parseBeatThreshold(value, options);
    case beatGap: return parseBeatGap(value, options);
    case scale: return parseScale(value, options);
    case settings:
        if (value.empty()) return "--settings needs a file or directory: --settings=PATH|xdg";
        options.settings = std::string(value);
        return {};
    case trace:
        if (value.empty()) return "--trace needs a file name: --trace=FILE";
        options.traceFile = std::string(value);
        return {};
    case fullscreen: options.fullscreen = true; return {};
    case noRealtime: options.requestRealtime = false; return {};
    case help: options.help = true; return {};
    case version: options.version = true; return {};
    default: return "unknown option";
    }
}

} // namespace

HostOptionsResult parseHostOptions(int argc, const char* const* argv)
{
    HostOptions options;
    // optind 0 makes glibc's getopt start afresh, forgetting a previous command line.
    optind = 0;
    opterr = 0;
    // The '-' in shortOptions keeps getopt_long from reordering argv, so it writes nothing.
    char* const* arguments = const_cast<char* const*>(argv);
    for (;;) {
        const int first = optind == 0 ? 1 : optind; // the argument this call starts on
        const int code = getopt_long(argc, arguments, shortOptions, longOptions, nullptr);
        if (code == -1) {
            // Only a "--" ends the options early; the program has no operands to follow it.
            if (first < argc && std::string_view(argv[first]) == "--") {
                return "unknown option '--'";
            }
            break;
        }
        if (code == nonOption) return "unexpected argument " + quoted(optarg);

        const std::string_view argument = argv[first];
        const bool longForm = argument.starts_with("--");
        const int named = code == '?' || code == ':' ? optopt : code;
        if (longForm) {
            // getopt_long takes "--sc" for "--scale"; we do not, so that a new option never
            // changes what an old command line means.
            const std::string_view name = optionName(argument);
            const option* known = longOptionFor(named);
            if (known == nullptr || name.substr(2) != known->name) {
                return "unknown option " + quoted(name);
            }
        }
        const std::string spelt =
            longForm ? "--" + std::string(longOptionFor(named)->name)
                     : std::string("-") + static_cast<char>(named == 0 ? '?' : named);
        if (code == '?') {
            // A known long option here is one that takes no value and was given one.
            if (longForm) return spelt + " takes no value";
            return "unknown option " + quoted(spelt);
        }
        if (code == ':') {
            return spelt + " needs a value: " + spelt + "=" + std::string(valueForm(named));
        }
        const std::string error = apply(code, optarg == nullptr ? "" : optarg, options);
        if (!error.empty()) return error;
    }
    return options;
}

std::string hostUsage()
{
    return "usage: glowmasterian [--lamps=auto|none|ppdev[:/dev/parportN]|ioport|ola[:UNIVERSE[:SLOT]]]\n"
           "                     [--line=port|audio[:DEVICE]] [--beats=beat|hits]\n"
           "                     [--beat-threshold=X] [--beat-gap=MS]\n"
           "                     [--settings=PATH|xdg] [--trace=FILE] [--scale=N] [--fullscreen]\n"
           "                     [--no-realtime] [--help] [--version]\n"
           "\n"
           "  --lamps=auto        drive the lamps through /dev/parport0 if it can be claimed,\n"
           "                      else show them on the panel only (the default)\n"
           "  --lamps=none        show the lamps on the panel only\n"
           "  --lamps=ppdev[:DEV] drive the lamps through a parallel port device\n"
           "                      (default /dev/parport0) with the Linux ppdev interface\n"
           "  --lamps=ioport      drive the lamps by direct port I/O at 888 and 889 (needs root)\n"
           "  --lamps=ola[:U[:S]] send the lamps as DMX to a running olad: universe U (default 1),\n"
           "                      channels 1-8 on slots S to S+7 (default 1), 255 on, 0 off\n"
           "  --line=port         Line steps wait for the lamp interface's status register\n"
           "                      (the default)\n"
           "  --line=audio[:DEV]  Line steps follow the beats of a sound input: DEV names the\n"
           "                      capture device (default: the system's default input; the\n"
           "                      monitor of an output hears what the PC plays)\n"
           "  --beats=beat        with --line=audio, one step on each beat of the music, the\n"
           "                      pulse of its low drums, on time; none in noise or speech\n"
           "                      (the default)\n"
           "  --beats=hits        with --line=audio, one step on every drum hit or attack\n"
           "  --beat-threshold=X  hit sensitivity with --beats=hits, 0.01-1.0 (default 0.3;\n"
           "                      lower hears softer hits)\n"
           "  --beat-gap=MS       shortest time from one hit to the next with --beats=hits,\n"
           "                      20-2000 ms (default 100)\n"
           "  --settings=PATH     the settings file, or a directory that holds ZUV.DAT\n"
           "                      (default: ZUV.DAT in the working directory)\n"
           "  --settings=xdg      the settings file $XDG_CONFIG_HOME/glowmasterian/ZUV.DAT\n"
           "                      (~/.config/glowmasterian/ZUV.DAT without XDG_CONFIG_HOME)\n"
           "  --trace=FILE        append every port write, beep, key transition, beat and\n"
           "                      picture shown to FILE\n"
           "  --scale=N           window scale 1-8 (default 2; 1 shows 640 x 350 pixels)\n"
           "  --fullscreen        fill the screen, scaled by the largest whole factor\n"
           "  --no-realtime       do not ask for real-time scheduling\n"
           "  --help              show this text and exit (also -h)\n"
           "  --version           show the version and exit (also -V)\n"
           "\n"
           "An option's value follows it after '=' or as the next argument.\n";
}

std::string hostVersionLine()
{
    // The build's version is major.minor.patch; the program names itself by major.minor.
    const std::string_view full = GLOWMASTERIAN_VERSION;
    const auto firstDot = full.find('.');
    const auto secondDot =
        firstDot == std::string_view::npos ? firstDot : full.find('.', firstDot + 1);
    return "glowmasterian " + std::string(full.substr(0, secondDot));
}
