/*
 * Tables of header texts and expected answers for the checks made on a request before it is
 * served: whether its origin is the panel's own page, whether a host or a listening address is
 * loopback, and which token it carries. The functions take plain text and need no server or
 * socket, so a new rule can be tested by adding a row.
 */
#include "platform/remote/request_checks.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestChecks, OnlyThePanelsOwnPageMayOpenItsWebSocket)
{
    const struct {
        std::string_view origin;
        std::string_view host;
        // Decides which scheme the origin must have, https when true and http when false. What
        // follows the scheme must equal the host, port included and letter case aside; an empty
        // host matches nothing, as the last row shows.
        bool tls;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8080", "127.0.0.1:8080", false, true},
        {"HTTP://Panel.Local:8080", "panel.local:8080", false, true},
        {"https://192.168.1.20:8443", "192.168.1.20:8443", true, true},
        {"http://[::1]:8080", "[::1]:8080", false, true},
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true, false},   // the page came over TLS
        {"https://127.0.0.1:8080", "127.0.0.1:8080", false, false},
        {"http://evil.example", "127.0.0.1:8080", false, false},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false, false},  // another port, another site
        {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false, false},
        {"http://127.0.0.1", "127.0.0.1:8080", false, false},
        {"null", "127.0.0.1:8080", false, false},                   // a sandboxed frame or a file
        {"", "127.0.0.1:8080", false, false},                       // no browser page at all
        {"http://", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(originIsHost(c.origin, c.host, c.tls), c.allowed) << c.origin << " for " << c.host;
    }
}

// Without a password only loopback names are served: a name an attacker points at 127.0.0.1
// (DNS rebinding) would make his page the panel's own origin.
TEST(RequestChecks, LoopbackHostsAndAddresses)
{
    const struct {
        std::string_view text;
        bool host;    // as a Host header
        bool address; // as a listening address
    } cases[] = {
        {"127.0.0.1", true, true},
        {"127.0.0.1:8080", true, false},
        {"127.255.3.4:1", true, false},
        {"127.1.2.3", true, true},
        {"localhost:8080", true, false},
        {"LocalHost", true, true},
        {"[::1]:8080", true, false},
        {"[::1]", true, false},
        {"::1", false, true},
        {"0.0.0.0", false, false},
        {"192.168.1.20:8080", false, false},
        {"evil.example:8080", false, false},
        {"localhost.evil.example", false, false},
        {"127.0.0.1.evil.example", false, false},
        {"127.0.0.1:80:80", false, false},
        {"127.0.0.1:", false, false},
        {"[::1]x", false, false},
        {"[::2]:80", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostIsLoopback(c.text), c.host) << "host " << c.text;
        EXPECT_EQ(addressIsLoopback(c.text), c.address) << "address " << c.text;
    }
}

TEST(RequestChecks, TokensComeFromTheirOwnPlaces)
{
    // The scheme's letter case and the spaces around the token do not matter. Another scheme, or
    // no token, gives an empty text.
    EXPECT_EQ(bearerToken("Bearer abc123"), "abc123");
    EXPECT_EQ(bearerToken("  bearer   abc123  "), "abc123");
    EXPECT_EQ(bearerToken("Basic YWxhZGRpbjpvcGVu"), "");
    EXPECT_EQ(bearerToken("Bearer"), "");
    EXPECT_EQ(bearerToken(""), "");
    // A page cannot set an Authorization header on a WebSocket, so its token travels as an entry
    // of the subprotocol list, marked by "token." and found in either place. An entry with nothing
    // after the dot counts as no token.
    EXPECT_EQ(subprotocolToken("glowmasterian-panel, token.0f1e"), "0f1e");
    EXPECT_EQ(subprotocolToken("token.aa,glowmasterian-panel"), "aa");
    EXPECT_EQ(subprotocolToken("glowmasterian-panel"), "");
    EXPECT_EQ(subprotocolToken("glowmasterian-panel, token."), "");
    EXPECT_EQ(subprotocolToken(""), "");
}

} // namespace
