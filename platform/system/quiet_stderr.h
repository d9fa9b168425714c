#pragma once
// While one of these lives, standard error goes to /dev/null: the sound libraries report a
// missing device there themselves, which is no fault of ours and not for the user.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

class QuietStderr {
public:
    QuietStderr() : saved(::dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && nowhere >= 0) ::dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0) ::close(nowhere);
    }
    ~QuietStderr()
    {
        if (saved < 0) return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved;
};
