#include "app/host_options.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#ifndef GLOWMASTERIAN_VERSION
#error "GLOWMASTERIAN_VERSION must be defined by the build"
#endif

namespace {

constexpr std::string_view ppdevPrefix = "ppdev:";
constexpr std::string_view olaPrefix = "ola:";

std::string quoted(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    result += text;
    result += '\'';
    return result;
}

// Splits "--name=value" into name and value; `hasValue` tells "--name=" from "--name".
struct Argument {
    std::string_view name;
    std::string_view value;
    bool hasValue = false;
};

Argument split(std::string_view argument)
{
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos) return {argument, {}, false};
    return {argument.substr(0, equals), argument.substr(equals + 1), true};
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

std::string parseScale(std::string_view value, HostOptions& options)
{
    const std::string wrong = "--scale must be an integer from 1 to " + std::to_string(maxScale) +
                              ", not " + quoted(value);
    // Digits only: no sign, no blanks, and short enough that the number cannot overflow.
    if (value.empty() || value.size() > 3) return wrong;
    int scale = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return wrong;
        scale = scale * 10 + (c - '0');
    }
    if (scale < 1 || scale > maxScale) return wrong;
    options.scale = scale;
    return {};
}

} // namespace

HostOptionsResult parseHostOptions(int argc, const char* const* argv)
{
    HostOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const Argument arg = split(argument);
        std::string error;
        if (!arg.name.starts_with("--")) {
            error = "unexpected argument " + quoted(argument);
        } else if (arg.name == "--lamps" || arg.name == "--trace" || arg.name == "--scale") {
            if (!arg.hasValue) {
                const std::string what = arg.name == "--lamps"   ? "auto|none|ppdev|ioport|ola"
                                         : arg.name == "--trace" ? "FILE"
                                                                 : "N";
                error = std::string(arg.name) + " needs a value: " + std::string(arg.name) + "=" +
                        what;
            } else if (arg.name == "--lamps") {
                error = parseLamps(arg.value, options);
            } else if (arg.name == "--scale") {
                error = parseScale(arg.value, options);
            } else if (arg.value.empty()) {
                error = "--trace needs a file name: --trace=FILE";
            } else {
                options.traceFile = std::string(arg.value);
            }
        } else if (arg.name == "--fullscreen" || arg.name == "--help" || arg.name == "--version") {
            if (arg.hasValue) {
                error = std::string(arg.name) + " takes no value";
            } else if (arg.name == "--fullscreen") {
                options.fullscreen = true;
            } else if (arg.name == "--help") {
                options.help = true;
            } else {
                options.version = true;
            }
        } else {
            error = "unknown option " + quoted(arg.name);
        }
        if (!error.empty()) return error;
    }
    return options;
}

std::string hostUsage()
{
    return "usage: glowmasterian [--lamps=auto|none|ppdev[:/dev/parportN]|ioport|ola[:UNIVERSE[:SLOT]]]\n"
           "                     [--trace=FILE] [--scale=N] [--fullscreen] [--help] [--version]\n"
           "\n"
           "  --lamps=auto        drive the lamps through /dev/parport0 if it can be claimed,\n"
           "                      else show them on the panel only (the default)\n"
           "  --lamps=none        show the lamps on the panel only\n"
           "  --lamps=ppdev[:DEV] drive the lamps through a parallel port device\n"
           "                      (default /dev/parport0) with the Linux ppdev interface\n"
           "  --lamps=ioport      drive the lamps by direct port I/O at 888 and 889 (needs root)\n"
           "  --lamps=ola[:U[:S]] send the lamps as DMX to a running olad: universe U (default 1),\n"
           "                      channels 1-8 on slots S to S+7 (default 1), 255 on, 0 off\n"
           "  --trace=FILE        append every port write, beep and key transition to FILE\n"
           "  --scale=N           window scale 1-8 (default 2; 1 shows 640 x 350 pixels)\n"
           "  --fullscreen        fill the screen, scaled by the largest whole factor\n"
           "  --help              show this text and exit\n"
           "  --version           show the version and exit\n";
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
