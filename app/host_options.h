#pragma once
// The host's command line. It chooses devices only; the controller itself takes no options.
// One table in the .cpp file holds each option's name, value and help; hostUsage() shows it.
// Values come as `--opt=value` or `--opt value`; -h and -V stand for --help and --version.

#include "platform/outcome.h"
#include "platform/sound/beat_follower.h"

#include <chrono>
#include <string>

enum class LampInterface {
    Auto,   // ppdev on the default device when it can be claimed, else panel only
    None,   // panel only
    Ppdev,  // /dev/parportN through the Linux ppdev ioctls
    Ioport, // direct port I/O, needs root
    Ola,    // DMX512 frames to olad (Open Lighting Architecture)
};

// Where the Line trigger's status register comes from.
enum class LineInput {
    Port,  // the lamp interface's status register
    Audio, // beats detected in audio captured from a sound input
    Midi,  // the quarter notes of an incoming MIDI clock
    Tap,   // a grid fitted to the operator's taps on the tap key
    Link,  // the beats of an Ableton Link session on the network
};

inline constexpr const char* defaultParportDevice = "/dev/parport0";
inline constexpr unsigned defaultOlaUniverse = 1;
inline constexpr unsigned defaultOlaFirstSlot = 1; // lamp channels on slots 1-8
inline constexpr unsigned maxOlaFirstSlot = 505;   // the eight slots end at slot 512
inline constexpr int defaultScale = 2;
inline constexpr int maxScale = 8;
// Onset sensitivity of the hit detector (--beats=hits): lower hears softer hits.
inline constexpr double defaultBeatThreshold = 0.3;
inline constexpr double minBeatThreshold = 0.01;
inline constexpr double maxBeatThreshold = 1.0;
// The shortest time from one hit to the next (--beats=hits).
inline constexpr std::chrono::milliseconds defaultBeatGap{100};
inline constexpr std::chrono::milliseconds minBeatGap{20};
inline constexpr std::chrono::milliseconds maxBeatGap{2000};
// The remote panel listens on this machine alone unless told another address.
inline constexpr const char* defaultRemoteAddress = "127.0.0.1";
inline constexpr unsigned maxRemotePort = 65535;

struct HostOptions {
    LampInterface lamps = LampInterface::Auto;
    std::string parportDevice = defaultParportDevice; // used by Ppdev
    unsigned olaUniverse = defaultOlaUniverse;         // used by Ola
    unsigned olaFirstSlot = defaultOlaFirstSlot;       // used by Ola
    LineInput line = LineInput::Port;
    std::string captureDevice;                         // used by Audio; empty: the default input
    BeatMode beats = BeatMode::Beat;                   // used by Audio
    double beatThreshold = defaultBeatThreshold;       // used by Audio with Hits
    std::chrono::milliseconds beatGap = defaultBeatGap; // used by Audio with Hits
    std::string midiClockPorts;                        // used by Midi; empty: every MIDI input
    // MIDI controllers as keys: with midiKeys, the inputs whose name holds midiKeyPorts (empty:
    // every one), mapped by midiMapFile (empty: the built-in map).
    bool midiKeys = false;
    std::string midiKeyPorts;
    std::string midiMapFile;
    // --midi-monitor: each message of the key inputs as a line of a mapping file, on standard
    // output (it takes the inputs as --midi does, where --midi is not given).
    bool midiMonitor = false;
    // The --settings value as given: a file, a directory holding the file, or "xdg"; empty:
    // the file in the working directory. app/settings_location.h turns it into a path.
    std::string settings;
    std::string traceFile;                             // empty: no trace
    int scale = defaultScale;
    bool fullscreen = false;
    bool requestRealtime = true; // false with --no-realtime: stay on normal scheduling
    // --remote=[ADDRESS:]PORT: the panel served to web browsers.
    bool remote = false;
    std::string remoteAddress = defaultRemoteAddress; // IPv6 without its brackets
    unsigned remotePort = 0;                          // 0: any free port
    std::string remotePasswordFile;                   // empty: no password
    std::string remoteCertificate;                    // both empty: no TLS
    std::string remoteKey;
    bool window = true; // false with --no-window: the remote panel alone
    bool help = false;
    bool version = false;
    bool operator==(const HostOptions&) const = default;
};

// The parsed options, or the first thing wrong with the command line (without the program
// name, e.g. "unknown option '--foo'"). Values the user gave appear with their control
// characters escaped, so the text is one line and moves no cursor. Uses getopt_long, so it is
// not for two threads at once; it may be called any number of times.
Result<HostOptions> parseHostOptions(int argc, const char* const* argv);

// The usage text of --help, one line per option; ends with a newline.
std::string hostUsage();
// The line --version prints, without the newline.
std::string hostVersionLine();
