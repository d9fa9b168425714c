#include "tests/support/controller_fixture.h"

#include <random>
#include <string>

ScopedWorkingDirectory::ScopedWorkingDirectory()
{
    previous = std::filesystem::current_path();
    // Test processes run in parallel; a random name keeps their directories apart.
    std::random_device random;
    do {
        dir = std::filesystem::temp_directory_path() /
              ("glowmasterian-test-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir));
    std::filesystem::current_path(dir);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory()
{
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::int64_t ControllerTest::tapKeys(std::int64_t start, std::initializer_list<std::uint8_t> scans,
                                     std::int64_t gap)
{
    std::int64_t t = start;
    for (const std::uint8_t scan : scans) {
        fake.tapAt(t, scan);
        t += gap;
    }
    return t;
}

std::vector<std::uint8_t> ControllerTest::bytesSince(std::int64_t from) const
{
    std::vector<std::uint8_t> bytes;
    for (const auto& w : fake.portWrites)
        if (w.at.time_since_epoch().count() >= from) bytes.push_back(w.value);
    return bytes;
}
