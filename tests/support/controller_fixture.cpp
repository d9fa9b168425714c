/*
 * Scripts runs of key taps on the fake host and picks out the port bytes it recorded from a given
 * time on.
 */
#include "tests/support/controller_fixture.h"

std::int64_t ControllerTest::tapKeys(std::int64_t start, std::initializer_list<std::uint8_t> scans,
                                     std::int64_t gap)
{
    std::int64_t t = start;
    for (const std::uint8_t scan : scans) {
        fake.tapAt(t, scan);
        t += gap;
    }
    // Three taps from 0, 10000 apart, return 30000.
    return t;
}

std::vector<std::uint8_t> ControllerTest::bytesSince(std::int64_t from) const
{
    std::vector<std::uint8_t> bytes;
    for (const auto& w : fake.portWrites)
        if (w.at.time_since_epoch().count() >= from) bytes.push_back(w.value);
    return bytes;
}
