// Font objects: type detection from the dictionary, descendant, descriptor
// and embedded data; the descriptor reader; the embedded-program reader
// with its size cap.
#include <gtest/gtest.h>

#include <string>

#include "fonts/FontsTestSupport.h"
#include "fonts/PdfFontTestSupport.h"
#include "foundation/Memory.h"

namespace {

using fontstest::FontDoc;

// The opening characters mark the data as a Type 1 program. The length of this text also sets the
// limits tried in the embedded-program test below.
const std::string kType1Data = "%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n";
// Twelve bytes with an explicit length; without it the string would be empty, since the first byte
// is zero.
const std::string kTrueTypeData = std::string("\0\1\0\0\0\0\0\0\0\0\0\0", 12);

// Calls detectType on its own, without making a font, and checks three results: the type, the
// number of mismatch warnings and the reference to the embedded program. The declared type decides
// unless the embedded data can be identified as something else.
TEST(PdfFontTest, DetectTypeTable) {
    struct Case {
        const char* font;
        // Being empty or not also says whether an embedded reference is expected, so a non-empty
        // entry here must contain a font file reference.
        const char* descriptor;  // object 20, or "" for none
        PdfFontType expected;
        int mismatchWarnings;
    };
    // Object 30: Type 1 data; 31: TrueType data; 32: garbage; 33: FontFile3
    // OpenType with TrueType data; 34: FontFile3 Type1C with Type 1 data.
    const Case cases[] = {
        {"/Subtype /Type1", "", PdfFontType::Type1, 0},
        {"/Subtype /MMType1", "", PdfFontType::Type1, 0},
        {"/Subtype /Type3", "", PdfFontType::Type3, 0},
        {"/Subtype /TrueType /FontDescriptor 20 0 R", "/FontFile2 31 0 R", PdfFontType::TrueType, 0},
        // The data win over the declaration, with one warning.
        {"/Subtype /Type1 /FontDescriptor 20 0 R", "/FontFile2 31 0 R", PdfFontType::TrueType, 1},
        {"/Subtype /TrueType /FontDescriptor 20 0 R", "/FontFile3 33 0 R", PdfFontType::TrueType, 1},
        {"/Subtype /Type1 /FontDescriptor 20 0 R", "/FontFile3 34 0 R", PdfFontType::Type1, 1},
        // A FontFile that is not a reference is passed over.
        {"/Subtype /TrueType /FontDescriptor 20 0 R", "/FontFile 5 /FontFile2 31 0 R",
         PdfFontType::TrueType, 0},
        // Unidentified data leave the declared type.
        {"/Subtype /Type1 /FontDescriptor 20 0 R", "/FontFile 32 0 R", PdfFontType::Type1, 0},
        {"/Subtype /Type0", "", PdfFontType::Unknown, 0},
        {"/Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType0 >>]", "",
         PdfFontType::CidType0, 0},
        {"/Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType2 >>]", "",
         PdfFontType::CidType2, 0},
        {"/Subtype /Type0 /DescendantFonts [<< /Subtype /Other /FontDescriptor 20 0 R >>]",
         "/FontFile2 31 0 R", PdfFontType::CidType2, 0},
        // A Type 1 program under a CID font keeps it a CID font (its CIDs
        // are the program's glyph numbers).
        {"/Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType0 /FontDescriptor 20 0 R >>]",
         "/FontFile 30 0 R", PdfFontType::CidType0, 1},
        {"/Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType2 /FontDescriptor 20 0 R >>]",
         "/FontFile 30 0 R", PdfFontType::CidType0, 1},
        // A simple font reads the descriptor of its stray descendant.
        {"/Subtype /Type1 /DescendantFonts [<< /Subtype /CIDFontType2 /FontDescriptor 20 0 R >>]",
         "/FontFile2 31 0 R", PdfFontType::TrueType, 1},
        {"/Subtype /Bogus", "", PdfFontType::Unknown, 0},
        // An embedded reference to a non-stream keeps the declared type.
        {"/Subtype /Type1 /FontDescriptor 20 0 R", "/FontFile 21 0 R", PdfFontType::Type1, 0},
    };
    fontstest::ScopedConfig config;
    for (const Case& c : cases) {
        // Object 21 is a plain number, for the case where the font file reference leads to
        // something that is not a stream.
        std::map<int, std::string> objects = {{10, std::string("<< /Type /Font ") + c.font + " >>"},
                                              {21, "42"}};
        // Object 20 exists only for cases with a descriptor; the others have no reference to it.
        if (*c.descriptor) objects[20] = std::string("<< /Type /FontDescriptor ") + c.descriptor + " >>";
        FontDoc doc(objects, {{30, {"", kType1Data}},
                              {31, {"", kTrueTypeData}},
                              {32, {"", "garbage"}},
                              {33, {"/Subtype /OpenType", kTrueTypeData}},
                              {34, {"/Subtype /Type1C", kType1Data}}});
        // Made after the document is opened, so only the diagnostics of the detection are counted.
        fontstest::MessageLog log;
        ObjectRef embedded;
        EXPECT_EQ(doc.detect(10, &embedded), c.expected) << c.font << " " << c.descriptor;
        EXPECT_EQ(log.count("Mismatch between font type and embedded font file"), c.mismatchWarnings)
            << c.font << " " << c.descriptor;
        // The reference is reported even when the data are garbage or not a stream. Detection does
        // not clear it; that happens later, when the font is made and its program is read.
        EXPECT_EQ(embedded.number >= 0, *c.descriptor != 0) << c.font;
    }
}

// Font 10 has a complete descriptor and font 11 one with almost nothing in it, to check the values
// read and the defaults.
TEST(PdfFontTest, DescriptorValues) {
    fontstest::ScopedConfig config;
    FontDoc doc({{10, "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FontDescriptor 20 0 R "
                      "/Widths [] >>"},
                 {20, "<< /Flags 32 /FontName /FooBar /MissingWidth 250 "
                      "/FontBBox [-100 -200 1000 900] >>"},
                 {11, "<< /Type /Font /Subtype /TrueType /FontDescriptor << /FontBBox [10 20] >> >>"}});
    auto font = doc.font(10);
    ASSERT_TRUE(font && font->valid);
    // The lowest flag bit is masked out, so the comparison holds whether or not it is set; 32 is
    // the value given in the dictionary.
    EXPECT_EQ(font->descriptorFlags & ~1, 32);
    // The name comes from the descriptor's FontName, not from the font's BaseFont, which is Foo.
    EXPECT_STREQ(font->embeddedName->cString(), "FooBar");
    // The missing width keeps the dictionary's units, while the bounding box below is divided by
    // 1000: -100 becomes -0.1.
    EXPECT_EQ(font->missingGlyphWidth, 250);
    const double box[4] = {-0.1, -0.2, 1.0, 0.9};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(font->boundingBox[i], box[i], 1e-9);

    auto two = doc.font(11);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->descriptorFlags & ~1, 2) << "no Flags: Serif";
    // A FontBBox of two numbers is still read as far as it goes: 10 and 20 become 0.01 and 0.02.
    // The other two values are not checked.
    EXPECT_NEAR(two->boundingBox[0], 0.01, 1e-9);
    EXPECT_NEAR(two->boundingBox[1], 0.02, 1e-9);
}

TEST(PdfFontTest, EmbeddedProgramIsReadWholeOrRefused) {
    fontstest::ScopedConfig config;
    // Fonts 10, 11 and 12 have the same form and differ in what the font file refers to: a full
    // program, an empty stream and a number.
    FontDoc doc({{10, "<< /Type /Font /Subtype /Type1 /FontDescriptor << /FontFile 30 0 R >> >>"},
                 {11, "<< /Type /Font /Subtype /Type1 /FontDescriptor << /FontFile 31 0 R >> >>"},
                 {12, "<< /Type /Font /Subtype /Type1 /FontDescriptor << /FontFile 21 0 R >> >>"},
                 {21, "42"}},
                {{30, {"", kType1Data}}, {31, {"", ""}}});
    fontstest::MessageLog log;
    auto font = doc.font(10);
    ASSERT_TRUE(font);
    const int size = static_cast<int>(kType1Data.size());
    struct Case {
        int limit;
        bool whole;
    };
    // The limit is inclusive: a program of exactly that size is read whole, and one byte less is
    // enough to refuse it. The limit of 1 checks a cut far from the end.
    for (const Case c : {Case{size, true}, Case{size + 1, true}, Case{size - 1, false}, Case{1, false}}) {
        // Starts at -1 so that the 0 expected after a refusal must have been written by the call.
        int length = -1;
        const MemArray<unsigned char> data = font->readEmbeddedFile(doc.xref(), &length, c.limit);
        if (c.whole) {
            ASSERT_NE(data, nullptr) << c.limit;
            // The length is passed explicitly, since the buffer is raw bytes and need not end in a
            // zero.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), length), kType1Data);
        } else {
            EXPECT_EQ(data, nullptr) << "a program cut at the limit is not handed out";
            EXPECT_EQ(length, 0);
        }
    }
    // One diagnostic for each of the two refused limits, and none for the two reads that fit.
    EXPECT_EQ(log.count("Embedded font file is too large"), 2);

    int length = -1;
    // An empty stream gives no data and length 0, like a refused one, so callers have one result
    // to test for.
    EXPECT_EQ(doc.font(11)->readEmbeddedFile(doc.xref(), &length), nullptr);
    EXPECT_EQ(length, 0);

    // The Type 1 constructor reads the program and finds no stream.
    log.clear();
    // The log was cleared first, so the single message counted comes from making this font.
    auto notStream = doc.font(12);
    EXPECT_EQ(log.count("Embedded font file is not a stream"), 1);
    // With the reference reset, later code treats the font as one without an embedded program and
    // does not try the bad reference again.
    EXPECT_EQ(notStream->embeddedRef.number, -1) << "counts as not embedded afterwards";
}

}  // namespace
