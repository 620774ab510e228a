// Shaded pages of the corpus rendered by the render tool against `mutool
// draw`: the raster device paints shadings by the interpreter's flat
// pieces, mutool by its own smooth fill, so the pages must agree within the
// limits below (mean absolute difference of RGB samples, 0-255, and the
// share of pixels where a channel differs by more than 64).
//
// Tiling-pattern pages are not in the table: the raster device does not
// paint tiling cells yet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

struct ShadedPage {
    const char* file;
    int page;
    int dpi;
    double maxMean;
    double maxShare;
    const char* why;
};

// Measured with this build: function_based_shading 8.68 / 0.0321 at 72 dpi
// (1.17 / 0.0006 without its checkerboard panel), 8.76 / 0.0329 at 150;
// ShowText-ShadingPattern 2.25 / 0.0143 and 0.95 / 0.0060; issue20513
// 0.39 / 0.0033 and 0.34 / 0.0028; GeoTopo page 3 1.29 / 0.0060, page 16
// 2.91 / 0.0165 and 2.14 / 0.0129. The limits leave about a fifth above.
const ShadedPage kPages[] = {
    // Eight of the nine panels agree to a grey level or so; the checkerboard
    // panel samples a function whose corner values agree at every split, so
    // the subdivision paints it in one colour (about 6% of the page).
    {"pdfjs/function_based_shading.pdf", 1, 72, 10.5, 0.04,
     "nine function shadings; a checkerboard that subdivision cannot see"},
    {"pdfjs/function_based_shading.pdf", 1, 150, 10.5, 0.04, "the same at 150 dpi"},
    // The gradient agrees within the band steps; the text painted through
    // the shading has harder glyph edges here (the glyph clip is not
    // anti-aliased like mutool's), which the share counts.
    {"pdfjs/ShowText-ShadingPattern.pdf", 1, 72, 2.8, 0.018,
     "an axial shading by sh and text filled with a shading pattern"},
    {"pdfjs/ShowText-ShadingPattern.pdf", 1, 150, 1.2, 0.008, "the same at 150 dpi"},
    {"pdfjs/issue20513.pdf", 1, 72, 0.5, 0.004, "shading-pattern fills on a large page"},
    {"pdfjs/issue20513.pdf", 1, 150, 0.45, 0.0035, "the same at 150 dpi"},
    // Text pages of a LaTeX book with TikZ shadings: most of the difference is
    // glyph rendering; the shaded figure itself is within a few grey levels.
    {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 3, 72, 1.6, 0.008,
     "axial and radial TikZ shadings among text"},
    {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 16, 72, 3.5, 0.02,
     "a radially shaded sphere among text"},
    {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 16, 150, 2.6, 0.016,
     "the same at 150 dpi"},
};

// A test for each page of kPages.
class ShadingRenderPages : public ::testing::TestWithParam<int> {};

TEST_P(ShadingRenderPages, ShadedPagesStayWithinLimitsAgainstMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    const ShadedPage& c = kPages[GetParam()];
    const std::string file = qvxtest::corpusDir() + "/" + c.file;
    if (!std::filesystem::exists(file)) QVX_SKIP_OR_FAIL() << "corpus file missing: " << file;
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page) + " at " +
                 std::to_string(c.dpi) + " dpi: " + c.why);
    qvxtest::RenderComparison r;
    std::string error;
    ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, file, c.page, c.dpi, &r,
                                                 &error))
        << error;
    std::printf("%s page %d at %d dpi: mean %.3f, share %.5f\n", c.file, c.page, c.dpi, r.mean,
                r.share);
    EXPECT_LE(std::abs(r.width - r.refWidth), 1);
    EXPECT_LE(std::abs(r.height - r.refHeight), 1);
    EXPECT_GE(r.mean, 0);
    EXPECT_LE(r.mean, c.maxMean);
    EXPECT_LE(r.share, c.maxShare);
}

INSTANTIATE_TEST_SUITE_P(Pages, ShadingRenderPages,
                         ::testing::Range(0, static_cast<int>(std::size(kPages))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const ShadedPage& c = kPages[info.param];
                             return qvxtest::testNameOf(std::string(c.file) + "_" +
                                                        std::to_string(c.page) + "_" +
                                                        std::to_string(c.dpi));
                         });

}  // namespace
