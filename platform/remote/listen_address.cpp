/*
 * Text helpers for a listen address: "localhost" is the one name translated, and a colon anywhere
 * counts as IPv6, so an address must come in without its port.
 */
#include "platform/remote/listen_address.h"

#include "platform/remote/request_checks.h"

std::string listeningAddress(const std::string& address)
{
    return address == "localhost" ? "127.0.0.1" : address;
}

bool isIpv6Address(std::string_view address) { return address.find(':') != std::string_view::npos; }

std::string hostPort(std::string_view address, std::uint16_t port)
{
    const std::string host(address);
    return (isIpv6Address(address) ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool addressNeedsPassword(std::string_view address) { return !addressIsLoopback(address); }
