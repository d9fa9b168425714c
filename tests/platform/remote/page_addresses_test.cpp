/*
 * Checks the URLs offered for a listening address, using a made-up list of interfaces, and then
 * that the real interfaces include the loopback.
 */
#include "platform/remote/page_addresses.h"

#include <gtest/gtest.h>

namespace {

using Urls = std::vector<std::string>;

// The flags mark IPv6, loopback and link-local, in that order.
const std::vector<InterfaceAddress> machine = {
    {"127.0.0.1", false, true, false},   {"192.168.1.20", false, false, false}, {"::1", true, true, false},
    {"fe80::1", true, false, true},      {"10.0.0.5", false, false, false},     {"2001:db8::7", true, false, false},
    {"192.168.1.20", false, false, false}, // the same address on a second interface
};

TEST(PageAddresses, EveryAddressOfTheMachineBeyondItFirst)
{
    // A wildcard address lists its own family only, each address once, with the loopback moved
    // from first to last.
    EXPECT_EQ(pageAddresses("0.0.0.0", 8080, false, machine),
              (Urls{"http://192.168.1.20:8080/", "http://10.0.0.5:8080/", "http://127.0.0.1:8080/"}));
    EXPECT_EQ(pageAddresses("::", 8443, true, machine), (Urls{"https://[2001:db8::7]:8443/", "https://[::1]:8443/"}))
        << "no link-local address: a browser cannot open one without its zone";
    // With no interfaces there is nothing to list, not even the wildcard itself.
    EXPECT_EQ(pageAddresses("0.0.0.0", 80, false, {}), Urls{});
}

TEST(PageAddresses, OneAddressIsItsOwnUrl)
{
    // A specific address yields just itself, whatever else the machine has.
    EXPECT_EQ(pageAddresses("192.168.1.20", 8080, false, machine), Urls{"http://192.168.1.20:8080/"});
    EXPECT_EQ(pageAddresses("::1", 8080, true, machine), Urls{"https://[::1]:8080/"});
}

// The machine this runs on has its loopback, up.
TEST(PageAddresses, TheInterfacesHoldTheLoopback)
{
    bool loopback = false;
    for (const InterfaceAddress& address : interfaceAddresses())
        loopback = loopback || (address.address == "127.0.0.1" && address.loopback);
    EXPECT_TRUE(loopback);
}

} // namespace
