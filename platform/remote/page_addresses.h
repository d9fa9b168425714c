#pragma once
// The addresses to type on a tablet for a panel that listens on every address of this
// machine (0.0.0.0 or ::): the page's URL at each address its interfaces have now.

#include <cstdint>
#include <string>
#include <vector>

struct InterfaceAddress {
    std::string address; // numeric, without brackets
    bool ipv6 = false;
    bool loopback = false;
    bool linkLocal = false; // fe80::/10, which a browser cannot open without a zone
};

// The addresses of the interfaces that are up (getifaddrs).
std::vector<InterfaceAddress> interfaceAddresses();

// The URLs of the page for a server listening on `address` at `port`: for 0.0.0.0 every IPv4
// address, for :: every IPv6 address but the link-local ones; those beyond this machine first,
// the loopback last. Any other address gives its own URL alone.
std::vector<std::string> pageAddresses(const std::string& address, std::uint16_t port, bool tls,
                                       const std::vector<InterfaceAddress>& interfaces);
