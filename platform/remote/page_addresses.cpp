/*
 * Lists the machine's live interface addresses with getifaddrs and, for a server bound to a
 * wildcard address, filters, orders and formats them into page URLs; pageAddresses works only on
 * the list it is handed and asks the system nothing.
 */
#include "platform/remote/page_addresses.h"

#include "platform/remote/listen_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

std::vector<InterfaceAddress> interfaceAddresses()
{
    std::vector<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface can have an entry without an address, so the null check must come before
        // sa_family is read.
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
        char text[INET6_ADDRSTRLEN] = {};
        InterfaceAddress address;
        address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) continue;
            address.ipv6 = true;
            address.linkLocal = IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
        } else {
            continue;
        }
        address.address = text;
        found.push_back(address);
    }
    // The entries kept hold copied text, nothing pointing into `list`, so it can be freed here.
    freeifaddrs(list);
    return found;
}

std::vector<std::string> pageAddresses(const std::string& address, std::uint16_t port, bool tls,
                                       const std::vector<InterfaceAddress>& interfaces)
{
    const std::string scheme = tls ? "https://" : "http://";
    const auto url = [&](const std::string& host) { return scheme + hostPort(host, port) + "/"; };
    const bool allIpv4 = address == "0.0.0.0";
    const bool allIpv6 = address == "::";
    if (!allIpv4 && !allIpv6) return {url(address)};
    std::vector<InterfaceAddress> chosen;
    // Just one of the two wildcard flags is true by now, so comparing with allIpv6 alone picks the
    // family.
    for (const InterfaceAddress& interface : interfaces)
        if (interface.ipv6 == allIpv6 && !interface.linkLocal) chosen.push_back(interface);
    // Stable, so interfaces keep their order within each group: loopback, A, B becomes A, B,
    // loopback.
    std::stable_partition(chosen.begin(), chosen.end(), [](const InterfaceAddress& a) { return !a.loopback; });
    std::vector<std::string> urls;
    for (const InterfaceAddress& interface : chosen) {
        const std::string made = url(interface.address);
        // An address found on two interfaces gives one URL.
        if (std::find(urls.begin(), urls.end(), made) == urls.end()) urls.push_back(made);
    }
    return urls;
}
