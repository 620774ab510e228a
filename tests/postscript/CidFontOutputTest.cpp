// CID-keyed fonts that other readers draw although their programs are
// missing or of another kind, converted at levels 1, 2 and 3, rendered by
// Ghostscript and compared with `mutool draw` of the source: the documents
// of the raster tests (support/CidFontFixtures) and the corpus pages of the
// same kinds. Besides the measure, the page's ink against mutool's shows
// text that goes missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/CidFontFixtures.h"
#include "support/RenderCompare.h"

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

TEST(PostScriptCidFontTest, FontsOtherReadersDrawStayCloseToMutool) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    for (const OutputCase& c : kCases) {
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
}

}  // namespace
