/*
 * Checks the decisions taken from MIDI port names alone: whether a port is the program's own,
 * whether it is wanted, what part of its name stays the same, and which output belongs to an
 * input. The names come in the forms that ALSA, JACK and a2j give them, with the client before the
 * first colon. Nothing here opens a port; the functions get plain strings.
 */
#include "platform/midi/port_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PortNames, OwnPortsAreNeverTaken)
{
    struct Case {
        const char* port;
        bool own;
    };
    // The client must be the program's name alone, or the name, a hyphen and digits: "-01" passes,
    // while "-x" and a bare "-" do not. The name after the colon is only a port of some other
    // client.
    const Case cases[] = {
        {"glowmasterian:pad lights 129:0", true}, // ALSA
        {"glowmasterian-01:pad lights", true},    // JACK's second client of the name
        {"glowmasterian-12:keys", true},
        {"glowmasterian-x:keys", false},
        {"glowmasterian-:keys", false},
        {"glowmasterians:out", false},
        {"pads:glowmasterian", false},
        {"Launchpad Mini:Launchpad Mini MIDI 1 20:0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isOwnPort(c.port, "glowmasterian"), c.own) << c.port;
}

TEST(PortNames, APortIsWantedByAPartOfItsNameInAnyCase)
{
    struct Case {
        const char* port;
        const char* wanted;
        bool taken;
    };
    // An empty wish takes any port except Midi Through. Otherwise the whole wish must occur in the
    // name, so "midi-pads:out2" does not match the shorter "midi-pads:out".
    const Case cases[] = {
        {"Launchpad Mini:Launchpad Mini MIDI 1 20:0", "", true},
        {"Launchpad Mini:Launchpad Mini MIDI 1 20:0", "launchpad", true},
        {"Launchpad Mini:Launchpad Mini MIDI 1 20:0", "MIDI 1 20", true},
        {"Launchpad Mini:Launchpad Mini MIDI 1 20:0", "nanoKONTROL", false},
        // Midi Through sends back what it is sent: only when it is named.
        {"Midi Through:Midi Through Port-0 14:0", "", false},
        {"Midi Through:Midi Through Port-0 14:0", "through", true},
        {"midi-pads:out", "midi-pads:out", true},
        {"midi-pads:out", "midi-pads:out2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(portWanted(c.port, c.wanted), c.taken) << c.port << " / " << c.wanted;
}

TEST(PortNames, IdentityLeavesOutAlsasNumbers)
{
    // ALSA may give a device another client number when it is plugged in again; 20:0 and 24:0 must
    // therefore lead to the same identity.
    EXPECT_EQ(portIdentity("Launchpad Mini:Launchpad Mini MIDI 1 20:0"), "Launchpad Mini:Launchpad Mini MIDI 1");
    EXPECT_EQ(portIdentity("Launchpad Mini:Launchpad Mini MIDI 1 24:0"), "Launchpad Mini:Launchpad Mini MIDI 1");
    EXPECT_EQ(portIdentity("midi-pads:out"), "midi-pads:out");
    // Only a space, digits, a colon and digits at the very end are cut, even if they were meant as
    // part of the name. With a letter before the colon or nothing after it, the name stays whole.
    EXPECT_EQ(portIdentity("pads:Port 1:2"), "pads:Port");
    EXPECT_EQ(portIdentity("pads:Port a:2"), "pads:Port a:2");
    EXPECT_EQ(portIdentity("pads:Port 1:"), "pads:Port 1:");
}

TEST(PortNames, PadLightsGoToTheOutputOfTheSameName)
{
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> outputs;
        int chosen; // -1: none
    };
    // An equal name wins over another port of the same client, so the ALSA case picks index 2, not
    // 1. In the a2j case capture and playback differ, and the port's name decides between the
    // device's two outputs. Midi Through is refused even when the names are equal.
    const Case cases[] = {
        {"ALSA: the same name both ways",
         "Pads:Pads MIDI 1 20:0",
         {"Other:Other MIDI 1 24:0", "Pads:Pads MIDI 2 20:1", "Pads:Pads MIDI 1 20:0"},
         2},
        {"JACK: the other port of the same client", "midi-pads:out", {"system:playback_1", "midi-pads:in"}, 1},
        {"a2j: the device's own playback, not another's",
         "a2j:Pads [20] (capture): Pads MIDI 1",
         {"a2j:Keys [24] (playback): Keys MIDI 1", "a2j:Pads [20] (playback): Pads MIDI 1",
          "a2j:Pads [20] (playback): Pads MIDI 2"},
         1},
        {"no output of that client", "midi-pads:out", {"system:playback_1", "pads:in"}, -1},
        {"no outputs at all", "midi-pads:out", {}, -1},
        {"never Midi Through", "Midi Through:Midi Through Port-0 14:0", {"Midi Through:Midi Through Port-0 14:0"}, -1},
    };
    for (const Case& c : cases) {
        const auto chosen = lightsOutputFor(c.input, c.outputs);
        // Index 0 is a valid choice, so none is turned into -1 to keep the two apart.
        EXPECT_EQ(chosen ? static_cast<int>(*chosen) : -1, c.chosen) << c.what;
    }
}

} // namespace
