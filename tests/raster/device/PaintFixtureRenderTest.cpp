// Small pages written here, each showing one painting rule, rendered by the
// render tool and compared with `mutool draw` at the same resolution (mean
// absolute difference of RGB samples, 0-255, and the share of pixels where a
// channel differs by more than 64): transparency groups, invisible Type 3
// text, tiling patterns, radial shadings, shadings whose colour function
// changes between the ends of a band, and soft masks over a backdrop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/ImageReadBack.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"
#include "support/TrueTypeTestFont.h"

namespace {

// One page of the given size (qvxtest::onePagePdf).
std::string onePage(const std::string& size, const std::string& resources,
                    const std::string& content, const std::map<int, std::string>& extra = {}) {
    return qvxtest::onePagePdf(size, resources, content, extra);
}

// A Type 3 font whose glyph A is a "d0" square and B a "d1" square, each
// filling its 1000-unit cell.
const std::map<int, std::string> kType3Font = {
    {10,
     "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
     "0] /CharProcs << /A 11 0 R /B 12 0 R >> /Encoding << /Differences [65 /A /B] >> "
     "/FirstChar 65 /LastChar 66 /Widths [1000 1000] /Resources << >> >>"},
    {11, "stream:\n1000 0 d0 0 0 1000 1000 re f"},
    {12, "stream:\n1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"},
};

// A 2-point horizontal hatch: a 2 x 1 bar every 2 points in both directions.
std::string hatchPage(const std::string& steps) {
    return onePage("595 842", "<< /Pattern << /P 10 0 R >> >>",
                   "/Pattern cs /P scn 0 0 595 842 re f",
                   {{10, "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2 2] " +
                             steps + " /Resources << >>\n0 0 0 rg 0 0 2 1 re f"}});
}

// A radial shading from red to blue over a grey 100 x 100 page.
std::string radialPage(const std::string& coords, const std::string& extend) {
    return onePage("100 100", "<< /Shading << /S 10 0 R >> >>", "0.8 g 0 0 100 100 re f /S sh",
                   {{10, "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [" + coords +
                             "] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 "
                             "1] /N 1 >> /Extend [" + extend + "] >>"}});
}

// An 80 x 80 RGB image (a colour ramp), one sample a pixel at 72 dpi, over
// a red 100 x 100 page, written in hexadecimal (39,000 bytes) with the given
// "Length" text; without data when empty.
std::string imagePage(const std::string& lengthText, bool empty = false) {
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (int y = 0; y < 80 && !empty; ++y) {
        for (int x = 0; x < 80; ++x) {
            for (int value : {x * 3, y * 3, 255 - x * 2}) {
                hex += digits[value >> 4];
                hex += digits[value & 15];
            }
        }
        hex += '\n';
    }
    if (!empty) hex += '>';
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject "
                "<< /Im 5 0 R >> >> /Contents 4 0 R >>");
    b.stream(4, "", "1 0 0 rg 0 0 100 100 re f q 80 0 0 80 10 10 cm /Im Do Q");
    b.stream(5,
             "/Type /XObject /Subtype /Image /Width 80 /Height 80 /ColorSpace /DeviceRGB "
             "/BitsPerComponent 8" +
                 std::string(empty ? "" : " /Filter /ASCIIHexDecode"),
             hex, lengthText);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// The file with a line of other bytes (not white space or a comment, which
// a reader would skip) inserted before object number's "N 0 obj" line, as an
// edit that moved the object and kept "startxref" right but not the table's
// entries would leave it.
std::string movedObject(std::string pdf, int number) {
    const std::string inserted = "(bytes an edit put here)\n";
    const size_t at = pdf.find("\n" + std::to_string(number) + " 0 obj\n");
    if (at == std::string::npos) return pdf;
    pdf.insert(at + 1, inserted);
    const size_t digits = pdf.find_first_of("0123456789", pdf.rfind("startxref"));
    const size_t end = pdf.find_first_not_of("0123456789", digits);
    const unsigned long offset = std::stoul(pdf.substr(digits, end - digits));
    pdf.replace(digits, end - digits, std::to_string(offset + inserted.size()));
    return pdf;
}

// A shading over a 200 x 100 page whose colour function comes back to the
// same colour within every quarter of the range: a stitching function over
// the domain [-2 2] repeating a red-and-blue piece four times (axial: eight
// bands; radial: eight rings).
std::string repeatingShadingPage(const std::string& typeAndCoords) {
    return onePage(
        "200 100", "<< /Shading << /S 10 0 R >> >>", "/S sh",
        {{10, "<< /ShadingType " + typeAndCoords +
                  " /ColorSpace /DeviceRGB /Domain [-2 2] /Function << /FunctionType 3 "
                  "/Domain [-2 2] /Bounds [-1 0 1] /Encode [0 1 0 1 0 1 0 1] "
                  "/Functions [11 0 R 11 0 R 11 0 R 11 0 R] >> >>"},
         {11, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
              "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> "
              "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0 0 1] /N 1 >>] >>"}});
}

// An axial shading across a 200 x 100 page whose sampled function (257
// samples, one per 256th of the range) is white but for a black stripe of
// four samples, 3 points wide, that no quarter or eighth of the range ends
// in.
std::string sampledStripePage() {
    std::string samples(257, '\xff');
    for (int k = 100; k <= 103; ++k) samples[k] = '\0';
    return onePage("200 100", "<< /Shading << /S 10 0 R >> >>", "/S sh",
                   {{10, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] "
                         "/Function 11 0 R >>"},
                    {11, "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [257] "
                         "/BitsPerSample 8 /Encode [0 256]\n" + samples}});
}

// A red page painted through a soft mask whose group covers only the box
// [50 150] x [25 75] of the 200 x 100 page and paints a grey square and a
// white square in it; mask holds the mask dictionary's entries besides
// /G, groupSpace the group's /CS entry.
std::string softMaskPage(const std::string& mask, const std::string& groupSpace) {
    return onePage("200 100", "<< /ExtGState << /G 10 0 R >> >>",
                   "/G gs 1 0 0 rg 0 0 200 100 re f",
                   {{10, "<< /SMask << /Type /Mask " + mask + " /G 11 0 R >> >>"},
                    {11, "stream:/Type /XObject /Subtype /Form /BBox [50 25 150 75] /Group << "
                         "/S /Transparency " + groupSpace + " >>\n"
                         "0.5 g 60 35 30 30 re f 1 g 110 35 30 30 re f"}});
}

// A 200 x 200 page filled, under the graphics state `state` ("" or an
// ExtGState named A), with a tiling pattern whose cell is the page and which
// paints `cell` (its resources `cellResources`). Under a blue backdrop when
// `blue`.
std::string pageCellPage(const std::string& state, const std::string& cell,
                         const std::string& cellResources, bool blue = false) {
    return onePage("200 200", "<< /Pattern << /P 10 0 R >> /ExtGState << /A << /ca .5 >> >> >>",
                   std::string(blue ? "0 0 1 rg 0 0 200 200 re f " : "") + state +
                       " /Pattern cs /P scn 0 0 200 200 re f",
                   {{10, "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] "
                         "/XStep 200 /YStep 200 /Resources " + cellResources + "\n" + cell}});
}

struct FixturePage {
    const char* name;
    std::string pdf;
    int dpi;
    double maxMean;
    double maxShare;
    const char* why;
};

// Limits: flat areas agree exactly, so what remains is edge anti-aliasing
// (mutool's sampling differs from our 4 x 4 grid) and, for the radial
// shadings, the steps between our flat-coloured rings (at most 1/256 of the
// colour range apart) against mutool's smooth fill; the radial limits are
// the largest measured value (3.2 / 0.020) with a quarter more. A fault
// these pages show (an opaque group, a drawn invisible glyph, a missing band
// of tiles, a wrongly extended gradient) moves a whole region and passes
// them many times over.
std::vector<FixturePage> fixturePages() {
    std::vector<FixturePage> pages = {
        // A form that leaves a "q" open: its group is still painted at the
        // constant alpha of the state it was drawn in, over the red half.
        {"group with an unbalanced q",
         onePage("100 100", "<< /XObject << /F 10 0 R >> /ExtGState << /G 11 0 R >> >>",
                 "q 1 0 0 rg 0 0 50 100 re f /G gs /F Do Q",
                 {{10, "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S "
                       "/Transparency >>\nq 0 1 0 rg 20 20 60 60 re f"},
                  {11, "<< /ca 0.5 /CA 0.5 >>"}}),
         72, 0.6, 0.002, "half-transparent green over red and white (blends differ by 1)"},
        // Render mode 3 shows nothing; mutool agrees for "d1" glyphs (its
        // "d0" glyphs ignore the mode, which the next test covers).
        {"invisible d1 Type 3 text",
         onePage("200 100", "<< /Font << /T3 10 0 R >> >>",
                 "1 0 0 rg BT /T3 20 Tf 3 Tr 10 40 Td (BBBB) Tj 0 Tr (AB) Tj ET", kType3Font),
         72, 0.3, 0.002, "four invisible glyphs, then two visible ones after them"},
        // A glyph whose procedure paints through a soft mask of a gray
        // group: it draws into a glyph bitmap of gray coverage, and the
        // colours set after it are the page's RGB colours again (the green
        // square after the red one).
        {"colour after a Type 3 glyph with a soft mask",
         onePage("200 100", "<< /Font << /T3 10 0 R /M 20 0 R >> >>",
                 "1 0 0 rg BT /M 40 Tf 20 30 Td (A) Tj ET 0 1 0 rg BT /T3 40 Tf 100 30 Td (B) Tj ET",
                 [] {
                     std::map<int, std::string> objects = kType3Font;
                     objects[20] =
                         "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 "
                         "0 0 0.001 0 0] /CharProcs << /A 21 0 R >> /Encoding << /Differences [65 /A] "
                         ">> /FirstChar 65 /LastChar 65 /Widths [1000] /Resources << /ExtGState << /G "
                         "22 0 R >> >> >>";
                     objects[21] = "stream:\n1000 0 0 0 1000 1000 d1 /G gs 0 0 1000 1000 re f";
                     objects[22] = "<< /SMask << /S /Luminosity /G 23 0 R >> >>";
                     objects[23] =
                         "stream:/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Group << /S "
                         "/Transparency /CS /DeviceGray >>\n1 g 250 250 500 500 re f";
                     return objects;
                 }()),
         72, 0.3, 0.002, "a red and a green square"},
        // Clipping text whose one glyph the rasterizer refuses (a contour
        // of 1001 points without point data) clips everything away: the
        // red fill after it shows nowhere.
        {"text clip of a glyph that cannot be drawn",
         onePage("200 100", "<< /Font << /F 10 0 R >> >>",
                 "BT /F 60 Tf 7 Tr 20 30 Td (A) Tj ET 1 0 0 rg 0 0 200 100 re f",
                 [] {
                     ttftest::SimpleFont font;
                     font.glyphs = {"", ttftest::be16(1) + std::string(8, '\0') + ttftest::be16(1000) +
                                            ttftest::be16(0)};
                     return std::map<int, std::string>{
                         {10, "<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 65 "
                              "/LastChar 65 /Widths [600] /FontDescriptor 11 0 R >>"},
                         {11, "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 "
                              "1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 "
                              "/StemV 80 /FontFile2 12 0 R >>"},
                         {12, "stream:\n" + font.bytes()}};
                 }()),
         72, 0.3, 0.002, "a blank page"},
        // About 125,000 tiles over an A4 page.
        {"fine tiling over a page", hatchPage("/XStep 2 /YStep 2"), 72, 0.1, 0.001,
         "a 2 pt hatch, pixel-aligned at 72 dpi"},
        // At 180 dpi the bars are 2.5 pixels high: every fifth row is an
        // edge row, which our 4 x 4 sampling shades 165 where mutool shades
        // 118 (measured mean 9.4; the share stays 0).
        {"fine tiling over a page, bar edges inside pixels", hatchPage("/XStep 2 /YStep 2"), 180,
         10.5, 0.002, "the same hatch at 180 dpi: bar edges fall between pixels"},
        // About two million tiles over an A4 page, pixel-aligned at 288 dpi:
        // black and white rows.
        {"very fine tiling over a page",
         onePage("595 842", "<< /Pattern << /P 10 0 R >> >>", "/Pattern cs /P scn 0 0 595 842 re f",
                 {{10, "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.5 0.5] "
                       "/XStep 0.5 /YStep 0.5 /Resources << >>\n0 0 0 rg 0 0 0.5 0.25 re f"}}),
         288, 0.1, 0.001, "a half-point hatch, 2 x 2 pixels a tile"},
        // A tiling pattern whose cells each hold a red-to-blue shading, its
        // origin 1000 points off the page: the cell is drawn once with its
        // own area as the clip box (it had the page's, moved with the cell,
        // which missed the cell altogether: nothing was drawn, a mean of
        // 170). mutool's smooth gradient against our steps of 1/256: 10.1.
        {"shading in tiling cells whose origin lies off the page",
         onePage("200 100", "<< /Pattern << /P 10 0 R >> >>", "/Pattern cs /P scn 0 0 200 100 re f",
                 {{10, "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] "
                       "/XStep 20 /YStep 20 /Matrix [1 0 0 1 -1000 -1000] /Resources << /Shading "
                       "<< /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 20 0] "
                       "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 "
                       ">> >> >> >>\n/S sh"}}),
         72, 12.0, 0.002, "a gradient in every cell"},
        // Fills of a pattern whose cell is the page: one tile reaches the
        // page (its neighbours only share the partly covered pixels of the
        // page's edge at 100 dpi), and the cell's objects are painted as
        // each paints on the page, as at every resolution where the cell is
        // too large for a bitmap of its own: each takes the fill's opacity
        // or its own, and blends with the page. Drawn into a cell's bitmap
        // and composited as one at 72 and 100 dpi, they measured 2.1 / 0
        // (overlapping squares each at half opacity came out as one), 17 /
        // 0.25 (the cell's own opacity of 0.8 times the fill's 0.5) and 55
        // / 0.64 (a multiplying red square over blue as red, not black);
        // measured 0.41, 0.25 and 0.32 / 0.00001 now.
        {"overlapping squares in a page-sized cell, filled at half opacity",
         pageCellPage("/A gs", "1 0 0 rg 20 20 100 100 re f 0 1 0 rg 80 80 100 100 re f", "<< >>"),
         72, 0.8, 0.002, "two squares, the second over the first, each at half opacity"},
        {"a page-sized cell of its own opacity, filled at half opacity",
         pageCellPage("/A gs", "/B gs 1 0 0 rg 20 20 100 100 re f",
                      "<< /ExtGState << /B << /ca .8 >> >> >>"),
         72, 0.6, 0.002, "a square at the cell's opacity of 0.8"},
        {"a page-sized cell multiplying over the page",
         pageCellPage("", "/M gs 1 0 0 rg 20 20 160 160 re f",
                      "<< /ExtGState << /M << /BM /Multiply >> >> >>", true),
         100, 0.7, 0.002, "a black square (red times blue) on blue"},
        // Shadings whose colours change between the ends of a band: without
        // looking inside the bands the pages come out in one colour (a mean
        // of 66 and 24) or without the stripe (a mean of 3.9, a share of
        // 0.019). mutool takes the function's colours from a table of 256
        // entries over the domain, which puts each change of colour up to a
        // pixel away from where it lies (Ghostscript agrees with ours to the
        // pixel): measured 4.8 / 0.033 axial, 5.8 / 0.040 radial, 1.3 /
        // 0.0088 for the stripe.
        {"stitching function repeating its pieces, axial",
         repeatingShadingPage("2 /Coords [0 0 200 0]"), 150, 6.0, 0.045,
         "eight bands of a repeated stitching function"},
        {"stitching function repeating its pieces, radial",
         repeatingShadingPage("3 /Coords [100 50 0 100 50 50]"), 150, 7.5, 0.055,
         "eight rings of a repeated stitching function"},
        {"sampled function with a narrow stripe", sampledStripePage(), 150, 1.8, 0.013,
         "a 3-point black stripe in a white sampled function"},
        // Luminosity masks whose backdrop colour is not black: the page
        // outside the group's box takes the backdrop's luminosity, as an
        // empty pixel inside it does (left unpainted there, the pages
        // measured 126 / 0.74 and 14 / 0); measured 0.06 and 0.11 now.
        {"luminosity mask with a white backdrop",
         softMaskPage("/S /Luminosity /BC [1]", "/CS /DeviceGray"), 72, 0.8, 0.004,
         "red everywhere but through the grey square"},
        {"luminosity mask with a blue backdrop",
         softMaskPage("/S /Luminosity /BC [0 0 1]", "/CS /DeviceRGB"), 72, 0.8, 0.004,
         "light red where the group paints nothing"},
    };
    // The page's content stream moved a few bytes by an edit: its entry is
    // stale, the table still reads, and the object is found by a scan of
    // the file (mutool repairs the file). Before, the page came out white.
    pages.push_back({"content stream at a stale offset",
                     movedObject(onePage("100 100", "<< >>", "0 0 1 rg 10 10 80 80 re f"), 4), 72,
                     0.3, 0.003, "one filled square, pixel-aligned"});
    // A "Length" of 0 (or one far too short) before the whole image data:
    // the data runs to "endstream", as mutool reads it, instead of stopping
    // 5000 bytes in and leaving the lower part of the image black.
    // The limits allow for the one difference of the whole image: its edges
    // lie on pixel boundaries, and our images cover the pixels beyond them
    // (a row and a column, 161 pixels: measured 2.1 / 0.016).
    pages.push_back({"image whose Length is 0 though its data follows", imagePage("0"), 72, 2.5,
                     0.02, "the image's extra row and column only"});
    pages.push_back({"image whose Length is far too short", imagePage("100"), 72, 2.5, 0.02,
                     "the image's extra row and column only"});
    // Path operators inside a text object (an underline drawn between two
    // strings) leave the text position alone: the second glyph follows the
    // first. Type 3 squares, so that only edges can differ.
    pages.push_back({"path inside a text object",
                     onePage("200 100", "<< /Font << /T3 10 0 R >> >>",
                             "BT /T3 20 Tf 10 40 Td (A) Tj 0 0 1 RG 2 w 10 30 m 150 30 l S "
                             "0 0 1 rg 100 60 40 10 re f (B) Tj ET",
                             kType3Font),
                     72, 0.3, 0.003, "square edges only (before: the second square at the rectangle's corner)"});
    // Radial shadings: circles disjoint, touching, one inside the other,
    // concentric, with zero radii, shrinking or growing, along both axes
    // and diagonally, under each combination of Extend flags.
    const char* const radial[][3] = {
        {"25 50 10 65 50 20", "true true", "disjoint, growing"},
        {"30 50 15 65 50 20", "true true", "touching, growing"},
        {"25 50 20 75 50 5", "true true", "disjoint, shrinking to zero beyond the end"},
        {"25 50 20 75 50 5", "false false", "disjoint, no extension"},
        {"25 40 10 70 60 20", "true false", "diagonal, start extended"},
        {"25 40 10 70 60 20", "false true", "diagonal, end extended"},
        {"20 50 5 80 50 5", "true true", "equal radii"},
        {"30 50 0 70 50 0", "true true", "both radii zero"},
        {"70 30 25 30 70 10", "true true", "shrinking towards the upper left"},
        {"50 50 40 55 50 10", "true true", "small circle inside the large one"},
        {"45 50 0 55 55 30", "true true", "a point inside the end circle"},
        {"50 50 10 50 50 40", "true true", "concentric"},
        {"34.7 20.6 0 67.4 43.3 37.5", "true true",
         "zero start radius, nearly enclosed: the end extension covers the gradient"},
        {"50.8 56.2 0 76 91.2 27.7", "true false", "zero start radius, start extended"},
        {"27.2 90.6 32.8 18.2 75.6 16.2", "true false", "shrinking, start extended"},
        {"86.6 78.8 24.6 82.9 34.1 0", "false true", "zero end radius, end extended"},
    };
    for (const auto& r : radial) {
        pages.push_back({r[2], radialPage(r[0], r[1]), 72, 4.0, 0.025, "radial shading"});
    }
    return pages;
}

class PaintFixtureRenderTest : public ::testing::Test {
protected:
    qvxtest::TempDir dir;
};

constexpr size_t kPaintFixturePageGroups = 8;

// The fixture pages in groups, a test each.
class PaintFixturePageGroups : public PaintFixtureRenderTest,
                               public ::testing::WithParamInterface<int> {};

TEST_P(PaintFixturePageGroups, PagesStayWithinLimitsAgainstMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const auto rows = fixturePages();
    for (size_t i = static_cast<size_t>(GetParam()); i < rows.size();
         i += kPaintFixturePageGroups) {
        const FixturePage& page = rows[i];
        SCOPED_TRACE(std::string(page.name) + " at " + std::to_string(page.dpi) +
                     " dpi: " + page.why);
        const std::string file = dir.file("page.pdf");
        qvxtest::writeFile(file, page.pdf);
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, file, 1, page.dpi, &r,
                                                     &error))
            << error;
        std::printf("%s at %d dpi: mean %.3f, share %.5f\n", page.name, page.dpi, r.mean,
                    r.share);
        EXPECT_LE(std::abs(r.width - r.refWidth), 1);
        EXPECT_LE(std::abs(r.height - r.refHeight), 1);
        EXPECT_GE(r.mean, 0);
        EXPECT_LE(r.mean, page.maxMean);
        EXPECT_LE(r.share, page.maxShare);
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, PaintFixturePageGroups,
                         ::testing::Range(0, static_cast<int>(kPaintFixturePageGroups)));

// An image whose stream holds no data at all is left out: the page looks
// as it does without the image (Ghostscript agrees; mutool paints the
// missing samples black).
TEST_F(PaintFixtureRenderTest, ImageWithoutDataIsLeftOut) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const std::string file = dir.file("empty.pdf");
    qvxtest::writeFile(file, imagePage("0", true));
    std::string without = imagePage("0", true);
    const size_t draw = without.find("/Im Do");
    ASSERT_NE(draw, std::string::npos);
    without.replace(draw, 6, "      ");
    const std::string reference = dir.file("without.pdf");
    qvxtest::writeFile(reference, without);
    ASSERT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", "72", file, dir.file("out")}).exitCode,
              0);
    qvxtest::RenderComparison r;
    std::string error;
    ASSERT_TRUE(qvxtest::compareImageWithMutool(dir.file("out-1.png"), dir, reference, 1, 72, &r,
                                                &error))
        << error;
    EXPECT_EQ(r.width, r.refWidth);
    EXPECT_EQ(r.height, r.refHeight);
    EXPECT_EQ(r.mean, 0);
}

// Invisible text in a Type 3 font draws nothing, whether its glyphs use
// "d0" or "d1" (Ghostscript agrees; mutool draws "d0" glyphs whatever the
// mode), and it still advances: the visible glyph after it lands at 90 pt.
TEST_F(PaintFixtureRenderTest, InvisibleType3TextPaintsNothing) {
    ASSERT_TRUE(qvxtest::havePil());
    const std::string file = dir.file("invisible.pdf");
    qvxtest::writeFile(file, onePage("200 100", "<< /Font << /T3 10 0 R >> >>",
                                     "1 0 0 rg BT /T3 20 Tf 3 Tr 10 40 Td (ABAB) Tj 0 Tr (A) Tj ET",
                                     kType3Font));
    ASSERT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", "72", file, dir.file("out")}).exitCode,
              0);
    const qvxtest::ReadBack image = qvxtest::readBack(dir.file("out-1.png"));
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 100);
    int inked = 0, inkedAt90 = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.rgb[0][(size_t(y) * image.width + x) * 3];
            if (p[1] >= 128) continue;  // red or dark: painted
            ++inked;
            if (x >= 90 && x < 110 && y >= 40 && y < 60) ++inkedAt90;
        }
    }
    EXPECT_EQ(inked, 400);
    EXPECT_EQ(inkedAt90, 400);
}

// The soft mask outside its group's box has the value an empty pixel of
// the group has: the backdrop's luminosity for a luminosity mask, alpha 0
// for an alpha mask, each mapped by the transfer function (0.25 + 0.5 v
// here). Ghostscript agrees; mutool applies no transfer function to soft
// masks. The green channel of the red page shows the mask: 255 (1 - m).
TEST_F(PaintFixtureRenderTest, SoftMaskOutsideItsGroupTakesTheBackdrop) {
    ASSERT_TRUE(qvxtest::havePil());
    const std::string transfer =
        " /TR << /FunctionType 2 /Domain [0 1] /C0 [0.25] /C1 [0.75] /N 1 >>";
    struct MaskCase {
        const char* name;
        std::string mask, groupSpace;
        int outsideGreen;
    };
    const MaskCase cases[] = {
        {"luminosity, white backdrop", "/S /Luminosity /BC [1]", "/CS /DeviceGray", 0},
        {"luminosity, grey backdrop, transfer function", "/S /Luminosity /BC [0.5]" + transfer,
         "/CS /DeviceGray", 127},
        {"luminosity, default black backdrop, transfer function", "/S /Luminosity" + transfer,
         "/CS /DeviceGray", 191},
        {"luminosity, blue backdrop", "/S /Luminosity /BC [0 0 1]", "/CS /DeviceRGB", 227},
        {"alpha, transfer function", "/S /Alpha" + transfer, "/CS /DeviceGray", 191},
        {"alpha, no transfer function", "/S /Alpha /BC [1]", "", 255},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("mask.pdf");
        qvxtest::writeFile(file, softMaskPage(c.mask, c.groupSpace));
        ASSERT_EQ(
            qvxtest::runCommand({QVX_PAGERENDER, "-r", "72", file, dir.file("out")}).exitCode, 0);
        const qvxtest::ReadBack image = qvxtest::readBack(dir.file("out-1.png"));
        ASSERT_TRUE(image.ok);
        ASSERT_EQ(image.width, 200);
        ASSERT_EQ(image.height, 100);
        auto green = [&](int x, int y) { return image.rgb[0][(size_t(y) * 200 + x) * 3 + 1]; };
        // Outside the box at each side, and inside it where the group
        // paints nothing.
        for (const auto& [x, y] : {std::pair{10, 10}, {190, 90}, {100, 5}, {100, 50}}) {
            EXPECT_NEAR(green(x, y), c.outsideGreen, 2) << "at " << x << ", " << y;
        }
    }
}

// Tiles of a pattern whose step or origin is not a whole number of pixels
// meet without a seam: cells filled whole with blue paint the page blue to
// the last pixel, and the rows of a hatch of full-width bars are each of
// one shade (a lighter pixel where two tiles met made them dashed). Steps
// of 4.17, 4.58 and 5.42 pixels, a pattern matrix that scales the cell, one
// that turns it a quarter, and whole-pixel steps whose origin lies between
// pixels (those cells stay where they lie, as mutool places them, and the
// pixels two cells share are folded together). Ghostscript draws the blue
// pages the same; mutool leaves seams of its own there, and dashes the
// hatch.
TEST_F(PaintFixtureRenderTest, TilesMeetWhateverTheirStep) {
    ASSERT_TRUE(qvxtest::havePil());
    struct TileCase {
        const char* name;
        std::string cell;  // the pattern's own entries and its content
        int dpi;
        bool solid;  // blue cells, else black bars
    };
    const std::string solid = "/BBox [0 0 3 3] /XStep 3 /YStep 3 /Resources << >>\n"
                              "0 0 1 rg 0 0 3 3 re f";
    const TileCase cases[] = {
        {"solid cells, 4.17-pixel step", solid, 100, true},
        {"solid cells, 4.58-pixel step", solid, 110, true},
        {"solid cells, 5.42-pixel step", solid, 130, true},
        {"solid cells scaled by the pattern matrix", "/Matrix [0.7 0 0 1.3 0.4 0.2] " + solid, 100,
         true},
        {"solid cells turned a quarter", "/Matrix [0 1 -1 0 0.3 0] " + solid, 110, true},
        {"solid cells of a whole-pixel step off the pixel grid",
         "/Matrix [1 0 0 1 0.5 0.4] " + solid, 72, true},
        {"solid cells of a whole-pixel step, page height not a whole number of pixels",
         "/BBox [0 0 12 12] /XStep 12 /YStep 12 /Resources << >>\n0 0 1 rg 0 0 12 12 re f", 150,
         true},
        {"hatch of full-width bars", "/BBox [0 0 3 3] /XStep 3 /YStep 3 /Resources << >>\n"
                                     "0 0 0 rg 0 1 3 1 re f", 110, false},
        {"hatch of full-width bars, whole-pixel step off the pixel grid",
         "/Matrix [1 0 0 1 0.5 0.4] /BBox [0 0 3 3] /XStep 3 /YStep 3 /Resources << >>\n"
         "0 0 0 rg 0 1 3 1 re f", 72, false},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.dpi) + " dpi");
        const std::string file = dir.file("tiles.pdf");
        qvxtest::writeFile(file, onePage("200 100", "<< /Pattern << /P 10 0 R >> >>",
                                         "/Pattern cs /P scn 0 0 200 100 re f",
                                         {{10, "stream:/PatternType 1 /PaintType 1 /TilingType 1 " +
                                                   c.cell}}));
        const std::string dpi = std::to_string(c.dpi);
        ASSERT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", dpi, file, dir.file("out")}).exitCode,
                  0);
        const qvxtest::ReadBack image = qvxtest::readBack(dir.file("out-1.png"));
        ASSERT_TRUE(image.ok);
        const auto& rgb = image.rgb[0];
        auto at = [&](int x, int y, int k) { return rgb[(size_t(y) * image.width + x) * 3 + k]; };
        // Away from the page's edges, which cut cells.
        int seams = 0;
        for (int y = 2; y < image.height - 2; ++y) {
            for (int x = 2; x < image.width - 2; ++x) {
                if (c.solid) {
                    seams += at(x, y, 0) != 0 || at(x, y, 1) != 0 || at(x, y, 2) != 255;
                } else {
                    // Two parts of a pixel folded together may round
                    // a level apart from one fill's cover.
                    seams += std::abs(int(at(x, y, 0)) - int(at(2, y, 0))) > 2;
                }
            }
        }
        EXPECT_EQ(seams, 0);
        if (!c.solid) continue;
        QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
        ASSERT_EQ(qvxtest::runCommand({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                       "-sDEVICE=png16m", "-r" + dpi, "-dGraphicsAlphaBits=4",
                                       "-sOutputFile=" + dir.file("gs.png"), file})
                      .exitCode,
                  0);
        const qvxtest::ReadBack reference = qvxtest::readBack(dir.file("gs.png"));
        ASSERT_TRUE(reference.ok);
        ASSERT_EQ(reference.width, image.width);
        ASSERT_EQ(reference.height, image.height);
        double sum = 0;
        for (size_t i = 0; i < rgb.size(); ++i) {
            sum += std::abs(int(rgb[i]) - int(reference.rgb[0][i]));
        }
        EXPECT_LE(sum / double(rgb.size()), 0.5);
    }
}

// A pattern whose tiles lie far closer together than the pixels (a
// thousand tiles to a point, made so by the pattern's matrix, by its step,
// turned, or by a lattice given by two long steps whose difference is tiny)
// shows, in every pixel, the average of a period: each cell's colours in
// the share of it they cover, a quarter of the page blue, or half red over
// blue. Ghostscript draws the upright ones as such an average (its
// coverage rules come to 187 where the exact share gives 191, a level or
// eight below ours: measured 2.7 and 5.3 to 5.5); it does not finish the
// turned ones within minutes, and mutool leaves cells this small out
// altogether, so those are held against the exact average.
TEST_F(PaintFixtureRenderTest, TilesFarFinerThanAPixelShowTheirAverage) {
    ASSERT_TRUE(qvxtest::havePil());
    struct FineCase {
        const char* name;
        std::string cell;  // the pattern's own entries and its content
        int average[3];    // the exact average of a period
        double maxMean;    // against Ghostscript; 0: against the exact average
    };
    const std::string quarter = " /Resources << >>\n0 0 1 rg 0 0 .5 .5 re f";
    const FineCase cases[] = {
        {"cells scaled by a millionth",
         "/BBox [0 0 1000 1000] /XStep 1000 /YStep 1000 /Matrix [.000001 0 0 .000001 0 0] "
         "/Resources << >>\n0 0 1 rg 0 0 500 500 re f",
         {191, 191, 255}, 3.5},
        {"a step of a thousandth",
         "/BBox [0 0 .001 .001] /XStep .001 /YStep .001 /Resources << >>\n"
         "0 0 1 rg 0 0 .0005 .0005 re f",
         {191, 191, 255}, 3.5},
        {"two colours, one over the other",
         "/BBox [0 0 .001 .001] /XStep .001 /YStep .001 /Resources << >>\n"
         "0 0 1 rg 0 0 .001 .001 re f 1 0 0 rg 0 0 .0005 .001 re f",
         {128, 0, 128}, 7},
        {"turned an eighth",
         "/BBox [0 0 1 1] /XStep 1 /YStep 1 /Matrix [.0007071 .0007071 -.0007071 .0007071 0 0]" +
             quarter,
         {191, 191, 255}, 0},
        {"steps of five points whose difference is a thousandth",
         "/BBox [0 0 1 1] /XStep 1 /YStep 1 /Matrix [.001 0 5.0003 .001 0 0]" + quarter,
         {191, 191, 255}, 0},
    };
    for (const FineCase& c : cases) {
        for (const int dpi : {72, 150}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " dpi");
            const std::string file = dir.file("fine.pdf");
            qvxtest::writeFile(file, onePage("200 100", "<< /Pattern << /P 10 0 R >> >>",
                                             "/Pattern cs /P scn 0 0 200 100 re f",
                                             {{10, "stream:/PatternType 1 /PaintType 1 "
                                                   "/TilingType 1 " + c.cell}}));
            ASSERT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", std::to_string(dpi), file,
                                           dir.file("out")})
                          .exitCode,
                      0);
            const qvxtest::ReadBack image = qvxtest::readBack(dir.file("out-1.png"));
            ASSERT_TRUE(image.ok);
            const auto& rgb = image.rgb[0];
            // The last column and row at 150 dpi are partly off the page.
            int off = 0;
            for (int y = 0; y + 1 < image.height; ++y) {
                for (int x = 0; x + 1 < image.width; ++x) {
                    for (int k = 0; k < 3; ++k) {
                        off += std::abs(int(rgb[(size_t(y) * image.width + x) * 3 + k]) -
                                        c.average[k]) > 2;
                    }
                }
            }
            EXPECT_EQ(off, 0);
            if (c.maxMean == 0) continue;
            QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
            std::string error;
            ASSERT_TRUE(qvxtest::ghostscriptPng(file, dir.file("gs.png"), dpi, false, &error)) << error;
            qvxtest::RenderComparison d;
            ASSERT_TRUE(qvxtest::compareImages(dir.file("out-1.png"), dir.file("gs.png"), &d, &error))
                << error;
            std::printf("%s at %d dpi: mean %.2f, share %.5f\n", c.name, dpi, d.mean, d.share);
            EXPECT_LE(d.mean, c.maxMean);
            // Only where the page's edge cuts the last column of pixels
            // (measured 0.0024 for the two colours at 150 dpi).
            EXPECT_LE(d.share, 0.005);
        }
    }
}

// Hostile tilings end with the page written, within the test time-out: a
// step tiny against the page (XStep 0.001 over A4, about 250 million cells),
// and half a million page-sized cells 2 points apart, each of which covers
// the whole page (10^11 pixels if every tile were composited; the pixels a
// fill draws are bounded by a multiple of its clip box).
TEST_F(PaintFixtureRenderTest, HostileTilingsEnd) {
    const std::string pages[] = {
        hatchPage("/XStep 0.001 /YStep 2"),
        onePage("595 842", "<< /Pattern << /P 10 0 R >> >>", "/Pattern cs /P scn 0 0 595 842 re f",
                {{10, "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 595 842] "
                      "/XStep 2 /YStep 2 /Resources << >>\n0 0 0 rg 0 0 595 842 re f"}}),
    };
    for (const std::string& pdf : pages) {
        const std::string file = dir.file("hostile.pdf");
        qvxtest::writeFile(file, pdf);
        std::remove(dir.file("out-1.png").c_str());
        EXPECT_EQ(
            qvxtest::runCommand({QVX_PAGERENDER, "-r", "72", file, dir.file("out")}).exitCode, 0);
        std::FILE* out = std::fopen(dir.file("out-1.png").c_str(), "rb");
        EXPECT_TRUE(out);
        if (out) std::fclose(out);
    }
}

}  // namespace
