// What is shown of a name whose bytes need not be UTF-8.
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

// Well-formed UTF-8 is shown as it is; every byte outside it is spelled
// out as "\xHH", so that the result is well-formed UTF-8 that names each
// byte, and showing it again changes nothing.
TEST(Utf8Text, ReadableTextSpellsOutBytesThatAreNotUtf8) {
    struct Case {
        std::string in;
        std::string shown;
    };
    const Case cases[] = {
        {"/home/report 2024.pdf", "/home/report 2024.pdf"},
        {"/tmp/caf\xE9.pdf", "/tmp/caf\\xE9.pdf"},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84"},
        {"cut \xC3", "cut \\xC3"},
        {"\xC0\xAF overlong", "\\xC0\\xAF overlong"},
        {"\xED\xA0\x80 surrogate", "\\xED\\xA0\\x80 surrogate"},
        {"\xF4\x90\x80\x80 past U+10FFFF", "\\xF4\\x90\\x80\\x80 past U+10FFFF"},
        {"\xF5\x80\x80 and \xFF", "\\xF5\\x80\\x80 and \\xFF"},
        {"\x80 stray", "\\x80 stray"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(readableText(c.in), c.shown);
        EXPECT_EQ(readableText(c.shown), c.shown);
    }
}
