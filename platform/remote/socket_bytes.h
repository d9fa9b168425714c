#pragma once
// What a TCP connection has brought in, as the kernel counts it: every byte, whatever the
// library reading the socket makes of it.

#include <cstdint>
#include <optional>

// The bytes received on the TCP socket `fd` since it was opened; none where the kernel does
// not say (before Linux 4.1, or not a TCP socket).
std::optional<std::uint64_t> bytesReceived(int fd);
