// Simple fonts: standard-font names, encodings and Differences, Unicode
// values from glyph names (numeric names included), widths, Type 3 entries.
#include <gtest/gtest.h>

#include <string>

#include "fonts/FontsTestSupport.h"
#include "fonts/PdfFontTestSupport.h"
#include "fonts/PdfSimpleFont.h"
#include "fonts/StandardFontMetrics.h"

namespace {

using fontstest::FontDoc;

// Feeds small hand-written PDF objects to the font loader and reads the resulting simple font back
// one code at a time. Most tests run a table: each row's dictionary text is spliced into object
// 10, simpleFont loads that object and hands the caller sole ownership, and nameAt, unicodeOf or
// unicodeText turns one code into a value that can be compared. A ScopedConfig is set up in each
// test before its first font is loaded. Where messages are counted, the MessageLog is created just
// before the load that should report them.
std::unique_ptr<PdfSimpleFont> simpleFont(const FontDoc& doc, int number = 10) {
    auto font = doc.font(number);
    EXPECT_TRUE(font && font->valid && !font->isCidKeyed());
    // The cast has no run-time check; it rests on the isCidKeyed test above. release() gives up
    // the first owner, so the font has one owner throughout.
    return std::unique_ptr<PdfSimpleFont>(static_cast<PdfSimpleFont*>(font.release()));
}

std::string nameAt(const PdfSimpleFont& f, int code) {
    return f.glyphNames[code] ? f.glyphNames[code] : "<none>";
}

// Decodes one byte through nextChar and returns the first Unicode value, or 0 when the code yields
// none. On the way it checks that one byte was consumed and that the vertical advance and the x
// origin are 0.
uint32_t unicodeOf(const PdfSimpleFont& f, int code) {
    // Codes from 128 up do not fit a signed char, but the byte keeps its bits: 128 is passed as
    // 0x80.
    const char byte = static_cast<char>(code);
    uint32_t c, u[8];
    int n;
    double dx, dy, ox, oy;
    EXPECT_EQ(f.nextChar(&byte, 1, &c, u, 8, &n, &dx, &dy, &ox, &oy), 1);
    EXPECT_EQ(dy, 0);
    EXPECT_EQ(ox, 0);
    return n > 0 ? u[0] : 0;
}

TEST(PdfSimpleFontTest, StandardFontNames) {
    fontstest::ScopedConfig config;
    struct Case {
        const char* baseFont;
        const char* standard;  // null: no match
    };
    // "#20" is the PDF escape for a space, so the second name reads "Times New Roman". The three
    // names without a match show what is not forgiven: a subset prefix, lower case, and a style
    // joined without a comma.
    for (const Case c : {Case{"/Arial,Bold", "Helvetica-Bold"}, Case{"/Times#20New#20Roman", "Times-Roman"},
                         Case{"/ABCDEF+Arial", nullptr}, Case{"/arial", nullptr},
                         Case{"/ArialBold", nullptr}}) {
        FontDoc doc({{10, std::string("<< /Type /Font /Subtype /TrueType /BaseFont ") + c.baseFont + " >>"}});
        auto font = simpleFont(doc);
        if (c.standard) {
            // ASSERT rather than EXPECT, since the next line dereferences the match.
            ASSERT_NE(font->base14Match, nullptr) << c.baseFont;
            EXPECT_STREQ(font->base14Match->standardName, c.standard);
        } else {
            EXPECT_EQ(font->base14Match, nullptr) << c.baseFont;
        }
    }
}

TEST(PdfSimpleFontTest, EncodingsAndDifferences) {
    fontstest::ScopedConfig config;
    struct Case {
        const char* font;
        int code;
        const char* name;
        bool explicitEncoding;
    };
    // In Differences a number sets the current code, and each name takes that code and moves it on
    // by one. [65 /A /B 300 /x /y 66 /C] gives 65 A and 66 B, puts x and y at 300 and 301, beyond
    // a one-byte code, then returns to 66, where C replaces B. The last column is not simply
    // whether an Encoding is present: Symbol without one counts as explicit, while a plain
    // StandardEncoding does not.
    const Case cases[] = {
        {"/Subtype /Type1 /BaseFont /Symbol", 0x61, "alpha", true},
        // A program reference to no stream counts as no program.
        {"/Subtype /Type1 /BaseFont /Symbol /FontDescriptor << /FontFile 99 0 R >>", 0x61, "alpha", true},
        {"/Subtype /TrueType /BaseFont /Foo", 0x80, "Euro", false},
        {"/Subtype /TrueType /BaseFont /Foo /FontDescriptor << /FontFile3 31 0 R >>", 0x80, "<none>", false},
        {"/Subtype /Type1 /BaseFont /Foo", 0x27, "quoteright", false},
        {"/Subtype /Type1 /BaseFont /Foo /Encoding /MacRomanEncoding", 0x80, "Adieresis", true},
        {"/Subtype /Type1 /BaseFont /Foo /Encoding /StandardEncoding", 0x27, "quoteright", false},
        {"/Subtype /Type1 /BaseFont /Foo /Encoding << /BaseEncoding /WinAnsiEncoding >>", 0x27, "quotesingle", true},
        {"/Subtype /Type1 /Encoding << /Differences [65 /A /B 300 /x /y 66 /C] >>", 66, "C", true},
        {"/Subtype /Type1 /Encoding << /Differences [65 /A /B 300 /x /y 66 /C] >>", 65, "A", true},
        // The current code runs past the largest integer without wrapping.
        {"/Subtype /Type1 /Encoding << /Differences [2147483647 /x /y /z 66 /C] >>", 0, "<none>", true},
        // The embedded program's own encoding (StandardEncoding leaves the base open).
        {"/Subtype /Type1 /Encoding /StandardEncoding /FontDescriptor << /FontFile 30 0 R >>", 0x41, "Zed", false},
    };
    // A minimal Type 1 program: the loop fills all 256 codes with .notdef, then code 65 gets Zed.
    // No built-in encoding has that name at 0x41, so finding it there proves that the program was
    // read.
    const std::string type1 =
        "%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\ndup 65 /Zed put\nreadonly def\ncurrentdict end\n";
    for (const Case& c : cases) {
        // Both streams are in each document, but they matter only to rows whose descriptor refers
        // to 30 or 31. Object 99 is defined in none of them.
        FontDoc doc({{10, std::string("<< /Type /Font ") + c.font + " >>"}},
                    {{30, {"", type1}},
                     {31, {"/Subtype /OpenType", "unidentified data"}}});
        auto font = simpleFont(doc);
        EXPECT_EQ(nameAt(*font, c.code), c.name) << c.font;
        EXPECT_EQ(font->encodingExplicit, c.explicitEncoding) << c.font;
    }

    // Created after the table has run, so the count covers only the font below. The real number
    // 2.5 is reported once and leaves the current code alone: A takes 65 and B still lands on 66.
    fontstest::MessageLog log;
    FontDoc doc({{10, "<< /Type /Font /Subtype /Type1 /Encoding << /Differences [65 /A 2.5 /B] >> >>"}});
    auto font = simpleFont(doc);
    EXPECT_EQ(log.count("Wrong type in font encoding resource differences (real)"), 1);
    EXPECT_EQ(nameAt(*font, 66), "B");
}

TEST(PdfSimpleFontTest, NumericGlyphNames) {
    struct Case {
        const char* differences;
        int code;
        uint32_t unicode;
    };
    // The Differences array starts at 1, so the nth name has code n. Digits after a letter are
    // read as decimal: g65 is 65, and u0041 is 41, not 0x41. uni1F600 has five digits, not a group
    // of four, and gives nothing. The last two rows differ only in the neighbour cA5: its
    // hexadecimal digit makes x41 read as 0x41 instead of 41.
    const Case cases[] = {
        {"/g65 /C12 /uni20AC /uni1F600 /u0041 /12", 1, 65},
        {"/g65 /C12 /uni20AC /uni1F600 /u0041 /12", 2, 12},
        {"/g65 /C12 /uni20AC /uni1F600 /u0041 /12", 3, 0x20AC},
        {"/g65 /C12 /uni20AC /uni1F600 /u0041 /12", 4, 0},
        {"/g65 /C12 /uni20AC /uni1F600 /u0041 /12", 5, 41},
        {"/g65 /C12 /uni20AC /uni1F600 /u0041 /12", 6, 12},
        {"/x41 /cA5", 1, 0x41},
        {"/x41", 1, 41},
    };
    fontstest::ScopedConfig config;
    for (const Case& c : cases) {
        FontDoc doc({{10, std::string("<< /Type /Font /Subtype /Type1 /Encoding << /Differences [1 ") +
                              c.differences + "] >> >>"}});
        // The temporary font lives until the end of the full statement, so dereferencing it inside
        // the macro argument is valid.
        EXPECT_EQ(unicodeOf(*simpleFont(doc), c.code), c.unicode) << c.differences << " " << c.code;
    }

    // With numeric names off and unknown names mapped, g65 no longer means 65; code 1 comes out as
    // itself.
    fontstest::ScopedConfig unknownNames({"mapNumericCharNames no", "mapUnknownCharNames yes"});
    FontDoc doc({{10, "<< /Type /Font /Subtype /Type1 /Encoding << /Differences [1 /g65] >> >>"}});
    auto font = simpleFont(doc);
    EXPECT_EQ(unicodeOf(*font, 1), 1u);
    EXPECT_EQ(unicodeOf(*font, 0), 0u + 0) << "code 0 has no name and maps to itself, 0";
    EXPECT_EQ(unicodeOf(*font, 128), 128u) << "codes without a name map to themselves too";
}

// Every Unicode value of a code, as text.
std::u32string unicodeText(const PdfSimpleFont& f, int code) {
    const char byte = static_cast<char>(code);
    uint32_t c, u[8];
    int n;
    double dx, dy, ox, oy;
    f.nextChar(&byte, 1, &c, u, 8, &n, &dx, &dy, &ox, &oy);
    std::u32string text;
    // nextChar reports how many values it stored, and a ligature gives several: f_f_i gives three.
    // With none, the text stays empty.
    for (int i = 0; i < n; ++i) text += static_cast<char32_t>(u[i]);
    return text;
}

// Names that the glyph lists do not know are read by the Adobe Glyph List
// rules: the suffix from the first period goes, underscores part the
// components of a ligature, and each component is a list name, "uni" with
// groups of four upper-case hexadecimal digits, or "u" with four to six.
// Names the lists know (the configured ones among them) keep their values.
TEST(PdfSimpleFontTest, SuffixedAndLigatureGlyphNames) {
    qvxtest::TempDir dir;
    const std::string names = dir.file("names");
    // One line of the name list: the hexadecimal value, then the glyph name. It gives a.sc a
    // meaning of its own, so a.sc yields U+1D00, while a.alt loses its suffix and yields plain
    // "a".
    qvxtest::writeFile(names, "1D00 a.sc\n");
    fontstest::ScopedConfig config({"nameToUnicode " + names});
    // Example: uni0041_uni00420043.sc loses ".sc" and splits at the underscore; the first part
    // gives A, and the second holds two groups of four, B and C.
    struct Case {
        const char* name;
        std::u32string text;
    } cases[] = {
        {"zero.os", U"0"},
        {"one.sc", U"1"},
        {"a.alt", U"a"},
        {"a.sc", U"\u1D00"},  // configured
        {"f_f_i", U"ffi"},
        {"T_h.liga", U"Th"},
        {"uni0041_uni00420043.sc", U"ABC"},
        {"u1F600.alt", U"\U0001F600"},
        {"u00E9_uni0301", U"\u00E9\u0301"},
        {"a..b", U"a"},
        {"f_foo_i", U"fi"},    // a component without meaning adds nothing
        {"u00D800.sc", U""},   // a surrogate is no character
        {"uni00410042", U"AB"},
        {"u1F600", U"\U0001F600"},
        {"uni004.sc", U""},    // not a group of four
        {"u0041a.sc", U""},    // lower-case digits
        {"foo.sc", U""},
        {".sc", U""},
    };
    for (const Case& c : cases) {
        FontDoc doc({{10, std::string("<< /Type /Font /Subtype /Type1 /Encoding << /Differences [1 /") +
                              c.name + "] >> >>"}});
        EXPECT_EQ(unicodeText(*simpleFont(doc), 1), c.text) << c.name;
    }
}

TEST(PdfSimpleFontTest, ToUnicodeWinsOverNames) {
    fontstest::ScopedConfig config;
    FontDoc doc({{10, "<< /Type /Font /Subtype /Type1 /ToUnicode 30 0 R >>"}},
                {{30, {"", "1 beginbfchar <41> <20AC> endbfchar"}}});
    auto font = simpleFont(doc);
    // The name at 0x41 would give A, but the bfchar entry replaces it. 0x42 has no entry and still
    // comes out as 0x42, so a partial ToUnicode map does not blank the other codes.
    EXPECT_EQ(unicodeOf(*font, 0x41), 0x20ACu);
    EXPECT_EQ(unicodeOf(*font, 0x42), 0x42u);
}

TEST(PdfSimpleFontTest, Widths) {
    fontstest::ScopedConfig config;
    struct Case {
        const char* font;
        int code;
        double width;
        bool fixedPitch;
    };
    // Widths are in thousandths. Ten widths from FirstChar 32 cover codes 32 to 41, so 41 gets
    // 10/1000 and 42 gets 0 although LastChar is 126. A FirstChar of 300 is out of range and the
    // array then applies from code 0. A LastChar below FirstChar leaves the widths at 0. Flags 65
    // is 64 + 1, italic and fixed pitch, hence the 0.6 of a Courier face.
    const Case cases[] = {
        {"/FirstChar 32 /LastChar 126 /Widths [1 2 3 4 5 6 7 8 9 10]", 41, 0.010, false},
        {"/FirstChar 32 /LastChar 126 /Widths [1 2 3 4 5 6 7 8 9 10]", 42, 0.0, false},
        {"/FirstChar 300 /Widths [500 500]", 0, 0.5, true},
        {"/FirstChar 0 /Widths [500 500.1]", 1, 0.5001, false},
        {"/FirstChar 5 /LastChar 4 /Widths [500]", 5, 0.0, true},
        // No Widths: the standard font's, else the substitute by flags.
        {"/BaseFont /Helvetica", 'A', 0.667, false},
        {"", 'A', 0.722, false},
        {"/FontDescriptor << /Flags 65 >>", 'A', 0.6, true},
    };
    for (const Case& c : cases) {
        FontDoc doc({{10, std::string("<< /Type /Font /Subtype /Type1 ") + c.font + " >>"}});
        auto font = simpleFont(doc);
        EXPECT_NEAR(font->advanceWidths[c.code], c.width, 1e-9) << c.font;
        // Bit 0 is the fixed-pitch flag. The rows with Widths have no descriptor, so there the
        // flag follows from the widths: 500 and 500 set it, 500 and 500.1 do not.
        EXPECT_EQ((font->descriptorFlags & 1) != 0, c.fixedPitch) << c.font;
    }
}

TEST(PdfSimpleFontTest, StandardBoundingBoxAndType3) {
    fontstest::ScopedConfig config;
    FontDoc doc({{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                      "/FontDescriptor << /FontBBox [0 0 1000 1000] >> >>"},
                 {11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                      "/FontDescriptor << /FontBBox [0 0 1000 1000] /FontFile 30 0 R >> >>"},
                 {12, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 97 "
                      "/Widths [500] /FontBBox [0 0 750 750] /Encoding << /Differences [97 /a] >> "
                      "/CharProcs << /a 31 0 R >> /Resources << >> >>"},
                 {13, "<< /Type /Font /Subtype /Type3 /CharProcs 5 >>"}},
                {{30, {"", "%!PS-AdobeFont-1.0: X\n"}}, {31, {"", "0 0 m"}}});
    // Fonts 10 and 11 state the same FontBBox. Without an embedded program Helvetica's own box
    // replaces it; with one, the stated box is kept. Both are divided by 1000.
    const double standard[4] = {-0.166, -0.225, 1.0, 0.931};
    const double embedded[4] = {0, 0, 1.0, 1.0};
    auto plain = simpleFont(doc, 10);
    auto withProgram = simpleFont(doc, 11);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(plain->boundingBox[i], standard[i], 1e-9);
        EXPECT_NEAR(withProgram->boundingBox[i], embedded[i], 1e-9);
    }

    auto type3 = simpleFont(doc, 12);
    // Type 3 widths go through FontMatrix instead of being divided by 1000: 500 * 0.01 = 5. The
    // bounding box on the next line stays as written.
    EXPECT_NEAR(type3->advanceWidths[97], 5.0, 1e-9);
    EXPECT_EQ(type3->boundingBox[2], 750);
    ASSERT_NE(type3->charProcsDict(), nullptr);
    ASSERT_NE(type3->resourcesDict(), nullptr);
    PdfObject proc;
    // Code 97 is named "a" by Differences, and CharProcs has a stream for it. Code 98 has no
    // procedure and gives a null object, not a null pointer, so the result can be dereferenced
    // either way.
    EXPECT_TRUE(type3->glyphProcedure(97, &proc)->isStream());
    EXPECT_TRUE(type3->glyphProcedure(98, &proc)->isNull());

    fontstest::MessageLog log;
    // A CharProcs that is no dictionary does not make the font invalid: simpleFont still expects
    // it to load, with one message and no glyph procedures.
    auto broken = simpleFont(doc, 13);
    EXPECT_EQ(log.count("Missing or invalid CharProcs dictionary in Type 3 font"), 1);
    EXPECT_EQ(broken->charProcsDict(), nullptr);
    EXPECT_TRUE(broken->glyphProcedure(65, &proc)->isNull());
}

}  // namespace
