/*
 * Judges header and address text by pure string checks that keep no state, so calls need no order.
 * Host and address tests share the case-blind comparison and the IPv4 parser; no name is ever
 * looked up, so apart from "localhost" only numeric loopback forms pass. The two token functions
 * return views into their argument, which must outlive the result.
 */
#include "platform/remote/request_checks.h"

#include <arpa/inet.h>

#include <cctype>
#include <string>

namespace {

bool sameLetters(std::string_view a, std::string_view b)
{
    // Equal sizes are required first, since the loop indexes both views by the length of `a`.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ipv4IsLoopback(std::string_view text)
{
    // inet_pton needs a terminated string, which a view doesn't promise.
    const std::string copy(text);
    in_addr address{};
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

// Digits only, one to five of them.
bool isPort(std::string_view text)
{
    if (text.empty() || text.size() > 5) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

} // namespace

bool originIsHost(std::string_view origin, std::string_view host, bool tls)
{
    const std::string_view scheme = tls ? "https://" : "http://";
    if (host.empty() || origin.size() != scheme.size() + host.size()) return false;
    return sameLetters(origin.substr(0, scheme.size()), scheme) &&
           sameLetters(origin.substr(scheme.size()), host);
}

bool hostIsLoopback(std::string_view host)
{
    std::string_view name = host;
    // Brackets come first because an IPv6 address has colons of its own, which the port split
    // below would cut at.
    if (name.starts_with('[')) {
        const auto close = name.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = name.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && isPort(rest.substr(1)))) return false;
        return name.substr(1, close - 1) == "::1";
    }
    const auto colon = name.find(':');
    if (colon != std::string_view::npos) {
        if (!isPort(name.substr(colon + 1))) return false;
        name = name.substr(0, colon);
    }
    return sameLetters(name, "localhost") || ipv4IsLoopback(name);
}

bool addressIsLoopback(std::string_view address)
{
    if (sameLetters(address, "localhost") || ipv4IsLoopback(address)) return true;
    const std::string copy(address);
    in6_addr address6{};
    return inet_pton(AF_INET6, copy.c_str(), &address6) == 1 && IN6_IS_ADDR_LOOPBACK(&address6);
}

std::string_view bearerToken(std::string_view authorization)
{
    const std::string_view value = trimmed(authorization);
    constexpr std::string_view scheme = "Bearer ";
    // Trimming has already turned a lone "Bearer " into "Bearer", too short to pass, so a missing
    // token gives empty.
    if (value.size() <= scheme.size() || !sameLetters(value.substr(0, scheme.size()), scheme)) return {};
    return trimmed(value.substr(scheme.size()));
}

std::string_view subprotocolToken(std::string_view protocols)
{
    constexpr std::string_view prefix = "token.";
    while (!protocols.empty()) {
        const auto comma = protocols.find(',');
        const std::string_view one = trimmed(protocols.substr(0, comma));
        // The first non-empty token wins: "glowmasterian-panel, token.ab12" gives "ab12" on the
        // second pass, while a bare "token." is skipped.
        if (one.starts_with(prefix) && one.size() > prefix.size()) return one.substr(prefix.size());
        if (comma == std::string_view::npos) break;
        protocols.remove_prefix(comma + 1);
    }
    return {};
}
