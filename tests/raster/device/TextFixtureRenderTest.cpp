// Small pages of text written here, rendered by the render tool and written
// as PostScript drawn by Ghostscript, each compared with `mutool draw` at
// the same resolution by the project's measure (mean absolute difference
// of RGB samples, 0-255, and the share of pixels where a channel differs by
// more than 64): Type 3 glyphs declared with "d1" whose procedures set
// colours, and glyphs too large for a glyph bitmap (poster lettering of
// 1,400 to 50,000 points through "Tf", "Tm" and "cm", turned, stroked and
// clipping) in every font kind, Type 3 glyphs painting an image mask too.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "postscript/PostScriptFrontEnd.h"
#include "support/EmbeddableFonts.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

// A Type 3 font of 1000-unit glyphs A to I whose procedures, declared with
// "d1", set a colour (each by another operator) before they paint an
// 800-unit square; H declares a box larger than the font's (too large for
// the glyph caches' slots) and I is a "d0" glyph, whose colour counts.
std::map<int, std::string> colouringType3Font() {
    const std::string d1 = "stream:\n1000 0 0 0 800 800 d1 ";
    const std::string square = " 0 0 800 800 re f";
    return {
        {10, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
             "0.001 0 0] /CharProcs << /A 11 0 R /B 12 0 R /C 13 0 R /D 14 0 R /E 15 0 R /F 16 "
             "0 R /G 17 0 R /H 18 0 R /I 19 0 R >> /Encoding << /Differences [65 /A /B /C /D /E "
             "/F /G /H /I] >> /FirstChar 65 /LastChar 73 /Widths [1000 1000 1000 1000 1000 1000 "
             "1000 1000 1000] /Resources << >> >>"},
        {11, d1 + "0 g" + square},
        {12, d1 + "1 0 0 RG 0 G 100 w 100 100 600 600 re S"},
        {13, d1 + "1 0 0 rg" + square},
        {14, d1 + "0 0 0 1 k" + square},
        {15, d1 + "/DeviceGray cs 0 sc" + square},
        {16, d1 + "/DeviceRGB cs 0 0 0 scn" + square},
        {17, d1 + "0.5 g" + square},
        {18, "stream:\n1000 0 -500 -500 1500 1500 d1 0 g" + square},
        {19, "stream:\n1000 0 d0 1 0 0 rg" + square},
    };
}

// The font programs drawn large, cut to the one glyph shown.
const qvxtest::EmbeddableFonts* fontPrograms(std::string* error) {
    static qvxtest::TempDir dir;
    static qvxtest::EmbeddableFonts fonts;
    static std::string failure;
    static const bool ready = qvxtest::prepareEmbeddableFonts(dir, "H", &fonts, &failure);
    *error = failure;
    return ready ? &fonts : nullptr;
}

const std::string kDescriptor =
    "/Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 "
    "/CapHeight 700 /StemV 80";

// The font F of the large-text pages, by kind: its resource objects.
std::map<int, std::string> largeFont(const std::string& kind,
                                     const qvxtest::EmbeddableFonts* programs) {
    if (kind == "standard") {
        return {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
    }
    if (kind == "not embedded TrueType") {
        return {{10, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 72 "
                     "/LastChar 72 /Widths [722] /FontDescriptor 11 0 R >>"},
                {11, "<< /Type /FontDescriptor /FontName /Arial " + kDescriptor + " >>"}};
    }
    if (kind == "Type 1") {
        const qvxtest::Type1Parts& p = programs->type1Parts;
        return {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor "
                     "11 0 R >>"},
                {11, "<< /Type /FontDescriptor /FontName /NimbusSans-Regular " + kDescriptor +
                         " /FontFile 12 0 R >>"},
                {12, "stream:/Length1 " + std::to_string(p.clear.size()) + " /Length2 " +
                         std::to_string(p.binary.size()) + " /Length3 " +
                         std::to_string(p.trailer.size()) + "\n" + programs->type1}};
    }
    if (kind == "TrueType") {
        return {{10, "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 72 "
                     "/LastChar 72 /Widths [752] /Encoding /WinAnsiEncoding /FontDescriptor 11 0 "
                     "R >>"},
                {11, "<< /Type /FontDescriptor /FontName /DejaVuSans " + kDescriptor +
                         " /FontFile2 12 0 R >>"},
                {12, "stream:/Length1 " + std::to_string(programs->trueType.size()) + "\n" +
                         programs->trueType}};
    }
    if (kind == "CFF") {
        return {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusCff /Encoding << "
                     "/Differences [72 /H] >> /FontDescriptor 11 0 R >>"},
                {11, "<< /Type /FontDescriptor /FontName /NimbusCff " + kDescriptor +
                         " /FontFile3 12 0 R >>"},
                {12, "stream:/Subtype /Type1C\n" + programs->cff}};
    }
    if (kind == "Type 3 image mask") {
        // An H whose "d1" procedure paints a 16 x 16 image mask (in line,
        // rows of bits set in a pattern of their own) over its whole box.
        std::string bits;
        for (int y = 0; y < 16; ++y) {
            char row[8];
            std::snprintf(row, sizeof row, "%02X%02X", (y * 37 + 11) & 255, (y * 91 + 200) & 255);
            bits += row;
        }
        return {{10, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix "
                     "[0.001 0 0 0.001 0 0] /CharProcs << /H 11 0 R >> /Encoding << /Differences "
                     "[72 /H] >> /FirstChar 72 /LastChar 72 /Widths [1000] /Resources << >> >>"},
                {11, "stream:\n1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm BI /W 16 /H 16 "
                     "/IM true /F /AHx ID " + bits + "> EI Q"}};
    }
    // Type 3: an H of three bars, "d1" or "d0".
    const std::string shape = "0 0 150 700 re 450 0 150 700 re 150 300 300 100 re f";
    return {{10, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 "
                 "0.001 0 0] /CharProcs << /H 11 0 R >> /Encoding << /Differences [72 /H] >> "
                 "/FirstChar 72 /LastChar 72 /Widths [700] /Resources << >> >>"},
            {11, kind == "Type 3 d1" ? "stream:\n700 0 0 0 600 700 d1 " + shape
                                     : "stream:\n700 0 d0 " + shape}};
}

struct TextPage {
    const char* name;
    // The page's PDF; empty with *error set when the fonts it needs are
    // not there.
    std::function<std::string(std::string* error)> pdf;
    int dpi;
    // The image against mutool, and the PostScript (levels 2 and 3) drawn
    // by Ghostscript against mutool.
    double maxMean, maxShare, maxPsMean, maxPsShare;
};

// The PostScript drawn by Ghostscript against Ghostscript's drawing of the
// page's PDF: the same glyphs in the same places (measured 0 but for the
// clipping page, 0.33 / 0.0019, where Ghostscript's clip and ours meet
// along the glyph's edges differently).
constexpr double kMaxGsMean = 0.6, kMaxGsShare = 0.004;

// A page of "H" in font kind shown by content (resource F), size "W H".
TextPage largeText(const char* name, const std::string& kind, const std::string& size,
                   const std::string& content, int dpi, double maxMean, double maxShare,
                   double maxPsMean, double maxPsShare) {
    auto pdf = [kind, size, content](std::string* error) {
        const qvxtest::EmbeddableFonts* programs = nullptr;
        if (kind == "Type 1" || kind == "TrueType" || kind == "CFF") {
            programs = fontPrograms(error);
            if (!programs) return std::string();
        }
        return qvxtest::onePagePdf(size, "<< /Font << /F 10 0 R >> >>", content,
                                   largeFont(kind, programs));
    };
    return {name, pdf, dpi, maxMean, maxShare, maxPsMean, maxPsShare};
}

// Limits. The image limits are about twice what was measured with the
// mend (means 0.02 to 0.35, shares up to 0.0013): flat areas agree, and
// the rest is anti-aliasing along the edges (our outline fills and
// FreeType's bitmaps against mutool's, the edge fringe of our fills of the
// Type 3 squares). Without the mend the large glyphs were not drawn (means
// of 42 to 255, shares of 0.17 to 1; the pages of 1,400 points, of 400
// points at 300 dpi and of Type 3 glyphs were drawn, and guard what they
// drew) and the "d1" glyphs came out empty, half painted or black (19.6 /
// 0.125 in images, 9.5 / 0.134 in PostScript, where they were painted in
// their own colours).
// Ghostscript draws glyphs of 1,400 points and more about one per cent
// smaller than mutool, from the PDF itself too (a mean of 3.2 to 9.2, a
// share of 0.016 to 0.050 on these pages); the PostScript limits against
// mutool are those values with a quarter more, and kMaxGsMean and
// kMaxGsShare hold it to Ghostscript's own drawing of the page.
const std::vector<TextPage>& textPages() {
    static const std::vector<TextPage> pages = [] {
        std::vector<TextPage> p;
        const std::string colours = "0 0.6 0 rg BT /T 30 Tf 10 40 Td (ABCDEFGHI) Tj ET";
        auto colourPage = [colours](std::string*) {
            return qvxtest::onePagePdf("300 100", "<< /Font << /T 10 0 R >> >>", colours,
                                       colouringType3Font());
        };
        // At 150 dpi the squares' edges fall inside pixels.
        p.push_back({"d1 glyphs setting colours", colourPage, 72, 1.0, 0.004, 0.3, 0.002});
        p.push_back({"d1 glyphs setting colours 150 dpi", colourPage, 150, 1.5, 0.006, 0.9,
                     0.008});
        const std::string h = "/F 1500 Tf 50 50 Td (H) Tj ET";
        p.push_back(largeText("standard 1400 pt", "standard", "1200 1200",
                              "BT /F 1400 Tf 50 50 Td (H) Tj ET", 72, 0.3, 0.002, 4.0, 0.02));
        p.push_back(largeText("standard 1500 pt", "standard", "1200 1200", "BT " + h, 72, 0.4,
                              0.002, 7.2, 0.031));
        p.push_back(largeText("standard through Tm", "standard", "1200 1200",
                              "BT /F 1 Tf 1500 0 0 1500 50 50 Tm (H) Tj ET", 72, 0.4, 0.002, 7.2,
                              0.031));
        p.push_back(largeText("standard through cm", "standard", "1200 1200",
                              "20 0 0 20 0 0 cm BT /F 75 Tf 2.5 2.5 Td (H) Tj ET", 72, 0.4, 0.002,
                              7.2, 0.031));
        p.push_back(largeText("standard 3000 pt beyond the page", "standard", "1200 1200",
                              "BT /F 3000 Tf -200 -300 Td (H) Tj ET", 36, 0.4, 0.002, 0.3, 0.002));
        // The page lies inside the H's left stem, whose advance of 36,100
        // pixels is beyond what a copy of a FreeType glyph holds.
        p.push_back(largeText("standard 50000 pt", "standard", "300 300",
                              "BT /F 50000 Tf -6350 -15000 Td (H) Tj ET", 72, 0.1, 0.001, 0.1,
                              0.001));
        p.push_back(largeText("standard turned", "standard", "1500 1500",
                              "BT /F 1500 Tf 0.866 0.5 -0.5 0.866 500 50 Tm (H) Tj ET", 72, 0.3,
                              0.002, 4.7, 0.02));
        p.push_back(largeText("standard stroked", "standard", "1200 1200",
                              "1 0 0 RG 20 w BT 1 Tr " + h, 72, 0.4, 0.002, 9.7, 0.063));
        p.push_back(largeText("standard filled and stroked", "standard", "1200 1200",
                              "0 0 1 rg 1 0 0 RG 20 w BT 2 Tr " + h, 72, 0.4, 0.002, 9.7, 0.063));
        p.push_back(largeText("standard clipping", "standard", "1200 1200",
                              "BT 7 Tr " + h + " 1 0 0 rg 0 0 1200 1200 re f", 72, 0.3, 0.002,
                              4.9, 0.03));
        // An em of 1,667 pixels: filled from its outline at a size that
        // was drawn from a bitmap before (measured 0.17 then).
        p.push_back(largeText("standard 400 pt at 300 dpi", "standard", "400 400",
                              "BT /F 400 Tf 20 20 Td (H) Tj ET", 300, 0.1, 0.001, 0.3, 0.002));
        // Type 3 glyphs of 3,000 points that paint an image mask reaching
        // far past the page, upright, turned, and through a clip that cuts
        // the page's corner (the mask's pixels inside the clip's rectangle
        // go straight through, those along the cut one at a time). mutool
        // puts the edges of the mask's cells (94 pixels a side) a few
        // pixels from where Ghostscript and we do (measured against mutool
        // 5.7 / 0.022 upright, 13.2 / 0.052 turned; against Ghostscript 0
        // and 0.67 / 0.0026): the limits are those with a quarter more, and
        // a mask drawn in part or not at all is far past them.
        struct MaskPage {
            const char* name;
            std::string content;
            double maxMean, maxShare;
        };
        const std::string shown = "BT /F 3000 Tf -700 -900 Td (H) Tj ET";
        for (const MaskPage& m :
             {MaskPage{"Type 3 image mask 3000 pt", shown, 7.1, 0.028},
              MaskPage{"Type 3 image mask 3000 pt turned",
                       "BT /F 3000 Tf .9 .1 -.1 .9 -600 -800 Tm (H) Tj ET", 16.6, 0.065},
              MaskPage{"Type 3 image mask 3000 pt clipped",
                       "0 0 m 1200 0 l 1200 900 l 900 1200 l 0 1200 l h W n " + shown, 7.1,
                       0.028}}) {
            p.push_back(largeText(m.name, "Type 3 image mask", "1200 1200", m.content, 72,
                                  m.maxMean, m.maxShare, m.maxMean, m.maxShare));
        }
        struct Kind {
            const char* name;
            double maxMean, maxShare, maxPsMean, maxPsShare;
        };
        // The Type 3 glyphs, drawn before as well, guard what they drew.
        for (const Kind& k : {Kind{"not embedded TrueType", 0.4, 0.002, 7.2, 0.031},
                              Kind{"Type 1", 0.5, 0.002, 7.2, 0.031},
                              Kind{"TrueType", 0.7, 0.003, 11.6, 0.049},
                              Kind{"CFF", 0.5, 0.002, 7.2, 0.031},
                              Kind{"Type 3 d1", 0.1, 0.001, 0.1, 0.001},
                              Kind{"Type 3 d0", 0.1, 0.001, 0.1, 0.001}}) {
            p.push_back(largeText(k.name, k.name, "1200 1200", "BT " + h, 72, k.maxMean,
                                  k.maxShare, k.maxPsMean, k.maxPsShare));
        }
        return p;
    }();
    return pages;
}

class TextFixtureRenderTest : public ::testing::TestWithParam<int> {
protected:
    qvxtest::TempDir dir;
};

// The page's image and its PostScript at levels 2 and 3 against mutool,
// and the PostScript against Ghostscript's drawing of the PDF.
TEST_P(TextFixtureRenderTest, MatchesMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const TextPage& page = textPages()[size_t(GetParam())];
    std::string error;
    const std::string pdf = page.pdf(&error);
    QVX_REQUIRE_REFERENCE(!pdf.empty(), error);
    const std::string file = dir.file("page.pdf");
    qvxtest::writeFile(file, pdf);

    qvxtest::RenderComparison r;
    ASSERT_TRUE(
        qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, file, 1, page.dpi, &r, &error))
        << error;
    std::printf("%s at %d dpi: mean %.3f, share %.5f\n", page.name, page.dpi, r.mean, r.share);
    EXPECT_LE(std::abs(r.width - r.refWidth), 1);
    EXPECT_LE(std::abs(r.height - r.refHeight), 1);
    EXPECT_GE(r.mean, 0);
    EXPECT_LE(r.mean, page.maxMean);
    EXPECT_LE(r.share, page.maxShare);

    const std::string gsOfPdf = dir.file("gs-pdf.png");
    ASSERT_TRUE(qvxtest::ghostscriptPng(file, gsOfPdf, page.dpi, false, &error)) << error;
    for (const char* level : {"-level2", "-level3"}) {
        SCOPED_TRACE(level);
        const std::string ps = dir.file("page.ps");
        std::vector<const char*> argv = {"psconvert", level, "-paper", "match", file.c_str(),
                                         ps.c_str()};
        ASSERT_EQ(runPostScriptFrontEnd(int(argv.size()), argv.data(), nullptr), 0);
        const std::string gsOfPs = dir.file("gs-ps.png");
        ASSERT_TRUE(qvxtest::ghostscriptPng(ps, gsOfPs, page.dpi, false, &error)) << error;
        ASSERT_TRUE(qvxtest::compareImageWithMutool(gsOfPs, dir, file, 1, page.dpi, &r, &error))
            << error;
        std::printf("%s, PostScript %s: mean %.3f, share %.5f\n", page.name, level, r.mean,
                    r.share);
        EXPECT_LE(r.mean, page.maxPsMean);
        EXPECT_LE(r.share, page.maxPsShare);
        ASSERT_TRUE(qvxtest::compareImages(gsOfPs, gsOfPdf, &r, &error)) << error;
        std::printf("%s, PostScript %s against Ghostscript's PDF: mean %.3f, share %.5f\n",
                    page.name, level, r.mean, r.share);
        EXPECT_EQ(r.width, r.refWidth);
        EXPECT_EQ(r.height, r.refHeight);
        EXPECT_LE(r.mean, kMaxGsMean);
        EXPECT_LE(r.share, kMaxGsShare);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, TextFixtureRenderTest,
                         ::testing::Range(0, int(textPages().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = textPages()[size_t(info.param)].name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
