#pragma once
// Text from outside (a path, an option's value) made safe to echo in a message: nothing in it
// can move the cursor, recolour a terminal or end the line early.

#include <string>
#include <string_view>

// `text` with every control character escaped: \n, \t and \r by name, the other bytes below
// 0x20, 0x7F and the C1 controls (U+0080 to U+009F) as \xHH, each byte that is not part of
// well-formed UTF-8 as \xHH, and the backslash itself as \\ so that no escape can be forged.
// Every other character, non-ASCII letters included, stays as it is.
std::string printable(std::string_view text);
