/*
 * Writes the program's messages to standard error, through stdio for normal code and through a
 * stack buffer and write() for signal handlers.
 */
#include "platform/system/report_line.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

void reportLine(const std::string& line) { std::fprintf(stderr, "%s: %s\n", programName, line.c_str()); }

void reportLineFromSignal(const char* line) noexcept
{
    // One write, so that the line cannot be split by another thread's.
    char text[256];
    std::size_t length = 0;
    const auto append = [&](const char* part) {
        // Stops at 255 characters to keep room for the newline; the name and ": " take 15, which
        // leaves 240 for the line.
        for (; *part != '\0' && length < sizeof text - 1; ++part) text[length++] = *part;
    };
    append(programName);
    append(": ");
    append(line);
    text[length++] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, length);
}
