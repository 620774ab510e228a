// The CMap tokenizer over its three byte sources: white space, comments,
// literal and hex strings, words and delimiters, the storage limit, and the
// end of the input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "document/MemorySourceStream.h"
#include "document/PdfObject.h"
#include "fonts/CMapTokenizer.h"

namespace {

// Feeds one table of inputs to the tokenizer through a string cursor, a temporary file and an
// in-memory stream, and expects the same tokens from all three. The helper tokens pairs a read
// function with its data pointer, collects tokens until nextToken returns 0, and checks the state
// at the end. The parameterized suite runs the whole table once per source, while the last two
// tests use the string source alone for a tiny buffer and for peeking.
enum class Source { String, File, Stream };

// All tokens of input read with the given buffer size through one source.
std::vector<std::string> tokens(const std::string& input, Source source, int size = 256) {
    std::vector<std::string> out;
    auto drain = [&](CharSourceFunc func, void* data) {
        CMapTokenizer tok(func, data);
        std::vector<char> buf(static_cast<size_t>(size));
        // An impossible length, so that for empty input the check for 0 after the loop shows that
        // nextToken set it.
        int len = -1;
        while (tok.nextToken(buf.data(), size, &len)) {
            out.emplace_back(buf.data(), static_cast<size_t>(len));
        }
        EXPECT_EQ(len, 0);
        EXPECT_EQ(buf[0], '\0');
        EXPECT_EQ(tok.nextToken(buf.data(), size, &len), 0);  // stays at the end
    };
    switch (source) {
        case Source::String: {
            // The end is given by a pointer, not by a terminator, so a NUL byte inside the input
            // is read like other bytes.
            StringCharCursor cursor{input.data(), input.data() + input.size()};
            drain(stringCharSource, &cursor);
            break;
        }
        case Source::File: {
            FILE* f = std::tmpfile();
            std::fwrite(input.data(), 1, input.size(), f);
            // Goes back to the start; C also requires repositioning between writing to a file and
            // reading from it.
            std::rewind(f);
            drain(fileCharSource, f);
            std::fclose(f);
            break;
        }
        case Source::Stream: {
            PdfObject dict;
            dict.initNull();
            MemorySourceStream stream(input.data(), 0, static_cast<uint32_t>(input.size()), &dict);
            stream.reset();
            drain(streamCharSource, &stream);
            stream.close();
            break;
        }
    }
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

// Longer than the default buffer of 256, which holds 255 characters and the terminator. The rest
// of the token is read and dropped, so the following token is "next" and not the remaining 45
// letters.
const std::string word300(300, 'w');
const std::string string300 = "(" + std::string(298, 's') + ")";

// In "<< /A 1 >>" the first bracket opens a hex string, which drops blanks and runs to the first
// closing bracket; the second closing bracket is then a token by itself. A slash starts a new word
// even straight after another slash, hence "/" and "/Name".
const Case cases[] = {
    {"empty", "", {}},
    {"white space only", " \t\r\n\f ", {}},
    {"ends inside a comment", "  % comment without end", {}},
    {"comment ended by CR LF", "% c\r\nword", {"word"}},
    {"word ended by a comment", "abc% rest /x\n/def", {"abc", "/def"}},
    {"hex string with blanks", "<00 01\n02>", {"<000102>"}},
    {"brackets around hex", "[<41>]", {"[", "<41>", "]"}},
    {"literal string does not nest", "(a(b)c)", {"(a(b)", "c", ")"}},
    {"escaped parenthesis", "(a\\)b) x", {"(a\\)b)", "x"}},
    {"escaped backslash before parenthesis", "(a\\\\)b) x", {"(a\\\\)b)", "x"}},
    {"percent inside a string", "(50%) y", {"(50%)", "y"}},
    {"slash words", "/WMode 1 def //Name", {"/WMode", "1", "def", "/", "/Name"}},
    {"brace joined to word", "{def} x-y", {"{def", "}", "x-y"}},
    {"double angle bracket", "<< /A 1 >>", {"<</A1>", ">"}},
    {"high bytes are regular", "a\x80\xff b", {"a\x80\xff", "b"}},
    {"vertical tab is regular", "a\vb", {"a\vb"}},
    {"unterminated hex", "x <0102", {"x", "<0102"}},
    {"unterminated string", "(abc", {"(abc"}},
    {"long word cut", word300 + " next", {std::string(255, 'w'), "next"}},
    {"long string cut", string300 + " next", {string300.substr(0, 255), "next"}},
    {"NUL is white space", std::string("a\0b", 3), {"a", "b"}},
};

class CMapTokenizerCases : public ::testing::TestWithParam<Source> {};

TEST_P(CMapTokenizerCases, TokensOfEachCase) {
    for (const Case& c : cases) {
        EXPECT_EQ(tokens(c.input, GetParam()), c.expected) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, CMapTokenizerCases,
                         ::testing::Values(Source::String, Source::File, Source::Stream));

// Three bytes leave room for two characters and the terminator. Each token is cut to two but
// consumed whole, so the one after it starts in the right place.
TEST(CMapTokenizerTest, SmallBufferKeepsTokenBoundaries) {
    EXPECT_EQ(tokens("abcdef <0102> (xyz) g", Source::String, 3),
              (std::vector<std::string>{"ab", "<0", "(x", "g"}));
}

TEST(CMapTokenizerTest, PeekDoesNotConsume) {
    const std::string input = "ab";
    StringCharCursor cursor{input.data(), input.data() + input.size()};
    CMapTokenizer tok(stringCharSource, &cursor);
    EXPECT_EQ(tok.peekChar(), 'a');
    EXPECT_EQ(tok.peekChar(), 'a');
    EXPECT_EQ(tok.readChar(), 'a');
    EXPECT_EQ(tok.readChar(), 'b');
    EXPECT_EQ(tok.readChar(), -1);
    EXPECT_EQ(tok.peekChar(), -1);
}

}  // namespace
