/*
 * Checks the command line parser from outside: argument lists go in, and a filled HostOptions or
 * an error text comes out. Two tables carry most of the cases, one of accepted lines with the
 * whole result expected, one of refused lines with a piece of the message. Smaller tests then
 * cover the escaping of echoed values, the independence of one call from the one before, the usage
 * text and the version line. A new option needs rows in both tables and, for its help, an entry in
 * the usage test.
 */
#include "app/host_options.h"

#include "platform/printable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Puts the program name in front, as argv[0] is not an option, and parses the rest. The array has
// no closing null pointer as main's has, so the parser must stop at the count. The vector lives
// only for this call, while the strings in the tables are literals and stay.
Result<HostOptions> parseArguments(const std::vector<const char*>& arguments)
{
    std::vector<const char*> argv{"glowmasterian"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return parseHostOptions(static_cast<int>(argv.size()), argv.data());
}

// The command line as text, for failure messages only. Arguments are joined without quotes, so a
// value with a blank reads like two arguments. The blank at the end parts the line from what the
// message adds.
std::string commandLine(const std::vector<const char*>& arguments)
{
    std::string line = "glowmasterian";
    for (const char* a : arguments) line += std::string(" ") + a;
    return line + " ";
}


// One accepted command line and the complete options it must give, including the fields it must
// leave alone.
struct GoodCase {
    std::vector<const char*> arguments;
    HostOptions expected;
};

// Starts from the defaults and applies one change, so a row names only the fields that differ. The
// parameter is a plain function pointer, which a lambda converts to only while it captures
// nothing.
HostOptions with(void (*change)(HostOptions&))
{
    HostOptions options;
    change(options);
    return options;
}

// Rows that expect a bare HostOptions{} pin the defaults: `--lamps=auto` and `--line=port` must
// give the same as no arguments at all. In the same way `--remote 0` sets only `remote`, so the
// port's default has to be 0.
const GoodCase goodCases[] = {
    {{}, HostOptions{}},
    {{"--lamps=auto"}, HostOptions{}},
    {{"--lamps=none"}, with([](HostOptions& o) { o.lamps = LampInterface::None; })},
    {{"--lamps=ioport"}, with([](HostOptions& o) { o.lamps = LampInterface::Ioport; })},
    {{"--lamps=ppdev"}, with([](HostOptions& o) { o.lamps = LampInterface::Ppdev; })},
    {{"--lamps=ppdev:/dev/parport1"}, with([](HostOptions& o) {
         // The path after the colon goes into a field of its own; plain `ppdev` in the row above
         // must leave that field at its default.
         o.lamps = LampInterface::Ppdev;
         o.parportDevice = "/dev/parport1";
     })},
    {{"--trace=/tmp/t.log"}, with([](HostOptions& o) { o.traceFile = "/tmp/t.log"; })},
    // Only the first '=' separates; the rest belongs to the file name.
    {{"--trace=a=b"}, with([](HostOptions& o) { o.traceFile = "a=b"; })},
    {{"--scale=1"}, with([](HostOptions& o) { o.scale = 1; })},
    {{"--scale=8"}, with([](HostOptions& o) { o.scale = 8; })},
    {{"--fullscreen"}, with([](HostOptions& o) { o.fullscreen = true; })},
    {{"--help"}, with([](HostOptions& o) { o.help = true; })},
    {{"--version"}, with([](HostOptions& o) { o.version = true; })},
    // A repeated option: the last one counts, as with most tools.
    {{"--scale=3", "--scale=4"}, with([](HostOptions& o) { o.scale = 4; })},
    {{"--lamps=ppdev:/dev/parport2", "--lamps=none"},
     with([](HostOptions& o) {
         o.lamps = LampInterface::None;
         // The last --lamps decides the interface, but the device named by the earlier one stays
         // behind. --line differs: there a later plain `audio` or `midi` clears the name given
         // before.
         o.parportDevice = "/dev/parport2";
     })},
    {{"--lamps=none", "--trace=run.log", "--scale=1", "--fullscreen"}, with([](HostOptions& o) {
         // Four options together, to show that none disturbs the field of another.
         o.lamps = LampInterface::None;
         o.traceFile = "run.log";
         o.scale = 1;
         o.fullscreen = true;
     })},
    {{"-h"}, with([](HostOptions& o) { o.help = true; })},
    {{"-V"}, with([](HostOptions& o) { o.version = true; })},
    {{"-hV"}, with([](HostOptions& o) { o.help = o.version = true; })},
    // The value as the next argument, taken whole even when it looks like an option.
    {{"--scale", "2"}, with([](HostOptions& o) { o.scale = 2; })},
    {{"--lamps", "ppdev:/dev/parport1"}, with([](HostOptions& o) {
         // Must equal the result of the `--lamps=ppdev:/dev/parport1` row: both ways of giving a
         // value lead to the same parsing.
         o.lamps = LampInterface::Ppdev;
         o.parportDevice = "/dev/parport1";
     })},
    {{"--trace", "-h"}, with([](HostOptions& o) { o.traceFile = "-h"; })},
    {{"--line=port"}, HostOptions{}},
    {{"--line=audio"}, with([](HostOptions& o) { o.line = LineInput::Audio; })},
    // A capture device's name keeps its colons and blanks.
    {{"--line", "audio:hw:1,0"}, with([](HostOptions& o) {
         o.line = LineInput::Audio;
         // Only the colon after `audio` separates, so `audio:hw:1,0` gives `hw:1,0` with its own
         // colon and comma kept.
         o.captureDevice = "hw:1,0";
     })},
    {{"--line=audio:USB Audio: Mic"}, with([](HostOptions& o) {
         o.line = LineInput::Audio;
         o.captureDevice = "USB Audio: Mic";
     })},
    // Plain audio after a named device goes back to the default device.
    {{"--line=audio:hw:1", "--line=audio"}, with([](HostOptions& o) { o.line = LineInput::Audio; })},
    {{"--line=midi"}, with([](HostOptions& o) { o.line = LineInput::Midi; })},
    {{"--line", "midi:Traktor Virtual Output"}, with([](HostOptions& o) {
         o.line = LineInput::Midi;
         // A port given to --line goes to midiClockPorts, while one given to --midi goes to
         // midiKeyPorts; the two options must not write each other's field.
         o.midiClockPorts = "Traktor Virtual Output";
     })},
    {{"--line=midi:x", "--line=midi"}, with([](HostOptions& o) { o.line = LineInput::Midi; })},
    {{"--line=tap"}, with([](HostOptions& o) { o.line = LineInput::Tap; })},
    {{"--line", "link"}, with([](HostOptions& o) { o.line = LineInput::Link; })},
    {{"--midi"}, with([](HostOptions& o) { o.midiKeys = true; })},
    {{"--midi="}, with([](HostOptions& o) { o.midiKeys = true; })},
    // An ALSA port name keeps its colons.
    {{"--midi=Pads:Pads MIDI 1"}, with([](HostOptions& o) {
         o.midiKeys = true;
         o.midiKeyPorts = "Pads:Pads MIDI 1";
     })},
    {{"--midi-map", "my pads.map", "--midi"}, with([](HostOptions& o) {
         o.midiKeys = true;
         // The map comes before the --midi it depends on, so that dependency can only be judged
         // once the whole line is read. Checking it while reading --midi-map would refuse this
         // row.
         o.midiMapFile = "my pads.map";
     })},
    {{"--beat-threshold=0.01"}, with([](HostOptions& o) { o.beatThreshold = 0.01; })},
    {{"--beat-threshold=1"}, with([](HostOptions& o) { o.beatThreshold = 1.0; })},
    {{"--beat-threshold=1.000"}, with([](HostOptions& o) { o.beatThreshold = 1.0; })},
    {{"--beat-threshold", ".25"}, with([](HostOptions& o) { o.beatThreshold = 0.25; })},
    {{"--beats=hits"}, with([](HostOptions& o) { o.beats = BeatMode::Hits; })},
    {{"--beats", "hits", "--beats=beat"}, with([](HostOptions& o) { o.beats = BeatMode::Beat; })},
    {{"--beat-gap=20"}, with([](HostOptions& o) { o.beatGap = std::chrono::milliseconds(20); })},
    {{"--beat-gap", "2000"},
     with([](HostOptions& o) { o.beatGap = std::chrono::milliseconds(2000); })},
    {{"--settings=xdg"}, with([](HostOptions& o) { o.settings = "xdg"; })},
    {{"--settings", "conf/my settings.dat"},
     with([](HostOptions& o) { o.settings = "conf/my settings.dat"; })},
    {{"--no-realtime"}, with([](HostOptions& o) { o.requestRealtime = false; })},
    {{"--remote=8080"}, with([](HostOptions& o) {
         o.remote = true;
         // A bare port leaves the address at its default.
         o.remotePort = 8080;
     })},
    {{"--remote", "0"}, with([](HostOptions& o) { o.remote = true; })},
    {{"--remote=0.0.0.0:65535", "--remote-password-file=/etc/glowmasterian/password"},
     with([](HostOptions& o) {
         o.remote = true;
         o.remoteAddress = "0.0.0.0";
         o.remotePort = 65535;
         o.remotePasswordFile = "/etc/glowmasterian/password";
     })},
    {{"--remote=[::1]:8080", "--remote-tls=cert.pem,key.pem", "--no-window"}, with([](HostOptions& o) {
         o.remote = true;
         // The brackets only mark where the IPv6 address ends and are not stored: `[::1]:8080`
         // becomes `::1` and 8080. Without them the last colon would be ambiguous, and the other
         // table has `::1:8080` refused.
         o.remoteAddress = "::1";
         o.remotePort = 8080;
         o.remoteCertificate = "cert.pem";
         o.remoteKey = "key.pem";
         // Running without a window is accepted here because --remote is on the same line; alone
         // it is an error.
         o.window = false;
     })},
    // The key file's name may hold a comma; the certificate's may not.
    {{"--remote=localhost:1", "--remote-tls=a.pem,b,c.pem"}, with([](HostOptions& o) {
         o.remote = true;
         o.remoteAddress = "localhost";
         o.remotePort = 1;
         o.remoteCertificate = "a.pem";
         // The split is at the first comma: `a.pem,b,c.pem` gives the certificate `a.pem` and the
         // key `b,c.pem`.
         o.remoteKey = "b,c.pem";
     })},
    {{"--line=audio:default", "--beat-threshold=0.5", "--beat-gap=250", "--no-realtime",
      "--settings=/etc/zuv", "-V"},
     with([](HostOptions& o) {
         // A long line of mixed options that ends in a short flag; -V must not keep the values
         // before it from being stored.
         o.line = LineInput::Audio;
         o.captureDevice = "default";
         o.beatThreshold = 0.5;
         o.beatGap = std::chrono::milliseconds(250);
         o.requestRealtime = false;
         o.settings = "/etc/zuv";
         o.version = true;
     })},
};

// Each row is parsed and compared twice. The single comparisons print the two values of a field
// that differs; the comparison of the whole structs at the end also catches the fields without a
// line of their own, such as those of --midi and --remote. A refused row ends the test, since
// there is no value to look at, while a wrong field lets the loop go on.
TEST(HostOptions, GoodCommandLinesGiveTheirValues)
{
    for (const auto& c : goodCases) {
        const auto result = parseArguments(c.arguments);
        const std::string line = commandLine(c.arguments);
        ASSERT_TRUE(result.ok()) << line << "-> " << result.outcome().message();
        // Points into `result`, which therefore has to be a named variable that lives to the end
        // of the loop's body.
        const HostOptions* options = &result.value();
        EXPECT_EQ(options->lamps, c.expected.lamps) << line;
        EXPECT_EQ(options->parportDevice, c.expected.parportDevice) << line;
        EXPECT_EQ(options->traceFile, c.expected.traceFile) << line;
        EXPECT_EQ(options->scale, c.expected.scale) << line;
        EXPECT_EQ(options->fullscreen, c.expected.fullscreen) << line;
        EXPECT_EQ(options->help, c.expected.help) << line;
        EXPECT_EQ(options->version, c.expected.version) << line;
        EXPECT_EQ(options->line, c.expected.line) << line;
        EXPECT_EQ(options->captureDevice, c.expected.captureDevice) << line;
        EXPECT_EQ(options->beatThreshold, c.expected.beatThreshold) << line;
        EXPECT_EQ(options->beatGap, c.expected.beatGap) << line;
        EXPECT_EQ(options->settings, c.expected.settings) << line;
        EXPECT_EQ(options->requestRealtime, c.expected.requestRealtime) << line;
        EXPECT_TRUE(*options == c.expected) << line << "differs in a field not checked above";
    }
}

// One refused command line and the words its message must contain.
struct BadCase {
    std::vector<const char*> arguments;
    // Compared as a substring, so the rest of the message may be reworded. Where an option has
    // several bad values, one row usually holds the full sentence and the others only the quoted
    // value, such as `not '9'`.
    const char* errorNames; // a part of the error text that says what is wrong
};

// Numbers are tried just outside their limits, next to accepted rows on the limits: a gap of 19
// and 2001 here, 20 and 2000 there. The very large ones catch a value cut to 32 bits before its
// range is checked: 4294967298 is 2^32 + 2 and would pass as a scale of 2. The forms with a sign,
// a blank, an exponent or hexadecimal are ones that the usual C conversions would take.
const BadCase badCases[] = {
    {{"--bogus"}, "unknown option '--bogus'"},
    {{"--bogus=3"}, "unknown option '--bogus'"},
    {{"-x"}, "unknown option '-x'"},
    {{"-hx"}, "unknown option '-x'"},
    {{"file.txt"}, "unexpected argument 'file.txt'"},
    {{"-"}, "unexpected argument '-'"},
    {{"--"}, "unknown option '--'"},
    {{"--", "file.txt"}, "unknown option '--'"},
    // Options are spelt exactly and in full, in lower case.
    {{"--Scale=2"}, "unknown option '--Scale'"},
    {{"--sc=2"}, "unknown option '--sc'"},
    {{"--full"}, "unknown option '--full'"},
    {{"--full=1"}, "unknown option '--full'"},
    {{"--l=none"}, "unknown option '--l'"}, // --lamps or --line
    {{"--scale"}, "--scale needs a value: --scale=N"},
    {{"--scale=0"}, "--scale must be an integer from 1 to 8, not '0'"},
    {{"--scale=9"}, "not '9'"},
    {{"--scale=-1"}, "not '-1'"},
    {{"--scale=+2"}, "not '+2'"},
    {{"--scale=2.0"}, "not '2.0'"},
    {{"--scale= 2"}, "not ' 2'"},
    {{"--scale="}, "not ''"},
    {{"--scale=4294967298"}, "not '4294967298'"},
    {{"--trace"}, "--trace needs a value"},
    {{"--trace="}, "--trace needs a file name"},
    {{"--lamps"}, "--lamps needs a value"},
    {{"--lamps="}, "--lamps must be"},
    {{"--lamps=parport"}, "not 'parport'"},
    {{"--lamps=ppdev:"}, "not 'ppdev:'"},
    {{"--lamps=NONE"}, "not 'NONE'"},
    {{"--fullscreen=yes"}, "--fullscreen takes no value"},
    {{"--help=1"}, "--help takes no value"},
    {{"--version="}, "--version takes no value"},
    {{"--no-realtime=yes"}, "--no-realtime takes no value"},
    {{"--line"}, "--line needs a value: --line=port|audio"},
    {{"--line="}, "--line must be port, audio, audio:DEVICE, midi, midi:PORT, tap or link, not ''"},
    {{"--line=midi:"}, "not 'midi:'"},
    // PORT is optional, so it comes only after '='.
    {{"--midi", "Pads"}, "unexpected argument 'Pads'"},
    {{"--midi-map"}, "--midi-map needs a value: --midi-map=FILE"},
    {{"--midi-map=", "--midi"}, "--midi-map needs a file name"},
    {{"--midi-map=pads.map"}, "--midi-map maps the keys of --midi: give --midi as well"},
    {{"--midi-map=pads.map", "--line=midi"}, "give --midi as well"},
    {{"--line=audio:"}, "not 'audio:'"},
    {{"--line=Audio"}, "not 'Audio'"},
    {{"--line=pulse"}, "not 'pulse'"},
    {{"--beats"}, "--beats needs a value: --beats=beat|hits"},
    {{"--beats=beats"}, "--beats must be beat or hits, not 'beats'"},
    {{"--beats=Hits"}, "not 'Hits'"},
    {{"--beat-threshold"}, "--beat-threshold needs a value: --beat-threshold=X"},
    {{"--beat-threshold=0"}, "--beat-threshold must be a decimal number from 0.01 to 1.0, not '0'"},
    {{"--remote"}, "--remote needs a value: --remote=[ADDRESS:]PORT"},
    {{"--remote="}, "--remote must be PORT or ADDRESS:PORT with a port from 0 to 65535 (an IPv6 address in brackets), not ''"},
    {{"--remote=65536"}, "not '65536'"},
    {{"--remote=-1"}, "not '-1'"},
    {{"--remote=http"}, "not 'http'"},
    {{"--remote=:8080"}, "not ':8080'"},
    {{"--remote=127.0.0.1:"}, "not '127.0.0.1:'"},
    {{"--remote=::1:8080"}, "not '::1:8080'"},
    {{"--remote=[::1]"}, "not '[::1]'"},
    {{"--remote=[]:80"}, "not '[]:80'"},
    {{"--remote-password-file="}, "--remote-password-file needs a file name"},
    {{"--remote-tls=cert.pem"}, "--remote-tls must be CERT,KEY"},
    {{"--remote-tls=,key.pem"}, "not ',key.pem'"},
    {{"--remote-tls=cert.pem,"}, "not 'cert.pem,'"},
    {{"--no-window=1"}, "--no-window takes no value"},
    // Parts of the remote panel without it: nothing would use them, or nothing would show.
    {{"--no-window"}, "--no-window needs --remote=[ADDRESS:]PORT"},
    {{"--remote-password-file=p"}, "--remote-password-file needs --remote"},
    {{"--remote-tls=c,k"}, "--remote-tls needs --remote"},
    {{"--beat-threshold=0.0099"}, "not '0.0099'"},
    {{"--beat-threshold=1.01"}, "not '1.01'"},
    {{"--beat-threshold=-0.3"}, "not '-0.3'"},
    {{"--beat-threshold=+0.3"}, "not '+0.3'"},
    {{"--beat-threshold=0,3"}, "not '0,3'"},
    {{"--beat-threshold=3e-1"}, "not '3e-1'"},
    {{"--beat-threshold=0x0.4p0"}, "not '0x0.4p0'"},
    {{"--beat-threshold=nan"}, "not 'nan'"},
    {{"--beat-threshold=inf"}, "not 'inf'"},
    {{"--beat-threshold=."}, "not '.'"},
    {{"--beat-threshold=0.3.1"}, "not '0.3.1'"},
    {{"--beat-threshold= 0.3"}, "not ' 0.3'"},
    {{"--beat-threshold="}, "not ''"},
    {{"--beat-gap"}, "--beat-gap needs a value: --beat-gap=MS"},
    {{"--beat-gap=19"}, "--beat-gap must be a number of milliseconds from 20 to 2000, not '19'"},
    {{"--beat-gap=2001"}, "not '2001'"},
    {{"--beat-gap=100ms"}, "not '100ms'"},
    {{"--beat-gap=1e2"}, "not '1e2'"},
    {{"--beat-gap=-100"}, "not '-100'"},
    {{"--beat-gap=4294967396"}, "not '4294967396'"}, // 100 after a 32-bit wrap
    {{"--settings"}, "--settings needs a value: --settings=PATH|xdg"},
    {{"--settings="}, "--settings needs a file or directory"},
    {{"--trace", ""}, "--trace needs a file name"},
    // A bad argument is reported even after one that would end the program at once.
    {{"--help", "--bogus"}, "unknown option '--bogus'"},
    {{"--scale=2", "--scale=x"}, "not 'x'"},
};

// A row that is accepted ends the test, as there would be no message to search. The checks on the
// message's text do not stop the loop, so one run shows all the rows whose wording is off, up to
// the first accepted one.
TEST(HostOptions, BadCommandLinesSayWhatIsWrong)
{
    for (const auto& c : badCases) {
        const auto result = parseArguments(c.arguments);
        const std::string line = commandLine(c.arguments);
        ASSERT_FALSE(result.ok()) << line << "was accepted";
        const std::string* error = &result.outcome().problem;
        EXPECT_NE(error->find(c.errorNames), std::string::npos)
            << line << "-> \"" << *error << "\", expected it to contain \"" << c.errorNames << "\"";
        // main puts the program name in front; the text is one line.
        EXPECT_EQ(error->find('\n'), std::string::npos) << line;
        EXPECT_FALSE(error->starts_with("glowmasterian")) << line;
    }
}

// True for the bytes below 0x20 and for 0x7f, the ASCII control characters; newline and tab are
// among them.
bool hasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a byte such as 0xc3 would be -61 and count as below 0x20, so every
        // UTF-8 letter outside ASCII would look like a control character.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// A value echoed raw could clear the terminal or fake a line of its own.
TEST(HostOptions, EchoedValuesHaveTheirControlCharactersEscaped)
{
    // `echoed` holds the raw text, and the loop escapes it with printable() before searching. It
    // is the part the message quotes, which may be less than the argument: for `--lamps=ola:1`
    // with a newline it is the `1` and the newline, and for an unknown option the name without its
    // value.
    const struct {
        std::vector<const char*> arguments;
        const char* echoed; // the argument or value the message quotes
    } cases[] = {
        {{"--lamps=\x1b[2J"}, "\x1b[2J"},
        {{"--lamps=ola:1\n"}, "1\n"},
        {{"--lamps=ola:1:\r5"}, "\r5"},
        {{"--scale=\x7f"}, "\x7f"},
        {{"--line=audio\t"}, "audio\t"},
        {{"--beat-threshold", "0.3\n"}, "0.3\n"},
        {{"--beat-gap=1\x1b"}, "1\x1b"},
        {{"--bo\tgus=x"}, "--bo\tgus"},
        {{"-\x1b"}, "-\x1b"},
        {{"file\nglowmasterian: fake"}, "file\nglowmasterian: fake"},
    };
    for (const auto& c : cases) {
        const auto result = parseArguments(c.arguments);
        // The case is printed escaped as well, so that a failing test does not send the raw bytes
        // to the terminal itself.
        ASSERT_FALSE(result.ok()) << "case quoting " << printable(c.echoed) << " was accepted";
        const std::string* error = &result.outcome().problem;
        EXPECT_FALSE(hasControlCharacter(*error)) << printable(*error);
        // The check above would also pass if the message left the value out. This one asks for the
        // escaped value between its quotes.
        EXPECT_NE(error->find("'" + printable(c.echoed) + "'"), std::string::npos)
            << printable(*error);
    }
}

// getopt keeps its place in globals; a second command line must not start where the first
// stopped (here inside "-hx").
TEST(HostOptions, EachCallParsesItsOwnCommandLine)
{
    // Fails at the `x`, in the middle of a group of short options and after `h` was read, so both
    // a position and a help flag could be left over.
    ASSERT_TRUE(!parseArguments({"-hx"}).ok());
    const auto result = parseArguments({"--scale=3"});
    ASSERT_TRUE(result.ok()) << result.outcome().message();
    EXPECT_EQ(result.value().scale, 3);
    // The `h` of the refused line must not show up in the next result.
    EXPECT_FALSE(result.value().help);
}

// Looks for each option at the start of a line of its own: the newline and two blanks in the
// search text rule out a mention in the synopsis or in another option's description. A blank at
// the end also fixes where the name ends; entries without one, such as `--line=audio`, leave room
// for a device or port after it.
TEST(HostOptions, UsageHasOneLinePerOption)
{
    const std::string usage = hostUsage();
    ASSERT_TRUE(usage.starts_with("usage: glowmasterian ")) << usage;
    // The last line has to be ended too, so whatever is printed next starts on a fresh one.
    ASSERT_TRUE(usage.ends_with("\n"));
    for (const char* option :
         {"\n  --lamps=auto ", "\n  --lamps=none ", "\n  --lamps=ppdev", "\n  --lamps=ioport ",
          "\n  --line=port ", "\n  --line=audio", "\n  --line=midi", "\n  --beats=beat ", "\n  --beats=hits ",
          "\n  --midi[=PORT] ", "\n  --midi-map=FILE ",
          "\n  --beat-threshold=X ", "\n  --beat-gap=MS ",
          "\n  --settings=PATH ", "\n  --settings=xdg ", "\n  --trace=FILE ", "\n  --scale=N ",
          "\n  --fullscreen ", "\n  --no-realtime ", "\n  --help ", "\n  --version "}) {
        EXPECT_NE(usage.find(option), std::string::npos) << "no line for" << option;
    }
    // An optional value shows as optional in the synopsis.
    EXPECT_NE(usage.find(" [--midi[=PORT]] "), std::string::npos) << usage;
}

// The build's version has three parts; the program prints major.minor.
TEST(HostOptions, VersionLineNamesMajorAndMinor)
{
    // The expected text is written out in full, so a new major or minor version has to be changed
    // here as well.
    EXPECT_EQ(hostVersionLine(), "glowmasterian 4.0");
}

} // namespace
