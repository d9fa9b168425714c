#pragma once
// The one form of the program's messages on standard error: its name, a colon, the line.

#include <string>

inline constexpr const char* programName = "glowmasterian";

// Writes "glowmasterian: <line>" and a newline to standard error.
void reportLine(const std::string& line);
// The same from a signal handler: one write(2) of a line that must be short (under 200 bytes).
void reportLineFromSignal(const char* line) noexcept;
