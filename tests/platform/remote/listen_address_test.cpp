/*
 * Checks how a listening address is written with its port, which address "localhost" listens on,
 * and which addresses need a password.
 */
#include "platform/remote/listen_address.h"

#include <gtest/gtest.h>

namespace {

TEST(ListenAddress, WrittenWithItsPortAsAUrlWritesIt)
{
    const struct {
        const char* address;
        std::uint16_t port;
        const char* written;
    } cases[] = {
        {"127.0.0.1", 8080, "127.0.0.1:8080"},
        {"::1", 8080, "[::1]:8080"},
        {"::", 0, "[::]:0"},
        {"::ffff:127.0.0.1", 443, "[::ffff:127.0.0.1]:443"},
        {"localhost", 65535, "localhost:65535"},
    };
    // An address with colons gets brackets, so that its own colons cannot be taken for the one
    // before the port.
    for (const auto& c : cases) EXPECT_EQ(hostPort(c.address, c.port), c.written) << c.address;
    EXPECT_EQ(listeningAddress("localhost"), "127.0.0.1");
    EXPECT_EQ(listeningAddress("::1"), "::1");
}

// The panel works the lamps: only the loopback goes without a password.
TEST(ListenAddress, EveryAddressButTheLoopbackNeedsAPassword)
{
    // All of 127.x.x.x counts as loopback, and the name in either case.
    for (const char* loopback : {"127.0.0.1", "127.8.9.10", "::1", "localhost", "LOCALHOST"})
        EXPECT_FALSE(addressNeedsPassword(loopback)) << loopback;
    for (const char* beyond : {"0.0.0.0", "::", "192.168.1.20", "::ffff:127.0.0.1", "2001:db8::1", "128.0.0.1", ""})
        EXPECT_TRUE(addressNeedsPassword(beyond)) << beyond;
}

} // namespace
