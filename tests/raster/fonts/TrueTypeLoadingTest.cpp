// TrueType programs reach FreeType through our reader's repaired copy: a
// program whose glyph locations are out of order renders as the original
// does, a subset without the tables FreeType looks for draws, also when its
// hinting programs cannot run, and the font of a collection named by its
// index is that font, not the collection's first one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "foundation/Memory.h"
#include "raster/fonts/FontEngine.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/fonts/RasterFont.h"
#include "raster/fonts/RasterFontFile.h"
#include "raster/scan/RasterPath.h"
#include "support/TestPaths.h"
#include "support/TrueTypeTestFont.h"

using fonttest::TestId;

namespace {

const double kFlip[6] = {1, 0, 0, -1, 0, 0};
const double kSize[4] = {21, 0, 0, 21};

// The glyphs' bitmaps (geometry and pixels) as text, glyph indices as codes.
std::string renderGlyphs(FontEngine& engine, RasterFontFile* file, const std::vector<int>& gids) {
    std::string out;
    RasterFont* font = engine.getFont(file, kSize, kFlip);
    for (int gid : gids) {
        GlyphBitmap g;
        if (!font->getGlyph(gid, 0, 0, &g)) {
            out += "none;";
            continue;
        }
        out += std::to_string(g.x) + "," + std::to_string(g.y) + "," + std::to_string(g.w) + "," +
               std::to_string(g.h) + ":";
        out.append(reinterpret_cast<const char*>(g.data), size_t(g.w) * g.h);
    }
    return out;
}

RasterFontFile* loadTrueType(FontEngine& engine, const std::string& bytes, int faceIndex) {
    MemArray<unsigned char> block(static_cast<unsigned char*>(memAlloc(int(bytes.size()))));
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return engine.loadTrueTypeFont(std::make_unique<TestId>(faceIndex),
                                   FontSource::memory(std::move(block), int(bytes.size())),
                                   faceIndex, nullptr, 0);
}

uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}
uint32_t be16(const std::string& s, size_t at) { return uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); }
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
}
void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}

size_t tableOffset(const std::string& font, const char* tag) {
    const uint32_t n = be16(font, 4);
    for (uint32_t i = 0; i < n; ++i) {
        if (font.compare(12 + 16 * i, 4, tag) == 0) return be32(font, 12 + 16 * i + 8);
    }
    return 0;
}

// Glyphs a and a + 1 trade places in 'glyf'; their loca entries follow
// them, so the entry of a + 1 lies below that of a.
std::string withUnsortedLoca(std::string font, int a) {
    const size_t head = tableOffset(font, "head"), loca = tableOffset(font, "loca");
    const size_t glyf = tableOffset(font, "glyf");
    const bool longLoca = be16(font, head + 50) != 0;
    auto entry = [&](int i) -> uint32_t {
        return longLoca ? be32(font, loca + 4 * i) : be16(font, loca + 2 * i) * 2;
    };
    auto setEntry = [&](int i, uint32_t v) {
        if (longLoca) put32(font, loca + 4 * i, v);
        else put16(font, loca + 2 * i, v / 2);
    };
    const uint32_t o0 = entry(a), o1 = entry(a + 1), o2 = entry(a + 2);
    const std::string first = font.substr(glyf + o0, o1 - o0), second = font.substr(glyf + o1, o2 - o1);
    font.replace(glyf + o0, o2 - o0, second + first);
    setEntry(a, o0 + uint32_t(second.size()));
    setEntry(a + 1, o0);
    return font;
}

TEST(TrueTypeLoading, UnsortedGlyphLocationsRenderAsTheOriginal) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    const std::string original = qvxtest::readFile(fonttest::dejaVuSans());
    const int a = 43;  // two outline glyphs of DejaVu Sans ("H" and "I")
    const std::string damaged = withUnsortedLoca(original, a);
    ASSERT_NE(damaged, original);
    FontEngine engine(true, false, true);
    RasterFontFile* good = loadTrueType(engine, original, 0);
    RasterFontFile* repaired = loadTrueType(engine, damaged, 0);
    ASSERT_NE(good, nullptr);
    ASSERT_NE(repaired, nullptr);
    const std::vector<int> gids = {a - 1, a, a + 1, a + 2};
    const std::string expected = renderGlyphs(engine, good, gids);
    EXPECT_EQ(expected.find("none"), std::string::npos);
    EXPECT_EQ(renderGlyphs(engine, repaired, gids), expected);
    good->release();
    repaired->release();
}

TEST(TrueTypeLoading, CollectionFontsByIndex) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    QVX_REQUIRE_REFERENCE(qvxtest::haveFontTools(), "Debian's python3 with fontTools");
    const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    qvxtest::TempDir dir;
    const std::string ttc = dir.file("pair.ttc");
    std::string out;
    ASSERT_TRUE(qvxtest::runPython(
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "from fontTools.ttLib.ttCollection import TTCollection\n"
        "c = TTCollection()\n"
        "c.fonts = [TTFont(sys.argv[1], lazy=True), TTFont(sys.argv[2], lazy=True)]\n"
        "c.save(sys.argv[3])\n",
        {fonttest::dejaVuSans(), mono, ttc}, &out));
    const std::string collection = qvxtest::readFile(ttc);
    FontEngine engine(true, false, true);
    const std::vector<int> gids = {36, 43, 68, 75};
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        RasterFontFile* single = loadTrueType(engine, qvxtest::readFile(index ? mono : fonttest::dejaVuSans()), 0);
        RasterFontFile* member = loadTrueType(engine, collection, index);
        ASSERT_NE(single, nullptr);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(renderGlyphs(engine, member, gids), renderGlyphs(engine, single, gids));
        single->release();
        member->release();
    }
    // An index past the collection's fonts does not load.
    EXPECT_EQ(loadTrueType(engine, collection, 2), nullptr);
}

// A subset without cmap, name, post or OS/2 loads through its repaired copy
// and draws its glyphs; when its hinting programs stop FreeType's
// interpreter, every glyph is drawn, bitmap and outline alike, as it is
// without hinting.
TEST(TrueTypeLoading, ProgramsWhoseHintingFailsDrawUnhinted) {
    FontEngine hinting(true, false, true);
    FontEngine unhinted(true, true, true);
    const std::vector<int> gids = {1, 2, 3, 4};
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "hinting program damaged" : "hinting program sound");
        const std::string font = ttftest::bareSubsetFont(damaged);
        RasterFontFile* file = loadTrueType(hinting, font, 0);
        RasterFontFile* reference = loadTrueType(unhinted, font, 0);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(reference, nullptr);
        const std::string drawn = renderGlyphs(hinting, file, gids);
        EXPECT_EQ(drawn.find("none"), std::string::npos);
        if (damaged) {
            EXPECT_EQ(drawn, renderGlyphs(unhinted, reference, gids));
        }
        RasterFont* scaled = hinting.getFont(file, kSize, kFlip);
        for (int gid : gids) {
            std::unique_ptr<RasterPath> path(scaled->getGlyphPath(gid));
            EXPECT_NE(path, nullptr) << "glyph " << gid;
        }
        file->release();
        reference->release();
    }
}

// A composite glyph that refers to itself, and the head of a chain of
// 60000 composites whose maxp allows that depth (FreeType follows such a
// chain until its stack runs out), draw nothing; a composite of the outline
// draws as the outline does.
TEST(TrueTypeLoading, UnsoundCompositesDrawNothing) {
    ttftest::SimpleFont f;
    f.glyphs = {"", ttftest::outlineGlyph({{0, 0}, {0, 700}, {500, 700}, {500, 0}}),
                ttftest::compositeGlyph({1, 2})};
    for (unsigned g = 3; g < 60003; ++g) f.glyphs.push_back(ttftest::compositeGlyph({g + 1}));
    f.glyphs.push_back(ttftest::compositeGlyph({1}));
    std::vector<ttftest::Table> tables = f.tables();
    ttftest::Table* maxp = ttftest::findTable(tables, "maxp");
    maxp->data = maxp->data.substr(0, 30) + ttftest::be16(0xFFFF);
    FontEngine engine(true, false, true);
    RasterFontFile* file = loadTrueType(engine, ttftest::buildSfnt(tables), 0);
    ASSERT_NE(file, nullptr);
    // The size of a glyph's bitmap when it is inked ("nothing" else); its
    // position and edge pixels follow the glyph's side bearing, which
    // differs from glyph to glyph here.
    auto shape = [&](int gid) {
        const std::string drawn = renderGlyphs(engine, file, {gid});
        const size_t colon = drawn.find(':');
        if (colon == std::string::npos) return std::string("nothing");
        const std::string geometry = drawn.substr(0, colon);
        const std::string size = geometry.substr(geometry.find(',', geometry.find(',') + 1) + 1);
        const size_t ink = std::count_if(drawn.begin() + colon + 1, drawn.end(),
                                         [](char c) { return uint8_t(c) >= 128; });
        return ink > 100 ? size : std::string("nothing");
    };
    EXPECT_EQ(shape(1), "11,15");
    EXPECT_EQ(shape(60003), shape(1));
    EXPECT_EQ(shape(2), "nothing");
    EXPECT_EQ(shape(3), "nothing");
    file->release();
}

}  // namespace
