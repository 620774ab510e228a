/*
 * Builds small fonts in memory, damages or varies one table at a time, and checks what the
 * TrueType reader accepts and which glyphs its cmap and 'post' lookups return. Two tests take
 * their expected values from fontTools instead: a Python program prints one mapping per line, and
 * the C++ side collects the lines into maps and compares them with the reader code by code. The
 * last test makes thousands of damaged copies of one font and runs the lookups, the writers and
 * the repair on those that still parse. The fixtures work on raw sfnt layout: a 12-byte header,
 * then 16-byte records with the offset at byte 8 and the length at byte 12.
 */
#include "fontfile/TrueTypeFontFile.h"

#include "FontFileTestUtil.h"
#include "support/TrueTypeTestFont.h"
#include "fontfile/FontFileTables.h"
#include "foundation/ByteString.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

using namespace ttftest;

namespace {

// Glyph 0 is empty and the others differ in length, so the glyph offsets come out as 0, 0, 12, 28,
// 48 and 72. Tests that replace the loca entries by hand start from these numbers.
SimpleFont fiveGlyphs() {
    SimpleFont f;
    f.glyphs = {"", std::string(12, 'a'), std::string(16, 'b'), std::string(20, 'c'), std::string(24, 'd')};
    return f;
}

// The font is taken by value, so the added table does not show up in the caller's copy.
std::string withTable(SimpleFont f, const std::string& tag, const std::string& data) {
    f.extra.push_back({tag, data});
    return f.bytes();
}

}  // namespace

TEST(TrueTypeParseTest, DirectoryAndRequiredTables) {
    const std::string sound = fiveGlyphs().bytes();
    // Tag, version, font count and one offset take 4 bytes each, so the font itself starts at byte
    // 16, which is the value of that offset.
    std::string ttc = "ttcf" + be32(0x00010000) + be32(1) + be32(16);
    {
        // The collection's first font; its offsets count from the file start.
        SimpleFont f = fiveGlyphs();
        std::string inner = f.bytes();
        std::string shifted = inner;
        // Moving the font back by 16 bytes leaves its records pointing 16 bytes too early. Each
        // offset is raised by the same amount; a table at 172 in the single font is recorded at
        // 188 here.
        for (unsigned i = 0; i < get16(inner, 4); ++i) {
            size_t r = 12 + 16 * i;
            shifted.replace(r + 8, 4, be32(get32(inner, r + 8) + 16));
        }
        ttc += shifted;
    }
    std::string trueTag = sound;
    trueTag.replace(0, 4, "true");
    std::string hugeOffset = sound;  // the glyf record points 4 GiB away
    for (unsigned i = 0; i < get16(sound, 4); ++i) {
        if (sound.substr(12 + 16 * i, 4) == "glyf") hugeOffset.replace(12 + 16 * i + 8, 4, be32(0xFFFFFF00u));
    }
    SimpleFont farLoca = fiveGlyphs();
    // The last entry would be 72, the end of glyph 4. At 2^31 it no longer fits a signed 32-bit
    // offset, and the whole font is expected to be refused, not just that glyph.
    farLoca.locaEntries = {0, 0, 12, 28, 48, 0x80000000u};
    farLoca.glyf = std::string(72, 'x');
    SimpleFont noMaxp = fiveGlyphs();
    noMaxp.omit = {"maxp"};
    SimpleFont noGlyf = fiveGlyphs();
    noGlyf.omit = {"glyf"};
    SimpleFont noLoca = fiveGlyphs();
    noLoca.omit = {"loca"};
    SimpleFont noCmap = fiveGlyphs();
    noCmap.omit = {"cmap"};

    struct Case {
        const char* what;
        std::string data;
        bool parses;
    } cases[] = {
        {"sound", sound, true},
        {"collection", ttc, true},
        {"version tag true", trueTag, true},
        {"no cmap", noCmap.bytes(), true},
        {"truncated directory", sound.substr(0, 40), false},
        {"glyf record outside the data", hugeOffset, false},
        {"loca entry of 2^31", farLoca.bytes(), false},
        {"no maxp", noMaxp.bytes(), false},
        {"no glyf", noGlyf.bytes(), false},
        {"no loca", noLoca.bytes(), false},
        {"empty", std::string(), false},
    };
    for (const Case& c : cases) {
        auto font = parse(c.data);
        EXPECT_EQ(static_cast<bool>(font), c.parses) << c.what;
        // A wrong parse result has been reported above without ending the test, so the null check
        // is still needed here before the font is used.
        if (font && c.parses) {
            EXPECT_EQ(font->getGlyphCount(), 5) << c.what;
            EXPECT_FALSE(font->isOpenTypeCff()) << c.what;
            EXPECT_EQ(font->getBoundingBox()[1], -200) << c.what;
        }
    }
    // Index 3 is the "no cmap" case; inserting a case before it means changing this number. A font
    // without a cmap parses, counts no subtables and gives glyph 0 for a lookup in subtable 0.
    auto noCmapFont = parse(cases[3].data);
    ASSERT_TRUE(noCmapFont);
    EXPECT_EQ(noCmapFont->cmapCount(), 0);
    EXPECT_EQ(noCmapFont->glyphForCode(0, 'A'), 0);
    auto coll = parse(ttc);
    ASSERT_TRUE(coll);
    EXPECT_EQ(coll->glyphForCode(0, 'B'), 2);
}

TEST(TrueTypeParseTest, LoadReadsTheWholeFile) {
    qvxtest::TempDir dir;
    const std::string sound = fiveGlyphs().bytes();
    qvxtest::writeFile(dir.file("sound.ttf"), sound);
    qvxtest::writeFile(dir.file("empty.ttf"), "");
    // 100 bytes hold the header and five whole directory records, so the directory itself is cut,
    // as in the 40-byte case above.
    qvxtest::writeFile(dir.file("cut.ttf"), sound.substr(0, 100));
    // load returns a plain pointer that the caller owns; the failing calls below return null and
    // leave nothing to delete.
    std::unique_ptr<TrueTypeFontFile> font(TrueTypeFontFile::load(dir.file("sound.ttf").c_str()));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getGlyphCount(), 5);
    EXPECT_EQ(font->glyphForCode(0, 'D'), 4);
    for (const char* name : {"empty.ttf", "cut.ttf", "missing.ttf"}) {
        EXPECT_EQ(TrueTypeFontFile::load(dir.file(name).c_str()), nullptr) << name;
    }
}

TEST(TrueTypeParseTest, ShortLocaLowersTheGlyphCount) {
    SimpleFont f = fiveGlyphs();
    f.maxpGlyphs = 20;
    // A glyph's data lie between its own entry and the next, so ten entries describe nine glyphs.
    // The count comes from these and not from the 20 in maxp.
    f.locaEntries = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36};
    f.glyf = std::string(36, 'g');
    auto font = parse(f.bytes());
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getGlyphCount(), 9);
}

TEST(TrueTypeParseTest, CmapFormats) {
    std::vector<int> f0(256);
    // Since 7 is odd, the 256 codes get 256 different glyphs, and a lookup that is off by one code
    // cannot pass by chance. Code 255 gives 1785 & 0xFF = 249.
    for (int i = 0; i < 256; ++i) f0[i] = (i * 7) & 0xFF;
    // In the delta form the glyph is code plus delta: 0x20 + 5 = 0x25. In the array form the
    // values are listed in code order, so 0x42 has glyph 0 although it lies inside the segment. In
    // the last segment the delta is -1440, stored as 64096; 0xF000 + 64096 = 125536, which is
    // 60000 after the wrap.
    const std::string f4 = cmapFormat4({{0x20, 0x22, 5, {}},                     // delta form
                                        {0x41, 0x43, 0, {9, 0, 11}},             // glyph array
                                        {0xF000, 0xF001, -0xF000 + 60000, {}}}); // wraps mod 65536
    SimpleFont font = fiveGlyphs();
    // The second subtable is 106 bytes long, a 6-byte header and 100 codes, so code 99 still maps
    // and code 100 does not. The last one is a format 12 header that stops before its group count:
    // it maps nothing, yet it keeps its place in the count and its platform and encoding can be
    // read.
    font.cmap = cmapTable({{1, 0, cmapFormat0(f0)},
                           {1, 1, cmapFormat0(f0, 106)},
                           {3, 1, f4},
                           {3, 0, cmapFormat6(0x100, {7, 8, 9})},
                           {3, 10, be16(12) + be16(0) + be32(16) + be32(0)}});
    auto ttf = parse(font.bytes());
    ASSERT_TRUE(ttf);
    ASSERT_EQ(ttf->cmapCount(), 5);
    EXPECT_EQ(ttf->cmapPlatformId(2), 3);
    EXPECT_EQ(ttf->cmapEncodingId(4), 10);
    struct Case {
        int cmap, code, glyph;
    } cases[] = {
        {0, 0, 0},        {0, 1, 7},        {0, 255, (255 * 7) & 0xFF}, {0, 256, 0}, {0, -1, 0},
        {1, 99, (99 * 7) & 0xFF}, {1, 100, 0}, {2, 0x1F, 0},         {2, 0x20, 0x25},  {2, 0x22, 0x27},
        {2, 0x23, 0},     {2, 0x41, 9},     {2, 0x42, 0},           {2, 0x43, 11},    {2, 0xF000, 60000},
        {2, 0xF001, 60001}, {2, 0xFFFF, 0}, {2, 0x10000, 0},        {3, 0xFF, 0},     {3, 0x100, 7},
        {3, 0x102, 9},    {3, 0x103, 0},    {4, 0x41, 0},           {5, 0x41, 0},     {-1, 0x41, 0},
    };
    // Subtable indexes -1 and 5 lie just outside the five, and codes such as -1 and 0x10000
    // outside what their subtables can hold; these must give 0. Glyph 60000 is expected although
    // the font has five glyphs, so the lookup does not limit its result to the glyph count.
    for (const Case& c : cases) {
        EXPECT_EQ(ttf->glyphForCode(c.cmap, c.code), c.glyph) << "cmap " << c.cmap << " code " << c.code;
    }
}

// Fonts made by fontTools, each carrying one cmap subtable of format 2
// (one-byte codes and two-byte codes under two lead bytes), 10 (a trimmed
// array of 32-bit codes, written as raw bytes: fontTools does not build
// it), 12 (sequential groups, beyond the BMP too) or 13 (many codes to one
// glyph): every code maps as fontTools reads the subtable, and no other code
// maps to anything.
TEST(TrueTypeParseTest, CmapFormatsAloneMatchFontTools) {
    if (!fontfiletest::haveFontTools()) QVX_SKIP_OR_FAIL() << "python3-fonttools is not installed";
    // The program prints "F format path" once for each font, then "C code glyph" for each mapping
    // of that font. For format 10 the expected values come from the array it packed itself, with
    // zero entries left out: 0x1F600, 0x1F602 and 0x1F603 map to 5, 7 and 9.
    static const char* program = R"PY(
import sys, struct
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib import TTFont
names = ['.notdef'] + ['g%d' % i for i in range(1, 300)]
def build(fmt, mapping):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0)); pen.lineTo((0, 500)); pen.lineTo((500, 500)); pen.closePath()
    glyph = pen.glyph()
    fb.setupGlyf({n: glyph for n in names})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Cmap%d' % fmt, 'styleName': 'Regular'})
    fb.setupOS2()
    fb.setupPost()
    st = CmapSubtable.newSubtable(fmt)
    st.platformID, st.platEncID, st.language = 3, (10 if fmt >= 10 else 1), 0
    if fmt == 10:
        first, glyphs = 0x1F600, [5, 0, 7, 9]
        st.data = struct.pack('>HHIIII', 10, 0, 20 + 2 * len(glyphs), 0, first, len(glyphs)) + \
            b''.join(struct.pack('>H', g) for g in glyphs)
        st.cmap = {}
    else:
        st.cmap = {c: names[g] for c, g in mapping.items()}
    fb.font['cmap'].tables = [st]
    path = '%s/cmap%d.ttf' % (sys.argv[1], fmt)
    fb.save(path)
    font = TTFont(path)
    print('F', fmt, path)
    if fmt == 10:
        mapped = {first + i: g for i, g in enumerate(glyphs) if g}
    else:
        mapped = {c: font.getGlyphID(n) for c, n in font['cmap'].tables[0].cmap.items()}
    for code, gid in sorted(mapped.items()):
        print('C', code, gid)
build(2, {**{c: c - 0x1F for c in range(0x20, 0x7F)},
          **{0x8140 + i: 100 + i for i in range(20)}, **{0x82A0 + i: 150 + i for i in range(3)}})
build(10, None)
build(12, {**{c: c - 0x1F for c in range(0x20, 0x7F)},
           **{0x1F600 + i: 200 + i for i in range(10)}, 0x10FFFD: 299})
build(13, {**{c: 7 for c in range(0x3000, 0x3100)}, **{0x1F300 + i: 9 for i in range(40)}})
)PY";
    qvxtest::TempDir dir;
    std::string out;
    ASSERT_TRUE(fontfiletest::runPython(program, {dir.path()}, &out));
    std::map<int, std::map<long, int>> expected;
    std::map<int, std::string> files;
    int format = -1;
    for (const std::string& line : fontfiletest::splitLines(out)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "F") {
            // C++17 evaluates the left operand of >> first, so format already holds the new number
            // when files[format] is looked up. The path ends at the first blank. The "C" lines
            // that follow are filed under this format until the next "F" line.
            fields >> format >> files[format];
        } else if (kind == "C") {
            long code = 0;
            int gid = 0;
            fields >> code >> gid;
            expected[format][code] = gid;
        }
    }
    // Four formats were requested; fewer means that the program's output was not understood or is
    // incomplete, and the loop below would silently check less.
    ASSERT_EQ(files.size(), 4u) << out;
    for (const auto& [fmt, path] : files) {
        SCOPED_TRACE("format " + std::to_string(fmt));
        ParsedFont font = parse(qvxtest::readFile(path));
        ASSERT_TRUE(font);
        ASSERT_EQ(font->cmapCount(), 1);
        // The subscript creates an empty map for a format that had no "C" lines, which is why
        // emptiness is checked next.
        const std::map<long, int>& want = expected[fmt];
        ASSERT_FALSE(want.empty());
        int mapped = 0;
        // An ASSERT inside the lambda leaves only the lambda. After a mismatch the loops go on
        // with the next code, and the wrong code is not counted as mapped.
        auto check = [&](long code) {
            auto it = want.find(code);
            const int glyph = font->glyphForCode(0, static_cast<int>(code));
            ASSERT_EQ(glyph, it == want.end() ? 0 : it->second) << "code " << code;
            if (glyph) ++mapped;
        };
        // The first range takes in the lower planes up to 0x1FFFF, the second the last codes of
        // Unicode and some past its end at 0x10FFFF. The planes between are not tried.
        for (long code = 0; code < 0x20000; ++code) check(code);
        for (long code = 0x10FF00; code <= 0x110010; ++code) check(code);
        // An expected code outside both ranges would never have been looked up; it shows here as a
        // count that is too low. For format 10 the count is 3.
        EXPECT_EQ(mapped, static_cast<int>(want.size()));
    }
}

TEST(TrueTypeParseTest, CmapWithUnreadableSubtableFailsTheParse) {
    SimpleFont f = fiveGlyphs();
    // One subtable for platform 3, encoding 1, at an offset far past the data. Unlike a subtable
    // that is merely too short to map anything, this makes the parse fail.
    f.cmap = be16(0) + be16(1) + be16(3) + be16(1) + be32(0x7FFFFFF0u);
    EXPECT_FALSE(parse(f.bytes()));
}

TEST(TrueTypeParseTest, PostNames) {
    // "A" stands at glyphs 4, 5 and 9, and the highest of them, 9, is the expected answer. The
    // list mixes names from the standard order, such as "Ohm", with names such as "alpha1" that
    // need a string of their own.
    std::vector<std::string> names = {".notdef", "null", "alpha1", "beta1", "A", "A", "gamma1", "delta1", "Ohm", "A"};
    std::string post2 = postFormat2(names);
    std::string post2Reversed = postFormat2(names, true);
    // A string area cut short: the last string runs past the data.
    std::string post2Cut = post2.substr(0, post2.size() - 3);
    // Format 2.5 has a 32-byte header, a glyph count and one signed byte per glyph, which is added
    // to the glyph number to give the standard index. Glyph 0 gives 0 + 36 and glyph 5 gives 5 +
    // 31, both 36, so "A" is expected at 5, the later glyph.
    std::string post25 = be32(0x00025000) + std::string(28, '\0') + be16(10);
    // Glyphs 0-4 and 5-9 both name "A" to "E" (standard indices 36 to 40).
    for (int i = 0; i < 10; ++i) post25.push_back(static_cast<char>(i < 5 ? 36 : 31));

    struct Case {
        const char* what;
        std::string post;
        std::map<std::string, int> expected;
    } cases[] = {
        {"format 1", be32(0x00010000) + std::string(28, '\0'),
         {{"Ohm", 159}, {"Omega", 0}, {"CR", 2}, {"dmacron", 257}, {"A", 36}}},
        {"format 2", post2, {{"A", 9}, {"alpha1", 2}, {"delta1", 7}, {"Ohm", 8}, {"null", 1}, {"zzz", 0}}},
        {"format 2, strings in descending order", post2Reversed,
         {{"A", 9}, {"alpha1", 2}, {"beta1", 3}, {"gamma1", 6}, {"delta1", 7}}},
        {"format 2, strings past the data", post2Cut, {{"A", 0}, {"alpha1", 0}, {"Ohm", 0}}},
        {"format 2.5", post25, {{"A", 5}, {"B", 6}, {"E", 9}, {"space", 0}}},
        {"format 3", be32(0x00030000) + std::string(28, '\0'), {{"A", 0}, {".notdef", 0}}},
    };
    // In format 1 the glyph number is the standard index itself, so "dmacron" is expected at 257
    // although the font has ten glyphs. In the cut format 2 table one incomplete string costs all
    // the names checked, even "A" and "Ohm".
    for (const Case& c : cases) {
        SimpleFont f;
        for (int i = 0; i < 10; ++i) f.glyphs.push_back(std::string(4, 'g'));
        f.post = c.post;
        std::string bytes = f.bytes();
        // Shortening the table alone would leave other tables' bytes after it. The font is
        // therefore built again from the full table, and it is the end of the file that cuts the
        // strings.
        if (std::string(c.what) == "format 2, strings past the data") {
            // Put post last and cut the file inside its strings.
            std::vector<Table> t = f.tables();
            // This must be a copy, because the erase below moves or destroys the element the
            // pointer refers to.
            Table post = *findTable(t, "post");
            t.erase(std::remove_if(t.begin(), t.end(), [](const Table& x) { return x.tag == "post"; }), t.end());
            post.data = post2;
            t.push_back(post);
            // The last argument keeps the tables in the given order. That makes post the last
            // record as well as the last data, which both the cut and the record position below
            // rely on.
            bytes = buildSfnt(t, 0x00010000, true);
            // The builder pads a table to a multiple of 4, and the padding has to go before 3
            // bytes of the strings can. A table of 81 bytes would have 3 bytes of padding, so 6
            // bytes would be removed.
            bytes.resize(bytes.size() - (4 - post2.size() % 4) % 4 - 3);
            // The directory still claims the full table: shorten its record so
            // that it survives and its strings run past the data.
            size_t r = 12 + 16 * (t.size() - 1);
            bytes.replace(r + 12, 4, be32(static_cast<unsigned>(post2.size() - 3)));
        }
        auto font = parse(bytes);
        ASSERT_TRUE(font) << c.what;
        for (const auto& [name, glyph] : c.expected) {
            EXPECT_EQ(font->glyphForName(name.c_str()), glyph) << c.what << ": " << name;
        }
    }
}

// When several permission bits are set, the least restrictive one decides: 0x0006 holds restricted
// and preview and counts as preview, 0x000A holds restricted and editable and counts as editable.
// Bit 0x0100 does not affect the result.
TEST(TrueTypeParseTest, EmbeddingPermission) {
    struct Case {
        unsigned fsType;
        EmbeddingPermission expected;
    } cases[] = {
        {0x0000, EmbeddingPermission::Installable}, {0x0002, EmbeddingPermission::Restricted},
        {0x0004, EmbeddingPermission::PrintPreview}, {0x0006, EmbeddingPermission::PrintPreview},
        {0x000A, EmbeddingPermission::Editable},     {0x0100, EmbeddingPermission::Installable},
    };
    for (const Case& c : cases) {
        // Four 16-bit fields come first, which puts fsType at byte 8; the zeros bring the table to
        // 86 bytes.
        std::string os2 = be16(1) + be16(500) + be16(400) + be16(5) + be16(c.fsType) + std::string(76, '\0');
        auto font = parse(withTable(fiveGlyphs(), "OS/2", os2));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->getEmbeddingPermission(), c.expected) << c.fsType;
    }
    SimpleFont noOs2 = fiveGlyphs();
    noOs2.omit = {"OS/2"};
    auto font = parse(noOs2.bytes());
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getEmbeddingPermission(), EmbeddingPermission::Unknown);
    // A 6-byte OS/2 at the very end of the data: fsType cannot be read.
    SimpleFont tiny = fiveGlyphs();
    tiny.omit = {"OS/2"};
    std::vector<Table> t = tiny.tables();
    // With its padding the table fills 8 bytes, and fsType would start at byte 8, exactly where
    // the data end. In the middle of the file that position would hold bytes of another table.
    t.push_back({"OS/2", be16(1) + be16(2) + be16(3)});
    auto tinyOs2 = parse(buildSfnt(t, 0x00010000, true));
    ASSERT_TRUE(tinyOs2);
    EXPECT_EQ(tinyOs2->getEmbeddingPermission(), EmbeddingPermission::Unknown);
}

TEST(TrueTypeParseTest, OpenTypeCffTable) {
    SimpleFont f = fiveGlyphs();
    f.omit = {"loca", "glyf"};
    // The length is given because the second byte is zero and would end a plain C string. After
    // the 4-byte CFF header come 20 filler bytes, which make no usable CFF program: parsing the
    // font and finding the table do not depend on its contents.
    f.extra = {{"CFF ", std::string("\x01\x00\x04\x01", 4) + std::string(20, 'c')}};
    std::string otf = buildSfnt(f.tables(), 0x4F54544F);
    auto font = parse(otf);
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isOpenTypeCff());
    const unsigned char* cff = nullptr;
    int len = 0;
    ASSERT_TRUE(font->findCffTable(&cff, &len));
    EXPECT_EQ(len, 24);
    EXPECT_EQ(cff[0], 1);
    // TrueType outlines have no CFF table; an OpenType font needs one.
    auto ttf = parse(fiveGlyphs().bytes());
    EXPECT_FALSE(ttf->findCffTable(&cff, &len));
    // Without the CFF table the font has no outlines of either kind, since loca and glyf are still
    // omitted.
    f.extra.clear();
    EXPECT_FALSE(parse(buildSfnt(f.tables(), 0x4F54544F)));
}

// The cmap subtables and 'post' names of the installed DejaVu fonts against
// fontTools.
TEST(TrueTypeParseTest, DejaVuLookupsMatchFontTools) {
    const std::vector<std::string> files = {std::string(kDejaVuDir) + "DejaVuSans.ttf",
                                            std::string(kDejaVuDir) + "DejaVuSansMono-Bold.ttf",
                                            std::string(kDejaVuDir) + "DejaVuSans-ExtraLight.ttf"};
    for (const std::string& f : files) {
        if (qvxtest::readFile(f).empty()) QVX_SKIP_OR_FAIL() << "fonts-dejavu-core is not installed";
    }
    if (!fontfiletest::haveFontTools()) QVX_SKIP_OR_FAIL() << "python3-fonttools is not installed";
    // For each font: "C plat enc code gid" for every mapping of the format 0,
    // 4, 6 and 12 subtables, and "P gid name" for every 'post' name, with the
    // engine's older names for the ten renamed standard glyphs.
    static const char* program = R"PY(
import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder
older = {1: 'null', 2: 'CR', 151: 'mu1', 159: 'Ohm', 168: 'increment', 172: 'nbspace',
         210: 'applelogo', 218: 'overscore', 250: 'Idot', 257: 'dmacron'}
for path in sys.argv[1:]:
    t = TTFont(path)
    print('F', path)
    for st in t['cmap'].tables:
        if st.format not in (0, 4, 6, 12):
            continue
        for code, name in sorted(st.cmap.items()):
            print('C', st.platformID, st.platEncID, code, t.getGlyphID(name))
    post = t['post']
    extra = set(getattr(post, 'extraNames', []))
    for gid, name in enumerate(t.getGlyphOrder()):
        if name not in extra and name in standardGlyphOrder:
            name = older.get(standardGlyphOrder.index(name), name)
        print('P', gid, name)
)PY";
    std::string out;
    ASSERT_TRUE(fontfiletest::runPython(program, files, &out));

    ParsedFont font;
    // A later glyph with the same name overwrites an earlier one, the same rule as the reader's
    // lookup, where the highest glyph wins.
    std::map<std::string, int> lastGlyphOfName;
    std::map<std::pair<int, int>, std::map<int, int>> expectedCmaps;
    // Checks the font whose lines have been collected so far. It runs when the next "F" line
    // arrives and once more after the last line; at the first "F" line there is no font yet and it
    // returns. A failed ASSERT ends the checks of that font only.
    auto finish = [&]() {
        if (!font) return;
        int checked = 0;
        for (int i = 0; i < font->cmapCount(); ++i) {
            // Subtables are matched by platform and encoding. One that the program left out
            // because of its format has no entry here and is skipped.
            auto it = expectedCmaps.find({font->cmapPlatformId(i), font->cmapEncodingId(i)});
            if (it == expectedCmaps.end()) continue;
            // Every code, so that extra mappings show up too.
            for (int code = 0; code <= 0xFFFF; ++code) {
                auto e = it->second.find(code);
                int want = e == it->second.end() ? 0 : e->second;
                ASSERT_EQ(font->glyphForCode(i, code), want)
                    << "cmap " << font->cmapPlatformId(i) << "/" << font->cmapEncodingId(i) << " code " << code;
            }
            ++checked;
        }
        // Since subtables can be skipped, this and the name count below make sure that a font did
        // not pass with next to nothing compared.
        EXPECT_GE(checked, 2);
        for (const auto& [name, gid] : lastGlyphOfName) {
            ASSERT_EQ(font->glyphForName(name.c_str()), gid) << name;
        }
        EXPECT_GT(lastGlyphOfName.size(), 2000u);
    };
    for (const std::string& line : fontfiletest::splitLines(out)) {
        std::vector<std::string> f;
        size_t s = 0;
        // The <= lets even an empty line yield one empty field, so f[0] can be read without a
        // check.
        while (s <= line.size()) {
            size_t sp = line.find(' ', s);
            if (sp == std::string::npos) sp = line.size();
            f.push_back(line.substr(s, sp - s));
            s = sp + 1;
        }
        if (f[0] == "F") {
            // The previous font must be checked before it is replaced and its expectations are
            // cleared.
            finish();
            font = parse(qvxtest::readFile(f[1]));
            ASSERT_TRUE(font) << f[1];
            lastGlyphOfName.clear();
            expectedCmaps.clear();
        } else if (f[0] == "C") {
            expectedCmaps[{std::stoi(f[1]), std::stoi(f[2])}][std::stoi(f[3])] = std::stoi(f[4]);
        } else if (f[0] == "P" && f.size() == 3) {
            // A glyph name containing a blank splits into more than three fields and is left out.
            lastGlyphOfName[f[2]] = std::stoi(f[1]);
        }
    }
    finish();
}

namespace {

// Adds up lengths and drops the bytes. The stream must point to a long long.
void countBytes(void* stream, const char*, int length) { *static_cast<long long*>(stream) += length; }

}  // namespace

// Every byte of a small font set to a few hostile values, and the font cut
// at many lengths: the parse and every operation stay inside the data.
TEST(TrueTypeParseTest, DamagedBytesNeverLeaveTheData) {
    SimpleFont f;
    for (int i = 0; i < 6; ++i) f.glyphs.push_back(std::string(10 + 2 * i, static_cast<char>(i)));
    // The short loca stores half of each offset, so offsets must be even; the glyph lengths here,
    // 10 + 2 * i, are.
    f.locaFormat = 0;
    f.numHMetrics = 2;
    f.post = postFormat2({".notdef", "A", "alpha1", "beta1", "A", "gamma1"}, true);
    // A composite glyph made of glyph 1 and of itself.
    f.glyphs.push_back(be16(0xFFFF) + std::string(8, '\0') + be16(0x0021) + be16(1) + be16(0) +
                       be16(0x0001) + be16(6) + be16(0));
    // Format 2 (every first byte a code of its own, subheader 0 mapping
    // 0x41..0x43), 10, 12 and 13 beside the older formats.
    const std::string format2 = be16(2) + be16(532) + be16(0) + std::string(512, '\0') + be16(0x41) +
                                be16(3) + be16(0) + be16(2) + be16(1) + be16(2) + be16(3);
    // The length of 26 is a 20-byte header plus three glyphs of 2 bytes, for codes 0x41 to 0x43.
    const std::string format10 =
        be16(10) + be16(0) + be32(26) + be32(0) + be32(0x41) + be32(3) + be16(1) + be16(2) + be16(3);
    // The length of 40 is a 16-byte header and two groups of 12 bytes. The same groups mean
    // different things: in format 12 the glyph counts up, so 0x45 gives 5, while in format 13 a
    // whole group shares one glyph and 0x45 gives 1.
    auto groups = [](unsigned format) {
        return be16(format) + be16(0) + be32(40) + be32(0) + be32(2) + be32(0x41) + be32(0x45) +
               be32(1) + be32(0x1F600) + be32(0x1F601) + be32(5);
    };
    f.cmap = cmapTable({{1, 0, cmapFormat0({0, 1, 2, 3})},
                        {3, 1, cmapFormat4({{0x41, 0x45, 0, {1, 2, 3, 4, 5}}})},
                        {3, 0, cmapFormat6(0x20, {1, 2})},
                        {0, 3, format2},
                        {0, 4, format10},
                        {3, 10, groups(12)},
                        {0, 6, groups(13)}});
    const std::string sound = f.bytes();
    std::vector<std::string> variants;
    for (size_t pos = 0; pos < sound.size(); ++pos) {
        // Each byte position yields three fonts with a single byte changed. Where the byte already
        // had that value, the font is simply sound.
        for (unsigned char v : {0x00, 0x80, 0xFF}) {
            std::string d = sound;
            d[pos] = static_cast<char>(v);
            variants.push_back(d);
        }
    }
    for (size_t len = 0; len < sound.size(); len += 5) variants.push_back(sound.substr(0, len));
    int parsed = 0;
    for (const std::string& d : variants) {
        auto font = parse(d);
        // Refusing a damaged font is a valid outcome; the count at the end makes sure that enough
        // of them get further.
        if (!font) continue;
        ++parsed;
        // The range includes one index below the first subtable and one past the last. Results are
        // ignored, because for a damaged table no particular glyph is the right one.
        for (int i = -1; i <= font->cmapCount(); ++i) {
            for (int code : {0, 2, 0x20, 0x41, 0x45, 0x8141, 0xFFFF, 0x1F600}) font->glyphForCode(i, code);
        }
        font->glyphForName("A");
        font->getEmbeddingPermission();
        long long n = 0;
        int codeToGid[256];
        for (int i = 0; i < 256; ++i) codeToGid[i] = i;
        font->writeType42Font("F", nullptr, codeToGid, countBytes, &n);
        font->writeCidType2Font("F", nullptr, 0, true, countBytes, &n);
        font->writeType0Font("F", nullptr, 0, true, countBytes, &n);
        std::string repaired;
        if (font->writeTrueTypeFile(appendToString, &repaired)) {
            // What the repair writes is a consistent file (or the font as it
            // came); a font whose head went with an empty record has no
            // checkSumAdjustment to set.
            const std::vector<Table> tables = readSfnt(repaired);
            if (repaired != d && findTable(tables, "head")) {
                // d refers to an element of the vector, so the difference of the pointers is the
                // variant's index.
                EXPECT_EQ(sfntProblems(repaired), "") << "variant " << (&d - variants.data());
            }
        }
    }
    // If nearly all the variants were refused, the loop would test little beyond the parse itself.
    EXPECT_GT(parsed, 1000);
}
