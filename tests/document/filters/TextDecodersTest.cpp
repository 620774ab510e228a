// ASCIIHex, ASCII85, LZW and run-length decoders: well-formed data and the
// fixed answer each gives to malformed or truncated data.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FilterTestSupport.h"
#include "document/filters/Ascii85DecodeFilter.h"
#include "document/filters/AsciiHexDecodeFilter.h"
#include "document/filters/LzwDecodeFilter.h"
#include "document/filters/RunLengthDecodeFilter.h"
#include "foundation/ByteString.h"

using filtertest::bytes;
using filtertest::memorySource;
using filtertest::readByBlock;
using filtertest::readByChar;

namespace {

// Feeds short byte strings through the ASCIIHex, ASCII85, LZW and run-length decoders and compares
// everything they deliver with a fixed answer, for well-formed and for broken input alike. Case
// tables go to expectCases, which builds a decoder over an in-memory source with makeDecoder and
// reads it twice, by character and by block. LZW input comes from packCodes, fed either with
// hand-written code lists or with the output of lzwEncode, whose width rule has to stay in step
// with the decoder's. The last test checks the PostScript filter text and the binary answer of
// single and nested decoders. Tests delete only the outermost stream.
struct DecodeCase {
    const char* what;
    std::string input;
    std::string expected;
};

enum class Decoder { AsciiHex, Ascii85, Lzw, RunLength };

Stream* makeDecoder(Decoder which, const std::string& input) {
    Stream* source = memorySource(input);
    switch (which) {
        // The LZW arguments mean no prediction (predictor 1, with 1 column, 1 colour, 8 bits) and
        // EarlyChange 1, so the cases here see bare LZW output.
        case Decoder::AsciiHex:
            return new AsciiHexDecodeFilter(source);
        case Decoder::Ascii85:
            return new Ascii85DecodeFilter(source);
        case Decoder::Lzw:
            return new LzwDecodeFilter(source, 1, 1, 1, 8, 1);
        case Decoder::RunLength:
            return new RunLengthDecodeFilter(source);
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return nullptr;
}

void expectCases(Decoder which, const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        Stream* s = makeDecoder(which, c.input);
        // Starts as false, so the check below passes only if readByChar itself reports that each
        // peek matched the read after it.
        bool peekAgrees = false;
        EXPECT_EQ(readByChar(s, &peekAgrees), c.expected) << c.what;
        EXPECT_TRUE(peekAgrees) << c.what;
        // A second pass after a reset delivers the same bytes, also by blocks.
        EXPECT_EQ(readByBlock(s, 3), c.expected) << c.what << " (blocks)";
        delete s;
    }
}

// Packs LZW codes most significant bit first; each code with its width.
std::string packCodes(const std::vector<std::pair<int, int>>& codes) {
    std::string out;
    unsigned buffer = 0;
    int count = 0;
    for (auto [code, width] : codes) {
        // The low count bits of buffer are those still to be written. Codes 256 and 45 at 9 bits
        // give 0x80 with one bit left over, then 0x0b with two left over. With at most 7 bits
        // waiting and 12 arriving, 32 bits are plenty.
        buffer = (buffer << width) | static_cast<unsigned>(code);
        count += width;
        while (count >= 8) {
            out.push_back(static_cast<char>((buffer >> (count - 8)) & 0xff));
            count -= 8;
        }
        buffer &= (1u << count) - 1u;
    }
    // The last partial byte is filled with zero bits on the right: three 9-bit codes are 27 bits,
    // so the fourth byte holds 3 code bits and 5 zeros.
    if (count > 0) out.push_back(static_cast<char>((buffer << (8 - count)) & 0xff));
    return out;
}

// A plain LZW encoder (ISO 32000-1, 7.4.4.2) with a chosen EarlyChange,
// emitting a clear code first, after every table fill-up, and an end code.
std::string lzwEncode(const std::string& data, int earlyChange) {
    std::vector<std::pair<int, int>> codes;
    std::map<std::string, int> table;
    // Doubles as the next code to assign, so it must grow by one with each string added to the
    // table.
    int tableSize = 0;
    auto resetTable = [&] {
        table.clear();
        for (int i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
        tableSize = 258;  // with the clear and end codes
    };
    // The encoder adds an entry right after each code, while the decoder can add it only on
    // reading the following code, so tableSize runs one ahead of the decoder's count. That is why
    // the limits are inclusive: with EarlyChange 1, a tableSize of 511 still gives 9 bits and 512
    // gives 10; with EarlyChange 0 the change comes one entry later.
    auto width = [&] {
        const int next = tableSize + earlyChange;
        return next <= 512 ? 9 : next <= 1024 ? 10 : next <= 2048 ? 11 : 12;
    };
    resetTable();
    codes.push_back({256, 9});
    std::string w;
    for (char ch : data) {
        // w is the longest string matched so far and is in the table whenever it is not empty; its
        // code goes out only when the next character breaks the match.
        std::string wc = w + ch;
        if (table.count(wc)) {
            w = wc;
            continue;
        }
        // The width has to be taken before the new entry is counted on the next line, or codes
        // near a boundary would come out one bit too wide.
        codes.push_back({table[w], width()});
        table[wc] = tableSize++;
        if (tableSize + earlyChange >= 4096) {
            // The clear code goes out before the table is reset, because the decoder still reads
            // it at the full table's 12 bits; after resetTable, width() would say 9.
            codes.push_back({256, width()});
            resetTable();
        }
        // The character that broke the match begins the next string. A single byte is in the table
        // even straight after a reset, so w can be looked up again.
        w = std::string(1, ch);
    }
    // w is empty here only when data is empty; otherwise the last match is still waiting to be
    // written.
    if (!w.empty()) codes.push_back({table[w], width()});
    // The decoder adds the entry for the last code before reading the end
    // code, so the end code's width counts one more entry.
    ++tableSize;
    codes.push_back({257, width()});
    return packCodes(codes);
}

TEST(AsciiHexDecode, DecodesAndAnswersMalformedText) {
    // The source's end is not treated like the > marker: "7" gives 0x00 whereas "417>" ends in
    // 0x70, and a source without a marker yields one extra zero byte. The NUL case splits its
    // literal so that \0 does not absorb the digit 1, and passes the length 4 so that the string
    // is not cut at the NUL.
    expectCases(Decoder::AsciiHex,
                {
                    {"digits with white space", "48 65\n6C\r\n6c\t6F\f>", "Hello"},
                    {"no end marker: one final zero byte", "41", bytes({0x41, 0x00})},
                    {"odd digit before >: times 16", "417>", bytes({0x41, 0x70})},
                    {"odd digit at the source's end", "7", bytes({0x00})},
                    {"NUL is a zero nibble, not space", std::string("4\0" "1>", 4),
                     bytes({0x40, 0x10})},
                    {"vertical tab is white space", "4\v1>", bytes({0x41})},
                    {"non-digit counts as zero", "G4x>", bytes({0x04, 0x00})},
                    {"data after > is not read", "41>42", bytes({0x41})},
                    {"empty text with marker", ">", ""},
                    {"empty source", "", bytes({0x00})},
                });
}

TEST(Ascii85Decode, DecodesAndAnswersMalformedText) {
    // Short groups come out as if filled up with the digit 84: "a" is 64, and 64 * 85^4 plus four
    // digits of 84 has the top byte 0xca. Group values wrap at 32 bits: five "{" are five digits
    // of 90, which make 4753985490, or 0x1b5c0fd2 after the wrap. A z inside a group counts as 122
    // - 33 = 89, so "!!!z!" is 89 * 85 = 0x1d8d.
    expectCases(Decoder::Ascii85,
                {
                    {"text", "87cURD]j7BEbo7~>", "Hello world"},
                    {"z group", "z~>", bytes({0, 0, 0, 0})},
                    {"five bangs", "!!!!!~>", bytes({0, 0, 0, 0})},
                    {"final group of two", "87~>", bytes({0x48})},
                    {"final group of three", "87c~>", bytes({0x48, 0x65})},
                    {"final group of four", "87cU~>", bytes({0x48, 0x65, 0x6c})},
                    {"cut by the source's end", "87cURD]j7BEbo7", "Hello world"},
                    {"white space inside a group", std::string("8 7\nc\0U\tR~>", 11), "Hell"},
                    {"single final character still gives a byte", "a~>", bytes({0xca})},
                    {"nothing after ~ is read", "~87cUR", ""},
                    {"empty source", "", ""},
                    {"out-of-range characters wrap", "{{{{{~>", bytes({0x1b, 0x5c, 0x0f, 0xd2})},
                    {"z after the first position keeps its code", "!!!z!~>",
                     bytes({0x00, 0x00, 0x1d, 0x8d})},
                });
}

TEST(LzwDecode, DecodesAndAnswersMalformedCodes) {
    // Code 258 first arrives before its entry is complete, so it must be read as the previous
    // string plus its own first byte. The codes then give 1 + 2 + 2 + 1 + 3 + 1 bytes, with 259
    // standing for three 0x2d.
    const std::string tenBytes =
        bytes({0x2d, 0x2d, 0x2d, 0x2d, 0x2d, 0x41, 0x2d, 0x2d, 0x2d, 0x42});
    expectCases(Decoder::Lzw,
                {
                    {"ISO 32000 example",
                     packCodes({{256, 9}, {45, 9}, {258, 9}, {258, 9}, {65, 9}, {259, 9},
                                {66, 9}, {257, 9}}),
                     tenBytes},
                    {"no clear code first", packCodes({{45, 9}, {258, 9}, {257, 9}}),
                     bytes({0x2d, 0x2d, 0x2d})},
                    {"code above the next code ends the data",
                     packCodes({{256, 9}, {45, 9}, {300, 9}, {65, 9}, {257, 9}}),
                     bytes({0x2d})},
                    {"source ends without end code", packCodes({{256, 9}, {65, 9}, {66, 9}}),
                     "AB"},
                    {"nothing after the end code is read",
                     packCodes({{65, 9}, {257, 9}, {66, 9}}), "A"},
                    {"clear in the middle restarts the table",
                     packCodes({{65, 9}, {66, 9}, {256, 9}, {67, 9}, {258, 9}, {257, 9}}),
                     "ABCCC"},
                    {"empty source", "", ""},
                });
}

TEST(LzwDecode, CodeWidthFollowsEarlyChange) {
    // Varied data long enough to pass 512, 1024 and 2048 entries and to
    // fill the table, encoded with each EarlyChange.
    std::string data;
    // A fixed seed makes the data the same on every run, so a failure can be repeated.
    unsigned seed = 12345;
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes the generator's upper bits, because the low bits of such a power-of-two generator
        // repeat after short periods. Seven letters give matches of varied length.
        data.push_back(static_cast<char>('a' + (seed >> 16) % 7));
    }
    for (int earlyChange : {0, 1}) {
        const std::string encoded = lzwEncode(data, earlyChange);
        Stream* s = new LzwDecodeFilter(memorySource(encoded), 1, 1, 1, 8, earlyChange);
        EXPECT_EQ(readByChar(s), data) << "EarlyChange " << earlyChange;
        EXPECT_EQ(readByBlock(s, 4096), data) << "EarlyChange " << earlyChange;
        delete s;
        // Read with the other setting, the codes go wrong at the first
        // width change.
        s = new LzwDecodeFilter(memorySource(encoded), 1, 1, 1, 8, 1 - earlyChange);
        EXPECT_NE(readByChar(s), data);
        delete s;
    }
}

TEST(LzwDecode, FullTableWithoutClearCodeStartsOver) {
    // 4096 - 258 + 2 single-byte codes fill the table (the first adds no
    // entry); the next code is then read as the first after a clear.
    std::vector<std::pair<int, int>> codes;
    std::string expected;
    int nextCode = 258;
    // These are 3840 codes. All but the first add an entry, so nextCode climbs from 258 to 4097.
    for (int i = 0; i < 4096 - 258 + 2; ++i) {
        // nextCode follows the decoder's own count, not the encoder's, so the limits are strict
        // here, unlike in lzwEncode. At nextCode 511 the sum reaches 512 and the width becomes 10;
        // the first 254 codes are 9 bits wide.
        const int width = nextCode + 1 < 512 ? 9 : nextCode + 1 < 1024 ? 10
                          : nextCode + 1 < 2048                       ? 11
                                                                      : 12;
        codes.push_back({'a' + i % 3, width});
        expected.push_back(static_cast<char>('a' + i % 3));
        if (i > 0) ++nextCode;
    }
    // The table is full now: "x" (still read at 12 bits) starts it over at
    // 9 bits, and 258 is then its first entry ("x" + "y").
    codes.push_back({'x', 12});
    codes.push_back({'y', 9});
    // In the old table 258 was "ab", from the first two codes. Getting "xy" instead shows that the
    // entries were dropped as well as the width.
    codes.push_back({258, 9});
    codes.push_back({257, 9});
    expected += "xyxy";
    const std::string encoded = packCodes(codes);
    Stream* s = new LzwDecodeFilter(memorySource(encoded), 1, 1, 1, 8, 1);
    EXPECT_EQ(readByChar(s), expected);
    delete s;
}

TEST(RunLengthDecode, DecodesAndAnswersMalformedRuns) {
    // A length byte below 128 announces that many bytes plus one; above 128 it repeats the next
    // byte 257 minus length times. So 2 copies three bytes, 254 repeats three times, and 127 and
    // 129 both give the longest run of 128.
    expectCases(Decoder::RunLength,
                {
                    {"literal run", bytes({2, 'a', 'b', 'c', 128}), "abc"},
                    {"repeat run", bytes({254, 'x', 128}), "xxx"},
                    {"longest runs", bytes({129, 'y', 127}) + std::string(128, 'z'),
                     std::string(128, 'y') + std::string(128, 'z') },
                    {"128 ends the data", bytes({0, 'a', 128, 0, 'b'}), "a"},
                    {"short literal run is filled with 0xFF", bytes({4, 'a', 'b'}),
                     bytes({'a', 'b', 0xff, 0xff, 0xff})},
                    {"repeat without its byte gives 0xFF", bytes({255}), bytes({0xff, 0xff})},
                    {"source end without 128", bytes({1, 'p', 'q'}), "pq"},
                    {"empty source", "", ""},
                });
}

TEST(TextDecoders, PostScriptTextsAndBinaryAnswers) {
    const std::string empty;
    struct Case {
        Stream* stream;
        int level;
        const char* text;  // null: no PostScript text
        bool binary;
    };
    // Nested decoders list the innermost filter first, each line with the indent passed in. A null
    // text is expected for ASCIIHex at level 1 and for LZW with a working predictor even at level
    // 3. Zero columns make the predictor parameters invalid, so that LZW case still has a text,
    // and its EarlyChange of 7 is not written out.
    const Case cases[] = {
        {new AsciiHexDecodeFilter(memorySource(empty)), 2, "  /ASCIIHexDecode filter\n", false},
        {new AsciiHexDecodeFilter(memorySource(empty)), 1, nullptr, false},
        {new Ascii85DecodeFilter(memorySource(empty)), 3, "  /ASCII85Decode filter\n", false},
        {new RunLengthDecodeFilter(memorySource(empty)), 2, "  /RunLengthDecode filter\n", true},
        {new LzwDecodeFilter(memorySource(empty), 1, 1, 1, 8, 1), 2,
         "  << >> /LZWDecode filter\n", true},
        {new LzwDecodeFilter(memorySource(empty), 1, 1, 1, 8, 0), 2,
         "  << /EarlyChange 0 >> /LZWDecode filter\n", true},
        {new LzwDecodeFilter(memorySource(empty), 12, 4, 1, 8, 1), 3, nullptr, true},
        // Refused predictor parameters leave the decoder without one.
        {new LzwDecodeFilter(memorySource(empty), 15, 0, 1, 8, 7), 2,
         "  << >> /LZWDecode filter\n", true},
        // ASCIIHex over run-length: the lowest decoder decides.
        {new AsciiHexDecodeFilter(new RunLengthDecodeFilter(memorySource(empty))), 2,
         "  /RunLengthDecode filter\n  /ASCIIHexDecode filter\n", true},
        {new RunLengthDecodeFilter(new AsciiHexDecodeFilter(memorySource(empty))), 2,
         "  /ASCIIHexDecode filter\n  /RunLengthDecode filter\n", false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ByteString> text = c.stream->postScriptFilter(c.level, "  ");
        if (c.text) {
            // Stops the test on null, since the next line dereferences the text.
            ASSERT_NE(text, nullptr) << c.text;
            EXPECT_STREQ(text->cString(), c.text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        // Passing true means that a false answer cannot be just the argument handed back.
        EXPECT_EQ(c.stream->isBinary(true), c.binary);
        delete c.stream;
    }
}

}  // namespace
