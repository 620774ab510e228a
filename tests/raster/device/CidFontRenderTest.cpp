// CID-keyed fonts that other readers draw although their programs are
// missing or of another kind, rendered by the render tool and compared with
// `mutool draw` at the same resolution by the project's measure: a font that
// a word processor left out (Identity-H with a ToUnicode map, drawn with the
// standard font of its family through each code's Unicode value), Japanese
// fonts with no program (drawn with an installed font of the language
// through the collection's CID-to-Unicode table), an embedded encoding CMap
// written with bfchar and bfrange blocks, and a Type 1 program under a
// CIDFontType0 (its CIDs taken as glyph numbers); the fixtures of
// support/CidFontFixtures and the corpus pages of the same kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "support/CidFontFixtures.h"
#include "support/FileOpenCounter.h"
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
};

// Where both draw with the same program, the glyph edges of one line of
// large text on a small page (measured 1.3 to 2.4, shares 0.012 to 0.016,
// cell shares 0 to 0.04; the limits leave half again). Without the text the
// pages measure 8 to 18 (shares 0.04 to 0.08, cell shares 0.25 to 0.38).
// The Japanese stand-in is a sans font where mutool's is a Mincho, so the
// glyphs differ in shape and weight, and those pages are held by the share
// of 16-pixel cells that hold ink on one page only.
const FixtureCase kCases[] = {
    {"Identity-H font left out, ToUnicode map", qvxtest::nonEmbeddedIdentityFontPdf, nullptr, 72,
     3.6, 0.024, 0.03, "mutool's stand-in is the same Nimbus Sans Bold"},
    {"Identity-H font left out, ToUnicode map", qvxtest::nonEmbeddedIdentityFontPdf, nullptr, 150,
     3.1, 0.019, 0.03, "the same at 150 dpi"},
    {"Japanese collection, no program", qvxtest::japaneseHorizontalFontPdf, nullptr, 72, 14.0, 0.08, 0.05,
     "a sans stand-in against mutool's Mincho (measured 9.6, cell share 0.01)"},
    {"Japanese collection, no program, vertical", qvxtest::japaneseVerticalFontPdf, nullptr, 72, 14.0, 0.08, 0.08,
     "the same in vertical writing (cell share 0.05)"},
    {"encoding CMap of bfchar and bfrange entries", qvxtest::bfEncodingCMapPdf, nullptr, 72, 3.2,
     0.024, 0.03, "the same embedded DejaVu Sans"},
    {"Type 1 program under a CIDFontType0", qvxtest::type1UnderCidFontPdf, nullptr, 72, 3.0,
     0.02, 0.06, "the same embedded Nimbus Sans"},
    // The corpus pages of these kinds; without their text they measure
    // 15.0 / 0.073 / 0.47, 0.43 / 0.002 / 0.012 (at 150 dpi) and 18.3 /
    // 0.084 / 0.31.
    {"Times New Roman Bold left out (corpus)", nullptr, "pdfjs/issue5244.pdf", 72, 11.7, 0.068,
     0.09, "Times Bold here, a sans font in mutool (measured 7.8 / 0.045 / 0.056)"},
    {"vertical Japanese in 90ms-RKSJ-V (corpus)", nullptr, "pdfjs/issue11555.pdf", 150, 0.85,
     0.0045, 0.005,
     "small letters on a large page in another design than mutool's (measured 0.56 / 0.0027 / "
     "0.003)"},
    {"Type 1 program under a CIDFontType0 (corpus)", nullptr, "pdfjs/issue11740_reduced.pdf", 72,
     4.4, 0.026, 0.03, "the same embedded program (measured 2.9 / 0.017 / 0)"},
};

TEST(CidFontRenderTest, FontsOtherReadersDrawMatchMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    for (const FixtureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string missing;
        const std::string file = qvxtest::fixtureOrCorpusFile(dir, c.pdf, c.corpusFile, &missing);
        QVX_REQUIRE_REFERENCE(!file.empty(), missing);
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, file, 1, c.dpi, &r, &error))
            << error;
        std::printf("%s at %d dpi: mean %.3f, share %.5f, cell share %.3f\n", c.name, c.dpi,
                    r.mean, r.share, r.cellShare);
        EXPECT_LE(std::abs(r.width - r.refWidth), 1);
        EXPECT_LE(std::abs(r.height - r.refHeight), 1);
        EXPECT_GE(r.mean, 0);
        EXPECT_LE(r.mean, c.maxMean) << c.why;
        EXPECT_LE(r.share, c.maxShare) << c.why;
        EXPECT_LE(r.cellShare, c.maxCellShare) << c.why;
    }
}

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
    qvxtest::FileOpenCounter counter(standIn);
    ASSERT_TRUE(counter.watching()) << standIn;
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
    EXPECT_LE(counter.opens(), 1);
}

}  // namespace
