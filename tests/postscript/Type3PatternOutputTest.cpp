// Tiling patterns painted inside Type 3 glyph procedures, which the
// PostScript output writes once as procedures of the font: converted at
// every level and as EPS, drawn by Ghostscript and held against mutool's
// drawing of the same page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/RenderCompare.h"

namespace {

using pstest::PageSpec;

int runFrontEnd(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"psconvert"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr, nullptr,
                                 nullptr);
}

// A Type 3 font of one glyph "a" (the stream object glyph) with the box
// and the resources given. The page shows the font /T (object 101, its
// glyph object 102), whose procedure may paint with the pattern /P (object
// 103) and show Helvetica /H (object 104) or the Type 3 font /U (object
// 105, its glyph object 106).
std::string type3Font(const std::string& box, int glyph, const std::string& resources) {
    return "<< /Type /Font /Subtype /Type3 /FontBBox [" + box +
           "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a " + std::to_string(glyph) +
           " 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
           "/LastChar 97 /Widths [1000] /Resources << " + resources + " >> >>";
}

// Squares of half the step, in grey (which level 1 writes as it is).
const char kPattern[] =
    "stream:/PatternType 1 /PaintType 1 /TilingType 2 /BBox [0 0 100 100] /XStep 100 "
    "/YStep 100 /Resources << >>|0.2 g 0 0 50 50 re f";

TEST(PostScriptType3PatternTest, PatternFillsInGlyphsPrintAsDrawn) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const struct {
        const char* what;
        std::string box;    // the font's box
        std::string glyph;  // the procedure of "a"
        std::string page;   // the page's content
    } cases[] = {
        {"a rectangle filled with the pattern", "0 0 1000 1000",
         "1000 0 d0 /Pattern cs /P scn 0 0 750 750 re f", "BT /T 200 Tf 20 20 Td (a) Tj ET"},
        // The pattern's tiles once covered the font's box only: the parts
        // of the glyph beyond it were left empty.
        {"text reaching beyond the font's box, filled with the pattern", "0 0 300 300",
         "1000 0 d0 /Pattern cs /P scn BT /H 1000 Tf 0 0 Td (ab) Tj ET",
         "BT /T 150 Tf 10 40 Td (a) Tj ET"},
        {"a rectangle in a font with an empty box", "0 0 0 0",
         "1000 0 d0 /Pattern cs /P scn 0 0 750 750 re f", "BT /T 200 Tf 20 20 Td (a) Tj ET"},
        // Text modes that stroke had the glyph's outline stroked in the
        // fill colour over what the procedure painted: the pattern's
        // squares came out as one black block.
        {"a glyph shown filled then stroked", "0 0 1000 1000",
         "1000 0 d0 /Pattern cs /P scn 0 0 750 750 re f",
         "BT 2 Tr 30 w /T 200 Tf 20 20 Td (a) Tj ET"},
        // mutool paints this glyph's cells in the stroke colour, so that
        // is the cells' grey.
        {"a glyph shown stroked only", "0 0 1000 1000",
         "1000 0 d0 /Pattern cs /P scn 0 0 750 750 re f",
         "BT 1 Tr 30 w 0.2 G /T 200 Tf 20 20 Td (a) Tj ET"},
        // A glyph showing a Type 3 font whose glyph fills text with the
        // pattern, the page in fill-then-stroke mode.
        {"a glyph showing another Type 3 font's patterned text", "0 0 1000 1000",
         "1000 0 d0 0 0 750 750 re S BT /U 500 Tf 50 50 Td (a) Tj ET",
         "BT 2 Tr /T 200 Tf 20 20 Td (a) Tj ET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvxtest::TempDir dir;
        const std::string pdf = pstest::writeDocument(
            dir, "page.pdf",
            {PageSpec("0 0 200 200", "", 0,
                      "/Contents 100 0 R /Resources << /Font << /T 101 0 R >> >>")},
            "",
            {"stream:|" + c.page,
             type3Font(c.box, 102,
                       "/Pattern << /P 103 0 R >> /Font << /H 104 0 R /U 105 0 R >>"),
             "stream:|" + c.glyph, kPattern,
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
             type3Font("0 0 1000 1000", 106, "/Pattern << /P 103 0 R >> /Font << /H 104 0 R >>"),
             "stream:|1000 0 d0 /Pattern cs /P scn BT /H 1200 Tf 0 0 Td (ab) Tj ET"});
        for (const char* kind : {"-level1", "-level2", "-level3", "-eps"}) {
            SCOPED_TRACE(kind);
            const bool eps = std::string(kind) == "-eps";
            const std::string ps = dir.file(eps ? "page.eps" : "page.ps");
            ASSERT_EQ(runFrontEnd({kind, "-paper", "match", pdf, ps}), 0);
            // Squares of 5 to 10 points and a few letters: anti-aliased
            // edges only.
            qvxtest::expectPostScriptNearMutool(ps, dir, pdf, eps,
                                                std::string(c.what) + " " + kind, 3.0, 0.01);
        }
    }
}

}  // namespace
