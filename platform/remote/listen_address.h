#pragma once
// The address the remote panel listens on: how it is written with its port, and whether it
// may go without a password.

#include <cstdint>
#include <string>
#include <string_view>

// "localhost" listens on the IPv4 loopback; any other address on itself.
std::string listeningAddress(const std::string& address);

// True for an IPv6 address (written with colons, without brackets).
bool isIpv6Address(std::string_view address);

// ADDRESS:PORT as a URL writes it, an IPv6 address in brackets ("[::1]:8080").
std::string hostPort(std::string_view address, std::uint16_t port);

// True where a password must guard the panel: every address but the loopback's, since
// anyone on the network could otherwise work the lamps.
bool addressNeedsPassword(std::string_view address);
