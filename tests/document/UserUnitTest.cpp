// Pages with a user unit ("UserUnit", a page's unit in multiples of 1/72
// inch): every output scales the page by it, as mutool and Ghostscript do:
// images (against mutool draw), PostScript and EPS (Ghostscript's drawing of
// our output against mutool draw) and text coordinates.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"
#include "textout/TextExtraction.h"
#include "textout/TextOutputDevice.h"

namespace {

// A page whose own dictionary has pageEntries (e.g. "/UserUnit 3"), under a
// page tree node with nodeEntries: a blue rectangle, a line of Helvetica
// text and a square annotation with its appearance.
std::string userUnitPdf(const std::string& pageEntries, const std::string& nodeEntries = "") {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + nodeEntries + " >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] " + pageEntries +
                    " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>");
    b.stream(4, "", "0 0 1 rg 20 30 100 150 re f BT /F1 24 Tf 30 250 Td (Unit) Tj ET");
    b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.object(6, "<< /Type /Annot /Subtype /Square /Rect [130 40 190 100] /F 4 /AP << /N 7 0 R >> >>");
    b.stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 60 60]", "1 0 0 rg 0 0 60 60 re f");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

int runFrontEnd(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"psconvert"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr);
}

TEST(UserUnitTest, TheUnitIsThePagesOwnPositiveNumber) {
    qvxtest::TempDir dir;
    struct Case {
        std::string page, node;
        double unit;
    } cases[] = {
        {"/UserUnit 3", "", 3},
        {"/UserUnit 0.5", "", 0.5},
        {"", "", 1},
        {"", "/UserUnit 3", 1},  // not inherited
        {"/UserUnit 0", "", 1},
        {"/UserUnit -2", "", 1},
        {"/UserUnit (3)", "", 1},
        {"/UserUnit 1e308", "", 1},  // would scale the boxes beyond a double
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page + " / node " + c.node);
        auto doc = doctest::openData(dir, userUnitPdf(c.page, c.node));
        ASSERT_TRUE(doc->isOk());
        Page* page = doc->catalog()->page(1);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(c.unit, page->userUnit());
        // The boxes themselves stay in the content's units.
        EXPECT_EQ(200, page->mediaBox()->x2);
        const PdfRect scaled = page->scaledBox(page->mediaBox());
        EXPECT_EQ(200 * c.unit, scaled.x2);
        EXPECT_EQ(300 * c.unit, scaled.y2);
    }
}

// Pages of 200 x 300 units of 3 (and of 2.5, rotated):
// the sizes, and what is drawn, as mutool draws them.
TEST(UserUnitTest, ImagesAndPostScriptAreScaledAsTheReferencesScaleThem) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    struct Case {
        const char* entries;
        int width, height;  // at 24 dpi
    } cases[] = {
        {"/UserUnit 3", 200, 300},
        {"/UserUnit 2.5 /Rotate 90", 250, 167},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const std::string pdf = dir.file("unit.pdf");
        qvxtest::writeFile(pdf, userUnitPdf(c.entries));
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, pdf, 1, 24, &r, &error))
            << error;
        std::printf("%s image: %dx%d, mean %.3f, share %.5f\n", c.entries, r.width, r.height,
                    r.mean, r.share);
        EXPECT_NEAR(r.refWidth, c.width, 1);
        EXPECT_NEAR(r.refHeight, c.height, 1);
        EXPECT_LE(std::abs(r.width - r.refWidth), 1);
        EXPECT_LE(std::abs(r.height - r.refHeight), 1);
        // Edges of the text and shapes (measured 1.6).
        EXPECT_LE(r.mean, 3.0);
        EXPECT_LE(r.share, 0.02);

        if (!qvxtest::haveTool("gs")) {
            QVX_SKIP_OR_FAIL() << "outside reference missing: gs (ghostscript)";
        }
        for (const char* mode : {"", "-eps"}) {
            SCOPED_TRACE(std::string("PostScript ") + mode);
            const std::string ps = dir.file("unit.ps");
            std::vector<std::string> args = {"-level2", "-paper", "match"};
            if (mode[0]) args.push_back(mode);
            args.insert(args.end(), {pdf, ps});
            ASSERT_EQ(runFrontEnd(args), 0);
            const std::string png = dir.file("gs.png");
            std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                           "-sDEVICE=png16m", "-r24", "-dTextAlphaBits=4",
                                           "-dGraphicsAlphaBits=4", "-sOutputFile=" + png};
            if (mode[0]) gs.push_back("-dEPSCrop");
            gs.push_back(ps);
            ASSERT_EQ(qvxtest::runCommand(gs).exitCode, 0);
            ASSERT_TRUE(qvxtest::compareImageWithMutool(png, dir, pdf, 1, 24, &r, &error)) << error;
            std::printf("%s %s: %dx%d, mean %.3f, share %.5f\n", c.entries,
                        mode[0] ? "EPS" : "PostScript", r.width, r.height, r.mean, r.share);
            EXPECT_LE(std::abs(r.width - r.refWidth), 1);
            EXPECT_LE(std::abs(r.height - r.refHeight), 1);
            // Ghostscript's and mutool's anti-aliasing of the edges (measured 2.1).
            EXPECT_LE(r.mean, 4.0);
            EXPECT_LE(r.share, 0.03);
        }
    }
}

// Text output places the text of a page with /UserUnit 3 where mutool's
// structured text puts it: a 600 x 900 page, the line at x 90, baseline 150.
TEST(UserUnitTest, TextCoordinatesAreScaled) {
    initEngineStrings();
    acquireRasterEngineConfig();
    qvxtest::TempDir dir;
    const std::string path = dir.file("unit.pdf");
    qvxtest::writeFile(path, userUnitPdf("/UserUnit 3"));
    {
        std::unique_ptr<PdfDocument> document;
        ASSERT_EQ(openTextDocument(path.c_str(), nullptr, nullptr, &document),
                  TextConversionResult::Ok);
        TextOutputDevice device;
        ASSERT_TRUE(drawPageText(document.get(), 1, 72, &device));
        EXPECT_EQ(600, device.pageWidth());
        EXPECT_EQ(900, device.pageHeight());
        const std::vector<TextLine> lines = device.rawLines(TextOutputDevice::Raw1);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ("Unit", lines[0].text);
        EXPECT_NEAR(90, lines[0].x, 0.01);
        EXPECT_NEAR(150, lines[0].y, 0.01);
        EXPECT_NEAR(72, lines[0].size, 0.01);
    }
    releaseRasterEngineConfig();
}

}  // namespace
