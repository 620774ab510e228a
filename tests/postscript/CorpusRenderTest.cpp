// Vector and text pages of the corpus, one for every kind of font the
// PostScript output embeds, converts or substitutes, and a shaded page,
// converted at levels 1, 2 and 3, rendered by Ghostscript and compared with
// `mutool draw` of the source PDF by the project's measure (mean absolute
// RGB difference, share of pixels differing by more than 64 in a channel).
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "PsTestSupport.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/RenderCompare.h"

namespace {

struct CorpusPage {
    const char* file;
    int page;
    const char* kind;
    // Limits at levels 2 and 3, and at level 1 (grey colours only).
    double maxMean, maxShare, maxMeanLevel1, maxShareLevel1;
    const char* why;
    // Text the converted file must hold at level 2 and at level 3, or null.
    const char* level2Text;
    const char* level3Text;
};

// What the limits allow for. Ghostscript and mutool rasterise glyphs
// differently (hinting, stem snapping and anti-aliasing at 72 dpi), so a
// page differs along every glyph edge, the more the more small text it has;
// the limits are the measured values with about half again as margin. A
// converted page that loses its fonts (text missing or in a wrong font)
// or its placement differs by far more (a mean of 10 to 50).
const CorpusPage kPages[] = {
    {"pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf", 1, "embedded Type 1", 8.0, 0.045, 8.0,
     0.045, "a full page of 10 pt text: glyph edges of both renderers (measured 5.7)", nullptr,
     nullptr},
    {"pdfjs/issue2176.pdf", 1, "embedded Type 1", 0.5, 0.003, 0.5, 0.003,
     "a few glyphs (measured 0.02)", nullptr, nullptr},
    {"pdfjs/issue20513.pdf", 1, "embedded Type 1C", 1.0, 0.006, 1.0, 0.006,
     "two short lines (measured 0.3)", "%%BeginResource: font ", nullptr},
    {"pdfjs/mmtype1.pdf", 1, "embedded multiple-master Type 1C", 4.5, 0.03, 4.5, 0.03,
     "several lines of text (measured 3.0)", nullptr, nullptr},
    {"pypdf/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf", 1,
     "embedded TrueType as Type 42", 3.5, 0.025, 3.5, 0.025, "a paragraph (measured 2.4)",
     "/FontType 42 def", nullptr},
    {"pdfjs/cid_cff.pdf", 1, "embedded CID CFF", 1.0, 0.008, 1.0, 0.008,
     "one line (measured 0.1, level 1 0.3)", "pdfMakeFont16\n", "pdfMakeFont16L3\n"},
    {"pdfjs/issue9915_reduced.pdf", 1, "embedded OpenType CID CFF", 4.5, 0.035, 4.5, 0.035,
     "a block of OCR-B text (measured 3.3)", nullptr, nullptr},
    {"pdfjs/ArabicCIDTrueType.pdf", 1, "embedded CID TrueType", 1.5, 0.01, 1.5, 0.01,
     "Arabic lines (measured 0.9)", "pdfMakeFont16\n", "pdfMakeFont16L3\n"},
    {"pdfjs/simpletype3font.pdf", 1, "Type 3", 0.5, 0.003, 0.5, 0.003, "measured 0.0",
     "/FontType 3 def", nullptr},
    {"pdfjs/ContentStreamNoCycleType3insideType3.pdf", 1, "Type 3 glyphs showing Type 3 text",
     3.2, 0.023, 4.0, 0.028,
     "stroked and clipped text inside glyphs; mutool paints the inner glyphs with a pattern "
     "(measured 2.1, level 1 2.7)",
     "/FontType 3 def", nullptr},
    {"pdfjs/Type3WordSpacing.pdf", 1, "Type 3 with word spacing", 2.0, 0.006, 6.0, 0.07,
     "blue glyphs, grey at level 1 (measured 1.1, level 1 4.0)", nullptr, nullptr},
    {"pypdf/022-pdfkit_pdfkit.pdf", 1, "standard 14", 0.5, 0.003, 0.5, 0.003,
     "a line of Helvetica (measured 0.1)", nullptr, nullptr},
    {"pdfjs/issue4934.pdf", 1, "substituted TrueType", 7.5, 0.045, 7.5, 0.045,
     "Impact stood in for by Helvetica here and by mutool's own font there (measured 5.4)",
     nullptr, nullptr},
    {"pdfjs/issue18099_reduced.pdf", 1, "substituted TrueType", 0.6, 0.003, 0.6, 0.003,
     "a few glyphs (measured 0.2)", nullptr, nullptr},
    {"pdfjs/issue14117.pdf", 1, "embedded TrueType with a format 2 cmap", 6.2, 0.034, 6.2, 0.034,
     "a page of form text (measured 4.1)", "/FontType 42 def", nullptr},
    {"pdfjs/issue14881.pdf", 1, "embedded TrueType with format 12 cmaps", 10.8, 0.069, 10.8, 0.069,
     "one line of large bold text (measured 7.2)", "/FontType 42 def", nullptr},
    {"pdfjs/bug1050040.pdf", 1, "unreadable embedded TrueType, substituted", 4.9, 0.033, 4.9, 0.033,
     "one line of large text in Times (measured 3.2)", "/Times-Roman ", nullptr},
    {"pdfjs/recursiveCompositGlyf.pdf", 1, "text clip of self-referring composite glyphs", 0.3,
     0.003, 0.3, 0.003, "nothing shows through the clip: a blank page (measured 0.0)",
     "/FontType 42 def", nullptr},
    {"pdfjs/text_clip_cff_cid.pdf", 1, "text clipping with CID CFF", 2.5, 0.02, 20.0, 0.2,
     "large blue clipped text, grey at level 1 (measured 1.8, level 1 15.6)", "Tclip\n", nullptr},
    {"pdfjs/annotation-line-without-appearance.pdf", 1, "vector", 1.0, 0.005, 1.0, 0.005,
     "lines and text (measured 0.4)", nullptr, nullptr},
    {"pdfjs/issue10542_reduced.pdf", 1, "text after a path inside the text object", 2.5, 0.018,
     7.0, 0.08, "a line of 25 pt Helvetica, blue words grey at level 1 (measured 1.7, level 1 4.7)",
     nullptr, nullptr},
    // Six green and blue bands of a shading whose stitching function repeats
    // its pieces: the procedure set's subdivision would paint over them
    // (measured 7.8 / 0.048 when it did), so the device leaves the shading to
    // the interpreter's flat bands. mutool places each band edge up to 7
    // points away (its function table has 256 entries over the whole domain
    // [-6 6]); level 1 is grey.
    {"pdfjs/issue10572.pdf", 1, "axial shading of a repeating stitching function", 3.4, 0.023,
     30.0, 0.26, "band edges (measured 2.2, level 1 24.1)", nullptr, nullptr},
};

int runFrontEnd(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"psconvert"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr);
}

class PostScriptCorpusRenderPages : public ::testing::TestWithParam<int> {};

TEST_P(PostScriptCorpusRenderPages, PagesStayCloseToMutoolAtEveryLevel) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    qvxtest::TempDir dir;
    const CorpusPage& c = kPages[GetParam()];
    const std::string file = qvxtest::corpusDir() + "/" + c.file;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) QVX_SKIP_OR_FAIL() << "corpus file missing: " << file;
    std::fclose(f);
    const std::string page = std::to_string(c.page);
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(std::string(c.file) + " page " + page + " (" + c.kind + ") at level " +
                     std::to_string(level) + ": " + c.why);
        const std::string ps = dir.file("page.ps");
        ASSERT_EQ(runFrontEnd({"-level" + std::to_string(level), "-paper", "match", "-f", page,
                               "-l", page, file, ps}),
                  0);
        const std::string text = qvxtest::readFile(ps);
        const char* expected = level == 2 ? c.level2Text : level == 3 ? c.level3Text : nullptr;
        if (expected) {
            EXPECT_NE(text.find(expected), std::string::npos) << expected;
        }
        // Anti-aliased like the reference.
        const std::string png = dir.file("gs.png");
        ASSERT_EQ(qvxtest::runCommand({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                       "-sDEVICE=png16m", "-r72", "-dTextAlphaBits=4",
                                       "-dGraphicsAlphaBits=4", "-sOutputFile=" + png, ps})
                      .exitCode,
                  0);
        qvxtest::RenderComparison r;
        std::string error;
        ASSERT_TRUE(qvxtest::compareImageWithMutool(png, dir, file, c.page, 72, &r, &error))
            << error;
        std::printf("%s page %d level %d: mean %.3f, share %.5f\n", c.file, c.page, level,
                    r.mean, r.share);
        EXPECT_LE(std::abs(r.width - r.refWidth), 1);
        EXPECT_LE(std::abs(r.height - r.refHeight), 1);
        EXPECT_GE(r.mean, 0);
        EXPECT_LE(r.mean, level == 1 ? c.maxMeanLevel1 : c.maxMean);
        EXPECT_LE(r.share, level == 1 ? c.maxShareLevel1 : c.maxShare);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, PostScriptCorpusRenderPages,
                         ::testing::Range(0, static_cast<int>(std::size(kPages))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             const CorpusPage& c = kPages[info.param];
                             return qvxtest::testNameOf(std::string(c.file) + "_" +
                                                        std::to_string(c.page));
                         });

}  // namespace
