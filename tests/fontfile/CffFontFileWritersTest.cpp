// The Type 1, CIDFontType 0 and Type 0 writers: the exact text of their
// clear-text parts and the layout of the CID data.

#include "CffTestBuilder.h"

#include "fontfile/CffFontFile.h"
#include "fontfile/FontFileTables.h"
#include "support/AllocationFaults.h"
#include "support/Type1Programs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace cfftest;

namespace {

// Appends by length, because binary eexec data can contain zero bytes.
void sink(void* s, const char* d, int n) {
    static_cast<std::string*>(s)->append(d, static_cast<size_t>(n));
}

// The reader borrows its bytes, so they travel with it. Members are destroyed in reverse order,
// which frees the font before the data it points into; keep data declared first.
struct Font {
    std::string data;
    std::unique_ptr<CffFontFile> font;
};

Font makeFont(const CffPlan& plan) {
    Font f;
    // The bytes must be in their final string before make takes a pointer to them, and must not
    // change afterwards.
    f.data = build(plan);
    f.font.reset(CffFontFile::make(reinterpret_cast<const unsigned char*>(f.data.data()),
                                   static_cast<int>(f.data.size())));
    EXPECT_TRUE(f.font);
    return f;
}

// The smallest font that exercises the whole Type 1 writer: an empty .notdef and "A", whose
// charstring moves to 0 0, draws a horizontal line of 100 and ends. SID 391 is the first custom
// string, here the version.
CffPlan eightBit() {
    CffPlan plan;
    plan.name = "ABCDEF+Foo";
    plan.strings = {"001.000"};
    plan.topExtra = dictInt(391) + op(0);
    plan.charsetData = charsetFormat0({34});  // "A"
    plan.charstrings = {op(14), csInt(0) + csInt(0) + op(21) + csInt(100) + op(6) + op(14)};
    return plan;
}

// The clear text after "currentfile eexec\n" decrypted from binary eexec.
std::string privatePart(const std::string& out) {
    const std::string marker = "currentfile eexec\n";
    const size_t at = out.find(marker);
    if (at == std::string::npos) return std::string();
    // The encrypted part ends at the newline before the trailer's zeros. This fits the binary form
    // of the output, which is what the callers ask for.
    const size_t trailer = out.find("\n0000000000000000", at);
    return qvxtest::eexecDecrypt(out.substr(at + marker.size(), trailer - at - marker.size()));
}

// Glyph g has CID g, all glyphs but 0 being listed in the charset, and one Font DICT serves them
// all. The charstrings are identical, which keeps the sizes in the layout tests easy to work out.
CffPlan cidFont(int cids) {
    CffPlan plan;
    plan.cid = true;
    plan.name = "CidTest";
    plan.strings = {"Adobe", "Japan1"};
    plan.supplement = 4;
    std::vector<int> values;
    for (int g = 1; g < cids; ++g) values.push_back(g);
    plan.charsetData = charsetFormat0(values);
    plan.charstrings.assign(static_cast<size_t>(cids), csInt(0) + csInt(0) + op(21) + csInt(5) + op(6) + op(14));
    plan.fontDictExtras = {""};
    return plan;
}

}  // namespace

TEST(CffFontFileWritersTest, Type1HeaderFontInfoAndEncoding) {
    Font f = makeFont(eightBit());
    std::string out;
    f.font->writeType1Font(nullptr, nullptr, 0, sink, &out);
    // A match at position 0 pins the text from the first byte on, not just its presence somewhere
    // in the output.
    EXPECT_EQ(0u, out.find("%!FontType1-1.0: ABCDEF+Foo001.000\n12 dict begin\n/FontInfo 10 dict dup begin\n"
                           "/version (001.000) readonly def\n/isFixedPitch false def\n"
                           "/ItalicAngle 0 def\n/UnderlinePosition -100 def\n/UnderlineThickness 50 def\n"
                           "end readonly def\n/FontName /ABCDEF+Foo def\n/PaintType 0 def\n/FontType 1 def\n"
                           "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
                           "/FontBBox [0 0 0 0] readonly def\n/StrokeWidth 0 def\n"
                           "/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n"));
    const std::string priv = privatePart(out);
    // An eexec section begins with four filler bytes, which decrypt to zeros here. The 34
    // characters are those four and the 30 of the text, so the newline is outside the comparison.
    EXPECT_EQ(std::string("\0\0\0\0dup /Private 32 dict dup begin\n", 34), priv.substr(0, 34));
    EXPECT_NE(std::string::npos, priv.find("/password 5839 def\n2 index /CharStrings 2 dict dup begin\n/.notdef "));
    EXPECT_NE(std::string::npos, priv.find(" ND\n/A "));
    EXPECT_NE(std::string::npos, priv.find("end\nend\nreadonly put\nnoaccess put\n"
                                           "dup /FontName get exch definefont pop\nmark currentfile closefile\n"));
    EXPECT_NE(std::string::npos, out.find("\n0000000000000000000000000000000000000000000000000000000000000000\n"));
    EXPECT_EQ(out.size() - 12, out.rfind("cleartomark\n"));

    // Null entries stand for codes without a glyph: the writer sets all 256 codes to .notdef in a
    // loop and then puts the named ones.
    const char* newEncoding[256] = {};
    newEncoding[65] = "A";
    out.clear();
    f.font->writeType1Font("Other", newEncoding, 1, sink, &out);
    EXPECT_NE(std::string::npos, out.find("/FontName /Other def\n"));
    EXPECT_NE(std::string::npos, out.find("/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                                          "dup 65 /A put\nreadonly def\n"));
}

TEST(CffFontFileWritersTest, PrivateEntries) {
    CffPlan plan = eightBit();
    // The font stores differences, -15 15 500 15, while the Type 1 text needs the sums, -15 0 500
    // 515. BlueShift 2 is written because it is not the default 7.
    plan.privateDict = dictInt(-15) + dictInt(15) + dictInt(500) + dictInt(15) + op(6) + dictInt(2) + op(3082) +
                       dictInt(80) + op(10) + dictInt(1) + op(3086) + dictInt(1) + op(3089);
    Font f = makeFont(plan);
    std::string out;
    f.font->writeType1Font(nullptr, nullptr, 0, sink, &out);
    const std::string priv = privatePart(out);
    EXPECT_NE(std::string::npos, priv.find("/MinFeature {16 16} def\n/password 5839 def\n"
                                           "/BlueValues [-15 0 500 515] def\n/BlueShift 2 def\n"
                                           "/StdHW [80] def\n/ForceBold true def\n/LanguageGroup 1 def\n"
                                           "2 index /CharStrings"));
    // Entries that keep their default are left out, so a reader of the Type 1 font must fall back
    // on the same values.
    EXPECT_EQ(std::string::npos, priv.find("/BlueScale"));
    EXPECT_EQ(std::string::npos, priv.find("/ExpansionFactor"));
}

TEST(CffFontFileWritersTest, HexTrailerStartsOnAFreshLine) {
    Font f = makeFont(eightBit());
    std::string out;
    // The 1 asks for the eexec part in hex digits instead of binary.
    f.font->writeType1Font(nullptr, nullptr, 1, sink, &out);
    const size_t zeros = out.find("0000000000000000000000000000000000000000000000000000000000000000\n");
    ASSERT_NE(std::string::npos, zeros);
    // The last hex line is usually shorter than the others, and without a newline of its own the
    // trailer's zeros would be read as more encrypted digits.
    EXPECT_EQ('\n', out[zeros - 1]);
    // Every hex line holds 64 digits except the last one.
    const size_t start = out.find("currentfile eexec\n") + 18;
    // The marker is 18 characters with its newline, so this is the first hex digit.
    size_t lineStart = start;
    while (lineStart < zeros) {
        const size_t nl = out.find('\n', lineStart);
        // The line whose newline is directly before the zeros is the last one and may have any
        // length up to 64.
        if (nl + 1 < zeros) {
            EXPECT_EQ(64u, nl - lineStart);
        }
        lineStart = nl + 1;
    }
}

TEST(CffFontFileWritersTest, EscapedStrings) {
    Font f = makeFont(eightBit());
    std::string out;
    // The opening parenthesis counts toward the line, so it breaks after 63 letters. A backslash
    // before a newline is a PostScript line continuation, so the string itself is unchanged.
    f.font->writeEscapedString(std::string(70, 'a').c_str(), sink, &out);
    EXPECT_EQ("(" + std::string(63, 'a') + "\\\n" + std::string(7, 'a') + ")", out);
    out.clear();
    // Parentheses and the backslash get a backslash in front; the newline and the byte 0xe9 become
    // three octal digits, 012 and 351.
    f.font->writeEscapedString("a(b)c\\\n\xe9", sink, &out);
    EXPECT_EQ("(a\\(b\\)c\\\\\\012\\351)", out);
}

TEST(CffFontFileWritersTest, NamesFromTheFontCannotLeaveTheirToken) {
    CffPlan plan = eightBit();
    plan.name = "Bad Name\n(x) run";
    // The first string is the version, which goes into the header comment. A newline there would
    // end the comment and leave "quit" as an operator to run; the expected text has a space
    // instead. The second string names the glyph.
    plan.strings = {"1.0\nquit", "bad glyph"};
    plan.charsetData = charsetFormat0({392});
    Font f = makeFont(plan);
    std::string out;
    f.font->writeType1Font(nullptr, nullptr, 0, sink, &out);
    // Bytes that would end the token are escaped as "#" and two hex digits,
    // the form the page fonts use for the same names.
    EXPECT_EQ(0u, out.find("%!FontType1-1.0: Bad#20Name#0a#28x#29#20run1.0 quit\n"));
    EXPECT_NE(std::string::npos, out.find("/FontName /Bad#20Name#0a#28x#29#20run def\n"));
    EXPECT_NE(std::string::npos, privatePart(out).find("/bad#20glyph "));
}

// Glyph names long enough to grow their escaped copies: a failure while one
// grows leaves nothing behind.
TEST(CffFontFileWritersTest, Type1WriterLeavesNothingOnAllocationFailure) {
    CffPlan plan = eightBit();
    plan.strings = {"001.000", "A.small.alternate"};
    plan.charsetData = charsetFormat0({392});
    Font f = makeFont(plan);
    const char* newEncoding[256] = {};
    newEncoding[65] = "Aacute.small.alternate";
    // Each run has its own output string, so its memory is released before the walk compares what
    // was allocated with what was freed.
    const auto write = [&] {
        std::string out;
        f.font->writeType1Font("Renamed", newEncoding, 0, sink, &out);
    };
    EXPECT_TRUE(qvxtest::walkLeftNothing(qvxtest::walkAllocationFaults(write, 5000)));
}

TEST(CffFontFileWritersTest, CidType0Layout) {
    Font f = makeFont(cidFont(3));
    std::string out;
    // Code map: CID 0 -> glyph 0, CID 1 -> -1, CID 2 -> past the glyphs, CID 3 -> glyph 2.
    const int codeMap[4] = {0, -1, 99, 2};
    // The map sets the CID count, so four codes give /CIDCount 4 although the font has three
    // glyphs.
    f.font->writeCidType0Font("Cid", codeMap, 4, sink, &out);
    EXPECT_EQ(0u, out.find("/CIDInit /ProcSet findresource begin\n20 dict begin\n/CIDFontName /Cid def\n"
                           "/CIDFontType 0 def\n/CIDSystemInfo 3 dict dup begin\n  /Registry (Adobe) def\n"
                           "  /Ordering (Japan1) def\n  /Supplement 4 def\nend def\n"
                           "/FontMatrix [0.001 0 0 0.001 0 0] def\n/FontBBox [0 0 0 0] def\n"
                           "/FontInfo 1 dict dup begin\n  /FSType 8 def\nend def\n/CIDCount 4 def\n"
                           "/FDBytes 1 def\n/GDBytes 1 def\n/CIDMapOffset 0 def\n/FDArray 1 array\n"
                           "dup 0 10 dict begin\n/FontType 1 def\n/FontMatrix [1 0 0 1 0 0] def\n"
                           "/PaintType 0 def\n/Private 32 dict begin\ncurrentdict end def\n"
                           "currentdict end put\ndef\n"));
    // Each charstring: 4 lenIV + hsbw (3) + rmoveto (3) + hlineto (2) + closepath/endchar (2) = 14.
    const size_t sd = out.find(" StartData\n");
    // The five map entries take one Font DICT byte and one offset byte each, so the first
    // charstring starts at 10. The offsets are 10, 24, 24, 24 and 38: CID 0 is 10 to 24, CIDs 1
    // and 2 are empty, and CID 3 is 24 to 38.
    ASSERT_NE(std::string::npos, sd);
    // (4 + 1) * 2 + 28 = 38 bytes.
    EXPECT_NE(std::string::npos, out.find("\ndef\n(Hex) 38 StartData\n"));
    // Map entries: CIDs 1 and 2 are empty (same offset as the next CID).
    EXPECT_NE(std::string::npos, out.find(" StartData\n000a0018001800180026\n"));
    EXPECT_EQ(out.size() - 2, out.rfind(">\n"));
}

TEST(CffFontFileWritersTest, GdBytesThreshold) {
    // (CIDs + 1) * 5 + charstring bytes below 256 -> 1 byte, else 2; one
    // 14-byte charstring: 47 CIDs give 254, 48 give 259.
    Font f = makeFont(cidFont(2));
    // The width follows this estimate, not the final size: 48 CIDs with three-byte entries really
    // take 49 * 3 + 14 = 161 bytes.
    const struct {
        int cids;
        int gd;
    } cases[] = {{47, 1}, {48, 2}};
    for (const auto& c : cases) {
        std::vector<int> map(static_cast<size_t>(c.cids), -1);
        map[0] = 1;  // one 14-byte charstring
        std::string out;
        f.font->writeCidType0Font("G", map.data(), c.cids, sink, &out);
        EXPECT_NE(std::string::npos, out.find("/GDBytes " + std::to_string(c.gd) + " def\n")) << c.cids;
    }
}

TEST(CffFontFileWritersTest, Type0Blocks) {
    // A Type 1 encoding has 256 codes, so 300 CIDs need two fonts: the first takes CIDs 0 to 255,
    // the second the other 44 as codes 0 to 43 (0x2b).
    Font f = makeFont(cidFont(300));
    std::string out;
    f.font->writeType0Font(nullptr, nullptr, 0, sink, &out);
    EXPECT_EQ(0u, out.find("16 dict begin\n/FontName /CidTest_00 def\n/FontType 1 def\n"
                           "/FontMatrix [0.001 0 0 0.001 0 0] def\n/FontBBox [0 0 0 0] def\n"
                           "/PaintType 0 def\n/Encoding 256 array\ndup 0 /c00 put\n"));
    // The searches below start here, because the first block is full and does contain a line for
    // code 44.
    const size_t second = out.find("/FontName /CidTest_01 def\n");
    ASSERT_NE(std::string::npos, second);
    EXPECT_NE(std::string::npos, out.find("dup 43 /c2b put\n44 1 255 { 1 index exch /.notdef put } for\n"
                                          "readonly def\ncurrentdict end\ncurrentfile eexec\n",
                                          second));
    EXPECT_EQ(std::string::npos, out.find("dup 44 /c2c put\n", second));
    // The composite font picks the block by the first byte of a code and the glyph by the second.
    // Its matrix is the identity because the blocks already scale by 0.001.
    EXPECT_NE(std::string::npos, out.find("16 dict begin\n/FontName /CidTest def\n/FontType 0 def\n"
                                          "/FontMatrix [1 0 0 1 0 0] def\n/FMapType 2 def\n/Encoding [\n0\n1\n] def\n"
                                          "/FDepVector [\n/CidTest_00 findfont\n/CidTest_01 findfont\n] def\n"
                                          "FontName currentdict end definefont pop\n"));
}
