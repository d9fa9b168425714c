/*
 * Makes uniquely named directories and removes them with their owner. ScopedWorkingDirectory
 * builds on this by remembering the current path, moving into its own directory and going back
 * before that is deleted.
 */
#include "tests/support/temporary_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory(std::string_view prefix)
{
    std::string pattern = (fs::temp_directory_path() / prefix).string() + "XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so `pattern` then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    dir = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    // A directory left without permissions would keep its contents from being removed; each
    // one gets them back before the iteration goes into it.
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto entry = fs::recursive_directory_iterator(dir, ignored);
         entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
        // is_directory follows links, so without the second test a link's target outside the tree
        // would have its permissions changed.
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir, ignored);
}

ScopedWorkingDirectory::ScopedWorkingDirectory() : previous(fs::current_path())
{
    fs::current_path(directory.path());
}

ScopedWorkingDirectory::~ScopedWorkingDirectory()
{
    std::error_code ignored;
    // Members are destroyed after this body, so the directory is removed once the process has left
    // it.
    fs::current_path(previous, ignored);
}
