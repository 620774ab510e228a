// CID-keyed fonts that other readers draw although their programs are
// missing or of another kind, rendered by the render tool and compared with
// `mutool draw` at the same resolution by the project's measure: a font that
// a word processor left out (Identity-H with a ToUnicode map, drawn with the
// standard font of its family through each code's Unicode value), Japanese
// fonts with no program (drawn with an installed font of the language
// through the collection's CID-to-Unicode table), an embedded encoding CMap
// written with bfchar and bfrange blocks, a Type 1 program under a
// CIDFontType0 (its CIDs taken as glyph numbers), TrueType subsets without
// cmap, name, post or OS/2 whose hinting program does not run (drawn
// unhinted through their CIDToGIDMap), and fonts left out whose "ToUnicode"
// is the name of the identity CMap; the fixtures of support/CidFontFixtures
// and the corpus pages of the same kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "document/PdfDocument.h"
#include "fontfile/InstalledFontCache.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "support/CidFontFixtures.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

struct FixtureCase {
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

// Where both draw with the same program, the glyph edges of one line of
// large text on a small page (measured 1.3 to 2.4, shares 0.012 to 0.016,
// cell shares 0 to 0.04; the limits leave half again). Without the text the
// pages measure 8 to 18 (shares 0.04 to 0.08, cell shares 0.25 to 0.38).
// The Japanese stand-in is a sans font where mutool's is a Mincho, so the
// glyphs differ in shape and weight, and those pages are held by the share
// of 16-pixel cells that hold ink on one page only; its heavier strokes hold
// up to 1.6 times mutool's ink.
const FixtureCase kCases[] = {
    {"Identity-H font left out, ToUnicode map", qvxtest::nonEmbeddedIdentityFontPdf, nullptr, 72,
     3.6, 0.024, 0.03, "mutool's stand-in is the same Nimbus Sans Bold"},
    {"Identity-H font left out, ToUnicode map", qvxtest::nonEmbeddedIdentityFontPdf, nullptr, 150,
     3.1, 0.019, 0.03, "the same at 150 dpi"},
    {"Japanese collection, no program", qvxtest::japaneseHorizontalFontPdf, nullptr, 72, 14.0, 0.08, 0.05,
     "a sans stand-in against mutool's Mincho (measured 9.6, cell share 0.01)",
     0.7, 1.9},
    {"Japanese collection, no program, vertical", qvxtest::japaneseVerticalFontPdf, nullptr, 72, 14.0, 0.08, 0.08,
     "the same in vertical writing (cell share 0.05)",
     0.7, 1.9},
    {"encoding CMap of bfchar and bfrange entries", qvxtest::bfEncodingCMapPdf, nullptr, 72, 3.2,
     0.024, 0.03, "the same embedded DejaVu Sans"},
    {"Type 1 program under a CIDFontType0", qvxtest::type1UnderCidFontPdf, nullptr, 72, 3.0,
     0.02, 0.06, "the same embedded Nimbus Sans"},
    // Subsets without cmap, name, post or OS/2, drawn through their
    // CIDToGIDMap (the stream and /Identity show the same glyphs): straight
    // edges in the same program, measured 0.13 / 0.0008 at 72 dpi and 1.57
    // / 0.009 at 150 dpi, where the page is a row shorter. Without the text
    // they measure 12.9 / 0.054 (cell share 0.23).
    {"TrueType subset without cmap/name/post/OS2, hinting program damaged",
     qvxtest::bareSubsetDamagedHintingPdf, nullptr, 72, 0.5, 0.003, 0.03,
     "the same embedded program, drawn unhinted"},
    {"the same with CIDToGIDMap /Identity", qvxtest::bareSubsetDamagedHintingIdentityPdf, nullptr,
     150, 2.4, 0.014, 0.03, "the same at 150 dpi"},
    {"TrueType subset without cmap/name/post/OS2", qvxtest::bareSubsetPdf, nullptr, 72, 0.5,
     0.003, 0.03, "the same embedded program, hinted here"},
    // "ToUnicode" given as the name of the identity CMap: drawn by Unicode
    // with the standard font of the family (measured 1.2 and 2.8), or with
    // the installed font the name gives, where mutool takes a sans font of
    // its own (measured 4.1 / 0.026, cell share 0). Without the text they
    // measure 8.1 / 0.038 and 11.4 / 0.052 (cell shares 0.25 and 0.26).
    {"Identity-H font left out, ToUnicode the name Identity-H",
     qvxtest::identityToUnicodeNameStandInPdf, nullptr, 72, 2.0, 0.013, 0.03,
     "mutool's stand-in is the same Nimbus Sans"},
    {"Identity-H font left out, ToUnicode the name Identity-V",
     qvxtest::identityVToUnicodeNameStandInPdf, nullptr, 72, 4.2, 0.025, 0.03,
     "mutool's stand-in is the same Nimbus Sans Bold"},
    {"installed DejaVu Sans, ToUnicode the name Identity-H",
     qvxtest::identityToUnicodeNameInstalledPdf, nullptr, 72, 6.0, 0.033, 0.03,
     "DejaVu Sans here, a sans font of mutool's own there"},
    // The corpus pages of these kinds; without their text they measure
    // 15.0 / 0.073 / 0.47, 0.43 / 0.002 / 0.012 (at 150 dpi) and 18.3 /
    // 0.084 / 0.31.
    {"Times New Roman Bold left out (corpus)", nullptr, "pdfjs/issue5244.pdf", 72, 11.7, 0.068,
     0.09, "Times Bold here, a sans font in mutool (measured 7.8 / 0.045 / 0.056)"},
    {"vertical Japanese in 90ms-RKSJ-V (corpus)", nullptr, "pdfjs/issue11555.pdf", 150, 0.85,
     0.0045, 0.005,
     "small letters on a large page in another design than mutool's (measured 0.56 / 0.0027 / "
     "0.003)",
     0.7, 1.9},
    {"Type 1 program under a CIDFontType0 (corpus)", nullptr, "pdfjs/issue11740_reduced.pdf", 72,
     4.4, 0.026, 0.03, "the same embedded program (measured 2.9 / 0.017 / 0)"},
    // Seven short lines on a large white page, so the measure moves little
    // without them (0.44 / 0.0026 / 0.016 at 72 dpi, 0.44 / 0.0022 / 0.013
    // at 150 dpi); the cell share and the ink tell.
    {"TrueType subset without cmap/name/post/OS2, hinting program damaged (corpus)", nullptr,
     "pdfjs/issue2074.pdf", 72, 0.4, 0.0022, 0.005,
     "the same embedded FreeSans subset, unhinted (measured 0.27 / 0.0016 / 0, ink 0.94)"},
    {"TrueType subset without cmap/name/post/OS2, hinting program damaged (corpus)", nullptr,
     "pdfjs/issue2074.pdf", 150, 0.4, 0.002, 0.005,
     "the same at 150 dpi (measured 0.30 / 0.0018 / 0, ink 1.04)"},
};

// A test for each case of kCases.
class CidFontRenderCases : public ::testing::TestWithParam<int> {};

TEST_P(CidFontRenderCases, FontsOtherReadersDrawMatchMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    const FixtureCase& c = kCases[GetParam()];
    SCOPED_TRACE(c.name);
    std::string missing;
    const std::string file = qvxtest::fixtureOrCorpusFile(dir, c.pdf, c.corpusFile, &missing);
    QVX_REQUIRE_REFERENCE(!file.empty(), missing);
    qvxtest::RenderComparison r;
    std::string error;
    ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, file, 1, c.dpi, &r, &error))
        << error;
    std::printf("%s at %d dpi: mean %.3f, share %.5f, cell share %.3f, ink %.3f\n", c.name,
                c.dpi, r.mean, r.share, r.cellShare, r.inkRatio());
    EXPECT_LE(std::abs(r.width - r.refWidth), 1);
    EXPECT_LE(std::abs(r.height - r.refHeight), 1);
    EXPECT_GE(r.mean, 0);
    EXPECT_LE(r.mean, c.maxMean) << c.why;
    EXPECT_LE(r.share, c.maxShare) << c.why;
    EXPECT_LE(r.cellShare, c.maxCellShare) << c.why;
    EXPECT_GE(r.inkRatio(), c.minInk);
    EXPECT_LE(r.inkRatio(), c.maxInk);
}

INSTANTIATE_TEST_SUITE_P(Cases, CidFontRenderCases,
                         ::testing::Range(0, static_cast<int>(std::size(kCases))));

// The installed font that stands in for a Japanese font with no program is
// a file of several megabytes: it is read once for the process, however
// many documents (each with its own configuration object, as the converter
// opens them) and font resources draw with it, and the text still comes
// out on every page.
TEST(CidFontRenderTest, InstalledStandInIsReadOncePerProcess) {
    qvxtest::TempDir dir;
    const std::string pdf = dir.file("standin.pdf");
    qvxtest::writeFile(pdf, qvxtest::japaneseStandInFontsPdf());
    std::string standIn;
    {
        acquireRasterEngineConfig();
        int face = 0;
        const std::unique_ptr<ByteString> path = currentEngineConfig()->locateLanguageFont("ja", &face);
        if (path) standIn = path->cString();
        releaseRasterEngineConfig();
    }
    QVX_REQUIRE_REFERENCE(!standIn.empty(), "an installed Japanese TrueType font");
    // Reads of font files into the process's cache, counted by this
    // process alone, whatever else runs on the machine.
    const int readsBefore = InstalledFontCache::instance().fileReads();
    const uint8_t white[3] = {255, 255, 255};
    for (int round = 0; round < 3; ++round) {
        acquireRasterEngineConfig();
        {
            PdfDocument document(new ByteString(pdf.c_str()), nullptr, nullptr);
            ASSERT_TRUE(document.isOk());
            RasterDevice device(PixelMode::Rgb24, 4, false, white, true, true);
            device.beginDocument(document.crossRefTable());
            for (int page = 1; page <= 2; ++page) {
                document.drawPage(&device, page, PageDrawOptions{});
                const RasterBitmap* bitmap = device.getBitmap();
                int ink = 0;
                for (int y = 0; y < bitmap->getHeight(); ++y) {
                    for (int x = 0; x < bitmap->getWidth(); ++x) {
                        uint8_t c[3];
                        bitmap->getPixel(x, y, c);
                        if (c[0] < 128) ++ink;
                    }
                }
                EXPECT_GT(ink, 200) << "round " << round << ", page " << page;
            }
        }
        releaseRasterEngineConfig();
    }
    // Once when no test of this process read it before, else not at all.
    EXPECT_LE(InstalledFontCache::instance().fileReads() - readsBefore, 1);
}

}  // namespace
