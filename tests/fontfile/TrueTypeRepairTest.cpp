#include "fontfile/TrueTypeFontFile.h"

#include "FontFileTestUtil.h"
#include "support/TrueTypeTestFont.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ttftest;

namespace {

struct Output {
    std::string data;
    int calls = 0;
};

void record(void* stream, const char* data, int length) {
    Output* out = static_cast<Output*>(stream);
    out->data.append(data, static_cast<size_t>(length));
    ++out->calls;
}

Output repair(const std::string& font, bool* written = nullptr) {
    Output out;
    auto ttf = parse(font);
    EXPECT_TRUE(ttf);
    if (!ttf) return out;
    bool ok = ttf->writeTrueTypeFile(record, &out);
    if (written) *written = ok;
    return out;
}

std::string padded4(std::string s) {
    s.resize((s.size() + 3) & ~static_cast<size_t>(3), '\0');
    return s;
}

SimpleFont eightGlyphs() {
    SimpleFont f;
    for (int i = 0; i < 8; ++i) f.glyphs.push_back(std::string(12 + 4 * i, static_cast<char>('a' + i)));
    return f;
}

// The tables of a repaired font, except those named, equal the source's.
void expectTablesKept(const std::string& source, const std::string& repaired, const std::vector<std::string>& changed) {
    std::vector<Table> a = readSfnt(source), b = readSfnt(repaired);
    for (const Table& t : a) {
        if (std::find(changed.begin(), changed.end(), t.tag) != changed.end() || t.tag == "head") continue;
        const Table* r = findTable(b, t.tag);
        ASSERT_TRUE(r) << t.tag;
        EXPECT_EQ(r->data, t.data) << t.tag;
    }
    // head differs in checkSumAdjustment at most (and the loca format when
    // that changes).
    const Table* ha = findTable(a, "head");
    const Table* hb = findTable(b, "head");
    ASSERT_TRUE(ha && hb);
    EXPECT_EQ(ha->data.substr(0, 8), hb->data.substr(0, 8));
    EXPECT_EQ(ha->data.substr(12, 38), hb->data.substr(12, 38));
}

}  // namespace

TEST(TrueTypeRepairTest, SoundFontsPassUnchanged) {
    std::vector<std::string> fonts;
    for (const char* name : {"DejaVuSerif.ttf", "DejaVuSans-Oblique.ttf"}) {
        std::string data = qvxtest::readFile(std::string(kDejaVuDir) + name);
        if (!data.empty()) fonts.push_back(data);
    }
    // A synthetic font whose directory is not sorted by tag.
    std::vector<Table> t = eightGlyphs().tables();
    std::reverse(t.begin(), t.end());
    fonts.push_back(buildSfnt(t, 0x00010000, true));
    for (const std::string& font : fonts) {
        Output out = repair(font);
        EXPECT_EQ(out.calls, 1);
        EXPECT_TRUE(out.data == font);
    }
}

TEST(TrueTypeRepairTest, MissingOs2IsAdded) {
    SimpleFont f = eightGlyphs();
    f.omit = {"OS/2"};
    const std::string src = f.bytes();
    const std::string out = repair(src).data;
    EXPECT_EQ(sfntProblems(out), "");
    const std::vector<Table> t = readSfnt(out);
    EXPECT_EQ(t.size(), 10u);
    const Table* os2 = findTable(t, "OS/2");
    ASSERT_TRUE(os2);
    ASSERT_EQ(os2->data.size(), 86u);
    EXPECT_EQ(get16(os2->data, 0), 1u);
    EXPECT_EQ(get16(os2->data, 4), 400u);
    EXPECT_EQ(get16(os2->data, 74), 8192u);
    EXPECT_EQ(get32(os2->data, 78), 1u);
    expectTablesKept(src, out, {});
}

TEST(TrueTypeRepairTest, DamagedFontsAreRebuilt) {
    // A glyph of 6 bytes (shorter than any outline) becomes empty; its bytes
    // go to the glyph before it.
    SimpleFont tiny = eightGlyphs();
    tiny.glyf = std::string(200, 'x');
    for (int i = 0; i < 200; ++i) tiny.glyf[i] = static_cast<char>(i);
    tiny.locaEntries = {0, 20, 40, 60, 100, 106, 140, 170, 200};
    // Two glyphs at one offset: the higher-numbered keeps the outline.
    SimpleFont shared = tiny;
    shared.locaEntries = {0, 20, 40, 60, 100, 60, 140, 170, 200};
    // Empty and control-byte records go; an empty cmap is replaced.
    SimpleFont junk = eightGlyphs();
    junk.extra = {{std::string("\0\0\0\0", 4), std::string(10, 'j')}, {"cmap", ""}};
    // One long metric for eight glyphs.
    SimpleFont metrics = eightGlyphs();
    metrics.numHMetrics = 1;
    // A cmap without subtables.
    SimpleFont noSub = eightGlyphs();
    noSub.cmap = be16(0) + be16(0);

    struct Case {
        const char* what;
        SimpleFont font;
        std::vector<std::string> changed;
    } cases[] = {
        {"tiny glyph", tiny, {"loca", "glyf"}},
        {"shared offset", shared, {"loca", "glyf"}},
        {"junk records", junk, {"cmap", std::string("\0\0\0\0", 4)}},
        {"short metrics", metrics, {"hhea", "hmtx"}},
        {"cmap without subtables", noSub, {"cmap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = c.font.bytes();
        const std::string out = repair(src).data;
        EXPECT_EQ(sfntProblems(out), "");
        expectTablesKept(src, out, c.changed);
        auto reparsed = parse(out);
        ASSERT_TRUE(reparsed);
        EXPECT_EQ(reparsed->getGlyphCount(), 8);
        const std::vector<Table> t = readSfnt(out);
        EXPECT_EQ(t.size(), 10u);
        const std::string what = c.what;
        if (what == "tiny glyph" || what == "shared offset") {
            // {source offset, length} of each glyph after the rewrite.
            const int tinyWant[8][2] = {{0, 20}, {20, 20}, {40, 20}, {60, 46}, {106, 0}, {106, 34}, {140, 30}, {170, 30}};
            const int sharedWant[8][2] = {{0, 20}, {20, 20}, {40, 20}, {60, 0}, {100, 40}, {60, 40}, {140, 30}, {170, 30}};
            const int(*want)[2] = what == "tiny glyph" ? tinyWant : sharedWant;
            for (int g = 0; g < 8; ++g) {
                EXPECT_EQ(glyphOf(out, g), padded4(c.font.glyf.substr(want[g][0], want[g][1]))) << g;
            }
        } else if (what == "junk records" || what == "cmap without subtables") {
            const Table* cmap = findTable(t, "cmap");
            ASSERT_TRUE(cmap);
            EXPECT_EQ(cmap->data.size(), 44u);
            EXPECT_EQ(reparsed->cmapCount(), 2);
            EXPECT_EQ(reparsed->glyphForCode(1, 0xFFFF), 0);
        } else if (what == "short metrics") {
            EXPECT_EQ(get16(findTable(t, "hhea")->data, 34), 8u);
            std::string hmtx;
            for (int g = 0; g < 8; ++g) hmtx += be16(500) + be16(g == 0 ? 10 : 20 + g);
            EXPECT_EQ(findTable(t, "hmtx")->data, hmtx);
        }
    }
}

// A cmap whose subtable runs past the table's recorded end is written over
// the length the subtable needs, keeping the font's bytes there -- also when
// that range runs past the end of the data.
TEST(TrueTypeRepairTest, ShortCmapIsExtended) {
    SimpleFont f = eightGlyphs();
    std::vector<Table> t = f.tables();
    Table cmap = *findTable(t, "cmap");
    const std::string fullCmap = cmap.data;
    t.erase(std::remove_if(t.begin(), t.end(), [](const Table& x) { return x.tag == "cmap"; }), t.end());
    t.push_back(cmap);  // last in the file
    std::string src = buildSfnt(t, 0x00010000, true);
    const size_t rec = 12 + 16 * (t.size() - 1);
    const size_t cmapPos = get32(src, rec + 8);
    // Record says 12 bytes; the subtable claims its full length.
    src.replace(rec + 12, 4, be32(12));
    std::string out = repair(src).data;
    EXPECT_EQ(sfntProblems(out), "");
    const std::vector<Table> whole = readSfnt(out);
    ASSERT_TRUE(findTable(whole, "cmap"));
    EXPECT_EQ(findTable(whole, "cmap")->data, fullCmap);
    auto reparsed = parse(out);
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->glyphForCode(0, 'C'), 3);

    // The data end 6 bytes into the subtable's arrays: those bytes are kept,
    // the rest of the claimed length is zeros.
    std::string cut = src.substr(0, cmapPos + 12 + 20);
    out = repair(cut).data;
    EXPECT_EQ(sfntProblems(out), "");
    const std::vector<Table> kept = readSfnt(out);
    const Table* c = findTable(kept, "cmap");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->data.size(), fullCmap.size());
    EXPECT_EQ(c->data.substr(0, 32), fullCmap.substr(0, 32));
    EXPECT_EQ(c->data.substr(32), std::string(fullCmap.size() - 32, '\0'));
}

TEST(TrueTypeRepairTest, RecordOutsideTheDataIsDropped) {
    SimpleFont f = eightGlyphs();
    f.extra = {{"kern", std::string(16, 'k')}};
    std::string src = f.bytes();
    for (unsigned i = 0; i < get16(src, 4); ++i) {
        if (src.substr(12 + 16 * i, 4) == "kern") src.replace(12 + 16 * i + 12, 4, be32(0x10000000));
    }
    const std::string out = repair(src).data;
    EXPECT_EQ(sfntProblems(out), "");
    EXPECT_FALSE(findTable(readSfnt(out), "kern"));
    EXPECT_EQ(readSfnt(out).size(), 10u);
}

TEST(TrueTypeRepairTest, OpenTypeCffGivesNothing) {
    SimpleFont f = eightGlyphs();
    f.omit = {"loca", "glyf", "OS/2"};
    f.extra = {{"CFF ", std::string(24, 'c')}};
    bool written = true;
    Output out = repair(buildSfnt(f.tables(), 0x4F54544F), &written);
    EXPECT_FALSE(written);
    EXPECT_EQ(out.calls, 0);
}

// Unsorted glyph data in a short loca: once sorted and aligned they pass
// 128 KiB, and the rebuilt font switches to the long format.
TEST(TrueTypeRepairTest, ShortLocaPast128KiBKeepsItsGlyphs) {
    SimpleFont f;
    f.locaFormat = 0;
    std::string glyf;
    const int n = 1000;
    std::vector<unsigned> loca(n + 1);
    for (int i = n - 1; i >= 0; --i) {  // stored last glyph first
        loca[i] = static_cast<unsigned>(glyf.size());
        std::string g(130, static_cast<char>(i & 0xFF));
        g[0] = static_cast<char>(i >> 8);
        glyf += g;
    }
    loca[n] = static_cast<unsigned>(glyf.size());
    f.glyphs.assign(n, "");
    f.glyf = glyf;
    f.locaEntries = loca;
    const std::string out = repair(f.bytes()).data;
    EXPECT_EQ(sfntProblems(out), "");
    std::vector<Table> t = readSfnt(out);
    EXPECT_EQ(get16(findTable(t, "head")->data, 50), 1u);
    EXPECT_EQ(findTable(t, "loca")->data.size(), 4u * (n + 1));
    for (int g : {0, 1, 500, 998, 999}) {
        EXPECT_EQ(glyphOf(out, g), padded4(glyf.substr(130 * (n - 1 - g), 130))) << g;
    }
}

// Fonts damaged on purpose load in FreeType once repaired, and draw their
// text as the sound font does.
// Composite glyphs that refer to themselves (at once or through others), that
// use such a glyph, or that nest deeper than 16 levels come out empty, so
// that the rasterizer never follows them; every other glyph keeps its data.
// A font whose composites are all sound (16 levels included) passes as it is.
TEST(TrueTypeRepairTest, UnsoundCompositesComeOutEmpty) {
    const std::string sound = compositeFont(false).bytes();
    EXPECT_EQ(repair(sound).data, sound);

    const std::string source = compositeFont(true).bytes();
    const std::string repaired = repair(source).data;
    ASSERT_NE(repaired, source);
    EXPECT_EQ(sfntProblems(repaired), "");
    expectTablesKept(source, repaired, {"loca", "glyf"});
    for (int g = 0; g < 24; ++g) {
        const bool unsound = g >= 3 && g <= 7;
        EXPECT_EQ(glyphOf(repaired, g), unsound ? "" : padded4(glyphOf(source, g))) << "glyph " << g;
    }
}

TEST(TrueTypeRepairTest, RepairedFontsLoadInFreeType) {
    const std::string path = std::string(kDejaVuDir) + "DejaVuSans-ExtraLight.ttf";
    const std::string sound = qvxtest::readFile(path);
    if (sound.empty()) QVX_SKIP_OR_FAIL() << "fonts-dejavu-core is not installed";
    std::string pil;
    if (!fontfiletest::runPython("import PIL.ImageFont, numpy", {}, &pil)) QVX_SKIP_OR_FAIL() << "python3-pil/numpy missing";

    auto withoutTables = [&sound](const std::vector<std::string>& tags) {
        std::vector<Table> t = readSfnt(sound);
        t.erase(std::remove_if(t.begin(), t.end(),
                               [&tags](const Table& x) {
                                   return std::find(tags.begin(), tags.end(), x.tag) != tags.end();
                               }),
                t.end());
        return buildSfnt(t);
    };
    std::string shortCmap = sound;
    for (unsigned i = 0; i < get16(sound, 4); ++i) {
        if (sound.substr(12 + 16 * i, 4) == "cmap") shortCmap.replace(12 + 16 * i + 12, 4, be32(20));
    }
    // Every glyph made 4n + 2 bytes and stored in reverse order: the short
    // loca is out of order, and the sorted, aligned data pass 128 KiB.
    const std::string reversed = paddedShortLocaFont(sound, true, 1u << 30);
    ASSERT_FALSE(reversed.empty());
    ASSERT_LT(readSfnt(reversed).size(), 100u);

    struct Case {
        const char* name;
        std::string font;
        bool sameText;  // draws its text exactly as the sound font
    } cases[] = {
        {"no-os2-name-post", withoutTables({"OS/2", "name", "post"}), true},
        {"no-cmap", withoutTables({"cmap"}), false},
        // What some PDF libraries' subsetters keep: none of the four.
        {"no-cmap-name-post-os2", withoutTables({"cmap", "name", "post", "OS/2"}), false},
        {"short-cmap", shortCmap, true},
        {"reversed-loca", reversed, true},
    };
    qvxtest::TempDir dir;
    std::vector<std::string> args = {path};
    for (const Case& c : cases) {
        Output out = repair(c.font);
        ASSERT_FALSE(out.data.empty()) << c.name;
        EXPECT_EQ(sfntProblems(out.data), "") << c.name;
        qvxtest::writeFile(dir.file(std::string(c.name) + ".ttf"), out.data);
        args.push_back(dir.file(std::string(c.name) + ".ttf"));
        args.push_back(c.sameText ? "same" : "load");
    }
    static const char* program = R"PY(
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFont
from fontTools.ttLib import TTFont
# Common letters, and the 20 characters whose glyphs come last in the font
# (those lie past 128 KiB of the rebuilt glyph data).
t = TTFont(sys.argv[1])
order = t.getGlyphOrder()
byGlyph = sorted(((order.index(n), c) for c, n in t.getBestCmap().items()
                  if t['glyf'][n].numberOfContours != 0), reverse=True)
text = 'Hamburgefonstiv 0123 ' + ''.join(chr(c) for _, c in byGlyph[:20])
def draw(path):
    font = ImageFont.truetype(path, 40)
    im = Image.new('L', (1400, 60), 255)
    ImageDraw.Draw(im).text((5, 45), text, font=font, fill=0, anchor='ls')
    return np.asarray(im)
ref = draw(sys.argv[1])
for path, mode in zip(sys.argv[2::2], sys.argv[3::2]):
    try:
        img = draw(path)
    except Exception as e:
        print('FAIL', path, e)
        continue
    if mode == 'same' and not np.array_equal(img, ref):
        print('FAIL', path, 'differs in', int((img != ref).sum()), 'pixels')
        continue
    print('OK', path)
)PY";
    std::string out;
    ASSERT_TRUE(fontfiletest::runPython(program, args, &out)) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    size_t oks = 0;
    for (size_t p = out.find("OK "); p != std::string::npos; p = out.find("OK ", p + 1)) ++oks;
    EXPECT_EQ(oks, 5u) << out;
}
