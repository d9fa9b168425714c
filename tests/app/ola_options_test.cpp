/*
 * Parses one OLA lamp argument at a time through the host option parser and checks what comes out.
 * One table pairs accepted arguments with the universe and first slot they must give, the other
 * pairs rejected ones with a piece of the problem text they must cause. The last test ties the
 * usage text and the general lamps error to the same form.
 */
#include "app/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Result<HostOptions> parseLamps(const char* lamps)
{
    // The program name fills argument 0, so the option under test sits where a command line would
    // put it.
    const std::vector<const char*> argv{"glowmasterian", lamps};
    return parseHostOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(OlaOptions, UniverseAndFirstSlotWithTheirDefaults)
{
    // A part left out counts as 1: "ola:7" gives universe 7 and slot 1.
    const struct {
        const char* argument;
        unsigned universe;
        unsigned firstSlot;
    } cases[] = {
        {"--lamps=ola", 1, 1},
        {"--lamps=ola:7", 7, 1},
        {"--lamps=ola:0", 0, 1}, // OLA numbers universes from 0
        {"--lamps=ola:4294967295", 4294967295u, 1},
        {"--lamps=ola:2:10", 2, 10},
        {"--lamps=ola:1:505", 1, 505}, // channel 8 on slot 512
    };
    for (const auto& c : cases) {
        const auto result = parseLamps(c.argument);
        ASSERT_TRUE(result.ok()) << c.argument << " -> " << result.outcome().message();
        const HostOptions* options = &result.value();
        EXPECT_EQ(options->lamps, LampInterface::Ola) << c.argument;
        EXPECT_EQ(options->olaUniverse, c.universe) << c.argument;
        EXPECT_EQ(options->olaFirstSlot, c.firstSlot) << c.argument;
    }
}

TEST(OlaOptions, BadUniversesAndSlotsSayWhatIsWrong)
{
    // The second field is a fragment to be found, not the whole message. Several rows sit one past
    // a limit: slot 506 would put channel 8 on slot 513. In "ola:1:2:3" all after the second colon
    // is taken as the slot, hence '2:3'.
    const struct {
        const char* argument;
        const char* errorNames;
    } cases[] = {
        {"--lamps=ola:", "universe number from 0 to 4294967295, not ''"},
        {"--lamps=ola:x", "not 'x'"},
        {"--lamps=ola:-1", "not '-1'"},
        {"--lamps=ola:4294967296", "not '4294967296'"},
        {"--lamps=ola:99999999999", "not '99999999999'"},
        {"--lamps=ola:1:", "first slot from 1 to 505, not ''"},
        {"--lamps=ola:1:0", "not '0'"},
        {"--lamps=ola:1:506", "not '506'"},
        {"--lamps=ola:1:2:3", "not '2:3'"},
        {"--lamps=OLA", "--lamps must be"},
        {"--lamps=olad", "not 'olad'"},
    };
    for (const auto& c : cases) {
        const auto result = parseLamps(c.argument);
        ASSERT_FALSE(result.ok()) << c.argument << " was accepted";
        const std::string* error = &result.outcome().problem;
        EXPECT_NE(error->find(c.errorNames), std::string::npos)
            << c.argument << " -> \"" << *error << "\"";
    }
}

TEST(OlaOptions, UsageAndLampsErrorListTheOlaForm)
{
    EXPECT_NE(hostUsage().find("|ola[:UNIVERSE[:SLOT]]]"), std::string::npos) << hostUsage();
    // The leading newline demands that the option also starts a line of its own.
    EXPECT_NE(hostUsage().find("\n  --lamps=ola"), std::string::npos) << hostUsage();
    const auto result = parseLamps("--lamps=dmx");
    EXPECT_NE(result.outcome().message().find("ola:UNIVERSE:SLOT"), std::string::npos);
}

} // namespace
