// A resource name missing from a page's own "Resources" but given by the
// "Resources" of a page-tree node above it (which the page's own replaced):
// the page's content, and the forms it runs, find it there, for every kind
// of resource; nearer resources still win. In the font case the text is
// drawn where `mutool draw` draws it (mutool draws it in its default face),
// in images and PostScript (whose set-up defines the font), and is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../content/ContentTestSupport.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineStrings.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/PageTrace.h"
#include "support/PdfBuilder.h"
#include "support/RecordingDevice.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"
#include "textout/TextExtraction.h"
#include "textout/TextOutputDevice.h"

namespace {

// A page (object 3) under a node (object 6) under the root (object 2): the
// root's resource entries are rootResources, the page's own pageResources;
// the intermediate node has none. objects: further objects by number (from
// 7 on, as contenttest::writeObjects writes them).
std::string treePdf(const std::string& rootResources, const std::string& pageResources,
                    const std::string& content, const std::map<int, std::string>& objects = {},
                    const std::string& catalogEntries = "") {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>");
    b.object(2, "<< /Type /Pages /Kids [6 0 R] /Count 1 /Resources << " + rootResources +
                    " >> >>");
    b.object(6, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 200 150] /Resources << " +
                    pageResources + " >> /Contents 4 0 R >>");
    b.stream(4, "", content);
    b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    contenttest::writeObjects(b, objects);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

std::unique_ptr<qvxtest::RecordingDevice> tracePdf(const qvxtest::TempDir& dir,
                                                   const std::string& data) {
    const std::string path = dir.file("tree.pdf");
    qvxtest::writeFile(path, data);
    PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
    auto device = std::make_unique<qvxtest::RecordingDevice>(false);
    if (doc.isOk()) qvxtest::tracePage(&doc, 1, device.get());
    return device;
}

bool anyLine(const qvxtest::RecordingDevice& device, const std::string& op,
             const std::string& text) {
    for (const qvxtest::RecordedCall& c : device.only({op})) {
        if (c.line.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(InheritedResourcesTest, EveryKindIsFoundAboveThePage) {
    acquireRasterEngineConfig();
    qvxtest::TempDir dir;
    const std::string ownResources = "/XObject << >>";
    struct Case {
        const char* name;
        std::string rootResources, pageResources, content;
        std::map<int, std::string> objects;
        std::string catalogEntries;
        std::function<bool(const qvxtest::RecordingDevice&)> drawn;
    };
    const std::vector<Case> cases = {
        {"Font", "/Font << /F1 5 0 R >>", ownResources, "BT /F1 20 Tf 10 100 Td (H) Tj ET", {}, "",
         [](const qvxtest::RecordingDevice& d) { return anyLine(d, "glyph", "unicode=48"); }},
        {"XObject", "/XObject << /X1 7 0 R >>", "/Font << >>", "/X1 Do",
         {{7, "stream:/Type /XObject /Subtype /Form /BBox [0 0 200 150]|1 0 0 rg 10 10 50 50 re f"}},
         "", [](const qvxtest::RecordingDevice& d) { return anyLine(d, "fill", "DeviceRGB[1 0 0]"); }},
        {"ExtGState", "/ExtGState << /G1 << /LW 10 >> >>", ownResources,
         "/G1 gs 20 20 m 180 130 l S", {}, "",
         [](const qvxtest::RecordingDevice& d) { return anyLine(d, "stroke", "width=10 "); }},
        {"ColorSpace",
         "/ColorSpace << /C1 [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
         "/C0 [1 1 1] /C1 [0 0.6 0] /N 1 >>] >>",
         ownResources, "/C1 cs 1 scn 20 20 100 100 re f", {}, "",
         [](const qvxtest::RecordingDevice& d) { return anyLine(d, "fill", "Separation"); }},
        {"Pattern", "/Pattern << /P1 7 0 R >>", ownResources,
         "/Pattern cs /P1 scn 20 20 100 100 re f",
         {{7, "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
              "/YStep 20 /Resources << >>|1 0 0 rg 0 0 10 10 re f"}},
         "", [](const qvxtest::RecordingDevice& d) { return anyLine(d, "fill", "DeviceRGB[1 0 0]"); }},
        {"Shading",
         "/Shading << /S1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>",
         ownResources, "q 20 20 160 100 re W n /S1 sh Q", {}, "",
         [](const qvxtest::RecordingDevice& d) { return !d.only({"setShadingActive"}).empty(); }},
        {"Properties (a hidden layer)", "/Properties << /OC1 7 0 R >>", ownResources,
         "/OC /OC1 BDC 0 0 1 rg 20 20 100 100 re f EMC", {{7, "<< /Type /OCG /Name (Off) >>"}},
         "/OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >>",
         [](const qvxtest::RecordingDevice& d) { return d.only({"fill"}).empty(); }},
        {"a font a form uses, missing from the form's and the page's resources",
         "/Font << /F1 5 0 R >>", "/XObject << /Fm 7 0 R >>", "/Fm Do",
         {{7, "stream:/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /ProcSet "
              "[/PDF] >>|BT /F1 20 Tf 10 100 Td (H) Tj ET"}},
         "", [](const qvxtest::RecordingDevice& d) { return anyLine(d, "glyph", "unicode=48"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = tracePdf(
            dir, treePdf(c.rootResources, c.pageResources, c.content, c.objects, c.catalogEntries));
        EXPECT_TRUE(c.drawn(*device));
    }

    // Nearer resources win: the page's own F1 (Courier, 12 units wide at
    // size 20) over the root's (Helvetica); the root gives F2 the page lacks.
    const auto device = tracePdf(
        dir, treePdf("/Font << /F1 5 0 R /F2 5 0 R >>", "/Font << /F1 7 0 R >>",
                     "BT /F1 20 Tf 10 100 Td (H) Tj /F2 20 Tf (H) Tj ET",
                     {{7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}));
    const std::vector<qvxtest::RecordedCall> glyphs = device->only({"glyph"});
    ASSERT_EQ(2u, glyphs.size());
    EXPECT_NE(std::string::npos, glyphs[0].line.find("advance=12,0")) << glyphs[0].line;
    EXPECT_NE(std::string::npos, glyphs[1].line.find("advance=14.44,0")) << glyphs[1].line;
    releaseRasterEngineConfig();
}

// The page of the issue's kind: its own resources hold an empty XObject
// dictionary, its font lies two levels up (or, for comparison, in the
// page's own resources).
std::string fontAbovePdf(bool fontInPage = false) {
    return treePdf("/Font << /F1 5 0 R >>", fontInPage ? "/Font << /F1 5 0 R >>" : "/XObject << >>",
                   "0 0 1 rg 10 10 20 20 re f BT /F1 24 Tf 10 100 Td (Inherited) Tj ET");
}

int writePostScript(const std::string& pdf, const std::string& ps, const char* level) {
    std::vector<const char*> argv = {"psconvert", level, "-paper", "match", pdf.c_str(), ps.c_str()};
    return runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr);
}

TEST(InheritedResourcesTest, TextInAFontAboveThePageIsDrawnAndRead) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    qvxtest::TempDir dir;
    const std::string pdf = dir.file("font.pdf");
    qvxtest::writeFile(pdf, fontAbovePdf());

    qvxtest::RenderComparison r;
    std::string error;
    ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, pdf, 1, 72, &r, &error))
        << error;
    std::printf("image: mean %.3f, share %.5f, cells %.4f, ink %.3f\n", r.mean, r.share,
                r.cellShare, r.inkRatio());
    // mutool does not look above the page: it draws the text in its default
    // face (a serif one), so the measure sees two faces of the same text
    // where it should be (measured mean 3.2, share 0.024; the sans-serif
    // line ends two cells of 16 pixels further right, cells 0.019); without
    // the text the page has a third of the ink and ten cells are apart.
    EXPECT_LE(r.mean, 4.5);
    EXPECT_LE(r.share, 0.035);
    EXPECT_LE(r.cellShare, 0.03);
    EXPECT_GE(r.inkRatio(), 0.7);
    EXPECT_LE(r.inkRatio(), 1.5);

    const std::string own = dir.file("own.pdf");
    qvxtest::writeFile(own, fontAbovePdf(true));
    for (const char* level : {"-level1", "-level2", "-level3"}) {
        SCOPED_TRACE(level);
        const std::string ps = dir.file("font.ps"), ownPs = dir.file("own.ps");
        ASSERT_EQ(writePostScript(pdf, ps, level), 0);
        // The set-up defines the font as for a page that holds it itself
        // (a lenient interpreter draws a font it does not know in a face of
        // its own; a printer stops).
        ASSERT_EQ(writePostScript(own, ownPs, level), 0);
        EXPECT_EQ(qvxtest::readFile(ownPs), qvxtest::readFile(ps));
        ASSERT_TRUE(qvxtest::comparePostScriptWithMutool(ps, dir, pdf, 1, 72, &r, &error))
            << error;
        std::printf("PostScript %s: mean %.3f, share %.5f, cells %.4f, ink %.3f\n", level,
                    r.mean, r.share, r.cellShare, r.inkRatio());
        // The two faces as above (measured mean 3.2, share 0.026); level 1
        // draws the blue text and square grey (measured mean 5.6, share 0.042).
        EXPECT_LE(r.mean, level == std::string("-level1") ? 8.5 : 4.5);
        EXPECT_LE(r.share, level == std::string("-level1") ? 0.065 : 0.035);
        EXPECT_LE(r.cellShare, 0.03);
        EXPECT_GE(r.inkRatio(), 0.7);
        EXPECT_LE(r.inkRatio(), 1.5);
    }

    initEngineStrings();
    acquireRasterEngineConfig();
    {
        std::unique_ptr<PdfDocument> document;
        ASSERT_EQ(openTextDocument(pdf.c_str(), nullptr, nullptr, &document),
                  TextConversionResult::Ok);
        TextOutputDevice device;
        ASSERT_TRUE(drawPageText(document.get(), 1, 72, &device));
        const std::vector<TextLine> lines = device.rawLines(TextOutputDevice::Raw1);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ("Inherited", lines[0].text);
    }
    releaseRasterEngineConfig();
}

}  // namespace
