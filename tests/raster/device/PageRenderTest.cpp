// The render tool against `mutool draw` at the same resolution: per page the
// mean absolute difference over all RGB samples and the share of pixels
// where a channel differs by more than 64, both within the page's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

// Two vector pages written here: strokes with caps, joins and dashes,
// fills by both rules, curves, a clip inside a saved state, grey and RGB
// colours; the second page rotated, cropped and transformed by "cm".
std::string vectorPdf() {
    const std::string page1 =
        "1 0 0 RG 4 w 10 10 m 190 140 l S\n"
        "0 0 1 rg 20 20 80 60 re f\n"
        "0 1 0 rg 120 30 m 180 30 l 150 120 l h f\n"
        "0.5 G 6 w 1 J 30 100 m 60 140 90 60 120 120 c S\n"
        "[6 3] 0 d 2 w 0 G 10 75 m 190 75 l S [] 0 d\n"
        "q 100 100 40 40 re W n 0.8 0.2 0.6 rg 80 80 100 100 re f Q\n"
        "1 j 8 w 0.2 0.6 0.9 RG 150 10 m 170 40 l 190 10 l S\n"
        "0.9 0.6 0 rg 40 60 m 70 10 l 10 40 l 70 40 l 10 10 l h f*\n"
        "0 J 0 j 0.3 w 0 0 1 RG 5 145 m 195 145 l S\n";
    const std::string page2 =
        "q 0.9 0.3 -0.3 0.9 60 20 cm\n"
        "0.1 0.5 0.2 rg 0 0 m 100 0 l 100 60 l 50 90 l 0 60 l h f\n"
        "1 0 0 RG 3 w 2 j 0 0 m 50 90 l 100 0 l S Q\n"
        "0.7 g 150 150 m 150 177.6 127.6 200 100 200 c 72.4 200 50 177.6 50 150 c\n"
        "50 122.4 72.4 100 100 100 c 127.6 100 150 122.4 150 150 c f\n"
        "q 60 110 80 30 re W n 0 0 0.6 rg 50 100 100 100 re f Q\n";
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R >>");
    b.stream(4, "", page1);
    b.object(5,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 220 220] /CropBox [20 10 200 210]"
             " /Rotate 90 /Contents 6 0 R >>");
    b.stream(6, "", page2);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

struct PageCase {
    const char* file;  // a corpus path, or "" for the vector PDF above
    int page;
    int dpi;
    double maxMean;
    double maxShare;
    const char* why;
};

// Anti-aliasing differs: both draw with coverage, but mutool's sampling
// differs from our 4 x 4 grid, so edge pixels differ by small amounts
// everywhere along edges and strongly only on a few edge pixels.
const PageCase kPages[] = {
    {"", 1, 72, 2.0, 0.01, "vector shapes: edges of 0.3-8 pt strokes and fills only"},
    {"", 1, 150, 1.1, 0.012, "the same at 150 dpi: curved and dashed edges"},
    {"", 2, 72, 0.6, 0.003, "rotated, cropped, transformed fills: edge pixels only"},
    {"", 2, 150, 0.5, 0.003, "the same at 150 dpi"},
    // One of the 22 squares uses an index above hival: mutool draws it in
    // another colour than the clamped last entry (about 0.8% of the page);
    // the page is also one pixel shorter here at 150 dpi (208.3 rounds down).
    {"pdfjs/IndexedCS_negative_and_high.pdf", 1, 72, 1.5, 0.012,
     "indexed-colour squares: one square's out-of-range index drawn differently"},
    {"pdfjs/IndexedCS_negative_and_high.pdf", 1, 150, 2.2, 0.02, "the same at 150 dpi"},
    // A scanned page whose image says "Length 0" before 17 kB of data
    // (Flate over DCT): read to "endstream" the photo matches mutool's
    // (measured 0.33 and 0.01); cut 5000 bytes in, the page is all but
    // black (mean 247).
    {"pdfjs/multiple-filters-length-zero.pdf", 1, 72, 0.6, 0.003,
     "a full-page scan read to its endstream: resampling of the photo only"},
    {"pdfjs/multiple-filters-length-zero.pdf", 1, 150, 0.3, 0.003, "the same at 150 dpi"},
    // An underline stroked inside the text object between two strings: the
    // text after it stays on the line (measured 2.4 / 0.022 and 3.1 /
    // 0.021, glyph edges of a line of 25 pt text, and at 150 dpi the page a
    // row shorter); pushed off the page it measures 9.2 / 0.068.
    {"pdfjs/issue10542_reduced.pdf", 1, 72, 3.7, 0.034,
     "text after path operators inside a text object"},
    {"pdfjs/issue10542_reduced.pdf", 1, 150, 4.6, 0.032, "the same at 150 dpi"},
    // A form whose content is damaged (numbers run together, unknown
    // operators) before the caption. Its malformed numbers are split as our
    // tokenizer splits "1.2.3" where mutool drops them, so the green shapes
    // differ; the rest is glyph edges of the caption, and at 150 dpi the
    // page a row shorter, which moves everything by a third of a pixel
    // (measured 4.8 / 0.032 and 5.3 / 0.035). Without its caption the page
    // measures 9.5 / 0.056 and 7.9 / 0.043: the limits sit between.
    {"pdfjs/issue6342.pdf", 1, 72, 6.0, 0.042, "a caption after a damaged form"},
    {"pdfjs/issue6342.pdf", 1, 150, 6.6, 0.039, "the same at 150 dpi"},
    // A repeating stitching function (domain [-6 6]) in six green and blue
    // bands: mutool reads the function through a table of 256 entries over
    // the whole domain, which moves each band edge by up to 7 points
    // (Ghostscript agrees with ours to the pixel); measured 1.82 / 0.012 and
    // 1.68 / 0.010 (three flat bands gave 12.8 / 0.076).
    {"pdfjs/issue10572.pdf", 1, 72, 2.5, 0.016, "shading bands of a repeating stitching function"},
    {"pdfjs/issue10572.pdf", 1, 150, 2.5, 0.015, "the same at 150 dpi"},
    // A luminosity soft mask with a white backdrop whose group covers less
    // than the masked form: black outside the group's box, measured 0.13 /
    // 0.0005 and 0.09 / 0.0003 (the blurred image's and the outline's edges;
    // unmasked there it gave 14.6 / 0.058).
    {"pdfjs/issue7891_bc1.pdf", 1, 72, 0.5, 0.003, "soft mask backdrop outside its group"},
    {"pdfjs/issue7891_bc1.pdf", 1, 150, 0.5, 0.003, "the same at 150 dpi"},
    // JBIG2 halftone regions combined into the page with every operator.
    // Two of them start from a default pixel of 1: T.88 fills them with 1s,
    // mutool's JBIG2 decoder (jbig2dec's) with one pixel in eight, which
    // leaves vertical stripes in them. All of the difference lies in those
    // two regions (the JBIG2 corpus test checks the page pixel for pixel
    // against jbig2dec with that fill mended); measured 24.81 / 0.0973 and
    // 24.89 / 0.0976, so losing or moving one of the other three fails.
    {"pdfjs/bitmap-halftone-composite.pdf", 1, 72, 25.0, 0.0985,
     "JBIG2 halftones: mutool stripes the two regions whose default pixel is 1"},
    {"pdfjs/bitmap-halftone-composite.pdf", 1, 150, 25.1, 0.0988, "the same at 150 dpi"},
    // JPEG 2000 images. At 72 dpi the photo (three components, 512 x 512
    // tiles, 128 x 128 precincts, ten layers) maps one sample to one pixel
    // and comes out as mutool's; at 150 dpi it is enlarged, and the two
    // programs interpolate between samples differently (about 5 levels on
    // every pixel, hardly any beyond 64).
    {"pdfjs/issue5481.pdf", 1, 72, 0.3, 0.003, "JPEG 2000 photo with precincts, sample for pixel"},
    {"pdfjs/issue5481.pdf", 1, 150, 8.4, 0.010, "the photo enlarged: interpolation differs"},
    // A 16-bit grey JPEG 2000 image with an opacity channel (not served)
    // and a soft mask of its own, drawn small: the letters' edges differ
    // after reduction, most at 150 dpi where the page is a pixel narrower.
    {"pdfjs/issue19326.pdf", 1, 72, 3.3, 0.003, "16-bit grey JPEG 2000 with opacity: letter edges"},
    {"pdfjs/issue19326.pdf", 1, 150, 3.0, 0.022, "the same at 150 dpi"},
};

// Text, form-field and annotation pages of the corpus, one row per font
// kind or appearance kind, at 72 and 150 dpi. Glyph shapes agree (the same
// programs through FreeType, the same ink per page), but glyph origins are
// placed on the pixel grid differently from mutool's subpixel placement,
// so every glyph edge differs by a fraction of a pixel: the difference
// grows with the amount of text on the page (the dense LaTeX page is the
// largest) and is small elsewhere. Each limit is the measured value with a
// margin of half again (at least 0.3 for the mean and 0.003 for the share),
// so that a misplaced line, a missing glyph or a wrong font fails.
const PageCase kTextPages[] = {
    {"pypdf/001-trivial_minimal-document.pdf", 1, 72, 1.7, 0.010, "embedded Type 1"},
    {"pypdf/001-trivial_minimal-document.pdf", 1, 150, 1.4, 0.009, "embedded Type 1"},
    {"pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf", 1, 72, 11.8, 0.072, "embedded Type 1, dense text"},
    {"pypdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf", 1, 150, 9.3, 0.058, "embedded Type 1, dense text"},
    {"pypdf/021-pdfa_crazyones-pdfa.pdf", 1, 72, 2.2, 0.013, "embedded Type 1C"},
    {"pypdf/021-pdfa_crazyones-pdfa.pdf", 1, 150, 1.7, 0.010, "embedded Type 1C"},
    {"pdfjs/issue20513.pdf", 1, 72, 0.7, 0.007, "embedded Type 1C, large page"},
    {"pdfjs/issue20513.pdf", 1, 150, 0.7, 0.006, "embedded Type 1C, large page"},
    {"pdfjs/mmtype1.pdf", 1, 72, 2.9, 0.014, "multiple-master Type 1C"},
    {"pdfjs/mmtype1.pdf", 1, 150, 5.7, 0.037, "multiple-master Type 1C"},
    {"pypdf/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf", 1, 72, 2.9, 0.018, "embedded TrueType"},
    {"pypdf/002-trivial-libre-office-writer_002-trivial-libre-office-writer.pdf", 1, 150, 1.9, 0.010, "embedded TrueType"},
    {"pdfjs/bug854315.pdf", 1, 72, 0.9, 0.006, "embedded TrueType"},
    {"pdfjs/bug854315.pdf", 1, 150, 0.7, 0.006, "embedded TrueType"},
    // Fonts that other readers draw although their programs are odd. On the
    // 200 x 50 point pages of one line of large text, glyph edges make up
    // much of the page, so their differences weigh more than on pages of
    // body text.
    {"pdfjs/issue14117.pdf", 1, 72, 6.7, 0.035, "TrueType whose Unicode cmap is format 2"},
    {"pdfjs/issue14117.pdf", 1, 150, 4.1, 0.023, "TrueType whose Unicode cmap is format 2"},
    {"pdfjs/issue14881.pdf", 1, 72, 7.2, 0.041, "TrueType with format 12 cmaps only, one line"},
    {"pdfjs/issue14881.pdf", 1, 150, 13.1, 0.068, "TrueType with format 12 cmaps only, one line"},
    {"pdfjs/bug1050040.pdf", 1, 72, 6.4, 0.046, "unreadable TrueType: Times substitute, one line"},
    {"pdfjs/bug1050040.pdf", 1, 150, 8.6, 0.05, "unreadable TrueType: Times substitute, one line"},
    {"pdfjs/recursiveCompositGlyf.pdf", 1, 72, 0.3, 0.003,
     "text clip of self-referring composite glyphs: nothing shows through, a blank page"},
    {"pdfjs/recursiveCompositGlyf.pdf", 1, 150, 0.3, 0.003,
     "text clip of self-referring composite glyphs: nothing shows through, a blank page"},
    {"pdfjs/issue19634.pdf", 1, 72, 4.7, 0.021, "Type 3 text over a Type 3 glow drawn through a soft mask"},
    {"pdfjs/issue19634.pdf", 1, 150, 6.3, 0.05, "Type 3 text over a Type 3 glow drawn through a soft mask"},
    {"pdfjs/ArabicCIDTrueType.pdf", 1, 72, 1.5, 0.009, "CID TrueType, Arabic"},
    {"pdfjs/ArabicCIDTrueType.pdf", 1, 150, 1.1, 0.007, "CID TrueType, Arabic"},
    {"pypdf/015-arabic_habibi-rotated.pdf", 1, 72, 0.4, 0.004, "CID TrueType on a rotated page"},
    {"pypdf/015-arabic_habibi-rotated.pdf", 1, 150, 0.4, 0.004, "CID TrueType on a rotated page"},
    {"pypdf/022-pdfkit_pdfkit.pdf", 1, 72, 0.6, 0.005, "CID TrueType"},
    {"pypdf/022-pdfkit_pdfkit.pdf", 1, 150, 0.4, 0.004, "CID TrueType"},
    {"pdfjs/cid_cff.pdf", 1, 72, 0.6, 0.006, "CID CFF"},
    {"pdfjs/cid_cff.pdf", 1, 150, 0.4, 0.004, "CID CFF"},
    {"pdfjs/text_clip_cff_cid.pdf", 1, 72, 0.9, 0.008, "CID CFF drawn as a text clip"},
    {"pdfjs/text_clip_cff_cid.pdf", 1, 150, 0.7, 0.006, "CID CFF drawn as a text clip"},
    {"pdfjs/issue9915_reduced.pdf", 1, 72, 3.7, 0.022, "OpenType CFF in a CID font"},
    {"pdfjs/issue9915_reduced.pdf", 1, 150, 5.8, 0.035, "OpenType CFF in a CID font"},
    {"pdfjs/issue2099-1.pdf", 1, 72, 0.4, 0.004, "standard 14, not embedded"},
    {"pdfjs/issue2099-1.pdf", 1, 150, 0.4, 0.004, "standard 14, not embedded"},
    {"pdfjs/asciihexdecode.pdf", 1, 72, 0.5, 0.004, "standard 14, not embedded"},
    {"pdfjs/asciihexdecode.pdf", 1, 150, 0.4, 0.004, "standard 14, not embedded"},
    {"pdfjs/rotation.pdf", 1, 72, 0.6, 0.005, "substituted TrueType"},
    {"pdfjs/rotation.pdf", 1, 150, 0.4, 0.004, "substituted TrueType"},
    {"pdfjs/bug1365930.pdf", 1, 72, 0.6, 0.005, "substituted CID TrueType"},
    {"pdfjs/bug1365930.pdf", 1, 150, 0.5, 0.004, "substituted CID TrueType"},
    {"pdfjs/simpletype3font.pdf", 1, 72, 0.4, 0.004, "Type 3"},
    {"pdfjs/simpletype3font.pdf", 1, 150, 0.4, 0.004, "Type 3"},
    {"pdfjs/Type3WordSpacing.pdf", 1, 72, 1.4, 0.004, "Type 3 word spacing"},
    {"pdfjs/Type3WordSpacing.pdf", 1, 150, 3.7, 0.031, "Type 3 word spacing"},
    {"pdfjs/ContentStreamNoCycleType3insideType3.pdf", 1, 72, 0.9, 0.010, "nested Type 3"},
    {"pdfjs/ContentStreamNoCycleType3insideType3.pdf", 1, 150, 0.9, 0.010, "nested Type 3"},
    {"pdfjs/annotation-text-widget.pdf", 1, 72, 4.5, 0.027, "text field appearance"},
    {"pdfjs/annotation-text-widget.pdf", 1, 150, 2.7, 0.015, "text field appearance"},
    {"pdfjs/annotation-choice-widget.pdf", 1, 72, 1.4, 0.008, "choice field appearance"},
    {"pdfjs/annotation-choice-widget.pdf", 1, 150, 1.0, 0.007, "choice field appearance"},
    {"pdfjs/annotation-button-widget.pdf", 1, 72, 0.6, 0.005, "button appearance"},
    {"pdfjs/annotation-button-widget.pdf", 1, 150, 0.9, 0.006, "button appearance"},
    {"pdfjs/form_two_pages.pdf", 1, 72, 0.6, 0.006, "form fields"},
    {"pdfjs/form_two_pages.pdf", 1, 150, 0.5, 0.005, "form fields"},
    {"pypdf/012-libreoffice-form_libreoffice-form.pdf", 1, 72, 1.8, 0.010, "form fields"},
    {"pypdf/012-libreoffice-form_libreoffice-form.pdf", 1, 150, 1.2, 0.008, "form fields"},
    {"pdfjs/annotation-border-styles.pdf", 1, 72, 0.4, 0.004, "annotation borders"},
    {"pdfjs/annotation-border-styles.pdf", 1, 150, 0.4, 0.004, "annotation borders"},
    {"pdfjs/annotation-highlight-without-appearance.pdf", 1, 72, 0.8, 0.007, "highlight without appearance"},
    {"pdfjs/annotation-highlight-without-appearance.pdf", 1, 150, 0.8, 0.007, "highlight without appearance"},
    {"pdfjs/annotation-polyline-polygon.pdf", 1, 72, 0.4, 0.004, "polyline and polygon annotations"},
    {"pdfjs/annotation-polyline-polygon.pdf", 1, 150, 0.4, 0.004, "polyline and polygon annotations"},
    {"pypdf/024-annotations_annotated_pdf.pdf", 1, 72, 2.0, 0.018, "annotations"},
    {"pypdf/024-annotations_annotated_pdf.pdf", 1, 150, 1.3, 0.014, "annotations"},
    {"pdfjs/rotated_freetexts.pdf", 1, 72, 0.4, 0.004, "rotated free text annotations"},
    {"pdfjs/rotated_freetexts.pdf", 1, 150, 0.4, 0.004, "rotated free text annotations"},
};

class PageRenderTest : public ::testing::Test {
protected:
    qvxtest::TempDir dir;
};

// Renders one page with the tool and with mutool and checks the measure.
void checkAgainstMutool(const PageCase& c, qvxtest::TempDir& dir) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    std::string file = c.file[0] ? qvxtest::corpusDir() + "/" + c.file : dir.file("vector.pdf");
    if (c.file[0]) {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) QVX_SKIP_OR_FAIL() << "corpus file missing: " << file;
        std::fclose(f);
    } else {
        qvxtest::writeFile(file, vectorPdf());
    }
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page) + " at " +
                 std::to_string(c.dpi) + " dpi: " + c.why);
    qvxtest::RenderComparison r;
    std::string error;
    ASSERT_TRUE(
        qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, file, c.page, c.dpi, &r, &error))
        << error;
    std::printf("%s page %d at %d dpi: mean %.3f, share %.5f\n", c.file[0] ? c.file : "vector",
                c.page, c.dpi, r.mean, r.share);
    EXPECT_LE(std::abs(r.width - r.refWidth), 1);
    EXPECT_LE(std::abs(r.height - r.refHeight), 1);
    EXPECT_GE(r.mean, 0);
    EXPECT_LE(r.mean, c.maxMean);
    EXPECT_LE(r.share, c.maxShare);
}

// One test per page of kPages, so that the pages render side by side.
class PageRenderCases : public ::testing::TestWithParam<PageCase> {
protected:
    qvxtest::TempDir dir;
};

TEST_P(PageRenderCases, PagesStayWithinLimitsAgainstMutool) { checkAgainstMutool(GetParam(), dir); }

INSTANTIATE_TEST_SUITE_P(Pages, PageRenderCases, ::testing::ValuesIn(kPages));

// One test per text page, so that the pages render side by side.
class TextPageRenderTest : public ::testing::TestWithParam<PageCase> {
protected:
    qvxtest::TempDir dir;
};

TEST_P(TextPageRenderTest, StaysWithinLimitsAgainstMutool) { checkAgainstMutool(GetParam(), dir); }

INSTANTIATE_TEST_SUITE_P(Corpus, TextPageRenderTest, ::testing::ValuesIn(kTextPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(name.find('/') + 1);
                             name = name.substr(0, name.size() - 4) + "_" +
                                    std::to_string(info.param.dpi);
                             return qvxtest::testNameOf(name);
                         });

// A file that does not open gives its error and a nonzero exit; a page
// range past the end still writes the pages that exist.
TEST_F(PageRenderTest, ToolReportsFailuresAndRendersTheRest) {
    const std::string missing = dir.file("missing.pdf");
    const qvxtest::CommandResult bad =
        qvxtest::runCommand({QVX_PAGERENDER, missing, dir.file("none")});
    EXPECT_EQ(bad.exitCode, 1);
    std::FILE* none = std::fopen(dir.file("none-1.png").c_str(), "rb");
    EXPECT_FALSE(none);
    if (none) std::fclose(none);

    const std::string vector = dir.file("vector.pdf");
    qvxtest::writeFile(vector, vectorPdf());
    const qvxtest::CommandResult pages =
        qvxtest::runCommand({QVX_PAGERENDER, "-r", "36", "-f", "2", "-l", "9", vector,
                             dir.file("p")});
    EXPECT_EQ(pages.exitCode, 0);
    std::FILE* second = std::fopen(dir.file("p-2.png").c_str(), "rb");
    EXPECT_TRUE(second);
    if (second) std::fclose(second);
    std::FILE* first = std::fopen(dir.file("p-1.png").c_str(), "rb");
    EXPECT_FALSE(first);
    if (first) std::fclose(first);

    EXPECT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", "0", vector, dir.file("q")}).exitCode,
              2);
}

}  // namespace
