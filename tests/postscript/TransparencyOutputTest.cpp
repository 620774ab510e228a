// Transparency in PostScript output, which has none: the group of a soft
// mask draws nothing (the masked content prints unmasked, as the page looks
// without its masks), and every page that uses transparency (soft masks,
// blend modes, opacity, knockout groups) is named to the caller, since it
// is printed without it. Pages drawn by Ghostscript against mutool's
// drawing of the page without its masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/RenderCompare.h"

namespace {

using pstest::PageSpec;

// Runs the front end; *withoutTransparency receives the pages it names.
int runFrontEnd(const std::vector<std::string>& args, std::vector<int>* withoutTransparency) {
    std::vector<const char*> argv = {"psconvert"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr, nullptr,
                                 withoutTransparency);
}

// A one-page document of 200 x 200 points: the content, the resources, and
// objects from 101 (object 100 is the content).
std::string pageDocument(const qvxtest::TempDir& dir, const std::string& name,
                         const std::string& content, const std::string& resources,
                         const std::vector<std::string>& objects) {
    std::vector<std::string> extra = {"stream:|" + content};
    extra.insert(extra.end(), objects.begin(), objects.end());
    return pstest::writeDocument(
        dir, name,
        {PageSpec("0 0 200 200", "", 0, "/Contents 100 0 R /Resources << " + resources + " >>")},
        "", extra);
}

const char kHelvetica[] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A soft mask's group fills the page, or draws more than the page it masks:
// printed, it would cover the page. Each case is a page with the mask and
// the same page with an ExtGState (or image) that has none; the first,
// converted at every level and as EPS and drawn by Ghostscript, must look
// like mutool's drawing of the second.
TEST(PostScriptTransparencyTest, SoftMaskGroupDrawsNothing) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    // Object 101: the mask's group, filling the page black but for a white
    // square where the painted one goes (images draw that square on white).
    // Grey, which level 1 writes as it is.
    const std::string blackGroup =
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
        "/CS /DeviceGray >>|0 g 0 0 200 200 re f 1 g 50 50 100 100 re f";
    const std::string square = "0.3 g 50 50 100 100 re f";
    const struct {
        const char* what;
        std::string resources;  // %M% is the mask's ExtGState, or an empty one
        std::string mask;
        std::vector<std::string> objects;
        std::string content;
    } cases[] = {
        {"luminosity mask whose group fills the page black",
         "/ExtGState << /M %M% >>", "<< /SMask << /S /Luminosity /G 101 0 R >> >>",
         {blackGroup}, "/M gs " + square},
        // The group's inline image is read past while nothing is written;
        // its text clip, left open, does not clip the page after it.
        {"alpha mask whose group draws an inline image and clipping text",
         "/ExtGState << /M %M% >> /Font << /F 102 0 R >>",
         "<< /SMask << /S /Alpha /G 101 0 R >> >>",
         {"stream:/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >> "
          "/Resources << /Font << /F 102 0 R >> >>|"
          "0 g BI /W 2 /H 2 /BPC 8 /CS /G ID \x10\x20\x30\x40 EI 0 0 200 200 re f "
          "BT /F 40 Tf 7 Tr 10 10 Td (Mask) Tj",
          kHelvetica},
         "/M gs BT ET " + square + " BT /F 30 Tf 20 160 Td (Shown) Tj ET"},
        {"a soft mask set inside another mask's group", "/ExtGState << /M %M% >>",
         "<< /SMask << /S /Luminosity /G 101 0 R >> >>",
         {"stream:/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
          ">> /Resources << /ExtGState << /N << /SMask << /S /Luminosity /G 102 0 R >> >> >> >>|"
          "/N gs 0 0 1 rg 0 0 200 200 re f",
          blackGroup},
         "/M gs " + square},
        // Glyph procedures are written into the set-up, each into a buffer
        // of its own.
        {"a soft mask inside a Type 3 glyph", "/Font << /T 101 0 R >>",
         "<< /SMask << /S /Luminosity /G 103 0 R >> >>",
         {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
          "0.001 0 0] /CharProcs << /a 102 0 R >> /Encoding << /Type /Encoding /Differences [97 "
          "/a] >> /FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /ExtGState << /M %M% "
          ">> >> >>",
          "stream:|1000 0 d0 /M gs 0.3 g 0 0 1000 1000 re f",
          "stream:/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Group << /S /Transparency "
          "/CS /DeviceGray >>|0 g 0 0 1000 1000 re f 1 g 100 100 800 800 re f"},
         "BT /T 100 Tf 50 50 Td (a) Tj ET"},
        {"an image with a soft mask", "/XObject << /I 101 0 R >>", "",
         {"stream:/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 %M%|\x30\x60\xa0\xd0",
          "stream:/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8|" + std::string("\xff\x00\x00\xff", 4)},
         "q 100 0 0 100 50 50 cm /I Do Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvxtest::TempDir dir;
        // The mask in its place, or an ExtGState (image entry) without it.
        auto withMask = [&](const std::string& text, bool masked) {
            std::string out = text;
            const size_t at = out.find("%M%");
            if (at == std::string::npos) return out;
            const std::string mask = c.mask.empty() ? "/SMask 102 0 R" : c.mask;
            const std::string none = c.mask.empty() ? "" : "<< >>";
            return out.replace(at, 3, masked ? mask : none);
        };
        std::vector<std::string> masked, plain;
        for (const std::string& o : c.objects) {
            masked.push_back(withMask(o, true));
            plain.push_back(withMask(o, false));
        }
        const std::string pdf =
            pageDocument(dir, "masked.pdf", c.content, withMask(c.resources, true), masked);
        const std::string unmasked =
            pageDocument(dir, "plain.pdf", c.content, withMask(c.resources, false), plain);
        for (const char* kind : {"-level1", "-level2", "-level3", "-eps"}) {
            SCOPED_TRACE(kind);
            const bool eps = std::string(kind) == "-eps";
            const std::string ps = dir.file(eps ? "page.eps" : "page.ps");
            std::vector<int> noted;
            ASSERT_EQ(runFrontEnd({kind, "-paper", "match", pdf, ps}, &noted), 0);
            EXPECT_EQ(noted, std::vector<int>{1});
            // Flat fills and a few letters: anti-aliased edges only. The
            // mask's group drawn into the page measured a mean above 100.
            qvxtest::expectPostScriptNearMutool(ps, dir, unmasked, eps,
                                                std::string(c.what) + " " + kind, 3.0, 0.01);
        }
    }
}

// Which pages are named as printed without their transparency: paints with
// an opacity or a blend mode, soft masks, knockout groups and groups painted
// with an opacity; not what looks the same without it (an opacity used by
// no paint, invisible text, the Compatible mode, an opaque group, a mask
// removed). Every output runs clean through Ghostscript.
TEST(PostScriptTransparencyTest, PagesUsingTransparencyAreNamed) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    const std::string resources =
        "/ExtGState << /Half << /ca 0.5 >> /HalfStroke << /CA 0.5 >> /Mul << /BM /Multiply >> "
        "/Compat << /BM /Compatible >> /Mask << /SMask << /S /Luminosity /G 101 0 R >> >> "
        "/NoMask << /SMask /None >> >> /Font << /F 102 0 R /T 108 0 R >> "
        "/XObject << /G 103 0 R /K 104 0 R /I 105 0 R /J 106 0 R /P 110 0 R >> "
        "/Shading << /Sh 107 0 R >>";
    // Objects 101 to 112; the last two a Highlight annotation whose
    // appearance multiplies its yellow into the page.
    const std::vector<std::string> objects = {
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>|"
        "0.5 g 0 0 200 200 re f",
        kHelvetica,
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency "
        "/I true >>|0 0 1 rg 0 0 50 50 re f",
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency "
        "/K true >>|0 0 1 rg 0 0 50 50 re f",
        "stream:/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /SMask 106 0 R|\x80",
        "stream:/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8|\x40",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 "
        "0 0] /CharProcs << /a 109 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
        "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /ExtGState << /H << /ca 0.5 "
        ">> >> >> >>",
        "stream:|1000 0 0 0 1000 1000 d1 /H gs 0 0 1000 1000 re f",
        "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ExtGState << "
        "/H << /ca 0.5 >> >> >>|/H gs 0 0 50 50 re f",
        "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [10 10 110 40] /AP << /N 112 0 R >> >>",
        "stream:/Type /XObject /Subtype /Form /BBox [10 10 110 40] /Resources << /ExtGState "
        "<< /M << /BM /Multiply >> >> >>|/M gs 1 1 0 rg 10 10 100 30 re f",
    };
    const struct {
        const char* what;
        const char* content;
        bool annotation;
        bool named;
        const char* option = "";
    } cases[] = {
        {"opaque painting", "0 0 1 rg 10 10 50 50 re f 0 0 m 50 50 l S BT /F 12 Tf (a) Tj ET",
         false, false},
        {"fill opacity", "/Half gs 10 10 50 50 re f", false, true},
        {"stroke opacity used for fills only", "/HalfStroke gs 10 10 50 50 re f", false, false},
        {"stroke opacity and a stroke", "/HalfStroke gs 0 0 m 50 50 l S", false, true},
        {"blend mode", "/Mul gs 10 10 50 50 re f", false, true},
        {"the Compatible mode", "/Compat gs 10 10 50 50 re f", false, false},
        {"transparent text", "/Half gs BT /F 12 Tf 10 10 Td (a) Tj ET", false, true},
        {"transparent invisible text", "/Half gs BT /F 12 Tf 3 Tr 10 10 Td (a) Tj ET", false,
         false},
        {"soft mask", "/Mask gs 10 10 50 50 re f", false, true},
        {"soft mask removed", "/NoMask gs 10 10 50 50 re f", false, false},
        {"image with a soft mask", "q 50 0 0 50 10 10 cm /I Do Q", false, true},
        {"image drawn with an opacity", "/Half gs q 50 0 0 50 10 10 cm /J Do Q", false, true},
        {"shading drawn with an opacity", "/Half gs /Sh sh", false, true},
        {"isolated group painted opaque", "/G Do", false, false},
        {"knockout group", "/K Do", false, true},
        {"group painted with an opacity", "/Half gs /G Do", false, true},
        {"highlight annotation multiplying", "0 0 1 rg 10 10 50 50 re f", true, true},
        // Written once into the set-up, and the page's when it shows them.
        {"Type 3 glyph painting with an opacity", "BT /T 50 Tf 10 10 Td (a) Tj ET", false, true},
        {"invisible Type 3 glyph", "BT /T 50 Tf 3 Tr 10 10 Td (a) Tj ET", false, false},
        {"form painting with an opacity", "/P Do", false, true},
        {"preloaded form painting with an opacity", "/P Do", false, true, "-preload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvxtest::TempDir dir;
        std::vector<std::string> extra = {"stream:|" + std::string(c.content)};
        extra.insert(extra.end(), objects.begin(), objects.end());
        const std::string pdf = pstest::writeDocument(
            dir, "doc.pdf",
            {PageSpec("0 0 200 200", "", 0,
                      "/Contents 100 0 R /Resources << " + resources + " >>" +
                          (c.annotation ? " /Annots [111 0 R]" : ""))},
            "", extra);
        for (const char* kind : {"-level2", "-eps"}) {
            SCOPED_TRACE(kind);
            const std::string ps = dir.file("out.ps");
            std::vector<int> noted;
            std::vector<std::string> args = {kind, pdf, ps};
            if (*c.option) args.insert(args.begin(), c.option);
            ASSERT_EQ(runFrontEnd(args, &noted), 0);
            EXPECT_EQ(noted, c.named ? std::vector<int>{1} : std::vector<int>{});
            EXPECT_EQ(pstest::ghostscriptErrors(ps), "");
        }
    }
}

}  // namespace
