#pragma once
// Fresh directories for tests that touch real files. Test processes run in parallel, so every
// directory gets a name of its own (mkdtemp).

#include <filesystem>
#include <string>
#include <string_view>

// A new empty directory under the system's temporary directory for the life of the object,
// removed afterwards with everything in it, also where a test took away its permissions.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "glowmasterian-test-");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return dir; }
    // The path of `name` inside the directory, as a string.
    std::string file(std::string_view name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

// A temporary directory that is the working directory while the object lives; the previous
// working directory comes back first.
class ScopedWorkingDirectory {
public:
    ScopedWorkingDirectory();
    ~ScopedWorkingDirectory();
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    const std::filesystem::path& path() const { return directory.path(); }

private:
    std::filesystem::path previous;
    TemporaryDirectory directory;
};
