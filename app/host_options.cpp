/*
 * Turns the command line into a HostOptions and writes the --help and --version texts. One static
 * table describes the options; getopt_long's tables, the synopsis, the help rows and many error
 * texts are derived from it, so a new option needs little more than a new row. For each argument
 * parseHostOptions() lets getopt_long find a code, maps the code back to its row and calls that
 * row's apply function, which checks the value and writes it to the options. The first failure
 * ends parsing, and rules that join several options are checked after the loop, so their order
 * does not matter. getopt_long keeps its place in globals, which each parse resets.
 */
#include "app/host_options.h"

#include "app/option_text.h"
#include "platform/system/report_line.h"

#include <getopt.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#ifndef GLOWMASTERIAN_VERSION
#error "GLOWMASTERIAN_VERSION must be defined by the build"
#endif

namespace {

// One entry of the --help list. An option may have several, as --lamps has one for each kind of
// value.
struct HelpRow {
    std::string left; // the option as the row shows it
    std::string text; // lines apart by '\n'
};

// One option of the command line. The form does double duty: it is shown to the user, and its
// shape decides whether getopt_long expects a value.
struct OptionRow {
    // Must view a string literal: longOptions() hands data() to getopt_long, which reads up to the
    // terminating zero.
    std::string_view name;     // without "--"
    char letter;               // the short form, or 0
    std::string_view form;     // the value's grammar; empty: the option takes no value
    // Checks the value and stores it. It is a plain function pointer, so the lambdas in the table
    // must capture nothing; the row comes in as an argument for use in error texts.
    Outcome (*apply)(const OptionRow& row, std::string_view value, HostOptions& options);
    std::vector<HelpRow> help;

    std::string spelt() const { return "--" + std::string(name); }
    // A value wholly in brackets may be left out; it comes only after '='.
    bool valueOptional() const { return form.size() > 1 && form.front() == '[' && form.back() == ']'; }
    // The error for a value the grammar does not allow.
    Outcome refused(std::string_view value, const std::string& wanted = {}) const
    {
        // Without `wanted` the allowed values are taken from the form, which suits options with
        // fixed words. Options with a numeric range or a structured value pass their own text.
        return Outcome::failure(spelt() + " must be " + (wanted.empty() ? listed(valuesOf(form)) : wanted) +
                                ", not " + quoted(value));
    }
};

// "UNIVERSE" or "UNIVERSE:SLOT", after "ola:".
Outcome applyOla(std::string_view value, HostOptions& options)
{
    // Splits at the first colon. "3:17" gives universe 3 and first slot 17; with "3" alone colon
    // is npos, substr takes the whole text and the slot keeps its default.
    const auto colon = value.find(':');
    const std::string_view universeText = value.substr(0, colon);
    const auto universe = parseNumber(universeText, 0, std::numeric_limits<std::uint32_t>::max());
    if (!universe) {
        return Outcome::failure("--lamps=ola:UNIVERSE needs a universe number from 0 to 4294967295, not " +
                                quoted(universeText));
    }
    unsigned firstSlot = defaultOlaFirstSlot;
    if (colon != std::string_view::npos) {
        const std::string_view slotText = value.substr(colon + 1);
        // The upper limit keeps all eight lamp channels inside the universe: first slot 505 puts
        // the last of them on slot 512.
        const auto slot = parseNumber(slotText, 1, maxOlaFirstSlot);
        if (!slot) {
            return Outcome::failure("--lamps=ola:UNIVERSE:SLOT needs a first slot from 1 to " +
                                    std::to_string(maxOlaFirstSlot) + ", not " + quoted(slotText));
        }
        firstSlot = *slot;
    }
    // Stored only once both numbers have passed, so a refused value leaves the options as they
    // were.
    options.lamps = LampInterface::Ola;
    options.olaUniverse = *universe;
    options.olaFirstSlot = firstSlot;
    return Outcome::success();
}

// What comes after "prefix:" in `value`, when there is something.
std::optional<std::string_view> after(std::string_view value, std::string_view prefix)
{
    // The size test comes first, so that the index of the colon is in range. It also turns down an
    // empty rest: "ppdev:" has 6 characters, not more than 5 + 1, and gives nullopt.
    if (value.size() <= prefix.size() + 1 || !value.starts_with(prefix) || value[prefix.size()] != ':')
        return std::nullopt;
    return value.substr(prefix.size() + 1);
}

// Options are applied in the order given, so a later --lamps overrides an earlier one. Each form
// that has details therefore sets them all, defaults included.
Outcome applyLamps(const OptionRow& row, std::string_view value, HostOptions& options)
{
    if (value == "auto") {
        options.lamps = LampInterface::Auto;
    } else if (value == "none") {
        options.lamps = LampInterface::None;
    } else if (value == "ioport") {
        options.lamps = LampInterface::Ioport;
    } else if (value == "ppdev") {
        options.lamps = LampInterface::Ppdev;
        // Set back explicitly: an earlier --lamps=ppdev:DEV may have left another device here.
        options.parportDevice = defaultParportDevice;
    } else if (const auto device = after(value, "ppdev")) {
        options.lamps = LampInterface::Ppdev;
        // Copied into a string of its own, since `device` only views the argument.
        options.parportDevice = std::string(*device);
    } else if (value == "ola") {
        options.lamps = LampInterface::Ola;
        // Both numbers go back to their defaults, in case an earlier --lamps=ola:U:S changed them.
        options.olaUniverse = defaultOlaUniverse;
        options.olaFirstSlot = defaultOlaFirstSlot;
    } else if (value.starts_with("ola:")) {
        // 4 is the length of "ola:". An empty rest is passed on too, so that the error speaks of
        // the missing universe number instead of listing every lamp interface.
        return applyOla(value.substr(4), options);
    } else {
        return row.refused(value);
    }
    return Outcome::success();
}

// Works like applyLamps(): the last --line wins. "audio:" and "midi:" with nothing after the colon
// match no branch and are refused.
Outcome applyLine(const OptionRow& row, std::string_view value, HostOptions& options)
{
    if (value == "port") {
        options.line = LineInput::Port;
    } else if (value == "audio") {
        options.line = LineInput::Audio;
        // An empty name stands for the default input, so a device named by an earlier
        // --line=audio:DEV must go.
        options.captureDevice.clear();
    } else if (const auto device = after(value, "audio")) {
        // Capture device names hold blanks and colons; the rest of the value is the name.
        options.line = LineInput::Audio;
        options.captureDevice = std::string(*device);
    } else if (value == "tap") {
        options.line = LineInput::Tap;
    } else if (value == "link") {
        options.line = LineInput::Link;
    } else if (value == "midi") {
        options.line = LineInput::Midi;
        // Empty means the clock of every MIDI input; this drops a port name from an earlier
        // --line=midi:PORT.
        options.midiClockPorts.clear();
    } else if (const auto port = after(value, "midi")) {
        // MIDI port names hold colons too.
        options.line = LineInput::Midi;
        options.midiClockPorts = std::string(*port);
    } else {
        return row.refused(value);
    }
    return Outcome::success();
}

// Only records the mode. It is accepted with any --line, though only the audio input uses it, so
// the two options may come in either order.
Outcome applyBeats(const OptionRow& row, std::string_view value, HostOptions& options)
{
    if (value == "beat") options.beats = BeatMode::Beat;
    else if (value == "hits") options.beats = BeatMode::Hits;
    else return row.refused(value);
    return Outcome::success();
}

// The range check and the error text use the same two constants, so a changed limit shows up in
// both.
Outcome applyBeatThreshold(const OptionRow& row, std::string_view value, HostOptions& options)
{
    const auto threshold = parseDecimal(value, minBeatThreshold, maxBeatThreshold);
    if (!threshold) {
        return row.refused(value, "a decimal number from " + decimalText(minBeatThreshold) + " to " +
                                      decimalText(maxBeatThreshold));
    }
    options.beatThreshold = *threshold;
    return Outcome::success();
}

// The value is a whole number of milliseconds, limits included: 20 and 2000 pass, 19 and 2001 do
// not.
Outcome applyBeatGap(const OptionRow& row, std::string_view value, HostOptions& options)
{
    const auto gap = parseNumber(value, minBeatGap.count(), maxBeatGap.count());
    if (!gap) {
        return row.refused(value, "a number of milliseconds from " + std::to_string(minBeatGap.count()) +
                                      " to " + std::to_string(maxBeatGap.count()));
    }
    options.beatGap = std::chrono::milliseconds(*gap);
    return Outcome::success();
}

// Stores the text as given, be it a file, a directory or "xdg"; nothing is looked up here. An
// empty value is an error because an empty string in the options means that --settings was not
// given.
Outcome applySettings(const OptionRow& row, std::string_view value, HostOptions& options)
{
    if (value.empty()) return Outcome::failure(row.spelt() + " needs a file or directory: --settings=" + std::string(row.form));
    options.settings = std::string(value);
    return Outcome::success();
}

// Cannot fail, so the row goes unused. "--midi" and "--midi=" both arrive as an empty value, which
// selects every input.
Outcome applyMidi(const OptionRow&, std::string_view value, HostOptions& options)
{
    options.midiKeys = true;
    options.midiKeyPorts = std::string(value);
    return Outcome::success();
}

// An empty name is refused because it would read as the built-in map, and the check for --midi at
// the end of parsing would not see the option at all.
Outcome applyMidiMap(const OptionRow& row, std::string_view value, HostOptions& options)
{
    if (value.empty()) return Outcome::failure(row.spelt() + " needs a file name: --midi-map=" + std::string(row.form));
    options.midiMapFile = std::string(value);
    return Outcome::success();
}

// An empty name would mean no trace, so "--trace=" is refused rather than silently ignored.
Outcome applyTrace(const OptionRow& row, std::string_view value, HostOptions& options)
{
    if (value.empty()) return Outcome::failure(row.spelt() + " needs a file name: --trace=" + std::string(row.form));
    options.traceFile = std::string(value);
    return Outcome::success();
}

Outcome applyScale(const OptionRow& row, std::string_view value, HostOptions& options)
{
    const auto scale = parseNumber(value, 1, maxScale);
    if (!scale) return row.refused(value, "an integer from 1 to " + std::to_string(maxScale));
    // The cast loses nothing: the number has already been limited to 1 to maxScale.
    options.scale = static_cast<int>(*scale);
    return Outcome::success();
}

// "[ADDRESS:]PORT": an IPv6 address goes in brackets, as in a URL.
Outcome applyRemote(const OptionRow& row, std::string_view value, HostOptions& options)
{
    const std::string wanted = "PORT or ADDRESS:PORT with a port from 0 to " + std::to_string(maxRemotePort) +
                               " (an IPv6 address in brackets)";
    // Stands when the value is a port alone, as in "8080".
    std::string_view address = defaultRemoteAddress;
    std::string_view portText = value;
    if (value.starts_with('[')) {
        // Looks for "]:" as a pair, so the colons inside the brackets do not count. In "[A:B]:80"
        // close is 4: the address is the 3 characters from 1, "A:B", and the port starts at 6. A
        // close of 1 means empty brackets.
        const auto close = value.find("]:");
        if (close == std::string_view::npos || close == 1) return row.refused(value, wanted);
        address = value.substr(1, close - 1);
        portText = value.substr(close + 2);
    } else if (const auto colon = value.rfind(':'); colon != std::string_view::npos) {
        // Splits at the last colon. If the address still holds a colon it is an IPv6 address
        // without brackets, where the last group could not be told from a port, so it is refused.
        address = value.substr(0, colon);
        portText = value.substr(colon + 1);
        if (address.empty() || address.find(':') != std::string_view::npos) return row.refused(value, wanted);
    }
    const auto port = parseNumber(portText, 0, maxRemotePort);
    if (!port) return row.refused(value, wanted);
    // Nothing is written until address and port have both been accepted. The address is stored
    // without its brackets.
    options.remote = true;
    options.remoteAddress = std::string(address);
    options.remotePort = *port;
    return Outcome::success();
}

// Keeps the name only; the file is not read here. An empty name would mean no password, so it is
// refused.
Outcome applyRemotePasswordFile(const OptionRow& row, std::string_view value, HostOptions& options)
{
    if (value.empty()) return Outcome::failure(row.spelt() + " needs a file name: " + row.spelt() + "=" + std::string(row.form));
    options.remotePasswordFile = std::string(value);
    return Outcome::success();
}

// Both names are required. ",KEY", "CERT," and a value without a comma are refused, so either both
// strings in the options are filled or neither is, and later checks can look at the certificate
// alone.
Outcome applyRemoteTls(const OptionRow& row, std::string_view value, HostOptions& options)
{
    const auto comma = value.find(',');
    if (comma == std::string_view::npos || comma == 0 || comma + 1 == value.size())
        return row.refused(value, "CERT,KEY, the PEM files of the certificate and its key");
    // The first comma divides, so the certificate's name cannot hold a comma while the key's may.
    options.remoteCertificate = std::string(value.substr(0, comma));
    options.remoteKey = std::string(value.substr(comma + 1));
    return Outcome::success();
}

// Each option once: its name, its value's grammar, what it does to the options and its rows
// in --help. The parser, the usage and the errors all come from here.
const std::vector<OptionRow>& optionTable()
{
    // A std::string rather than the bare pointer, so that '+' can join it to the literals in the
    // help texts.
    const std::string parport = defaultParportDevice;
    // Built on the first call and constant from then on, so pointers to rows and to their names
    // stay valid for the rest of the program. The order here is the order in the synopsis and in
    // --help.
    static const std::vector<OptionRow> rows = {
        {"lamps", 0, "auto|none|ppdev[:/dev/parportN]|ioport|ola[:UNIVERSE[:SLOT]]", applyLamps,
         {{"--lamps=auto", "drive the lamps through " + parport + " if it can be claimed,\n"
                           "else show them on the panel only (the default)"},
          {"--lamps=none", "show the lamps on the panel only"},
          {"--lamps=ppdev[:DEV]", "drive the lamps through a parallel port device\n"
                                  "(default " + parport + ") with the Linux ppdev interface"},
          {"--lamps=ioport", "drive the lamps by direct port I/O at 888 and 889 (needs root)"},
          {"--lamps=ola[:U[:S]]", "send the lamps as DMX to a running olad: universe U (default " +
                                      std::to_string(defaultOlaUniverse) + "),\n"
                                      "channels 1-8 on slots S to S+7 (default " +
                                      std::to_string(defaultOlaFirstSlot) + "), 255 on, 0 off"}}},
        {"line", 0, "port|audio[:DEVICE]|midi[:PORT]|tap|link", applyLine,
         {{"--line=port", "Line steps wait for the lamp interface's status register\n(the default)"},
          {"--line=audio[:DEV]", "Line steps follow the beats of a sound input: DEV names the\n"
                                 "capture device (default: the system's default input; the\n"
                                 "monitor of an output hears what the PC plays)"},
          {"--line=midi[:PORT]", "one Line step on each quarter note of an incoming MIDI clock\n"
                                 "(24 clocks; Start, Stop, Continue), from every MIDI input\n"
                                 "or those whose name holds PORT"},
          {"--line=tap", "Line steps follow the tempo tapped on Tab (or a MIDI pad\n"
                         "mapped to tap): from the third tap, the grid of the last 8,\n"
                         "40-240 BPM; a tap a third of a beat off starts anew"},
          {"--line=link", "one Line step on each beat of the Ableton Link session on\n"
                          "the network (quantum 4); none while it has no other peer"}}},
        {"beats", 0, "beat|hits", applyBeats,
         {{"--beats=beat", "with --line=audio, one step on each beat of the music, the\n"
                           "pulse people clap to, on time; none in noise or speech\n(the default)"},
          {"--beats=hits", "with --line=audio, one step on every drum hit or attack"}}},
        {"beat-threshold", 0, "X", applyBeatThreshold,
         {{"--beat-threshold=X", "hit sensitivity with --beats=hits, " + decimalText(minBeatThreshold) + "-" +
                                     decimalText(maxBeatThreshold) + " (default " +
                                     decimalText(defaultBeatThreshold) + ";\nlower hears softer hits)"}}},
        {"beat-gap", 0, "MS", applyBeatGap,
         {{"--beat-gap=MS", "shortest time from one hit to the next with --beats=hits,\n" +
                                std::to_string(minBeatGap.count()) + "-" + std::to_string(maxBeatGap.count()) +
                                " ms (default " + std::to_string(defaultBeatGap.count()) + ")"}}},
        {"settings", 0, "PATH|xdg", applySettings,
         {{"--settings=PATH", "the settings file, or a directory that holds ZUV.DAT\n"
                              "(default: ZUV.DAT in the working directory)"},
          {"--settings=xdg", "the settings file $XDG_CONFIG_HOME/glowmasterian/ZUV.DAT\n"
                             "(~/.config/glowmasterian/ZUV.DAT without XDG_CONFIG_HOME)"}}},
        {"midi", 0, "[PORT]", applyMidi,
         {{"--midi[=PORT]", "MIDI controllers as keys: every MIDI input, now and plugged in\n"
                            "later, or those whose name holds PORT; pads lit on the output\n"
                            "of the same name"}}},
        {"midi-monitor", 0, "",
         [](const OptionRow&, std::string_view, HostOptions& options) -> Outcome {
             // The monitor needs the key inputs open, so it switches them on itself. It leaves
             // midiKeyPorts alone, so a name given with --midi=PORT holds whichever option comes
             // first.
             options.midiMonitor = true;
             options.midiKeys = true;
             return Outcome::success();
         },
         {{"--midi-monitor", "print each message of the MIDI controllers as the line of a\n"
                             "mapping file it needs (note 36 channel 10 = ?)"}}},
        {"midi-map", 0, "FILE", applyMidiMap,
         {{"--midi-map=FILE", "with --midi, the mapping of notes and controls to keys\n"
                              "(default: the built-in map, shipped as examples/midi-map)"}}},
        {"trace", 0, "FILE", applyTrace,
         {{"--trace=FILE", "append every port write, beep, key transition, beat, tempo\nlocked or lost and picture shown to FILE"}}},
        {"scale", 0, "N", applyScale,
         {{"--scale=N", "window scale 1-" + std::to_string(maxScale) + " (default " + std::to_string(defaultScale) +
                            "; 1 shows 640 x 350 pixels)"}}},
        {"fullscreen", 0, "",
         [](const OptionRow&, std::string_view, HostOptions& options) -> Outcome {
             options.fullscreen = true;
             return Outcome::success();
         },
         {{"--fullscreen", "fill the screen, scaled by the largest whole factor"}}},
        {"no-realtime", 0, "",
         [](const OptionRow&, std::string_view, HostOptions& options) -> Outcome {
             options.requestRealtime = false;
             return Outcome::success();
         },
         {{"--no-realtime", "do not ask for real-time scheduling"}}},
        {"remote", 0, "[ADDRESS:]PORT", applyRemote,
         {{"--remote=[ADDRESS:]PORT", "serve the panel to web browsers on PORT (0: any free port)\n"
                                      "at ADDRESS (default " + std::string(defaultRemoteAddress) + ": this machine only;\n"
                                      "any other address needs --remote-password-file)"}}},
        {"remote-password-file", 0, "FILE", applyRemotePasswordFile,
         {{"--remote-password-file=FILE", "the remote panel's password as a crypt(3) hash\n"
                                          "(mkpasswd -m yescrypt > FILE); the page asks for it"}}},
        {"remote-tls", 0, "CERT,KEY", applyRemoteTls,
         {{"--remote-tls=CERT,KEY", "serve the remote panel over HTTPS with the PEM certificate\n"
                                    "CERT and its key KEY"}}},
        {"no-window", 0, "",
         [](const OptionRow&, std::string_view, HostOptions& options) -> Outcome {
             options.window = false;
             return Outcome::success();
         },
         {{"--no-window", "no window and no display: the remote panel is the only panel\n(needs --remote)"}}},
        {"help", 'h', "",
         [](const OptionRow&, std::string_view, HostOptions& options) -> Outcome {
             options.help = true;
             return Outcome::success();
         },
         {{"--help", "show this text and exit (also -h)"}}},
        {"version", 'V', "",
         [](const OptionRow&, std::string_view, HostOptions& options) -> Outcome {
             options.version = true;
             return Outcome::success();
         },
         {{"--version", "show the version and exit (also -V)"}}},
    };
    return rows;
}

// getopt_long's code of a row: its letter, else a code above any character.
constexpr int firstLongCode = 256;
// For example the row at index 2, without a letter, gets 258, while --help gets 'h'. Starting at
// 256 keeps the codes clear of the letters and of getopt_long's own results such as 1, ':' and
// '?'.
int codeOf(std::size_t index)
{
    const OptionRow& row = optionTable()[index];
    return row.letter != 0 ? row.letter : firstLongCode + static_cast<int>(index);
}

// The way back from codeOf(). Codes that belong to no row, such as the 0 that an unknown long
// option leaves in optopt, give nullptr, so a caller must test the result unless the code came
// from the table.
const OptionRow* rowFor(int code)
{
    const auto& rows = optionTable();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (codeOf(i) == code) return &rows[i];
    return nullptr;
}

// The table in the form getopt_long reads. It is kept static because the pointers handed out must
// outlast each call.
const std::vector<option>& longOptions()
{
    static const std::vector<option> options = [] {
        std::vector<option> made;
        const auto& rows = optionTable();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The form decides: empty takes no value, "[PORT]" may go without one, and "FILE"
            // needs one. "[ADDRESS:]PORT" does not end in a bracket, so its value is required.
            const int value = rows[i].form.empty() ? no_argument
                              : rows[i].valueOptional() ? optional_argument
                                                        : required_argument;
            // The null flag pointer makes getopt_long return the code instead of storing it
            // somewhere.
            made.push_back({rows[i].name.data(), value, nullptr, codeOf(i)});
        }
        // getopt_long is given no length; it stops at this row of zeros.
        made.push_back({nullptr, 0, nullptr, 0});
        return made;
    }();
    return options;
}

// '-': non-options come back in place (code 1) rather than being moved to the end, so the
// first wrong argument is the one reported. ':': a missing value comes back as ':'.
std::string shortOptions()
{
    std::string letters = "-:";
    // No letter is followed by ':', so no short option takes a value. With the present table the
    // result is "-:hV".
    for (const OptionRow& row : optionTable())
        if (row.letter != 0) letters += row.letter;
    return letters;
}
constexpr int nonOption = 1;

// "--name=value" without the value.
std::string_view optionName(std::string_view argument)
{
    // Without a '=' find() gives npos and the whole argument is returned.
    return argument.substr(0, argument.find('='));
}

} // namespace

// Any failure returns at once. The options built so far are dropped, so a caller never sees a
// half-read command line.
Result<HostOptions> parseHostOptions(int argc, const char* const* argv)
{
    HostOptions options;
    static const std::string letters = shortOptions();
    // optind 0 makes glibc's getopt start afresh, forgetting a previous command line.
    optind = 0;
    // Stops getopt_long from printing errors of its own; the messages are made below and returned.
    opterr = 0;
    // The '-' in the short options keeps getopt_long from reordering argv, so it writes nothing.
    char* const* arguments = const_cast<char* const*>(argv);
    for (;;) {
        // Must be read before the call, which moves optind on. For "--scale 3" as the first
        // arguments it is 1, while optind is 3 afterwards. In a cluster such as "-hV" it stays on
        // the same argument.
        const int first = optind == 0 ? 1 : optind; // the argument this call starts on
        const int code = getopt_long(argc, arguments, letters.c_str(), longOptions().data(), nullptr);
        if (code == -1) {
            // Only a "--" ends the options early; the program has no operands to follow it.
            if (first < argc && std::string_view(argv[first]) == "--") {
                return Outcome::failure("unknown option '--'");
            }
            break;
        }
        // With code 1, optarg points at the argument itself.
        if (code == nonOption) return Outcome::failure("unexpected argument " + quoted(optarg));

        const std::string_view argument = argv[first];
        const bool longForm = argument.starts_with("--");
        // For an error, code says only what kind it is; optopt holds the option concerned, or 0
        // when a long name matched nothing.
        const int named = code == '?' || code == ':' ? optopt : code;
        const OptionRow* row = rowFor(named);
        if (longForm) {
            // getopt_long takes "--sc" for "--scale"; we do not, so that a new option never
            // changes what an old command line means.
            const std::string_view name = optionName(argument);
            // "--sc=3" reaches the row of --scale, but "sc" is not its full name, so it is
            // refused. Past this test a long option is sure to have a row, which the lines below
            // rely on.
            if (row == nullptr || name.substr(2) != row->name) {
                return Outcome::failure("unknown option " + quoted(name));
            }
        }
        // An unknown short option has no row, so its spelling is made from the character itself.
        const std::string spelt =
            longForm ? row->spelt() : std::string("-") + static_cast<char>(named == 0 ? '?' : named);
        if (code == '?') {
            // A known long option here is one that takes no value and was given one.
            if (longForm) return Outcome::failure(spelt + " takes no value");
            return Outcome::failure("unknown option " + quoted(spelt));
        }
        // Only a long option gets here, as no short one takes a value. The form shows what was
        // expected: "--trace needs a value: --trace=FILE".
        if (code == ':') return Outcome::failure(spelt + " needs a value: " + spelt + "=" + std::string(row->form));
        // optarg is null when the option takes no value or an optional one was left out; the apply
        // functions see an empty value instead. The row is known here, since the code came from
        // the table.
        Outcome applied = row->apply(*row, optarg == nullptr ? "" : optarg, options);
        if (!applied.ok()) return applied;
    }
    // What only the remote panel uses needs it, and without a window it is the only panel.
    if (!options.remote && !options.help && !options.version) {
        // Each pair says whether the option was given, judged by the value it leaves behind, and
        // its name for the message. With --help or --version the test is skipped, so those work
        // beside an incomplete set.
        for (const auto& [given, name] : {std::pair{!options.remotePasswordFile.empty(), "--remote-password-file"},
                                          std::pair{!options.remoteCertificate.empty(), "--remote-tls"},
                                          std::pair{!options.window, "--no-window"}}) {
            if (given) return Outcome::failure(std::string(name) + " needs --remote=[ADDRESS:]PORT");
        }
    }
    // midiKeys is also set by --midi-monitor, so a map together with the monitor alone is
    // accepted.
    if (!options.midiMapFile.empty() && !options.midiKeys) {
        return Outcome::failure("--midi-map maps the keys of --midi: give --midi as well");
    }
    return options;
}

// Runs through the table twice: first for the synopsis, wrapped between options, then for the help
// rows in two columns.
std::string hostUsage()
{
    // The synopsis: each option in brackets, lines kept under the width of a terminal.
    std::string lead = "usage: ";
    lead.append(programName).append(" ");
    constexpr std::size_t width = 90;
    std::string usage(lead);
    // Counts the characters on the current line, the indentation included, as usage itself holds
    // all the lines so far.
    std::size_t lineLength = lead.size();
    bool lineEmpty = true;
    for (const OptionRow& row : optionTable()) {
        // Appended, not added up: g++ 12 warns wrongly (-Wrestrict) at "[" + a string here.
        std::string item = "[";
        item += row.spelt();
        // Moves the bracket in front of the '=': the form "[PORT]" gives "[=PORT]", and the whole
        // item becomes "[--midi[=PORT]]".
        if (row.valueOptional()) item.append("[=").append(row.form.substr(1));
        else if (!row.form.empty()) item.append("=").append(row.form);
        item += "]";
        // The 1 is the blank before the item. An item too wide for any line is still placed,
        // because an empty line is never broken again.
        if (!lineEmpty && lineLength + 1 + item.size() > width) {
            usage += '\n';
            // Lines the following rows up under the first option, past the program's name.
            usage.append(lead.size(), ' ');
            lineLength = lead.size();
            lineEmpty = true;
        }
        if (!lineEmpty) {
            usage += ' ';
            ++lineLength;
        }
        usage += item;
        lineLength += item.size();
        lineEmpty = false;
    }
    usage += "\n\n";
    // The rows: the option in a column of its own, the text beside it.
    constexpr std::size_t column = 22;
    for (const OptionRow& row : optionTable()) {
        for (const HelpRow& help : row.help) {
            std::string line = "  " + help.left;
            // An option too long for its column stands on a line of its own.
            if (line.size() >= column - 1) {
                usage.append(line).append("\n");
                line.clear();
            }
            line += std::string(column - line.size(), ' ');
            std::size_t from = 0;
            for (;;) {
                const auto end = help.text.find('\n', from);
                // On the last line end is npos; the count is then far too large and append() cuts
                // it to what is left.
                usage.append(line).append(help.text, from, end - from).append("\n");
                if (end == std::string::npos) break;
                from = end + 1;
                // Further lines of the text have nothing on the left, only the blanks up to the
                // column.
                line = std::string(column, ' ');
            }
        }
    }
    return usage + "\nAn option's value follows it after '=' or as the next argument; a value in\n"
                   "brackets (--midi's PORT) only after '='.\n";
}

std::string hostVersionLine()
{
    // The build's version is major.minor.patch; the program names itself by major.minor.
    const std::string_view full = GLOWMASTERIAN_VERSION;
    const auto firstDot = full.find('.');
    // "1.2.3" has its dots at 1 and 3, so the first 3 characters, "1.2", remain. With fewer than
    // two dots this is npos and the version is shown whole.
    const auto secondDot =
        firstDot == std::string_view::npos ? firstDot : full.find('.', firstDot + 1);
    return std::string(programName) + " " + std::string(full.substr(0, secondDot));
}
