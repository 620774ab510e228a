// FontEngine: the scaled-font cache with move-to-front, holding every font
// of a page; font files living as long as a cached font uses them (and files
// of ours removed with them), the matrix limits, and font programs that do
// not load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "FontTestSupport.h"
#include "content/interp/PageWorkBudget.h"
#include "document/MemorySourceStream.h"
#include "foundation/Memory.h"
#include "raster/RasterBitmap.h"
#include "raster/fonts/EmbeddedFontProgram.h"
#include "raster/fonts/FontEngine.h"
#include "raster/fonts/FreeTypeFont.h"
#include "raster/fonts/FreeTypeFontFile.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/fonts/RasterFont.h"
#include "raster/fonts/RasterFontFile.h"
#include "raster/paint/Rasterizer.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterPattern.h"
#include "support/TestPaths.h"
#include "support/Type1Programs.h"

using fonttest::Program;
using fonttest::TestId;

namespace {

const double kFlip[6] = {1, 0, 0, -1, 0, 0};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A copy of an installed font in a scratch folder, to be handed over as a
// file marked for deletion.
std::string scratchCopy(const qvxtest::TempDir& dir, const std::string& from, const char* name) {
    const std::string to = dir.file(name);
    qvxtest::writeFile(to, qvxtest::readFile(from));
    return to;
}

// t becomes the text matrix of font size s; returns t.
const double* sized(double s, double* t) {
    t[0] = t[3] = s;
    t[1] = t[2] = 0;
    return t;
}

TEST(FontEngine, ScaledFontCacheKeepsTheMostRecent) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    constexpr int n = FontEngine::fontCacheSize;
    FontEngine engine(true, false, true);
    RasterFontFile* file = fonttest::loadProgram(engine, Program::Type1File, 1);
    ASSERT_NE(file, nullptr);
    double t[4];
    std::vector<RasterFont*> fonts;
    for (int s = 10; s < 10 + n; ++s) {
        sized(s, t);
        fonts.push_back(engine.getFont(file, t, kFlip));
    }
    sized(10, t);
    EXPECT_EQ(engine.getFont(file, t, kFlip), fonts[0]);  // a hit moves to the front
    EXPECT_EQ(engine.getCachedFont(0), fonts[0]);
    EXPECT_EQ(engine.getCachedFont(1), fonts[n - 1]);
    sized(10 + n, t);
    RasterFont* newest = engine.getFont(file, t, kFlip);  // evicts size 11, the oldest
    EXPECT_EQ(engine.getCachedFont(0), newest);
    EXPECT_EQ(engine.getCachedFont(n - 1), fonts[2]);
    for (int i = 0; i < n; ++i) EXPECT_NE(engine.getCachedFont(i), fonts[1]);
    // Equal matrices under another current matrix are another font.
    const double shifted[6] = {1, 0, 0, -1, 30, 40};
    EXPECT_EQ(engine.getFont(file, t, shifted), newest);  // translation plays no part
    const double turned[6] = {0, 1, 1, 0, 0, 0};
    EXPECT_NE(engine.getFont(file, t, turned), newest);
    file->release();
}

// A page of a typeset document uses many fonts and sizes (text, headings,
// footnotes, mathematics at three sizes...) and switches between them all
// the time: all of them stay cached while the page is drawn, so that none
// is made (and its glyphs rendered) again. Fifty fonts of five files, drawn
// in turn three times, are made once each.
TEST(FontEngine, ScaledFontCacheHoldsEveryFontOfAPage) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    FontEngine engine(true, false, true);
    std::vector<RasterFontFile*> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(fonttest::loadProgram(engine, i % 2 ? Program::TrueTypeMemory
                                                            : Program::Type1File, 1 + i));
        ASSERT_NE(files.back(), nullptr);
    }
    std::vector<RasterFont*> first;
    double t[4];
    for (int pass = 0; pass < 3; ++pass) {
        int k = 0;
        for (RasterFontFile* file : files) {
            for (int s = 7; s < 17; ++s, ++k) {
                RasterFont* font = engine.getFont(file, sized(s, t), kFlip);
                if (pass == 0) {
                    first.push_back(font);
                } else {
                    EXPECT_EQ(font, first[k]) << "font " << k << " made again";
                }
            }
        }
    }
    for (RasterFontFile* file : files) file->release();
}

TEST(FontEngine, FontFilesLiveAsLongAsTheirFonts) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    qvxtest::TempDir dir;
    const std::string ours = scratchCopy(dir, fonttest::nimbusSansType1(), "ours.t1");
    FontEngine engine(true, false, true);
    RasterFontFile* file =
        engine.loadType1Font(std::make_unique<TestId>(7), FontSource::file(ours.c_str(), true),
                             fonttest::testEncoding());
    ASSERT_NE(file, nullptr);
    double t[4];
    engine.getFont(file, sized(12, t), kFlip);
    engine.getFont(file, sized(13, t), kFlip);
    file->release();  // the two fonts hold it now
    TestId seven(7), eight(8);
    EXPECT_EQ(engine.getFontFile(&seven), file);
    EXPECT_EQ(engine.getFontFile(&eight), nullptr);

    RasterFontFile* other = fonttest::loadProgram(engine, Program::TrueTypeMemory, 8);
    ASSERT_NE(other, nullptr);
    const int last = 20 + FontEngine::fontCacheSize - 1;
    for (int s = 20; s < last; ++s) engine.getFont(other, sized(s, t), kFlip);
    // One font of file 7 is left: the file is still found and on disk.
    EXPECT_EQ(engine.getFontFile(&seven), file);
    EXPECT_TRUE(exists(ours));
    engine.getFont(other, sized(last, t), kFlip);
    EXPECT_EQ(engine.getFontFile(&seven), nullptr);
    EXPECT_FALSE(exists(ours));  // removed with its font file
    EXPECT_EQ(engine.getFontFile(&eight), other);
    other->release();
}

// Matrices from page content can be anything: a singular one falls back to
// a tiny font, a huge one is capped at FreeType's largest pixel size and
// gives glyphs too large to cache or draw, never an overflow or a huge
// allocation.
TEST(FontEngine, MatrixLimits) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    FontEngine engine(true, false, true);
    struct Row {
        const char* name;
        double t[4];
        int pixelSize;
        bool cached;
    } rows[] = {
        {"singular", {0, 0, 0, 0}, 1, true},
        {"not_finite", {NAN, 0, 0, 12}, 1, true},
        {"overflowing_determinant", {1e200, 0, 0, 1e200}, 1, true},
        {"huge", {1e9, 0, 0, 1e9}, FreeTypeFont::maxPixelSize, false},
        {"huge_skew", {12, 0, 4e6, 12}, FreeTypeFont::maxPixelSize, false},
        {"large", {900, 0, 0, 900}, 900, false},
    };
    for (const Program program : {Program::Type1File, Program::TrueTypeMemory}) {
        RasterFontFile* file = fonttest::loadProgram(engine, program, 1 + int(program));
        ASSERT_NE(file, nullptr);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            FreeTypeFont* font = static_cast<FreeTypeFont*>(engine.getFont(file, r.t, kFlip));
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->getPixelSize(), r.pixelSize);
            EXPECT_EQ(font->getCacheSets() > 0, r.cached);
            GlyphBitmap g;
            if (font->getGlyph('A', 0, 0, &g)) {
                EXPECT_LE(int64_t(g.w) * g.h, FreeTypeFont::maxGlyphBytes);
            } else {
                // Refused for its size alone: its outline is there to fill.
                EXPECT_EQ(font->glyphTooLarge(), !r.cached);
            }
            delete font->getGlyphPath('g');
        }
        file->release();
    }
}

// A glyph drawn through Rasterizer::fillChar lands where its bitmap says:
// the glyph's ink box on the page is the bitmap's, placed at the origin.
TEST(FontEngine, RasterizerDrawsGlyphsFromTheFont) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    FontEngine engine(true, false, true);
    RasterFontFile* file = fonttest::loadProgram(engine, Program::TrueTypeMemory, 1);
    ASSERT_NE(file, nullptr);
    RasterBitmap page(60, 40, 1, PixelMode::Gray8, 0, 1);
    Rasterizer r(&page, true, nullptr);
    r.clear(RasterColor{{255, 255, 255, 0}}, 255);
    r.setFillPattern(std::make_unique<SolidColorPattern>(RasterColor{{0, 0, 0, 0}}));
    const double ctm[6] = {1, 0, 0, -1, 0, 40};  // 72 dpi page, y up
    r.setMatrix(ctm);
    double t[4];
    RasterFont* font = engine.getFont(file, sized(24, t), ctm);
    file->release();
    ASSERT_EQ(r.fillChar(10, 8, 'H', font), RasterResult::Done);
    GlyphBitmap g;
    ASSERT_TRUE(font->getGlyph('H', 0, 0, &g));
    int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (page.getFirstRow()[y * page.getRowStride() + x] < 255) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    // Origin (10, 8) is device pixel (10, 32).
    EXPECT_EQ(x0, 10 - g.x);
    EXPECT_EQ(y0, 32 - g.y);
    EXPECT_EQ(x1, 10 - g.x + g.w - 1);
    EXPECT_EQ(y1, 32 - g.y + g.h - 1);
    EXPECT_EQ(r.fillChar(10, 8, 0xE000, font), RasterResult::GlyphUnavailable);
    // A glyph is rendered at horizontal quarter pixels only: every vertical
    // fraction is served by the one cached bitmap of its horizontal one.
    for (int xFrac = 0; xFrac < 4; ++xFrac) {
        GlyphBitmap first;
        ASSERT_TRUE(font->getGlyph('e', xFrac, 0, &first));
        ASSERT_EQ(first.ownedData, nullptr);
        for (int yFrac = 1; yFrac < 4; ++yFrac) {
            GlyphBitmap again;
            ASSERT_TRUE(font->getGlyph('e', xFrac, yFrac, &again));
            EXPECT_EQ(again.data, first.data) << xFrac << "," << yFrac;
        }
    }
}

// ---- Programs that do not load --------------------------------------------

enum class Loader { Type1, Cid, OpenTypeCid, TrueType };

RasterFontFile* loadWith(FontEngine& engine, Loader loader, FontSource source) {
    switch (loader) {
    case Loader::Type1:
        return engine.loadType1Font(std::make_unique<TestId>(1), std::move(source),
                                    fonttest::testEncoding());
    case Loader::Cid:
        return engine.loadCidFont(std::make_unique<TestId>(1), std::move(source));
    case Loader::OpenTypeCid: {
        MemArray<int> map(static_cast<int*>(memAllocArray(4, int(sizeof(int)))));
        for (int i = 0; i < 4; ++i) map[i] = i;
        return engine.loadOpenTypeCidFont(std::make_unique<TestId>(1), std::move(source),
                                          std::move(map), 4);
    }
    case Loader::TrueType: {
        MemArray<int> map(static_cast<int*>(memAllocArray(256, int(sizeof(int)))));
        for (int i = 0; i < 256; ++i) map[i] = i - 3;  // negative entries: no glyph
        return engine.loadTrueTypeFont(std::make_unique<TestId>(1), std::move(source), 0,
                                       std::move(map), 256);
    }
    }
    return nullptr;
}

MemArray<unsigned char> copyOf(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    MemArray<unsigned char> block(static_cast<unsigned char*>(memAlloc(int(bytes.size()))));
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// Draws what a loaded damaged program offers: glyphs at two sizes and a
// turn, and their outlines.
void exercise(FontEngine& engine, RasterFontFile* file) {
    const double mats[3][4] = {{9, 0, 0, 9}, {40, 0, 0, 40}, {0, 30, -30, 0}};
    for (const auto& t : mats) {
        RasterFont* font = engine.getFont(file, t, kFlip);
        for (int code = 0; code < 300; code += 7) {
            GlyphBitmap g;
            (void)font->getGlyph(code, 1, 0, &g);
            delete font->getGlyphPath(code);
        }
    }
}

// Damaged programs: cut short at several points, overwritten in places, or
// garbage. Whatever FreeType and our readers accept must draw without
// fault; what they refuse gives null, and everything handed to the loader
// (the block, the map, the id, a file of ours) is released: the sanitizers'
// leak check and the file's absence show it.
TEST(FontEngine, DamagedProgramsFailCleanly) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    struct Source {
        const char* name;
        std::string bytes;
        Loader loader;
    };
    const std::string t1 = qvxtest::readFile(fonttest::nimbusSansType1());
    const std::string otf = qvxtest::readFile(fonttest::nimbusRomanOpenType());
    const std::string ttf = qvxtest::readFile(fonttest::dejaVuSans());
    const Source sources[] = {
        {"type1", t1, Loader::Type1},
        {"opentype_as_type1", otf, Loader::Type1},
        {"opentype_cid", otf, Loader::OpenTypeCid},
        {"opentype_as_cid", otf, Loader::Cid},
        {"truetype", ttf, Loader::TrueType},
    };
    FontEngine engine(true, false, true);
    qvxtest::TempDir dir;
    uint32_t seed = 12345;
    for (const Source& s : sources) {
        struct Variant {
            std::string name;
            std::string bytes;
            bool mustFail;
        };
        std::vector<Variant> variants = {
            {"empty", "", true},
            {"header_only", s.bytes.substr(0, 16), true},
            {"cut_at_100", s.bytes.substr(0, 100), s.loader == Loader::TrueType},
            {"cut_at_a_third", s.bytes.substr(0, s.bytes.size() / 3), false},
            {"cut_at_two_thirds", s.bytes.substr(0, s.bytes.size() * 2 / 3), false},
        };
        std::string overwritten = s.bytes;
        for (size_t i = 64; i < overwritten.size(); i += 97) {
            seed = seed * 1103515245u + 12345u;
            overwritten[i] = char(seed >> 24);
        }
        variants.push_back({"overwritten", overwritten, false});
        std::string garbage(4096, 0);
        for (char& c : garbage) {
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 24);
        }
        variants.push_back({"garbage", garbage, true});

        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(s.name) + " " + v.name);
            // Ids of files that cached fonts keep stay alive.
            int idsBefore = TestId::live;
            RasterFontFile* file =
                loadWith(engine, s.loader, FontSource::memory(copyOf(v.bytes), int(v.bytes.size())));
            if (v.mustFail) {
                EXPECT_EQ(file, nullptr);
            }
            if (file) {
                exercise(engine, file);
                file->release();
            } else {
                EXPECT_EQ(TestId::live, idsBefore);
            }
            idsBefore = TestId::live;
            // The same from a file of ours: removed when loading fails.
            const std::string path = dir.file(std::string(s.name) + "_" + v.name);
            qvxtest::writeFile(path, v.bytes);
            file = loadWith(engine, s.loader, FontSource::file(path.c_str(), true));
            if (v.mustFail) {
                EXPECT_EQ(file, nullptr);
                EXPECT_FALSE(exists(path));
            }
            if (file) {
                exercise(engine, file);
                file->release();
            } else {
                EXPECT_EQ(TestId::live, idsBefore);
            }
        }
    }
    // A missing file is refused too.
    EXPECT_EQ(loadWith(engine, Loader::Type1, FontSource::file(dir.file("none").c_str(), false)),
              nullptr);
}

// Without FreeType nothing loads, and what the loaders were handed is
// released all the same.
TEST(FontEngine, WithoutFreeTypeNothingLoads) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    FontEngine engine(false, false, true);
    EXPECT_FALSE(engine.hasFreeType());
    qvxtest::TempDir dir;
    const std::string ours = scratchCopy(dir, fonttest::dejaVuSans(), "ours.ttf");
    const int idsBefore = TestId::live;
    for (Loader loader : {Loader::Type1, Loader::Cid, Loader::OpenTypeCid, Loader::TrueType}) {
        EXPECT_EQ(loadWith(engine, loader, FontSource::memory(copyOf("abc"), 3)), nullptr);
        EXPECT_EQ(TestId::live, idsBefore);
    }
    EXPECT_EQ(loadWith(engine, Loader::TrueType, FontSource::file(ours.c_str(), true)), nullptr);
    EXPECT_FALSE(exists(ours));
    EXPECT_EQ(TestId::live, idsBefore);
}

// A TrueType program read from a file of ours is repaired into memory and
// the file is removed at once; an installed font stays where it is.
TEST(FontEngine, TrueTypeFromAFileOfOursIsRemovedOnceRead) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    qvxtest::TempDir dir;
    const std::string ours = scratchCopy(dir, fonttest::dejaVuSans(), "embedded.ttf");
    FontEngine engine(true, false, true);
    RasterFontFile* file = loadWith(engine, Loader::TrueType, FontSource::file(ours.c_str(), true));
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(exists(ours));
    EXPECT_EQ(file->getFileName(), nullptr);
    double t[4];
    GlyphBitmap g;
    EXPECT_TRUE(engine.getFont(file, sized(20, t), kFlip)->getGlyph('H' + 3, 0, 0, &g));
    file->release();
    RasterFontFile* installed =
        loadWith(engine, Loader::TrueType, FontSource::file(fonttest::dejaVuSans().c_str(), false));
    ASSERT_NE(installed, nullptr);
    installed->release();
    EXPECT_TRUE(exists(fonttest::dejaVuSans()));
}

// Embedded programs are read up to a cap: a stream that decodes without end
// is refused instead of filling memory.
class EndlessStream : public MemorySourceStream {
public:
    EndlessStream() : MemorySourceStream("x", 0, 1, nullptr) {}
    int readChar() override { return 'x'; }
    int readBlock(char* buffer, int n) override {
        if (n <= 0) return 0;
        std::memset(buffer, 'x', size_t(n));
        return n;
    }
};

TEST(FontEngine, EmbeddedProgramsAreCapped) {
    const std::string text = "%!PS-AdobeFont-1.0: Test 001\n" + std::string(70000, 'a');
    MemorySourceStream small(text.data(), 0, uint32_t(text.size()), nullptr);
    int length = -1;
    const MemArray<unsigned char> data = readEmbeddedFontProgram(&small, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, int(text.size()));
    EXPECT_EQ(std::memcmp(data.get(), text.data(), text.size()), 0);

    MemorySourceStream empty("", 0, 0, nullptr);
    EXPECT_EQ(readEmbeddedFontProgram(&empty, &length), nullptr);
    EXPECT_EQ(length, 0);

    EndlessStream endless;
    EXPECT_EQ(readEmbeddedFontProgram(&endless, &length), nullptr);
    EXPECT_EQ(length, 0);
}

// A glyph's program makes its outline point by point, and each load of the
// glyph, for its outline or for a bitmap, pays for its points besides the
// load itself (the first into a face also for growing the face's glyph
// slot). Its first load pays once the points are known; every later one
// before the program runs: one the page cannot afford returns nothing
// and leaves the glyph engine where it was, its slot holding the glyph
// loaded before.
// A Type 1 program of a square "A" and the glyphs given, and the
// charstring of a zigzag of 3,000 points.
std::string squareProgramWith(std::vector<std::pair<std::string, std::string>> glyphs) {
    qvxtest::Type1ProgramText text;
    text.glyphs = {{".notdef", "0 500 hsbw endchar"},
                   {"A", "0 1000 hsbw 100 100 rmoveto 800 0 rlineto 0 800 rlineto -800 0 rlineto "
                         "closepath endchar"}};
    text.glyphs.insert(text.glyphs.end(), glyphs.begin(), glyphs.end());
    const qvxtest::Type1Parts parts = qvxtest::writeType1Program(text);
    return parts.clear + parts.binary + parts.trailer;
}

std::string zigzagCharstring() {
    std::string lines = "0 1000 hsbw 100 100 rmoveto ";
    for (int i = 0; i < 3000; ++i) lines += i % 2 ? "1 1 rlineto " : "1 -1 rlineto ";
    return lines + "closepath endchar";
}

// Fonts of the file at 12 and 30 pt (the file released to them), and the
// face they share.
struct TwoSizes {
    RasterFont* font;
    RasterFont* larger;
    FT_Face face;
};

TwoSizes twoSizesOf(FontEngine& engine, RasterFontFile* file) {
    double t[4];
    RasterFont* font = engine.getFont(file, sized(12, t), kFlip);
    RasterFont* larger = engine.getFont(file, sized(30, t), kFlip);
    file->release();
    return {font, larger, static_cast<FreeTypeFontFile*>(font->getFontFile())->getFace()};
}

TEST(FontEngine, AGlyphIsPaidForByItsPointsBeforeItsProgramRuns) {
    const std::string program = squareProgramWith({{"B", zigzagCharstring()}});
    FontEngine engine(true, false, true);
    RasterFontFile* file = engine.loadType1Font(std::make_unique<TestId>(1),
                                                FontSource::memory(copyOf(program), int(program.size())),
                                                fonttest::testEncoding());
    ASSERT_NE(file, nullptr);
    const auto [font, larger, face] = twoSizesOf(engine, file);
    const double points = 3000 * PageWorkBudget::kGlyphPointWork;

    PageWorkBudget budget(612 * 792);
    font->workBudget = larger->workBudget = &budget;
    int64_t loads[2];
    for (int64_t& load : loads) {
        const int64_t before = budget.workDone();
        std::unique_ptr<RasterPath> path(font->getGlyphPath('B'));
        ASSERT_NE(path, nullptr);
        EXPECT_GE(path->getLength(), 3000);
        load = budget.workDone() - before;
    }
    EXPECT_GE(loads[0], PageWorkBudget::kGlyphOutlineWork + int64_t(points));
    // The first load grew the face's glyph slot to the glyph's points and
    // paid for that too; the second finds the slot grown.
    const double made = face->glyph->outline.n_points;
    const double growth = made * PageWorkBudget::kGlyphLoaderPointWork +
                          made * made / PageWorkBudget::kGlyphLoaderSquaredPointsPerWork;
    EXPECT_NEAR(double(loads[0] - loads[1]), growth, 2);
    // A bitmap's load, at another size, pays for the same points.
    int64_t before = budget.workDone();
    GlyphBitmap bitmap;
    (void)larger->getGlyph('B', 0, 0, &bitmap);
    EXPECT_GE(budget.workDone() - before, PageWorkBudget::kGlyphLoadWork + int64_t(points));

    // The square's load, then one of the long glyph with less work left
    // than its points.
    std::unique_ptr<RasterPath> square(font->getGlyphPath('A'));
    ASSERT_NE(square, nullptr);
    const int squarePoints = face->glyph->outline.n_points;
    EXPECT_LT(squarePoints, 10);
    budget.spendWork(budget.workLeft() - PageWorkBudget::kGlyphOutlineWork - int64_t(points / 2));
    EXPECT_EQ(font->getGlyphPath('B'), nullptr);
    EXPECT_TRUE(budget.stopped());
    EXPECT_EQ(face->glyph->outline.n_points, squarePoints);
    font->workBudget = larger->workBudget = nullptr;
}

// A glyph that fails in its own program is paid for once it has failed, as
// the most it can have done, however early it stopped (here at once, at a
// call of a subroutine the program lacks; a charstring of more points than
// an outline holds stops only once it has grown the face's glyph slot to
// them): each run, with hinting and again without, may have made an
// outline's most points, and the slot grown from the most it had held to
// them. The glyph is then known unloadable: its next use, at any size and
// for an outline as for a bitmap, runs nothing and pays no more than the
// use's own charge; a glyph loaded into the face afterwards pays nothing
// for the slot. A page that cannot pay for the failure stops, the glyph
// still known unloadable.
TEST(FontEngine, AFailingFirstLoadPaysForWhatItRan) {
    const std::string program = squareProgramWith(
        {{"B", "0 1000 hsbw 100 100 rmoveto 99 callsubr closepath endchar"}, {"C", zigzagCharstring()}});
    FontEngine engine(true, false, true);  // hinted: a failing glyph runs twice
    auto load = [&](int id) {
        return engine.loadType1Font(std::make_unique<TestId>(id),
                                    FontSource::memory(copyOf(program), int(program.size())),
                                    fonttest::testEncoding());
    };
    RasterFontFile* file = load(1);
    ASSERT_NE(file, nullptr);
    const auto [font, larger, face] = twoSizesOf(engine, file);

    PageWorkBudget budget(612 * 792);
    font->workBudget = larger->workBudget = &budget;
    GlyphBitmap bitmap;
    ASSERT_TRUE(font->getGlyph('A', 0, 0, &bitmap));
    const double held = face->glyph->outline.n_points;
    ASSERT_GT(held, 0);

    int64_t before = budget.workDone();
    EXPECT_FALSE(font->getGlyph('B', 0, 0, &bitmap));
    const int64_t failed = budget.workDone() - before;
    EXPECT_TRUE(font->glyphUnloadable('B'));
    EXPECT_FALSE(budget.stopped());
    const double most = FreeTypeFont::maxOutlinePoints;
    const double growth = (most - held) * PageWorkBudget::kGlyphLoaderPointWork +
                          (most * most - held * held) / PageWorkBudget::kGlyphLoaderSquaredPointsPerWork;
    const double runs = 2 * most * PageWorkBudget::kGlyphPointWork;
    EXPECT_GE(double(failed), PageWorkBudget::kGlyphLoadWork + growth + runs - 3);

    // Used again: at another position, at another size, as an outline.
    const struct {
        const char* name;
        std::function<bool()> use;
        int64_t most;
    } again[] = {
        {"bitmap_shifted", [&] { return font->getGlyph('B', 2, 0, &bitmap); },
         PageWorkBudget::kGlyphLoadWork},
        {"bitmap_larger", [&] { return larger->getGlyph('B', 0, 0, &bitmap); },
         PageWorkBudget::kGlyphLoadWork},
        {"outline", [&] { return std::unique_ptr<RasterPath>(larger->getGlyphPath('B')) != nullptr; },
         PageWorkBudget::kGlyphOutlineWork},
    };
    for (const auto& c : again) {
        SCOPED_TRACE(c.name);
        before = budget.workDone();
        EXPECT_FALSE(c.use());
        EXPECT_LE(budget.workDone() - before, c.most);
    }

    // The slot holds an outline's most: a glyph of 3,001 points loaded
    // afterwards pays for its points alone.
    before = budget.workDone();
    std::unique_ptr<RasterPath> path(font->getGlyphPath('C'));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(face->glyph->outline.n_points, 3001);
    EXPECT_LE(budget.workDone() - before,
              PageWorkBudget::kGlyphOutlineWork + int64_t(3001 * PageWorkBudget::kGlyphPointWork) + 1);
    font->workBudget = larger->workBudget = nullptr;

    // Another program's face, on a page that cannot pay for the failure.
    RasterFontFile* other = load(2);
    ASSERT_NE(other, nullptr);
    double t[4];
    RasterFont* otherFont = engine.getFont(other, sized(12, t), kFlip);
    other->release();
    PageWorkBudget shortBudget(612 * 792);
    shortBudget.spendWork(shortBudget.workLeft() - PageWorkBudget::kGlyphLoadWork - int64_t(growth / 2));
    otherFont->workBudget = &shortBudget;
    EXPECT_FALSE(otherFont->getGlyph('B', 0, 0, &bitmap));
    EXPECT_TRUE(shortBudget.stopped());
    EXPECT_TRUE(otherFont->glyphUnloadable('B'));
    otherFont->workBudget = nullptr;
}

}  // namespace
