#pragma once
// The command line's values as text: reading numbers strictly (no sign, blank, exponent or
// locale), and writing what the usage and the errors show.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A value the user typed, between quotes and with its control characters escaped.
std::string quoted(std::string_view text);
// A number as the usage writes it: 0.01, 0.3, 1.0.
std::string decimalText(double number);
// A decimal number from `low` to `high`: digits only, no sign, no blanks.
std::optional<unsigned> parseNumber(std::string_view text, unsigned long long low, unsigned long long high);
// A number like 0.3, .5 or 1 from `low` to `high`: digits and at most one point.
std::optional<double> parseDecimal(std::string_view text, double low, double high);
// The values a grammar such as "port|audio[:DEVICE]" allows, spelt out: port, audio, audio:DEVICE.
std::vector<std::string> valuesOf(std::string_view form);
// "a, b or c".
std::string listed(const std::vector<std::string>& values);
