/*
 * Turns option values into text and text into numbers. Both parsers check each character
 * themselves and answer nullopt for malformed and out-of-range text alike, so the caller has to
 * word the error. valuesOf() expands a grammar into its spellings, which listed() can join into a
 * phrase.
 */
#include "app/option_text.h"

#include "platform/printable.h"

#include <charconv>
#include <system_error>

std::string quoted(std::string_view text)
{
    return '\'' + printable(text) + '\'';
}

std::string decimalText(double number)
{
    char text[32];
    // The shortest digits that read back as the same double, whatever the locale; 1.0 comes out as
    // "1" and gets its ".0" below.
    const auto [end, error] = std::to_chars(text, text + sizeof text, number);
    std::string written(text, error == std::errc{} ? end : text);
    if (written.find('.') == std::string::npos) written += ".0";
    return written;
}

std::optional<unsigned> parseNumber(std::string_view text, unsigned long long low,
                                    unsigned long long high)
{
    // Ten digits reach at most 9999999999, so the sum below cannot overflow; leading zeros count
    // towards the ten. `high` must fit in unsigned, or the final cast would cut the value.
    if (text.empty() || text.size() > 10) return std::nullopt;
    unsigned long long number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number < low || number > high) return std::nullopt;
    return static_cast<unsigned>(number);
}

// No sign, exponent, blank, "inf" or "nan"; read without the locale, which may want a comma.
std::optional<double> parseDecimal(std::string_view text, double low, double high)
{
    if (text.empty()) return std::nullopt;
    bool digit = false;
    bool point = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    double number = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (number < low || number > high) return std::nullopt;
    return number;
}

std::vector<std::string> valuesOf(std::string_view form)
{
    std::vector<std::string> values;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= form.size(); ++i) {
        if (i < form.size() && form[i] == '[') ++depth;
        if (i < form.size() && form[i] == ']') --depth;
        // Only a bar outside brackets ends an alternative; the extra pass at i == form.size() ends
        // the last one.
        if (i < form.size() && (form[i] != '|' || depth > 0)) continue;
        // One alternative: a base and, nested at its end, what may follow it.
        std::string_view alternative = form.substr(start, i - start);
        std::string base;
        while (!alternative.empty()) {
            const auto open = alternative.find('[');
            base += std::string(alternative.substr(0, open));
            values.push_back(base);
            if (open == std::string_view::npos) break;
            // Keeps what lies between the bracket and the last character, taken to be its match:
            // "audio[:DEVICE]" gives "audio", then ":DEVICE" is left and makes "audio:DEVICE".
            alternative = alternative.substr(open + 1, alternative.size() - open - 2);
        }
        start = i + 1;
    }
    return values;
}

std::string listed(const std::vector<std::string>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += values[i];
    }
    return text;
}
