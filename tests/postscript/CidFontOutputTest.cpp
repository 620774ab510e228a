// CID-keyed fonts that other readers draw although their programs are
// missing or of another kind, converted at levels 1, 2 and 3, rendered by
// Ghostscript and compared with `mutool draw` of the source: the documents
// of the raster tests (support/CidFontFixtures) and the corpus pages of the
// same kinds. Besides the measure, the page's ink against mutool's shows
// text that goes missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "fontfile/InstalledFontCache.h"
#include "fontfile/TrueTypeFontFile.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/CidFontFixtures.h"
#include "support/RenderCompare.h"
#include "support/TrueTypeTestFont.h"

namespace {

struct OutputCase {
    const char* name;
    std::string (*pdf)();  // null: the corpus file
    const char* corpusFile;
    int dpi;
    double maxMean, maxShare, maxCellShare;
    const char* why;
    // The ink of the page against mutool's: text that goes missing or is
    // drawn twice leaves this range.
    double minInk = 0.7, maxInk = 1.5;
};

// Ghostscript's glyph edges against mutool's on pages of one line of large
// text (measured up to 2.8, shares up to 0.02). Where the stand-in differs
// from mutool's own (a Times Bold for a Times New Roman where mutool takes a
// sans font, a sans Japanese font against its Mincho) the pages are held by
// the share of 16-pixel cells that hold ink on one page only; without the
// text they measure 0.25 to 0.38 there. The Japanese stand-in's heavier
// strokes hold up to 1.6 times mutool's ink.
const OutputCase kCases[] = {
    {"Identity-H font left out, ToUnicode map", qvxtest::nonEmbeddedIdentityFontPdf, nullptr, 72,
     3.6, 0.03, 0.03, "mutool's stand-in is the same Nimbus Sans Bold"},
    {"Japanese collection, no program", qvxtest::japaneseHorizontalFontPdf, nullptr, 72, 14.0, 0.08, 0.05,
     "a sans stand-in against mutool's Mincho",
     0.7, 1.9},
    {"Japanese collection, no program, vertical", qvxtest::japaneseVerticalFontPdf, nullptr, 72, 14.0, 0.08, 0.08,
     "the same in vertical writing",
     0.7, 1.9},
    {"encoding CMap of bfchar and bfrange entries", qvxtest::bfEncodingCMapPdf, nullptr, 72, 4.2,
     0.03, 0.03, "the same embedded DejaVu Sans"},
    {"Type 1 program under a CIDFontType0", qvxtest::type1UnderCidFontPdf, nullptr, 72, 3.0, 0.03,
     0.06, "the same embedded Nimbus Sans"},
    // Subsets without cmap, name, post or OS/2 (measured 0.36 / 0.002),
    // and fonts whose "ToUnicode" is the name of the identity CMap (measured
    // 1.04 / 0.007 and 3.1 / 0.018; the PostScript output takes no installed
    // fonts, so the name DejaVuSans gets the standard stand-in too). Without
    // the text these pages measure 12.9 / 0.054, 8.1 / 0.038 and 11.4 /
    // 0.052.
    {"TrueType subset without cmap/name/post/OS2, hinting program damaged",
     qvxtest::bareSubsetDamagedHintingPdf, nullptr, 72, 0.6, 0.003, 0.03,
     "the same embedded program"},
    {"the same with CIDToGIDMap /Identity", qvxtest::bareSubsetDamagedHintingIdentityPdf, nullptr,
     72, 0.6, 0.003, 0.03, "the same embedded program"},
    {"Identity-H font left out, ToUnicode the name Identity-H",
     qvxtest::identityToUnicodeNameStandInPdf, nullptr, 72, 1.6, 0.01, 0.03,
     "mutool's stand-in is the same Nimbus Sans"},
    {"Identity-H font left out, ToUnicode the name Identity-V",
     qvxtest::identityVToUnicodeNameStandInPdf, nullptr, 72, 4.7, 0.027, 0.03,
     "mutool's stand-in is the same Nimbus Sans Bold"},
    {"installed DejaVu Sans, ToUnicode the name Identity-H",
     qvxtest::identityToUnicodeNameInstalledPdf, nullptr, 72, 1.6, 0.01, 0.03,
     "Nimbus Sans here and in mutool"},
    {"Times New Roman Bold left out (corpus)", nullptr, "pdfjs/issue5244.pdf", 72, 13.6, 0.08,
     0.17, "Times Bold here, a sans font in mutool (measured 9.1, cell share 0.11)"},
    {"vertical Japanese in 90ms-RKSJ-V (corpus)", nullptr, "pdfjs/issue11555.pdf", 150, 0.8,
     0.004, 0.005,
     "small letters on a large page in another design than mutool's (measured 0.47 / 0.0024 / "
     "0.003; without the text 0.43 / 0.002 / 0.012)",
     0.7, 1.9},
    {"Type 1 program under a CIDFontType0 (corpus)", nullptr, "pdfjs/issue11740_reduced.pdf", 72,
     5.3, 0.028, 0.03, "the same embedded program (measured 3.5 / 0.019 / 0)"},
    {"TrueType subset without cmap/name/post/OS2, hinting program damaged (corpus)", nullptr,
     "pdfjs/issue2074.pdf", 72, 0.3, 0.0015, 0.005,
     "seven short lines on a white page (measured 0.15 / 0.0007 / 0, ink 1.14; without them "
     "0.44 / 0.0026 / 0.016)"},
};

int runFrontEnd(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"psconvert"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr);
}

// One test for each case of kCases, at every level.
class PostScriptCidFontCases : public ::testing::TestWithParam<int> {};

TEST_P(PostScriptCidFontCases, FontsOtherReadersDrawStayCloseToMutool) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    const OutputCase& c = kCases[GetParam()];
    std::string missing;
    const std::string file = qvxtest::fixtureOrCorpusFile(dir, c.pdf, c.corpusFile, &missing);
    QVX_REQUIRE_REFERENCE(!file.empty(), missing);
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level) + ": " + c.why);
        const std::string ps = dir.file("cid.ps");
        ASSERT_EQ(runFrontEnd({"-level" + std::to_string(level), "-paper", "match", file, ps}), 0);
        const std::string png = dir.file("gs.png");
        ASSERT_EQ(qvxtest::runCommand({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                       "-sDEVICE=png16m", "-r" + std::to_string(c.dpi), "-dTextAlphaBits=4",
                                       "-dGraphicsAlphaBits=4", "-sOutputFile=" + png, ps})
                      .exitCode,
                  0);
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareImageWithMutool(png, dir, file, 1, c.dpi, &r, &error)) << error;
        std::printf("%s level %d: mean %.3f, share %.5f, cell share %.3f, ink %.3f\n", c.name,
                    level, r.mean, r.share, r.cellShare, r.inkRatio());
        EXPECT_LE(std::abs(r.width - r.refWidth), 1);
        EXPECT_LE(std::abs(r.height - r.refHeight), 1);
        EXPECT_GE(r.mean, 0);
        EXPECT_LE(r.mean, c.maxMean);
        EXPECT_LE(r.share, c.maxShare);
        EXPECT_LE(r.cellShare, c.maxCellShare);
        EXPECT_GE(r.inkRatio(), c.minInk);
        EXPECT_LE(r.inkRatio(), c.maxInk);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PostScriptCidFontCases,
                         ::testing::Range(0, static_cast<int>(std::size(kCases))));

// The bytes of glyph g of a TrueType file (the first font of a
// collection), by its loca; empty for an empty glyph or unreadable tables.
std::string glyphOfFile(const std::string& file, unsigned g) {
    using ttftest::get16;
    using ttftest::get32;
    if (file.size() < 12) return "";
    const size_t dir = file.compare(0, 4, "ttcf") == 0 ? get32(file, 12) : 0;
    if (dir + 12 > file.size()) return "";
    const unsigned count = get16(file, dir + 4);
    size_t head = 0, loca = 0, glyf = 0, glyfLength = 0;
    for (unsigned i = 0; i < count && dir + 28 + 16 * i <= file.size(); ++i) {
        const size_t rec = dir + 12 + 16 * i;
        const std::string tag = file.substr(rec, 4);
        if (tag == "head") head = get32(file, rec + 8);
        if (tag == "loca") loca = get32(file, rec + 8);
        if (tag == "glyf") glyf = get32(file, rec + 8), glyfLength = get32(file, rec + 12);
    }
    if (!head || !loca || !glyf) return "";
    const bool longLoca = get16(file, head + 50) != 0;
    auto entry = [&](unsigned i) {
        return longLoca ? size_t(get32(file, loca + 4 * i)) : size_t(get16(file, loca + 2 * i)) * 2;
    };
    const size_t start = entry(g), end = entry(g + 1);
    if (end <= start || end > glyfLength) return "";
    return file.substr(glyf + start, end - start);
}

// The glyphs of a font that glyphs pull in: themselves and, for
// composites, their components (a composite's component records start 10
// bytes in: flags, glyph index, then arguments and scale by the flags).
std::set<unsigned> withComponents(const std::string& file, std::set<unsigned> glyphs) {
    std::vector<unsigned> pending(glyphs.begin(), glyphs.end());
    while (!pending.empty()) {
        const std::string data = glyphOfFile(file, pending.back());
        pending.pop_back();
        if (data.size() < 10 || static_cast<int16_t>(ttftest::get16(data, 0)) >= 0) continue;
        for (size_t p = 10; p + 4 <= data.size();) {
            const unsigned flags = ttftest::get16(data, p);
            const unsigned component = ttftest::get16(data, p + 2);
            if (glyphs.insert(component).second) pending.push_back(component);
            p += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
            if (!(flags & 0x20)) break;
        }
    }
    return glyphs;
}

// The sfnt data of the first /sfnts array of a PostScript file (named
// "sfnts" at level 3, "<font>_sfnts" at level 2).
std::string firstSfntOf(const std::string& ps) {
    const size_t at = ps.find("sfnts [");
    if (at == std::string::npos) return "";
    const size_t slash = ps.rfind('/', at);
    return ttftest::sfntOfStrings(ttftest::hexStringsOf(ps, ps.substr(slash + 1, at + 5 - slash - 1)));
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The installed font that stands in for the Japanese fixtures' fonts: its
// path and bytes, and the glyphs it gives characters.
struct JapaneseStandIn {
    std::string path;
    std::string font;
    std::unique_ptr<TrueTypeFontFile> tt;
    int unicodeCmap = -1;

    // What "ja" finds, read; empty path when no such font is installed.
    JapaneseStandIn() {
        pstest::ConfigScope config;
        int face = 0;
        const std::unique_ptr<ByteString> found = config->locateLanguageFont("ja", &face);
        if (!found) return;
        path = found->cString();
        font = qvxtest::readFile(path);
        tt.reset(TrueTypeFontFile::make(reinterpret_cast<const unsigned char*>(font.data()),
                                        static_cast<int>(font.size())));
        for (int i = 0; tt && i < tt->cmapCount() && unicodeCmap < 0; ++i) {
            if (tt->cmapPlatformId(i) == 3 && tt->cmapEncodingId(i) == 1) unicodeCmap = i;
        }
    }
    bool readable() const { return tt && unicodeCmap >= 0; }

    // The glyphs of the characters of texts, with .notdef (which a subset
    // always holds) and the components they pull in.
    std::set<unsigned> glyphsOf(std::initializer_list<const char16_t*> texts) const {
        std::set<unsigned> glyphs = {0};
        for (const char16_t* text : texts) {
            for (const char16_t* c = text; *c; ++c) {
                glyphs.insert(static_cast<unsigned>(tt->glyphForCode(unicodeCmap, *c)));
            }
        }
        return withComponents(font, glyphs);
    }
};

// Four font resources of a Japanese collection drawn with one installed
// font of several megabytes: the PostScript file holds that font once, as
// a subset of the glyphs its pages show (an EPS file of one page, those of
// that page), read from disk once for the whole process; Ghostscript draws
// the text as mutool draws the PDF.
TEST(PostScriptCidFontTest, StandInIsWrittenOnceAsSubsetOfGlyphsShown) {
    qvxtest::TempDir dir;
    const std::string pdf = dir.file("standin.pdf");
    qvxtest::writeFile(pdf, qvxtest::japaneseStandInFontsPdf());
    const JapaneseStandIn standIn;
    QVX_REQUIRE_REFERENCE(!standIn.path.empty(), "an installed Japanese TrueType font");
    const std::string& font = standIn.font;
    ASSERT_FALSE(font.empty());
    // Reads of font files into the process's cache, counted by this
    // process alone, whatever else runs on the machine.
    const int readsBefore = InstalledFontCache::instance().fileReads();

    // The stand-in's glyphs for the characters of some pages.
    ASSERT_TRUE(standIn.readable());
    auto glyphsOf = [&](std::initializer_list<const char16_t*> texts) {
        return standIn.glyphsOf(texts);
    };
    // The subset's glyphs are exactly these, in this order, each with the
    // stand-in glyph's outline (simple glyphs byte for byte).
    auto expectSubset = [&](const std::string& sfnt, const std::set<unsigned>& expected) {
        ASSERT_FALSE(sfnt.empty());
        const ttftest::ParsedFont subset = ttftest::parse(sfnt);
        ASSERT_TRUE(subset);
        ASSERT_EQ(subset->getGlyphCount(), static_cast<int>(expected.size()));
        int index = 0;
        for (unsigned g : expected) {
            const std::string original = glyphOfFile(font, g);
            const std::string copy = glyphOfFile(sfnt, static_cast<unsigned>(index++));
            ASSERT_EQ(copy.size() >= original.size(), true) << "glyph " << g;
            if (original.size() >= 10 && static_cast<int16_t>(ttftest::get16(original, 0)) >= 0) {
                EXPECT_EQ(copy.substr(0, original.size()), original) << "glyph " << g;
            }
        }
    };

    const std::set<unsigned> wholeDocument = glyphsOf({qvxtest::kStandInPage1Text, qvxtest::kStandInPage2Text});
    for (const char* level : {"-level2", "-level3"}) {
        SCOPED_TRACE(level);
        const std::string ps = dir.file("standin.ps");
        ASSERT_EQ(runFrontEnd({level, "-paper", "match", pdf, ps}), 0);
        const std::string text = qvxtest::readFile(ps);
        // Was 4 copies of the whole font in hexadecimal (some 40 MB).
        EXPECT_LT(text.size(), 200000u);
        EXPECT_EQ(countOf(text, "%%BeginResource: font"), 1u);
        EXPECT_EQ(countOf(text, "sfnts ["), 1u);
        expectSubset(firstSfntOf(text), wholeDocument);
    }
    {
        const std::string eps = dir.file("standin.eps");
        ASSERT_EQ(runFrontEnd({"-eps", "-f", "2", "-l", "2", pdf, eps}), 0);
        expectSubset(firstSfntOf(qvxtest::readFile(eps)), glyphsOf({qvxtest::kStandInPage2Text}));
    }

    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const std::string ps = dir.file("standin3.ps");
    ASSERT_EQ(runFrontEnd({"-level3", "-paper", "match", pdf, ps}), 0);
    ASSERT_EQ(qvxtest::runCommand({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                                   "-r72", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                   "-sOutputFile=" + dir.file("gs%d.png"), ps})
                  .exitCode,
              0);
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareImageWithMutool(dir.file("gs" + std::to_string(page) + ".png"),
                                                    dir, pdf, page, 72, &r, &error))
            << error;
        std::printf("stand-in subset, page %d: mean %.3f, share %.5f, cell share %.3f\n", page,
                    r.mean, r.share, r.cellShare);
        // As the Japanese fixture above: a sans stand-in against mutool's
        // Mincho; without the text the pages measure far above these.
        EXPECT_LE(r.mean, 14.0);
        EXPECT_LE(r.share, 0.08);
        EXPECT_LE(r.cellShare, 0.05);
    }
    // Once when no test of this process read it before, else not at all.
    EXPECT_LE(InstalledFontCache::instance().fileReads() - readsBefore, 1);
}

// A heavy page, whose drawing costs more than an eighth of what a page may
// take before its Japanese labels: the pass that collects the stand-in's
// glyphs reaches the labels as the writing does, so the subset holds them
// and Ghostscript draws them as it draws the same labels on a light page
// (they were empty boxes).
TEST(PostScriptCidFontTest, StandInSubsetHoldsTheGlyphsOfAHeavyPage) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const JapaneseStandIn standIn;
    QVX_REQUIRE_REFERENCE(!standIn.path.empty(), "an installed Japanese TrueType font");
    ASSERT_TRUE(standIn.readable());
    qvxtest::TempDir dir;
    const std::string heavy = dir.file("heavy.pdf");
    const std::string light = dir.file("light.pdf");
    // 1.2 million letters cost some 6 million units of the page's 33.5
    // million, where an eighth is 4.2 million.
    qvxtest::writeFile(heavy, qvxtest::japaneseAfterHeavyTextPdf(1200000));
    qvxtest::writeFile(light, qvxtest::japaneseAfterHeavyTextPdf(0));
    for (const char* level : {"-level2", "-level3"}) {
        SCOPED_TRACE(level);
        std::string png[2];
        for (int i = 0; i < 2; ++i) {
            const std::string ps = dir.file(i ? "light.ps" : "heavy.ps");
            ASSERT_EQ(runFrontEnd({level, "-paper", "match", i ? light : heavy, ps}), 0);
            const ttftest::ParsedFont subset = ttftest::parse(firstSfntOf(qvxtest::readFile(ps)));
            ASSERT_TRUE(subset);
            EXPECT_EQ(subset->getGlyphCount(),
                      static_cast<int>(standIn.glyphsOf({qvxtest::kStandInPage1Text}).size()));
            png[i] = dir.file(i ? "light.png" : "heavy.png");
            std::string error;
            ASSERT_TRUE(qvxtest::ghostscriptPng(ps, png[i], 144, false, &error)) << error;
        }
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareImages(png[0], png[1], &r, &error)) << error;
        std::printf("heavy page against light page %s: mean %.3f, share %.5f\n", level, r.mean,
                    r.share);
        // The same labels in the same glyphs (boxes in their place measured
        // a mean of 6.0 and a share of 0.028).
        EXPECT_LE(r.mean, 0.01);
        EXPECT_LE(r.share, 0.0001);
    }
}

}  // namespace
