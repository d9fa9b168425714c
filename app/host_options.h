#pragma once
// The host's command line. It chooses devices only; the controller itself takes no options.
//
//   glowmasterian [--lamps=auto|none|ppdev[:/dev/parportN]|ioport|ola[:UNIVERSE[:SLOT]]]
//                 [--trace=FILE] [--scale=N] [--fullscreen] [--help] [--version]

#include <string>
#include <variant>

enum class LampInterface {
    Auto,   // ppdev on the default device when it can be claimed, else panel only
    None,   // panel only
    Ppdev,  // /dev/parportN through the Linux ppdev ioctls
    Ioport, // direct port I/O, needs root
    Ola,    // DMX512 frames to olad (Open Lighting Architecture)
};

inline constexpr const char* defaultParportDevice = "/dev/parport0";
inline constexpr unsigned defaultOlaUniverse = 1;
inline constexpr unsigned defaultOlaFirstSlot = 1; // lamp channels on slots 1-8
inline constexpr unsigned maxOlaFirstSlot = 505;   // the eight slots end at slot 512
inline constexpr int defaultScale = 2;
inline constexpr int maxScale = 8;

struct HostOptions {
    LampInterface lamps = LampInterface::Auto;
    std::string parportDevice = defaultParportDevice; // used by Ppdev
    unsigned olaUniverse = defaultOlaUniverse;         // used by Ola
    unsigned olaFirstSlot = defaultOlaFirstSlot;       // used by Ola
    std::string traceFile;                             // empty: no trace
    int scale = defaultScale;
    bool fullscreen = false;
    bool help = false;
    bool version = false;
    bool operator==(const HostOptions&) const = default;
};

// The parsed options, or the text of the first thing wrong with the command line (without
// the program name, e.g. "unknown option '--foo'").
using HostOptionsResult = std::variant<HostOptions, std::string>;

HostOptionsResult parseHostOptions(int argc, const char* const* argv);

// The usage text of --help, one line per option; ends with a newline.
std::string hostUsage();
// The line --version prints, without the newline.
std::string hostVersionLine();
