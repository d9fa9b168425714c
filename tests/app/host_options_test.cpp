#include "app/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

HostOptionsResult parseArguments(const std::vector<const char*>& arguments)
{
    std::vector<const char*> argv{"glowmasterian"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return parseHostOptions(static_cast<int>(argv.size()), argv.data());
}

std::string commandLine(const std::vector<const char*>& arguments)
{
    std::string line = "glowmasterian";
    for (const char* a : arguments) line += std::string(" ") + a;
    return line + " ";
}


struct GoodCase {
    std::vector<const char*> arguments;
    HostOptions expected;
};

HostOptions with(void (*change)(HostOptions&))
{
    HostOptions options;
    change(options);
    return options;
}

const GoodCase goodCases[] = {
    {{}, HostOptions{}},
    {{"--lamps=auto"}, HostOptions{}},
    {{"--lamps=none"}, with([](HostOptions& o) { o.lamps = LampInterface::None; })},
    {{"--lamps=ioport"}, with([](HostOptions& o) { o.lamps = LampInterface::Ioport; })},
    {{"--lamps=ppdev"}, with([](HostOptions& o) { o.lamps = LampInterface::Ppdev; })},
    {{"--lamps=ppdev:/dev/parport1"}, with([](HostOptions& o) {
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
         o.parportDevice = "/dev/parport2";
     })},
    {{"--lamps=none", "--trace=run.log", "--scale=1", "--fullscreen"}, with([](HostOptions& o) {
         o.lamps = LampInterface::None;
         o.traceFile = "run.log";
         o.scale = 1;
         o.fullscreen = true;
     })},
};

TEST(HostOptions, GoodCommandLinesGiveTheirValues)
{
    for (const auto& c : goodCases) {
        const auto result = parseArguments(c.arguments);
        const std::string line = commandLine(c.arguments);
        const auto* options = std::get_if<HostOptions>(&result);
        ASSERT_NE(options, nullptr) << line << "-> " << std::get<std::string>(result);
        EXPECT_EQ(options->lamps, c.expected.lamps) << line;
        EXPECT_EQ(options->parportDevice, c.expected.parportDevice) << line;
        EXPECT_EQ(options->traceFile, c.expected.traceFile) << line;
        EXPECT_EQ(options->scale, c.expected.scale) << line;
        EXPECT_EQ(options->fullscreen, c.expected.fullscreen) << line;
        EXPECT_EQ(options->help, c.expected.help) << line;
        EXPECT_EQ(options->version, c.expected.version) << line;
    }
}

struct BadCase {
    std::vector<const char*> arguments;
    const char* errorNames; // a part of the error text that says what is wrong
};

const BadCase badCases[] = {
    {{"--bogus"}, "unknown option '--bogus'"},
    {{"-h"}, "unexpected argument '-h'"},
    {{"file.txt"}, "unexpected argument 'file.txt'"},
    {{"--"}, "unknown option '--'"},
    // Options are spelt exactly, with '=' and in lower case.
    {{"--Scale=2"}, "unknown option '--Scale'"},
    {{"--scale", "2"}, "--scale needs a value"},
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
    // A bad argument is reported even after one that would end the program at once.
    {{"--help", "--bogus"}, "unknown option '--bogus'"},
    {{"--scale=2", "--scale=x"}, "not 'x'"},
};

TEST(HostOptions, BadCommandLinesSayWhatIsWrong)
{
    for (const auto& c : badCases) {
        const auto result = parseArguments(c.arguments);
        const std::string line = commandLine(c.arguments);
        const auto* error = std::get_if<std::string>(&result);
        ASSERT_NE(error, nullptr) << line << "was accepted";
        EXPECT_NE(error->find(c.errorNames), std::string::npos)
            << line << "-> \"" << *error << "\", expected it to contain \"" << c.errorNames << "\"";
        // main puts the program name in front; the text is one line.
        EXPECT_EQ(error->find('\n'), std::string::npos) << line;
        EXPECT_FALSE(error->starts_with("glowmasterian")) << line;
    }
}

TEST(HostOptions, UsageHasOneLinePerOption)
{
    const std::string usage = hostUsage();
    ASSERT_TRUE(usage.starts_with("usage: glowmasterian ")) << usage;
    ASSERT_TRUE(usage.ends_with("\n"));
    for (const char* option : {"\n  --lamps=auto ", "\n  --lamps=none ", "\n  --lamps=ppdev",
                               "\n  --lamps=ioport ", "\n  --trace=FILE ", "\n  --scale=N ",
                               "\n  --fullscreen ", "\n  --help ", "\n  --version "}) {
        EXPECT_NE(usage.find(option), std::string::npos) << "no line for" << option;
    }
}

// The build's version has three parts; the program prints major.minor.
TEST(HostOptions, VersionLineNamesMajorAndMinor)
{
    EXPECT_EQ(hostVersionLine(), "glowmasterian 4.0");
}

} // namespace
