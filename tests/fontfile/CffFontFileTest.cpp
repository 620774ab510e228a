// CFF reader: header, INDEXes, DICTs, FDSelect, charset, encoding and the
// CID map, on CFF programs built byte by byte.

#include "CffTestBuilder.h"

#include "fontfile/CffFontFile.h"
#include "fontfile/FontFileTables.h"
#include "foundation/Memory.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

using namespace cfftest;

namespace {

// A charstring that is the endchar operator alone, the shortest complete glyph: it gives a font a
// valid program with no outline to convert.
const std::string kEndchar = op(14);

// The reader borrows its bytes: they are kept for the whole test run.
std::unique_ptr<CffFontFile> makeFont(const std::string& bytes) {
    // A deque leaves its existing elements in place on push_back, so pointers into earlier fonts
    // stay valid. A vector would move the strings when it grows, and the bytes of a short one may
    // be stored inside the string object itself.
    static std::deque<std::string> keep;
    keep.push_back(bytes);
    const std::string& data = keep.back();
    return std::unique_ptr<CffFontFile>(
        CffFontFile::make(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())));
}

// Glyph 0 has no entry in charset data, so the list holds one SID fewer than there are glyphs.
// simpleFont(3) gives SIDs 34 and 35 for glyphs 1 and 2, next to three identical charstrings.
CffPlan simpleFont(int glyphs) {
    CffPlan plan;
    std::vector<int> sids;
    for (int g = 1; g < glyphs; ++g) sids.push_back(33 + g);  // "A", "B", ...
    plan.charsetData = charsetFormat0(sids);
    plan.charstrings.assign(static_cast<size_t>(glyphs), kEndchar);
    return plan;
}

}  // namespace

TEST(CffFontFileTest, ParsesNameEncodingAndCharset) {
    CffPlan plan = simpleFont(3);
    const std::string data = build(plan);
    auto font = makeFont(data);
    ASSERT_TRUE(font);
    EXPECT_STREQ("Test", font->getName());
    EXPECT_EQ(fontFileStandardEncoding, font->getEncoding());
    EXPECT_EQ(3, font->glyphCount);
    EXPECT_EQ(1, font->fdCount);
    // The count starts at -1 so that the last check proves the call stores 0 itself; a font that
    // is not CID-keyed gets no map at all.
    int count = -1;
    EXPECT_EQ(nullptr, font->makeCidToGidMap(&count));
    EXPECT_EQ(0, count);
}

// build does not count the prefix in its offsets, so they hold only if the reader measures from
// the header. One stray byte is skipped and the font reads normally; after two, the second byte
// stands where the header should start.
TEST(CffFontFileTest, DropsOneLeadingByteOnly) {
    CffPlan plan = simpleFont(2);
    plan.headerPrefix = " ";
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    EXPECT_STREQ("Test", font->getName());
    plan.headerPrefix = "  ";
    EXPECT_FALSE(makeFont(build(plan)));
}

// The bias that charstrings add to a subroutine number depends on the INDEX count: below 1240 it
// is 107, below 33900 it is 1131, and from there on 32768. The cases sit on both sides of each
// limit.
TEST(CffFontFileTest, GlobalSubrBias) {
    const struct {
        int count;
        int bias;
    } cases[] = {{0, 107}, {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}};
    for (const auto& c : cases) {
        CffPlan plan = simpleFont(2);
        // Empty subroutines keep the largest case small: the offsets are all 1 and take one byte
        // each, so 33900 entries need 2 + 1 + 33901 = 33904 bytes.
        plan.globalSubrs.assign(static_cast<size_t>(c.count), std::string());
        auto font = makeFont(build(plan));
        ASSERT_TRUE(font) << c.count;
        EXPECT_EQ(c.bias, font->globalSubrBias) << c.count;
    }
}

TEST(CffFontFileTest, BrokenIndexesFailTheParse) {
    const std::string good = build(simpleFont(2));
    // The Name INDEX starts at 4: count (2 bytes), offSize at 6.
    for (int offSize : {0, 5}) {
        // Offsets may be 1 to 4 bytes wide, so 0 and 5 are the nearest values outside the range.
        std::string bad = good;
        bad[6] = static_cast<char>(offSize);
        EXPECT_FALSE(makeFont(bad)) << offSize;
    }
    // The Name INDEX's last offset past the data.
    std::string bad = good;
    // The two offsets of the one-name INDEX are at bytes 7 and 8 and normally hold 1 and 5 for
    // "Test". An end of 255 lies far past this font, which has fewer than 100 bytes.
    bad[8] = static_cast<char>(0xff);
    EXPECT_FALSE(makeFont(bad));
    // Truncations anywhere never crash; most fail.
    for (size_t n = 0; n < good.size(); ++n) {
        // No result is checked here, because getting through the loop is the test. It starts with
        // no bytes at all, and the unique_ptr frees any font that still parses.
        std::unique_ptr<CffFontFile> f = makeFont(good.substr(0, n));
        (void)f;
    }
}

TEST(CffFontFileTest, TopDictOperandStackLimit) {
    // 48 operands before ItalicAngle still set it (operand 0); with 49 the
    // operator and everything after it in the DICT have no effect.
    for (int n : {48, 49}) {
        CffPlan plan = simpleFont(2);
        // The first operand is 7 and the others are 1, so the angle read back shows which operand
        // the operator took.
        for (int i = 0; i < n; ++i) plan.topExtra += dictInt(i == 0 ? 7 : 1);
        // 3074 is ItalicAngle (12 2) and 3073 is isFixedPitch (12 1). The second operator shows
        // whether reading went on after the first: with 49 operands both fields keep their default
        // of 0.
        plan.topExtra += op(3074) + dictInt(1) + op(3073);
        auto font = makeFont(build(plan));
        ASSERT_TRUE(font) << n;
        EXPECT_EQ(n == 48 ? 7 : 0, font->topDict.italicAngle) << n;
        EXPECT_EQ(n == 48 ? 1 : 0, font->topDict.isFixedPitch) << n;
    }
}

TEST(CffFontFileTest, RealNumbersInDicts) {
    CffPlan plan = simpleFont(2);
    // -2.25 ItalicAngle, then 0.039625 BlueScale in the Private DICT; a real
    // of more than 64 characters is cut and the next item still reads.
    plan.topExtra = std::string("\x1e\xe2\xa2\x5f", 4) + op(3074);
    // A real is packed as one digit per nibble after the byte 0x1e: "a" is the decimal point, "e"
    // the minus sign and "f" the end. Here 0a 03 96 25 ff reads 0, point, 0 3 9 6 2 5, end; above,
    // e2 a2 5f reads -2.25.
    plan.privateDict = std::string("\x1e\x0a\x03\x96\x25\xff", 6) + op(3081);
    // 64 digits with no end nibble: the operator right after them still reads.
    std::string longReal = "\x1e";
    // Two digits per byte make 64 ones in 32 bytes, which is about 1.11e63. As no end nibble
    // follows, the reader has to stop by length, or it would take the operator byte for more
    // digits.
    for (int i = 0; i < 32; ++i) longReal += '\x11';
    plan.privateDict += longReal + op(3087) + dictInt(3) + op(3082);
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    EXPECT_DOUBLE_EQ(-2.25, font->topDict.italicAngle);
    EXPECT_DOUBLE_EQ(0.039625, font->privateDicts[0].blueScale);
    EXPECT_DOUBLE_EQ(1.1111111111111111e63, font->privateDicts[0].forceBoldThreshold);
    EXPECT_EQ(3, font->privateDicts[0].blueShift);
}

TEST(CffFontFileTest, PrivateDictDeltasAndDefaults) {
    CffPlan plan = simpleFont(2);
    // Operands of array entries are differences from the value before. BlueValues -15 15 500 15
    // thus adds up to -15, 0, 500, 515, and the stem snap pair 50 10 becomes 50, 60.
    plan.privateDict = dictInt(-15) + dictInt(15) + dictInt(500) + dictInt(15) + op(6) + dictInt(50) +
                       dictInt(10) + op(3084) + dictInt(1) + op(3086) + dictInt(80) + op(11);
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    const CffPrivateDict& p = font->privateDicts[0];
    ASSERT_EQ(4, p.blueValueCount);
    EXPECT_EQ(-15, p.blueValues[0]);
    EXPECT_EQ(0, p.blueValues[1]);
    EXPECT_EQ(500, p.blueValues[2]);
    EXPECT_EQ(515, p.blueValues[3]);
    ASSERT_EQ(2, p.stemSnapHCount);
    EXPECT_EQ(60, p.stemSnapH[1]);
    EXPECT_TRUE(p.hasForceBold && p.forceBold);
    EXPECT_TRUE(p.hasStdVW);
    // StdHW, BlueShift and BlueFuzz are not in the DICT. The first is reported through its flag,
    // the other two through their defaults, 7 and 1.
    EXPECT_FALSE(p.hasStdHW);
    EXPECT_EQ(7, p.blueShift);
    EXPECT_EQ(1, p.blueFuzz);
}

TEST(CffFontFileTest, OutOfRangeDictValuesAreClamped) {
    CffPlan plan = simpleFont(2);
    // A huge real as UniqueID and a BlueValues sum past the int range.
    plan.topExtra = std::string("\x1e\x1b\x99\xff", 4) + op(13);  // 1e99
    // The second value is a difference, so the true sum is 4294967294; it has to stop at
    // 2147483647 instead of wrapping to a negative number.
    plan.privateDict = dictInt(2147483647) + dictInt(2147483647) + op(6);
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    EXPECT_EQ(2147483647, font->topDict.uniqueId);
    EXPECT_EQ(2147483647, font->privateDicts[0].blueValues[1]);
}

TEST(CffFontFileTest, CharStringsOffsetZeroFails) {
    CffPlan plan = simpleFont(2);
    // build still writes a count of zero and a nonzero offset for it, so an INDEX without glyphs
    // is told apart from an absent one.
    plan.charstrings.clear();
    EXPECT_TRUE(makeFont(build(plan)));  // an empty CharStrings INDEX parses
    plan = simpleFont(2);
    // topExtra comes after the entries build writes itself, so this second CharStrings entry
    // replaces the good offset with 0.
    plan.topExtra = dictInt(0) + op(17);
    EXPECT_FALSE(makeFont(build(plan)));
}

TEST(CffFontFileTest, CidFontWithoutFdArrayHasDefaultPrivate) {
    CffPlan plan;
    plan.cid = true;
    plan.strings = {"Adobe", "Identity"};
    // Glyph 1 has CID 1 and glyph 2 has CID 7. With no Font DICT extras build stores 0 as the
    // FDArray offset, and the reader must supply one default Private DICT.
    plan.charsetData = charsetFormat0({1, 7});
    plan.charstrings.assign(3, kEndchar);
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    EXPECT_EQ(1, font->fdCount);
    EXPECT_EQ(0, font->privateDicts[0].blueValueCount);
    EXPECT_DOUBLE_EQ(0.039625, font->privateDicts[0].blueScale);
    EXPECT_EQ(nullptr, font->getEncoding());
    int count = 0;
    // The map is indexed by CID and ends at the highest one used, so its size is 7 + 1 = 8. CIDs
    // without a glyph map to glyph 0.
    const MemArray<int> map = font->makeCidToGidMap(&count);
    ASSERT_EQ(8, count);
    const int expected[8] = {0, 1, 0, 0, 0, 0, 0, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], map[i]) << i;
}

TEST(CffFontFileTest, FontDictPrivateNeedsTwoOperands) {
    CffPlan plan;
    plan.cid = true;
    plan.strings = {"Adobe", "Identity"};
    plan.charsetData = charsetFormat0({1});
    plan.charstrings.assign(2, kEndchar);
    plan.fontDictExtras = {""};
    EXPECT_TRUE(makeFont(build(plan)));
    // A Font DICT whose first Private has one operand.
    plan.fontDictExtras = {dictInt(5) + op(18)};
    // build appends its own complete Private entry after the extra one, so the failure shows that
    // a good second entry does not make up for a bad first one.
    EXPECT_FALSE(makeFont(build(plan)));
}

TEST(CffFontFileTest, FdSelectFormat3) {
    CffPlan plan;
    plan.cid = true;
    plan.strings = {"Adobe", "Identity"};
    std::vector<int> cids;
    for (int g = 1; g < 8; ++g) cids.push_back(g);
    plan.charsetData = charsetFormat0(cids);
    plan.charstrings.assign(8, kEndchar);
    plan.fontDictExtras = {"", ""};
    // One range from glyph 5 to 8 with Font DICT 1.
    plan.fdSelectData = std::string("\x03\x00\x01\x00\x05\x01\x00\x08", 8);
    // The bytes are format 3, one range, first glyph 5, Font DICT 1, and the end glyph 8, which is
    // not part of the range. Glyphs 0 to 4 come before it and keep Font DICT 0.
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    EXPECT_EQ(2, font->fdCount);
    for (int g = 0; g < 8; ++g) EXPECT_EQ(g >= 5 ? 1 : 0, font->fdSelect[g]) << g;
    // A range that ends past the glyph count fails.
    plan.fdSelectData = std::string("\x03\x00\x01\x00\x05\x01\x00\x09", 8);
    EXPECT_FALSE(makeFont(build(plan)));
}

TEST(CffFontFileTest, FdSelectIndexPastFdArrayIsBounded) {
    CffPlan plan;
    plan.cid = true;
    plan.strings = {"Adobe", "Identity"};
    plan.charsetData = charsetFormat0({1, 2});
    // The glyphs have a short outline, so the writers must look up a Font DICT to convert them,
    // including the two whose index is out of range.
    plan.charstrings.assign(3, csInt(10) + csInt(20) + op(21) + csInt(5) + csInt(5) + op(5) + kEndchar);
    plan.fontDictExtras = {""};
    plan.fdSelectData = std::string("\x00\x00\xc8\x07", 4);  // Font DICTs 0, 200, 7
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    // fdSelect keeps the index as read; fdIndexOf is what turns an index past the array into 0.
    // Code that uses the raw value to reach a Private DICT would read out of bounds.
    EXPECT_EQ(200, font->fdSelect[1]);
    EXPECT_EQ(0, font->fdIndexOf(1));
    EXPECT_EQ(0, font->fdIndexOf(2));
    std::string out;
    auto sink = [](void* s, const char* d, int n) { static_cast<std::string*>(s)->append(d, static_cast<size_t>(n)); };
    font->writeCidType0Font(nullptr, nullptr, 0, sink, &out);
    font->writeType0Font(nullptr, nullptr, 0, sink, &out);
    EXPECT_NE(std::string::npos, out.find("/CIDCount 3 def\n"));
}

TEST(CffFontFileTest, CharsetFormats) {
    // Format 5 (unknown): every glyph 0, parse succeeds.
    CffPlan plan = simpleFont(3);
    plan.charsetData = std::string("\x05", 1);
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    for (int g = 0; g < 3; ++g) EXPECT_EQ(0, font->charset[g]);
    // Format 1 ranges, cut at the glyph count; format 2 with a 16-bit count.
    plan = simpleFont(5);
    // The range starts at SID 34 and covers 9 more, that is 34 to 43, but only glyphs 1 to 4 are
    // left to name, so the last one gets 37.
    plan.charsetData = std::string("\x01\x00\x22\x09", 4);
    font = makeFont(build(plan));
    ASSERT_TRUE(font);
    EXPECT_EQ(34, font->charset[1]);
    EXPECT_EQ(37, font->charset[4]);
    // The range starts at 65535, the highest 16-bit value, so the next glyph already wraps to 0.
    plan.charsetData = std::string("\x02\xff\xff\x00\x05", 5);
    font = makeFont(build(plan));
    ASSERT_TRUE(font);
    EXPECT_EQ(65535, font->charset[1]);
    EXPECT_EQ(0, font->charset[2]);  // wrapped
}

TEST(CffFontFileTest, EncodingFormats) {
    // Format 0 that lists more codes than there are glyphs.
    CffPlan plan = simpleFont(3);
    // Five codes, 0x41 to 0x45, are listed for glyphs 1 and 2; glyph 0 is never listed. The codes
    // from 0x43 on have no glyph and must stay null.
    plan.encodingData = std::string("\x00\x05\x41\x42\x43\x44\x45", 7);
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    const char* const* enc = font->getEncoding();
    ASSERT_TRUE(enc);
    EXPECT_STREQ("A", enc[0x41]);
    EXPECT_STREQ("B", enc[0x42]);
    EXPECT_EQ(nullptr, enc[0x43]);
    // Format 1 range plus a supplement naming code 0x20 "space" and renaming 0x61.
    plan.encodingData = std::string("\x81\x01\x60\x01\x02\x20\x00\x01\x61\x00\x0d", 11);
    // 0x81 is format 1 with the supplement bit set. Its range gives codes 0x60 and 0x61 to glyphs
    // 1 and 2, then the supplement sets 0x20 to SID 1 and 0x61 to SID 13. It is applied last, so
    // "comma" replaces "B".
    font = makeFont(build(plan));
    ASSERT_TRUE(font);
    enc = font->getEncoding();
    EXPECT_STREQ("A", enc[0x60]);
    EXPECT_STREQ("comma", enc[0x61]);
    EXPECT_STREQ("space", enc[0x20]);
    // A name whose SID is past the String INDEX fails the parse.
    plan.encodingData = std::string("\x80\x00\x01\x20\x01\x90", 6);
    // The supplement asks for SID 0x190 = 400. The standard strings end at 390 and this font adds
    // none.
    EXPECT_FALSE(makeFont(build(plan)));
}

TEST(CffFontFileTest, StringsFromTheStringIndex) {
    CffPlan plan = simpleFont(2);
    // SIDs from 391 on index these strings. The second has a NUL inside, so its length is passed
    // explicitly; C string results end there.
    plan.strings = {"First", std::string("Nul\0Cut", 7), std::string(300, 'x')};
    plan.charsetData = charsetFormat0({391});
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    // stringForSid fills at most this many bytes, so the 300-character string comes back as 255
    // characters and the terminator.
    char buf[256];
    int ok = 1;
    EXPECT_STREQ("First", font->stringForSid(391, buf, &ok));
    EXPECT_STREQ("Nul", font->stringForSid(392, buf, &ok));
    EXPECT_EQ(255u, std::string(font->stringForSid(393, buf, &ok)).size());
    EXPECT_TRUE(ok);
    EXPECT_STREQ("", font->stringForSid(-1, buf, &ok));
    // 390 is the last standard string, and 394 is the first SID past the three strings of this
    // font, 391 to 393.
    EXPECT_STREQ("Semibold", font->stringForSid(390, buf, &ok));
    EXPECT_STREQ("", font->stringForSid(394, buf, &ok));
    EXPECT_FALSE(ok);
    // Once the flag is cleared, String INDEX lookups give nothing.
    EXPECT_STREQ("", font->stringForSid(391, buf, &ok));
}

TEST(CffFontFileTest, GlyphsPastAPredefinedCharsetAreBounded) {
    // 300 glyphs under the ISOAdobe charset (229 entries).
    CffPlan plan;
    // A predefined charset is stored as its id in place of an offset, and build then writes no
    // charset data.
    plan.charsetId = 0;
    plan.charstrings.assign(300, csInt(1) + csInt(1) + op(21) + csInt(10) + csInt(0) + op(5) + kEndchar);
    auto font = makeFont(build(plan));
    ASSERT_TRUE(font);
    EXPECT_EQ(300, font->glyphCount);
    int ok = 1;
    // Glyph 299 lies past the table, so the accessor returns 0 and clears the flag instead of
    // reading on.
    EXPECT_EQ(0, font->charsetValue(299, &ok));
    EXPECT_FALSE(ok);
    std::string out;
    auto sink = [](void* s, const char* d, int n) { static_cast<std::string*>(s)->append(d, static_cast<size_t>(n)); };
    font->writeType1Font(nullptr, nullptr, 1, sink, &out);
    // "cleartomark" and its newline are 12 characters, so this holds only if the writer reached
    // its very last line.
    EXPECT_EQ(out.size() - 12, out.rfind("cleartomark\n"));
    out.clear();
    font->writeCidType0Font(nullptr, nullptr, 0, sink, &out);
    EXPECT_NE(std::string::npos, out.find("/CIDCount 300 def"));
}

TEST(CffFontFileTest, LoadReadsAFile) {
    qvxtest::TempDir tmp;
    qvxtest::writeFile(tmp.file("font.cff"), build(simpleFont(3)));
    // load hands the font over to its caller, as make does; on failure it returns null and there
    // is nothing to free.
    std::unique_ptr<CffFontFile> font(CffFontFile::load(tmp.file("font.cff").c_str()));
    ASSERT_TRUE(font);
    EXPECT_STREQ("Test", font->getName());
    EXPECT_EQ(3, font->glyphCount);
    EXPECT_EQ(nullptr, CffFontFile::load(tmp.file("missing.cff").c_str()));
    qvxtest::writeFile(tmp.file("bad.cff"), "\x01\x00\x04");
    EXPECT_EQ(nullptr, CffFontFile::load(tmp.file("bad.cff").c_str()));
}
