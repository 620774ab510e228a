/*
 * Checks the font texts a TrueTypeFontFile writes for PostScript, and its glyph subsets, by
 * reading them back. In outline, a test builds a small font in memory, parses it, lets a writer
 * append to a string through the appendToString callback, decodes the hex strings of /sfnts and
 * joins them into a TrueType file again. That file is then compared table by table and glyph by
 * glyph with bytes worked out by hand. Two tests go further and let Ghostscript draw the fonts,
 * one counting dark pixels and the other comparing its pages with FreeType's rendering through
 * PIL.
 */
#include "fontfile/TrueTypeFontFile.h"

#include "FontFileTestUtil.h"
#include "support/TrueTypeTestFont.h"
#include "support/ImageReadBack.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

using namespace ttftest;

namespace {

// The search resumes one character after each hit, so overlapping matches would count separately.
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Without a codeToGid table, code i selects glyph i. The writer's result is dropped, so a failure
// shows up in the callers only as text that lacks what they look for.
std::string type42(const TrueTypeFontFile* font, const char* const* encoding = nullptr,
                   const int* codeToGid = nullptr) {
    int identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = i;
    std::string ps;
    font->writeType42Font("Test", encoding, codeToGid ? codeToGid : identity, appendToString, &ps);
    return ps;
}

// Byte i is (7i + 13 seed + 1) mod 256: seed 0 starts 01 08 0f 16. As 7 is odd, 256 successive
// bytes are all different, so data copied from a slightly wrong offset does not compare equal.
std::string pattern(size_t n, int seed) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + seed * 13 + 1) & 0xFF));
    return s;
}

}  // namespace

// Glyph data compaction of the /sfnts array: shared offsets, an entry past
// the glyf table, gaps, and 4-byte alignment with one string per glyph.
TEST(TrueTypeWritersTest, SfntsCompactsTheGlyphData) {
    SimpleFont f;
    f.glyphs.assign(10, "");
    f.glyf = pattern(100, 0);
    // A glyph's data runs from its own entry to the next higher offset anywhere in the list, not
    // to the entry after it. Glyph 6 starts at 64 and the next higher offset is 88, so it has 24
    // bytes although its following entry is 40. Where two glyphs share a start, the later one gets
    // the data: 40 belongs to glyph 7, leaving glyph 3 empty, and 64 to glyph 6, leaving glyph 5
    // empty. Glyph 8 starts past the table and is empty too.
    f.locaEntries = {0, 12, 22, 40, 52, 64, 64, 40, 400, 88, 100};  // 400: past glyf, inside the data
    auto font = parse(f.bytes());
    ASSERT_TRUE(font);
    const std::string ps = type42(font.get());
    const std::vector<std::string> strings = hexStringsOf(ps, "sfnts");
    const std::string sfnt = sfntOfStrings(strings);
    EXPECT_EQ(sfntProblems(sfnt), "");
    // The table count is the 16-bit number at offset 4 of the file header. Besides the three
    // optional tables it covers glyf, head, hhea, hmtx, loca and maxp.
    EXPECT_EQ(get16(sfnt, 4), 9u);  // cvt, fpgm and prep listed though absent
    EXPECT_EQ(findTable(readSfnt(sfnt), "cvt ")->data.size(), 0u);
    // Strings: the directory, head, hhea, hmtx, loca, maxp, and the 7 glyphs
    // with data.
    EXPECT_EQ(strings.size(), 6u + 7u);
    // {source offset, length} of each glyph after compaction.
    const int expected[10][2] = {{0, 12}, {12, 10}, {22, 18}, {0, 0},  {52, 12},
                                 {0, 0},  {64, 24}, {40, 12}, {0, 0},  {88, 12}};
    for (int g = 0; g < 10; ++g) {
        // The expected bytes are cut from the source table by hand and then zero-filled to a
        // multiple of four: glyph 1 has 10 bytes and becomes 12, glyph 2 has 18 and becomes 20.
        std::string want = f.glyf.substr(expected[g][0], expected[g][1]);
        want.resize((want.size() + 3) & ~3u, '\0');  // each glyph 4-aligned
        EXPECT_EQ(glyphOf(sfnt, g), want) << "glyph " << g;
    }
    // The 10-byte glyph: 20 digits, two fill bytes, the extra byte.
    EXPECT_NE(ps.find("<555c636a71787f868d94000000>\n"), std::string::npos);
    // The output must also be readable by the same parser, with its empty glyphs still counted.
    auto reparsed = parse(sfnt);
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->getGlyphCount(), 10);
}

// A font with the 6-byte maxp of version 0.5 (which belongs to CFF
// outlines) and unsound composites: /sfnts carries the 32-byte maxp of
// version 1.0 with the font's glyph count and the depth and size of its
// sound composites, and the unsound composites come out empty.
TEST(TrueTypeWritersTest, SfntsHasAFullMaxpAndNoUnsoundComposites) {
    std::vector<Table> tables = compositeFont(true).tables();
    // findTable points into the vector, so this replaces the table in place. Version 0.5 holds
    // just the version and the glyph count, 4 + 2 bytes.
    findTable(tables, "maxp")->data = be32(0x00005000) + be16(24);
    const std::string source = buildSfnt(tables);
    auto font = parse(source);
    ASSERT_TRUE(font);
    const std::string sfnt = sfntOfStrings(hexStringsOf(type42(font.get()), "sfnts"));
    EXPECT_EQ(sfntProblems(sfnt), "");
    const std::vector<Table> written = readSfnt(sfnt);
    const Table* maxp = findTable(written, "maxp");
    ASSERT_TRUE(maxp);
    // Field by field: version, 24 glyphs, four zero point and contour limits, one zone, six zero
    // limits for the instructions, one component per composite and a depth of 16. That is 4 + 2 +
    // 8 + 2 + 12 + 2 + 2 = 32 bytes.
    EXPECT_EQ(maxp->data, be32(0x00010000) + be16(24) + std::string(8, '\0') + be16(1) +
                              std::string(12, '\0') + be16(1) + be16(16));
    for (int g = 0; g < 24; ++g) {
        // Glyphs 3 to 7 are the unsound composites. The other glyphs must keep their source bytes,
        // apart from the zero fill.
        std::string want = g >= 3 && g <= 7 ? "" : glyphOf(source, g);
        want.resize((want.size() + 3) & ~3u, '\0');
        EXPECT_EQ(glyphOf(sfnt, g), want) << "glyph " << g;
    }
    // A full maxp goes as it is.
    const std::string full = compositeFont(false).bytes();
    auto sound = parse(full);
    ASSERT_TRUE(sound);
    const std::vector<Table> soundWritten = readSfnt(sfntOfStrings(hexStringsOf(type42(sound.get()), "sfnts")));
    const std::vector<Table> soundSource = readSfnt(full);
    ASSERT_TRUE(findTable(soundWritten, "maxp") && findTable(soundSource, "maxp"));
    EXPECT_EQ(findTable(soundWritten, "maxp")->data, findTable(soundSource, "maxp")->data);
}

// Ghostscript takes the Type 42 fonts of such programs and shows their
// glyphs to the end: a 6-byte maxp once stopped it in definefont, and a
// composite chain of 60000 levels overflowed its stack. Of "ABC" only the
// outline of A (a 25 x 35 point box) is drawn.
TEST(TrueTypeWritersTest, GhostscriptShowsFontsWithUnsoundComposites) {
    if (!qvxtest::haveTool("gs")) QVX_SKIP_OR_FAIL() << "ghostscript is not installed";
    QVX_REQUIRE_REFERENCE(qvxtest::havePil(), "PIL for /usr/bin/python3 (python3-pil)");
    SimpleFont f;
    // Glyph 1 is the box. Glyph 2 names glyph 1 and also itself, so following its components
    // without a guard would never end.
    f.glyphs = {"", outlineGlyph({{0, 0}, {0, 700}, {500, 700}, {500, 0}}), compositeGlyph({1, 2})};
    // Glyphs 3 to 60002 each name the next glyph, and the one added after the loop, 60003, names
    // the box. The chain therefore ends in a real outline and is unsound by its depth alone.
    for (unsigned g = 3; g < 60003; ++g) f.glyphs.push_back(compositeGlyph({g + 1}));
    f.glyphs.push_back(compositeGlyph({1}));
    std::vector<Table> tables = f.tables();
    // This pointer stays valid through both passes below because the tables are changed in place
    // and none is added or removed.
    Table* maxp = findTable(tables, "maxp");
    const std::string fullMaxp = maxp->data;
    maxp->data = be32(0x00005000) + be16(static_cast<unsigned>(f.glyphs.size()));
    qvxtest::TempDir dir;
    for (const std::string which : {"short", "deep"}) {
        SCOPED_TRACE(which + " maxp");
        // The last two of the 32 bytes are the component depth. With 0xFFFF there the font itself
        // declares a depth that would admit the whole chain, so the writer cannot rely on the
        // declared limit.
        if (which == "deep") maxp->data = fullMaxp.substr(0, 30) + be16(0xFFFF);
        auto font = parse(buildSfnt(tables));
        ASSERT_TRUE(font);
        // Codes not set below select glyph 0, which is empty.
        int codeToGid[256] = {};
        codeToGid[0x41] = 1;  // the outline
        codeToGid[0x42] = 2;  // itself among its components
        codeToGid[0x43] = 3;  // 60000 levels deep
        qvxtest::writeFile(dir.file("font.ps"),
                           "%!PS\n" + type42(font.get(), nullptr, codeToGid) +
                               "/Test findfont 50 scalefont setfont 100 100 moveto (ABC) show showpage\n");
        const qvxtest::CommandResult gs =
            qvxtest::runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r72",
                                 "-sOutputFile=" + dir.file("page.png"), dir.file("font.ps")});
        ASSERT_EQ(gs.exitCode, 0) << gs.output;
        const qvxtest::ReadBack page = qvxtest::readBack(dir.file("page.png"));
        ASSERT_TRUE(page.ok);
        int ink = 0, outside = 0;
        for (int y = 0; y < page.height; ++y) {
            for (int x = 0; x < page.width; ++x) {
                // The page is grey, so the first of the three bytes of a pixel is enough; values
                // below 128 count as ink.
                if (page.rgb[0][(size_t(y) * page.width + x) * 3] >= 128) continue;
                ++ink;
                // The baseline is 100 points above the bottom of the page and the box is 35 high,
                // so at 72 dpi its top row is height - 135. The window of 26 by 36 pixels leaves
                // one pixel each way for rounding at the edges.
                const int top = page.height - 135;
                if (x < 100 || x >= 126 || y < top || y >= top + 36) ++outside;
            }
        }
        // The tolerance allows for an extra row or column of edge pixels: 26 x 35 is 910, which is
        // 35 more than the nominal 875. Ink drawn for B or C would move the text on or fall
        // outside the window.
        EXPECT_NEAR(ink, 25 * 35, 60);
        EXPECT_EQ(outside, 0);
    }
}

// A PostScript string holds at most 65535 bytes, so long tables must be cut. 65504 is 2047 x 32, a
// multiple of both the 32 bytes of a line and the 4-byte alignment. The two table sizes test a
// table that fills one string exactly and one that runs 2 bytes over.
TEST(TrueTypeWritersTest, HexStringsAreSplitAt65504Bytes) {
    SimpleFont f;
    f.glyphs = {std::string(8, 'a'), std::string(8, 'b')};
    f.extra = {{"cvt ", pattern(65504, 3)}, {"prep", pattern(65506, 4)}};
    auto font = parse(f.bytes());
    ASSERT_TRUE(font);
    const std::string ps = type42(font.get());
    std::vector<std::string> strings = hexStringsOf(ps, "sfnts");
    // Directory, then cvt as 65504 bytes and a string of the extra byte.
    ASSERT_GE(strings.size(), 3u);
    // cvt comes first after the directory string, so its position is fixed. prep comes later and
    // is searched for by its content instead.
    EXPECT_EQ(strings[1], f.extra[0].data);
    EXPECT_EQ(strings[2], std::string(1, '\0'));
    // prep: 65504 bytes, then 2 bytes, 2 fill bytes and the extra byte.
    bool found = false;
    // The bound is i + 1 because the string after the match is read as well.
    for (size_t i = 0; i + 1 < strings.size(); ++i) {
        if (strings[i] == f.extra[1].data.substr(0, 65504)) {
            EXPECT_EQ(strings[i + 1], f.extra[1].data.substr(65504) + std::string(3, '\0'));
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(sfntProblems(sfntOfStrings(strings)), "");
    // 32 bytes (64 digits) per line: the directory's first line.
    const size_t dir = ps.find("/sfnts [\n<000100000009");
    ASSERT_NE(dir, std::string::npos);
    // "/sfnts [", the line break and "<" take 10 characters, so the digits start at dir + 10 and
    // the line break must follow 64 digits later. The directory of nine tables has 12 + 9 x 16 =
    // 156 bytes and needs more than one line.
    EXPECT_EQ(ps.find('\n', dir + 10), dir + 10 + 64);
}

// The source font has no vertical tables, so with the vertical flag the writer supplies vhea and
// vmtx and the table count rises from 9 to 11. Without it the font stays at the nine usual tables.
TEST(TrueTypeWritersTest, VerticalMetricsAreMadeUpOnRequest) {
    SimpleFont f;
    f.glyphs = {std::string(8, 'a'), std::string(8, 'b'), std::string(12, 'c')};
    auto font = parse(f.bytes());
    ASSERT_TRUE(font);
    for (bool vertical : {false, true}) {
        std::string ps;
        ASSERT_TRUE(font->writeCidType2Font("V", nullptr, 0, vertical, appendToString, &ps));
        const std::string sfnt = sfntOfStrings(hexStringsOf(ps, "sfnts"));
        EXPECT_EQ(sfntProblems(sfnt), "");
        std::vector<Table> t = readSfnt(sfnt);
        EXPECT_EQ(t.size(), vertical ? 11u : 9u);
        if (vertical) {
            const Table* vhea = findTable(t, "vhea");
            const Table* vmtx = findTable(t, "vmtx");
            ASSERT_TRUE(vhea && vmtx);
            // The 36 bytes give a largest advance of 1000, a caret slope run of 1 for a horizontal
            // caret and, in the last field, a single full metric; the other fields after the
            // version are zero.
            EXPECT_EQ(vhea->data, be32(0x00010000) + std::string(6, '\0') + be16(1000) + std::string(8, '\0') +
                                      be16(1) + std::string(12, '\0') + be16(1));
            // One full metric, advance 1000 and bearing 0, serves glyph 0, and the two other
            // glyphs add a zero bearing each: 4 + 2 + 2 = 8 bytes. They share the last advance
            // given.
            EXPECT_EQ(vmtx->data, be16(1000) + std::string(6, '\0'));
        }
    }
}

// Codes 65 and 97 share the name A but select different glyphs, code 66 selects a glyph number
// beyond the six glyphs, and code 67 is named .notdef. Together they cover the cases in which a
// code gets no CharStrings entry of its own or competes for one.
TEST(TrueTypeWritersTest, Type42FontText) {
    SimpleFont f;
    for (int i = 0; i < 6; ++i) f.glyphs.push_back(std::string(4, static_cast<char>('a' + i)));
    auto font = parse(f.bytes());
    ASSERT_TRUE(font);
    const char* encoding[256] = {};
    encoding[65] = "A";
    encoding[97] = "A";
    encoding[66] = "B";
    encoding[67] = ".notdef";
    int codeToGid[256] = {};
    codeToGid[65] = 2;
    codeToGid[97] = 3;
    codeToGid[66] = 9;  // not a glyph of the font
    codeToGid[67] = 4;
    const std::string ps = type42(font.get(), encoding, codeToGid);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // opening of the text without scanning the rest.
    EXPECT_EQ(ps.rfind("%!PS-TrueTypeFont- 1\n10 dict begin\n/FontName /Test def\n/FontType 42 def\n"
                       "/FontMatrix [1 0 0 1 0 0] def\n/FontBBox [0 -200 1000 800] def\n/PaintType 0 def\n"
                       "/Encoding 256 array\ndup 0 /.notdef put\n",
                       0),
              0u);
    EXPECT_NE(ps.find("dup 97 /A put\n"), std::string::npos);
    // Descending codes: code 65's glyph is defined last and wins.
    const size_t cs = ps.find("/CharStrings 256 dict dup begin\n/.notdef 0 def\n/A 3 def\n/A 2 def\nend readonly def\n");
    EXPECT_NE(cs, std::string::npos) << ps.substr(ps.find("/CharStrings"), 200);
    EXPECT_NE(ps.find("] def\nFontName currentdict end definefont pop\n"), std::string::npos);

    // Without an encoding the names are c00..cff; without cmap subtables no
    // glyph is named at all.
    const std::string plain = type42(font.get());
    // The made-up name holds the code in hexadecimal: 66 is 0x42, hence c42.
    EXPECT_NE(plain.find("dup 66 /c42 put\n"), std::string::npos);
    EXPECT_NE(plain.find("/c05 5 def\n/c04 4 def\n/c03 3 def\n/c02 2 def\n/c01 1 def\nend"), std::string::npos);
    SimpleFont noCmap = f;
    // A cmap of version 0 with a subtable count of 0. The parser accepts it, but /CharStrings is
    // left with .notdef alone.
    noCmap.cmap = be16(0) + be16(0);
    auto bare = parse(noCmap.bytes());
    ASSERT_TRUE(bare);
    EXPECT_NE(type42(bare.get()).find("/CharStrings 256 dict dup begin\n/.notdef 0 def\nend readonly def\n"),
              std::string::npos);
}

// The map takes two bytes per CID. 32767 CIDs make 65534 bytes, which still fits one PostScript
// string, while 32768 make 65536 and must become an array of strings. With no map at all, a short
// loop builds the identity map when the font is loaded.
TEST(TrueTypeWritersTest, CidMapForms) {
    SimpleFont f;
    for (int i = 0; i < 5; ++i) f.glyphs.push_back(std::string(4, 'g'));
    auto font = parse(f.bytes());
    ASSERT_TRUE(font);
    std::vector<int> map(32768);
    // Entry 1 is 0x10003 and is written as 0003, which gives the 0000000300060009 looked for
    // below. The higher entries pass 65536 a second time.
    for (int i = 0; i < 32768; ++i) map[i] = i * 3 + 0x10000;  // written modulo 65536
    // Two bytes per CID, high byte first, for the CIDs from up to but not including to.
    auto expectedBytes = [&map](int from, int to) {
        std::string s;
        for (int i = from; i < to; ++i) s += be16(static_cast<unsigned>(map[i]) & 0xFFFF);
        return s;
    };
    std::string small;
    ASSERT_TRUE(font->writeCidType2Font("C", map.data(), 32767, false, appendToString, &small));
    EXPECT_NE(small.find("/CIDCount 32767 def\n/CIDMap <\n  0000000300060009"), std::string::npos);
    size_t a = small.find("/CIDMap <\n");
    EXPECT_NE(small.find("\n> def\n", a), std::string::npos);

    std::string large;
    ASSERT_TRUE(font->writeCidType2Font("C", map.data(), 32768, false, appendToString, &large));
    EXPECT_NE(large.find("/CIDCount 32768 def\n/CIDMap [<\n  0000"), std::string::npos);
    std::vector<std::string> strings = hexStringsOf(large, "CIDMap");
    ASSERT_EQ(strings.size(), 2u);
    // The cut is at 32752 CIDs because that is 65504 bytes, the same limit as for /sfnts. The 16
    // CIDs left over form the second string. Unlike /sfnts strings, these carry no extra byte.
    EXPECT_EQ(strings[0], expectedBytes(0, 32752));
    EXPECT_EQ(strings[1], expectedBytes(32752, 32768));
    EXPECT_NE(large.find("  >\n] def\n"), std::string::npos);

    std::string identity;
    ASSERT_TRUE(font->writeCidType2Font("C", nullptr, 0, false, appendToString, &identity));
    // Five glyphs need 10 bytes. For each number i the loop puts i >> 8 at 2i and i & 255 at 2i +
    // 1, and leaves the string on the stack for the final def.
    EXPECT_NE(identity.find("/CIDCount 5 def\n/CIDMap 10 string\n  0 1 4 {\n"
                            "    2 copy dup 2 mul exch -8 bitshift put\n"
                            "    1 index exch dup 2 mul 1 add exch 255 and put\n  } for\ndef\n"),
              std::string::npos);
    EXPECT_NE(identity.find("CIDFontName currentdict end /CIDFont defineresource pop\n"), std::string::npos);
}

// Each descendant font covers 256 CIDs, so the number of them follows from the highest CID that
// matters. Without a map that is the last glyph with data; with a map it is the last mapped CID,
// whichever glyphs it selects.
TEST(TrueTypeWritersTest, Type0DescendantsCoverTheUsedGlyphs) {
    struct Case {
        int highestUsed;
        const int* map;
        int cidCount;
        size_t descendants;
    };
    std::vector<int> map(300, 1);
    // Glyph 40 lies in the first block of 256. Glyph 600 lies in the third, as 600 / 256 is 2,
    // although the font has 1000 glyphs. The map's last CID, 299, lies in the second block even
    // though its entries all select glyph 1.
    const Case cases[] = {{40, nullptr, 0, 1}, {600, nullptr, 0, 3}, {40, map.data(), 300, 2}};
    for (const Case& c : cases) {
        SimpleFont f;
        for (int i = 0; i < 1000; ++i) f.glyphs.push_back(i <= c.highestUsed ? std::string(4, 'g') : "");
        auto font = parse(f.bytes());
        ASSERT_TRUE(font);
        std::string ps;
        ASSERT_TRUE(font->writeType0Font("T0", c.map, c.cidCount, false, appendToString, &ps));
        EXPECT_EQ(ps.rfind("/T0_sfnts [\n<", 0), 0u);
        // The glyph data is written once, ahead of the fonts, and the descendants refer to it by
        // name. Repeating it for each one would multiply the size of the output.
        EXPECT_EQ(countOf(ps, "/sfnts T0_sfnts def\n"), c.descendants) << c.highestUsed;
        EXPECT_EQ(countOf(ps, " findfont\n"), c.descendants);
        std::ostringstream last;
        // Descendants are numbered from 0, so the last of three ends in 02.
        last << "/FontName /T0_0" << (c.descendants - 1) << " def\n";
        EXPECT_NE(ps.find(last.str()), std::string::npos);
        EXPECT_NE(ps.find("/FMapType 2 def\n/Encoding [\n0\n"), std::string::npos);
    }
}

// A font whose head cannot be read as 54 bytes gives no font text at all.
TEST(TrueTypeWritersTest, UnreadableHeadWritesNothing) {
    SimpleFont f;
    f.glyphs = {std::string(8, 'a'), std::string(8, 'b')};
    std::vector<Table> t = f.tables();
    // This must be a copy: findTable points into the vector, and the erase below would change what
    // the pointer refers to.
    Table head = *findTable(t, "head");
    // Two bytes short of the 54 that head takes, so its last fields are cut off.
    head.data.resize(52);
    t.erase(std::remove_if(t.begin(), t.end(), [](const Table& x) { return x.tag == "head"; }), t.end());
    t.push_back(head);
    auto font = parse(buildSfnt(t, 0x00010000, true));
    // Parsing has to succeed here, since it is the writers that must refuse the font.
    ASSERT_TRUE(font);
    int identity[256] = {};
    // The three writers share this string, so the one check at the end proves that none of them
    // left a partial font behind before failing.
    std::string ps;
    EXPECT_FALSE(font->writeType42Font("H", nullptr, identity, appendToString, &ps));
    EXPECT_FALSE(font->writeCidType2Font("H", nullptr, 0, false, appendToString, &ps));
    EXPECT_FALSE(font->writeType0Font("H", nullptr, 0, true, appendToString, &ps));
    EXPECT_EQ(ps, "");
}

// Aligning the glyphs to 4 bytes pushes the compacted data past what a short
// loca can address: the /sfnts font switches to the long format.
TEST(TrueTypeWritersTest, ShortLocaPast128KiBKeepsItsGlyphs) {
    SimpleFont f;
    f.locaFormat = 0;
    // 1000 glyphs of 130 bytes make 130000, within the 131070 a short loca can address as 0xFFFF x
    // 2. Filled to 132 bytes each they make 132000, which is beyond it.
    for (int i = 0; i < 1000; ++i) f.glyphs.push_back(pattern(130, i));
    auto font = parse(f.bytes());
    ASSERT_TRUE(font);
    const std::string sfnt = sfntOfStrings(hexStringsOf(type42(font.get()), "sfnts"));
    EXPECT_EQ(sfntProblems(sfnt), "");
    std::vector<Table> t = readSfnt(sfnt);
    // The 16-bit field at offset 50 of head selects the loca format, and 1 means 4-byte offsets.
    // It must change together with the table, or readers would take the offsets at the wrong
    // width. There is one more offset than there are glyphs.
    EXPECT_EQ(get16(findTable(t, "head")->data, 50), 1u);
    EXPECT_EQ(findTable(t, "loca")->data.size(), 4u * 1001);
    EXPECT_EQ(findTable(t, "glyf")->data.size(), 132000u);
    // Glyph 992 starts at 130944, which a short loca could still hold, and glyph 993 at 131076,
    // which it could not. The samples therefore lie on both sides of the limit.
    for (int g : {0, 1, 500, 992, 993, 999}) EXPECT_EQ(glyphOf(sfnt, g), f.glyphs[g] + std::string(2, '\0')) << g;
}

// Ghostscript renders our Type 42, CIDFontType 2 and Type 0 fonts as FreeType
// renders the source font.
TEST(TrueTypeWritersTest, GhostscriptRendersLikeFreeType) {
    if (!qvxtest::haveTool("gs")) QVX_SKIP_OR_FAIL() << "ghostscript is not installed";
    std::string pil;
    if (!fontfiletest::runPython("import PIL.ImageFont, numpy", {}, &pil)) QVX_SKIP_OR_FAIL() << "python3-pil/numpy missing";
    const std::string serifPath = std::string(kDejaVuDir) + "DejaVuSerif.ttf";
    const std::string lightPath = std::string(kDejaVuDir) + "DejaVuSans-ExtraLight.ttf";
    const std::string serifData = qvxtest::readFile(serifPath);
    const std::string lightData = qvxtest::readFile(lightPath);
    if (serifData.empty() || lightData.empty()) QVX_SKIP_OR_FAIL() << "fonts-dejavu-core is not installed";
    auto serif = parse(serifData);
    ASSERT_TRUE(serif);
    // The ExtraLight glyphs padded to 4n + 2 bytes: the short loca holds them,
    // the compacted /sfnts glyf needs the long one. The glyphs after the last
    // one the cmap reaches lose their outlines, so that the charted glyphs
    // are the ones past 128 KiB.
    auto original = parse(lightData);
    ASSERT_TRUE(original);
    // The highest glyph reached through any cmap subtable. One more than this is the number of
    // glyphs that keep their outlines, as glyph numbers start at 0.
    int lastMapped = 0;
    for (int i = 0; i < original->cmapCount(); ++i) {
        for (int code = 0; code <= 0xFFFF; ++code) lastMapped = std::max(lastMapped, original->glyphForCode(i, code));
    }
    const std::string padded = paddedShortLocaFont(lightData, false, static_cast<size_t>(lastMapped) + 1);
    ASSERT_FALSE(padded.empty());
    auto light = parse(padded);
    ASSERT_TRUE(light);

    // Platform 3 with encoding 1 is the Windows Unicode subtable, so the character codes of the
    // charts can be looked up directly. The result is -1 if the font has none.
    auto unicodeCmap = [](const TrueTypeFontFile* font) {
        for (int i = 0; i < font->cmapCount(); ++i) {
            if (font->cmapPlatformId(i) == 3 && font->cmapEncodingId(i) == 1) return i;
        }
        return -1;
    };
    const int serifCmap = unicodeCmap(serif.get());
    const int lightCmap = unicodeCmap(light.get());
    ASSERT_GE(serifCmap, 0);
    ASSERT_GE(lightCmap, 0);
    // 60 characters per chart; the ExtraLight chart takes those whose glyphs
    // come last (and so lie past 128 KiB in the compacted data).
    std::vector<int> serifChars;
    // 28 characters here and 32 in the list below make the 60 of a chart, filling 10 columns by 6
    // rows.
    for (const char* s = "AaBbGgQqRrSsWw&@%$0123456789"; *s; ++s) serifChars.push_back(*s);
    for (int u : {0x3A9, 0x3BB, 0x3C8, 0x411, 0x44F, 0x42F, 0xC6, 0xDF, 0x152, 0x1E9E, 0x2020, 0x20AC, 0x2202,
                  0x221E, 0x2248, 0x25CF, 0x263A, 0x2665, 0xFB01, 0xE9, 0xF1, 0x15A, 0x17D, 0x1EF, 0x3B6, 0x3BE,
                  0x42E, 0x449, 0x2192, 0x2211, 0x222B, 0x2318}) {
        serifChars.push_back(u);
    }
    std::vector<std::pair<int, int>> byGlyph;  // (glyph, code) of ExtraLight glyphs with outlines
    const std::vector<Table> lightTables = readSfnt(lightData);
    const Table* lightLoca = findTable(lightTables, "loca");
    ASSERT_TRUE(lightLoca);
    for (int code = 0x20; code <= 0xFFFF; ++code) {
        int g = light->glyphForCode(lightCmap, code);
        // The original font's short loca is read here: entries are 2 bytes wide, and a glyph has
        // an outline if the entry after its own is larger. Blank glyphs such as spaces must stay
        // out because the comparison reports a cell without ink as bad.
        if (g > 0 && get16(lightLoca->data, 2 * g + 2) > get16(lightLoca->data, 2 * g)) byGlyph.push_back({g, code});
    }
    // Sorting in reverse puts the highest glyph numbers first and makes codes that share a glyph
    // neighbours, so the check against the last glyph kept is enough to drop duplicates.
    std::sort(byGlyph.rbegin(), byGlyph.rend());
    std::vector<int> lightChars, lightGlyphs;
    for (const auto& [g, code] : byGlyph) {
        if (!lightGlyphs.empty() && lightGlyphs.back() == g) continue;
        lightChars.push_back(code);
        lightGlyphs.push_back(g);
        if (lightChars.size() == 30) break;
    }
    std::vector<int> serifGlyphs;
    for (int c : serifChars) {
        serifGlyphs.push_back(serif->glyphForCode(serifCmap, c));
        // A missing character would select glyph 0, and the chart would then compare the wrong
        // shape.
        ASSERT_GT(serifGlyphs.back(), 0) << c;
    }

    // Charts of 10 columns, cells of 80 points at 72 dpi, glyphs at 48 points.
    const int width = 800, height = 480, cell = 80, size = 48;
    std::ostringstream ps, plan;
    std::string fonts;
    ps << "%!PS\n";
    // Writes one page twice: as PostScript into ps and as a list of positions and characters into
    // plan. The two must stay in the same order, because the comparison pairs page n of the plan
    // with image n.
    auto chart = [&](const std::string& fontPath, const std::vector<int>& chars, const std::string& setFont,
                     const std::function<std::string(int)>& code) {
        ps << setFont << "\n";
        plan << "page " << fontPath << "\n";
        for (size_t k = 0; k < chars.size(); ++k) {
            int x = static_cast<int>(k % 10) * cell + 16;
            // PostScript counts y from the bottom and the plan from the top. Character 13 is in
            // column 3 of row 1, which gives x = 256 and y = 480 - 160 + 24 = 344, noted in the
            // plan as 136.
            int y = height - (static_cast<int>(k / 10) + 1) * cell + 24;
            ps << x << " " << y << " moveto <" << code(static_cast<int>(k)) << "> show\n";
            plan << x << " " << (height - y) << " " << chars[k] << "\n";
        }
        ps << "showpage\n";
    };
    // The width is fixed because show splits the string by bytes: one byte per code for Type 42,
    // two for the composite fonts. For example, hex(300, 4) is 012c.
    auto hex = [](int v, int digits) {
        static const char* d = "0123456789abcdef";
        std::string s;
        for (int i = digits - 1; i >= 0; --i) s.push_back(d[(v >> (4 * i)) & 15]);
        return s;
    };
    const int n = static_cast<int>(serifChars.size());
    std::string res;
    // Type 42: codes 1..n.
    int codeToGid[256] = {};
    for (int k = 0; k < n; ++k) codeToGid[k + 1] = serifGlyphs[k];
    ASSERT_TRUE(serif->writeType42Font("Q42", nullptr, codeToGid, appendToString, &res));
    // CIDFontType 2, identity and mapped (CID k + 1 is the k-th glyph).
    ASSERT_TRUE(serif->writeCidType2Font("QCidIdentity", nullptr, 0, false, appendToString, &res));
    // CID 0 keeps glyph 0, so the charted glyphs start at CID 1 and the map has n + 1 entries.
    std::vector<int> map(n + 1, 0);
    for (int k = 0; k < n; ++k) map[k + 1] = serifGlyphs[k];
    ASSERT_TRUE(serif->writeCidType2Font("QCidMapped", map.data(), n + 1, false, appendToString, &res));
    ASSERT_TRUE(serif->writeType0Font("QT0Identity", nullptr, 0, false, appendToString, &res));
    ASSERT_TRUE(serif->writeType0Font("QT0Mapped", map.data(), n + 1, false, appendToString, &res));
    int lightCodeToGid[256] = {};
    for (size_t k = 0; k < lightGlyphs.size(); ++k) lightCodeToGid[k + 1] = lightGlyphs[k];
    std::string lightPs;
    ASSERT_TRUE(light->writeType42Font("QLight", nullptr, lightCodeToGid, appendToString, &lightPs));
    res += lightPs;
    {
        // Most charted glyphs lie past 128 KiB of the compacted data.
        const std::vector<Table> t = readSfnt(sfntOfStrings(hexStringsOf(lightPs, "sfnts")));
        const Table* loca = findTable(t, "loca");
        ASSERT_TRUE(loca);
        int past = 0;
        // The offsets are read as 4 bytes each, which relies on the written font having switched
        // to the long loca. 0x20000 is 128 KiB.
        for (int g : lightGlyphs) past += get32(loca->data, 4 * g) > 0x20000 ? 1 : 0;
        EXPECT_GE(past, 20);
    }
    ps << res;
    // Identity-H takes two bytes as the CID, so the identity font is shown with glyph numbers and
    // the mapped one with k + 1. The Type 0 fonts need no such step: they are complete fonts whose
    // first byte picks the descendant.
    ps << "/QCidI /Identity-H [/QCidIdentity /CIDFont findresource] composefont pop\n";
    ps << "/QCidM /Identity-H [/QCidMapped /CIDFont findresource] composefont pop\n";
    const std::string sz = " findfont " + std::to_string(size) + " scalefont setfont";
    chart(serifPath, serifChars, "/Q42" + sz, [&](int k) { return hex(k + 1, 2); });
    chart(serifPath, serifChars, "/QCidI" + sz, [&](int k) { return hex(serifGlyphs[k], 4); });
    chart(serifPath, serifChars, "/QCidM" + sz, [&](int k) { return hex(k + 1, 4); });
    chart(serifPath, serifChars, "/QT0Identity" + sz, [&](int k) { return hex(serifGlyphs[k], 4); });
    chart(serifPath, serifChars, "/QT0Mapped" + sz, [&](int k) { return hex(k + 1, 4); });
    chart(lightPath, lightChars, "/QLight" + sz, [&](int k) { return hex(k + 1, 2); });

    qvxtest::TempDir dir;
    qvxtest::writeFile(dir.file("chart.ps"), ps.str());
    qvxtest::writeFile(dir.file("chart.txt"), plan.str());
    // At 72 dpi one point is one pixel, so the plan's positions are pixel positions too. The alpha
    // bits turn on smoothing, which brings the edges closer to the grey ones PIL draws.
    qvxtest::CommandResult gs = qvxtest::runCommand(
        {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r72",
         "-g" + std::to_string(width) + "x" + std::to_string(height), "-dTextAlphaBits=4",
         "-dGraphicsAlphaBits=4", "-sOutputFile=" + dir.file("page%d.png"), dir.file("chart.ps")});
    ASSERT_EQ(gs.exitCode, 0) << gs.output;
    // PostScript errors may be reported in the output, so the text is checked as well as the exit
    // code.
    EXPECT_EQ(gs.output.find("Error"), std::string::npos) << gs.output;

    // Per glyph cell: ink within 15 %, its centre within 1.5 pixels, and the
    // two images alike (correlation of the cells at least 0.85; another glyph
    // scores far below).
    static const char* program = R"PY(
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFont
plan, folder, width, height, cell, size = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
pages = []
for line in open(plan):
    f = line.split()
    if f[0] == 'page':
        pages.append((f[1], []))
    else:
        pages[-1][1].append((int(f[0]), int(f[1]), int(f[2])))
bad = 0
worst = [1.0]
for p, (path, cells) in enumerate(pages):
    font = ImageFont.truetype(path, size)
    ref = Image.new('L', (width, height), 255)
    d = ImageDraw.Draw(ref)
    for x, y, ch in cells:
        d.text((x, y), chr(ch), font=font, fill=0, anchor='ls')
    a = 255.0 - np.asarray(ref, dtype=np.float64)
    b = 255.0 - np.asarray(Image.open('%s/page%d.png' % (folder, p + 1)).convert('L'), dtype=np.float64)
    for x, y, ch in cells:
        x0, y0 = x - 16, y - cell + 24
        ca, cb = a[y0:y0 + cell, x0:x0 + cell], b[y0:y0 + cell, x0:x0 + cell]
        ia, ib = ca.sum(), cb.sum()
        if ia < 255 * 20:
            print('BLANK page', p + 1, 'char', hex(ch))
            bad += 1
            continue
        yy, xx = np.mgrid[0:cell, 0:cell]
        da = ((yy * ca).sum() / ia - (yy * cb).sum() / max(ib, 1), (xx * ca).sum() / ia - (xx * cb).sum() / max(ib, 1))
        corr = np.corrcoef(ca.ravel(), cb.ravel())[0, 1]
        worst[0] = min(worst[0], corr)
        if abs(ia - ib) / ia > 0.15 or abs(da[0]) > 1.5 or abs(da[1]) > 1.5 or corr < 0.85:
            print('DIFF page', p + 1, 'char', hex(ch), 'ink', int(ia), int(ib), 'shift %.2f %.2f' % da, 'corr %.3f' % corr)
            bad += 1
print('CELLS', sum(len(c) for _, c in pages), 'BAD', bad)
print('WORST', worst[0])
)PY";
    std::string out;
    // The script redraws each page with PIL, the anchor 'ls' placing characters by the left end of
    // their baseline as moveto does, and cuts both images into the same cells. For character 0 the
    // plan has 16 and 56, so its cell starts at 0, 0. A reference cell with less ink than 20 black
    // pixels counts as bad, since blank cells would prove nothing.
    ASSERT_TRUE(fontfiletest::runPython(program,
                                        {dir.file("chart.txt"), dir.path(), std::to_string(width),
                                         std::to_string(height), std::to_string(cell), std::to_string(size)},
                                        &out))
        << out;
    // Five charts of 60 characters and one of 30 make 330 cells. Checking the total as well as the
    // bad count catches a chart that came out short.
    EXPECT_NE(out.find("CELLS 330 BAD 0\n"), std::string::npos) << out;
}

// A subset keeps glyph 0, the glyphs asked for and their components, in
// their old order, renames the components of its composites, and holds
// per-glyph tables of its own glyphs only; composites that lead back to
// themselves end the walk, and glyph numbers outside the font are left out.
TEST(TrueTypeWritersTest, GlyphSubsetRenumbersTheKeptGlyphs) {
    struct Case {
        bool unsound;
        std::vector<int> asked;
        std::vector<int> kept;  // old glyph numbers, in the new order
    };
    // Asking for glyph 2 brings in glyph 1, which it is built from, and glyph 0 is kept unasked.
    // In the third case -5 and 99999 are dropped without failing the call, and 7 brings in 1 and
    // 2. In the last case the walk from 3 and 4 meets a loop and still stops, with 5 added.
    const Case cases[] = {
        {false, {2}, {0, 1, 2}},
        {false, {6, 21}, {0, 1, 2, 6, 21, 22, 23}},
        {false, {-5, 7, 99999}, {0, 1, 2, 7}},
        {true, {3, 4}, {0, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.asked));
        const std::string source = compositeFont(c.unsound).bytes();
        auto font = parse(source);
        ASSERT_TRUE(font);
        std::vector<int> order;
        std::string subset;
        ASSERT_TRUE(font->writeGlyphSubset(c.asked, &order, appendToString, &subset));
        EXPECT_EQ(order, c.kept);
        EXPECT_EQ(sfntProblems(subset), "");
        auto reparsed = parse(subset);
        ASSERT_TRUE(reparsed);
        ASSERT_EQ(reparsed->getGlyphCount(), static_cast<int>(c.kept.size()));
        const std::vector<Table> tables = readSfnt(subset);
        // The metric count at offset 34 of hhea equals the number of kept glyphs, so each has a
        // full 4-byte entry in hmtx and no bare bearings follow.
        EXPECT_EQ(get16(findTable(tables, "hhea")->data, 34), c.kept.size());
        EXPECT_EQ(findTable(tables, "hmtx")->data.size(), 4 * c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i) {
            const std::string before = glyphOf(source, c.kept[i]);
            const std::string after = glyphOf(subset, static_cast<int>(i));
            // The written glyph may be longer because of fill bytes, but never shorter; the reads
            // from after at the same offsets depend on this.
            ASSERT_GE(after.size(), before.size()) << "glyph " << c.kept[i];
            // A negative contour count marks a composite, and its components start after the
            // 10-byte glyph header.
            if (before.size() >= 10 && static_cast<int16_t>(get16(before, 0)) < 0) {
                // Each component names the same glyph by its new number.
                for (size_t p = 10; p + 4 <= before.size(); p += 8) {
                    // The components in these fonts take 8 bytes: flags, glyph number and two
                    // 16-bit arguments. The number is therefore 2 bytes into each, and the loop
                    // steps by 8.
                    const int old = static_cast<int>(get16(before, p + 2));
                    const auto at = std::find(c.kept.begin(), c.kept.end(), old);
                    ASSERT_NE(at, c.kept.end());
                    // The new number is the position in the kept list: with {0, 1, 2, 7}, old
                    // glyph 7 becomes 3.
                    EXPECT_EQ(get16(after, p + 2), static_cast<unsigned>(at - c.kept.begin()));
                }
            } else {
                EXPECT_EQ(after.substr(0, before.size()), before);
            }
        }
    }
}
