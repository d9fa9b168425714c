#include "platform/printable.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(Printable, EscapesControlAndInvisibleCharactersAndNothingElse)
{
    const struct {
        std::string_view text;
        const char* shown;
    } cases[] = {
        {"/dev/parport0", "/dev/parport0"},
        {"", ""},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\x1b[2J", "\\x1b[2J"},          // a terminal escape loses its ESC
        {"x\0y"sv, "x\\x00y"},            // an embedded NUL does not cut the text short
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {" ~", " ~"},                     // the printable ASCII edges stay
        {"a\\nb", "a\\\\nb"},             // a typed backslash cannot pass for an escape
        {"Lampe für Bühne €", "Lampe für Bühne €"},
        {"\xf0\x9f\x92\xa1", "\xf0\x9f\x92\xa1"}, // four-byte UTF-8
        {"\xc2\x9b" "1m", "\\xc2\\x9b1m"},       // C1 CSI, as UTF-8
        {"\x9b" "1m", "\\x9b1m"},                // C1 CSI, raw: not UTF-8 at all
        {"\xc3", "\\xc3"},                       // a sequence cut short at the end
        {"\xc3" "a", "\\xc3a"},
        {"\xc0\xaf", "\\xc0\\xaf"},              // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},     // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // above U+10FFFF
        {"\xef\xbb\xbfnote", "\\xef\\xbb\\xbfnote"},         // a byte-order mark shows
        {"a\xe2\x80\x8b" "b", "a\\xe2\\x80\\x8b" "b"},       // a zero-width space
        {"\xe2\x80\xaeq", "\\xe2\\x80\\xaeq"},               // a right-to-left override
        {"\xc2\xad", "\\xc2\\xad"},                           // a soft hyphen
        {"\xef\xbc\xa1", "\xef\xbc\xa1"},                     // a full-width A is seen
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.text), c.shown);
    }
}

} // namespace
