// Glyphs and images of corpus pages against mutool's trace of the same
// pages: the glyph sequence (Unicode values, glyph names or numbers) with
// the glyph origins in device space, and each image's size and colour space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "InterpTestSupport.h"
#include "document/Catalog.h"
#include "support/MutoolTrace.h"

namespace {

using qvxtest::MutoolCall;
using qvxtest::RecordedCall;

using interptest::FontConfig;

std::string hex(const std::vector<int>& values) {
    std::string s;
    for (int v : values) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(v));
        if (!s.empty()) s += ',';
        s += buf;
    }
    return s;
}

bool isNumber(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

struct OurGlyph {
    RecordedCall call;
    bool firstOfString;
};

// Empty when the glyphs of our trace equal mutool's, else the first
// difference. mutool keeps a font's widths in whole thousandths of an em, so
// its origins drift from the exact ones along a line (by up to 0.001 em a
// glyph): the first glyph of each showing operator is compared by its
// origin, every other glyph by its step from the glyph before it, each
// within 0.01. Unicode values compare after mutool's U+FFFD for an unknown
// value is taken as none and surrogate pairs of a ToUnicode map are
// combined.
std::string compareGlyphs(const std::vector<OurGlyph>& ours,
                          const std::vector<MutoolCall>& theirs) {
    std::vector<const MutoolCall*> reference;
    for (const MutoolCall& c : theirs) {
        if (c.op == "glyph") reference.push_back(&c);
    }
    const size_t n = ours.size() < reference.size() ? ours.size() : reference.size();
    for (size_t i = 0; i < n; ++i) {
        const RecordedCall& a = ours[i].call;
        const MutoolCall& b = *reference[i];
        const std::string where = "glyph " + std::to_string(i) + " (code " +
                                  std::to_string(a.code) + "): ";
        std::vector<int> theirsUnicode = b.unicode;
        if (theirsUnicode == std::vector<int>{0xFFFD}) theirsUnicode.clear();
        std::vector<int> oursUnicode;
        for (size_t k = 0; k < a.unicode.size(); ++k) {
            const int u = a.unicode[k];
            if (u >= 0xD800 && u < 0xDC00 && k + 1 < a.unicode.size() &&
                a.unicode[k + 1] >= 0xDC00 && a.unicode[k + 1] < 0xE000) {
                oursUnicode.push_back(0x10000 + ((u - 0xD800) << 10) + (a.unicode[++k] - 0xDC00));
            } else {
                oursUnicode.push_back(u);
            }
        }
        if (oursUnicode != theirsUnicode) {
            return where + "unicode " + hex(a.unicode) + ", mutool's " + hex(b.unicode);
        }
        // Glyph names compare with names, glyph numbers with numbers.
        if (!a.glyph.empty() && !b.glyph.empty() && isNumber(a.glyph) == isNumber(b.glyph) &&
            a.glyph != b.glyph) {
            return where + "glyph " + a.glyph + ", mutool's " + b.glyph;
        }
        double ax = a.deviceX, ay = a.deviceY, bx = b.x, by = b.y;
        if (!ours[i].firstOfString && i > 0) {
            ax -= ours[i - 1].call.deviceX;
            ay -= ours[i - 1].call.deviceY;
            bx -= reference[i - 1]->x;
            by -= reference[i - 1]->y;
        }
        if (std::fabs(ax - bx) > 0.01 || std::fabs(ay - by) > 0.01) {
            std::ostringstream s;
            s << where << (ours[i].firstOfString ? "origin " : "step ") << ax << "," << ay
              << ", mutool's " << bx << "," << by;
            return s.str();
        }
    }
    if (ours.size() != reference.size()) {
        return "we drew " + std::to_string(ours.size()) + " glyphs, mutool " +
               std::to_string(reference.size());
    }
    return "";
}

const std::vector<std::string> imageOps = {"drawSampledImage", "drawImageWithStencil",
                                           "drawImageWithSoftMask", "drawStencilMask"};

// mutool's colour-space name reduced to the kind we record.
std::string spaceKind(const std::string& mutoolName) {
    const size_t paren = mutoolName.find('(');
    std::string kind = paren == std::string::npos ? mutoolName : mutoolName.substr(0, paren);
    if (kind.rfind("ICC", 0) == 0) return "ICCBased";
    return kind;
}

std::string compareImages(const std::vector<RecordedCall>& ours,
                          const std::vector<MutoolCall>& theirs) {
    std::vector<const MutoolCall*> reference;
    for (const MutoolCall& c : theirs) {
        // mutool draws a 1-bit soft mask as a clip_image_mask before the
        // image: the image itself is the one to compare.
        if (c.op == "fill_image" || c.op == "fill_image_mask") {
            reference.push_back(&c);
        }
    }
    if (ours.size() != reference.size()) {
        return "we drew " + std::to_string(ours.size()) + " images, mutool " +
               std::to_string(reference.size());
    }
    for (size_t i = 0; i < ours.size(); ++i) {
        const RecordedCall& a = ours[i];
        const MutoolCall& b = *reference[i];
        const std::string where = "image " + std::to_string(i) + ": ";
        if (a.width != b.width || a.height != b.height) {
            return where + "size " + std::to_string(a.width) + "x" + std::to_string(a.height) +
                   ", mutool's " + std::to_string(b.width) + "x" + std::to_string(b.height);
        }
        const bool mask = a.op == "drawStencilMask";
        if (mask != (b.op != "fill_image")) return where + a.op + ", mutool's " + b.op;
        if (!mask) {
            // ICC-based spaces: mutool names the space the profile makes.
            const std::string theirsKind = spaceKind(b.colorSpace);
            if (a.colorSpace != theirsKind && a.colorSpace != "ICCBased") {
                return where + "colour space " + a.colorSpace + ", mutool's " + b.colorSpace;
            }
        }
    }
    return "";
}

struct Traced {
    std::vector<OurGlyph> glyphs;
    std::vector<RecordedCall> images;
    std::vector<MutoolCall> mutool;
    std::string error;
};

Traced traceBoth(const std::string& path, int page, const std::string& password) {
    Traced t;
    if (!qvxtest::runMutoolTrace(path, page, password, &t.mutool)) {
        t.error = "mutool trace failed";
        return t;
    }
    ByteString* pw = password.empty() ? nullptr : new ByteString(password.c_str());
    PdfDocument doc(new ByteString(path.c_str()), pw, pw);
    delete pw;
    qvxtest::RecordingDevice device;
    if (!doc.isOk() || !qvxtest::tracePage(&doc, page, &device)) {
        t.error = "the page does not trace";
        return t;
    }
    // Glyphs shown through Type 3 procedures count once, as their glyph;
    // what the procedures draw is not compared (mutool does not trace it).
    int type3Depth = 0;
    bool first = false;
    for (const RecordedCall& c : device.calls) {
        if (c.op == "beginShowOperator" && type3Depth == 0) first = true;
        if (c.op == "endType3Glyph") --type3Depth;
        if (type3Depth > 0) continue;
        if (c.op == "glyph" || c.op == "beginType3Glyph") {
            t.glyphs.push_back({c, first});
            first = false;
        }
        if (c.op == "beginType3Glyph") ++type3Depth;
        for (const std::string& op : imageOps) {
            if (c.op == op) t.images.push_back(c);
        }
    }
    return t;
}

// Vertical writing (the corpus has none): a CID-keyed font with Identity-V,
// its vertical metrics from W2 and DW2, character spacing, a "TJ" number
// and text rise, against mutool.
TEST(TextImageCorpusTest, VerticalTextMatchesMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    FontConfig config;
    const std::map<int, std::string> objects = {
        {10, "<< /Type /Font /Subtype /Type0 /BaseFont /Mincho-V /Encoding /Identity-V "
             "/DescendantFonts [11 0 R] /ToUnicode 13 0 R >>"},
        {11, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Mincho /CIDSystemInfo << "
             "/Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /DW 1000 "
             "/W2 [65 [-900 500 800]] /FontDescriptor 12 0 R >>"},
        {12, "<< /Type /FontDescriptor /FontName /Mincho /Flags 4 /FontBBox [0 -200 1000 900] "
             "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>"},
        {13, "stream:|/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X "
             "def 1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar "
             "<0041> <0041> <0042> <0042> endbfchar endcmap CMapName currentdict /CMap "
             "defineresource pop end end"},
    };
    interptest::PageDoc page(
        "BT /F1 20 Tf 100 250 Td 2 Tc <00410042> Tj [<0041> 500 <0042>] TJ 3 Ts <0041> Tj ET",
        "/Font << /F1 10 0 R >>", objects, "4 0 R", "0 0 300 300");
    ASSERT_TRUE(page.doc->isOk());
    const Traced t = traceBoth(page.path, 1, "");
    ASSERT_EQ(t.error, "");
    EXPECT_EQ(t.glyphs.size(), 5u);
    EXPECT_EQ(compareGlyphs(t.glyphs, t.mutool), "");
}

// Pages of the corpus left out of the comparison, and why.
struct LeftOut {
    const char* file;
    int page;
    const char* why;
};
const LeftOut leftOut[] = {
    // Annotation appearances are drawn by page display after the contents;
    // the trace of the contents alone does not hold them, mutool's does.
    {"pdfjs/annotation-choice-widget.pdf", 1, "widget appearances hold text"},
    {"pdfjs/annotation-text-widget.pdf", 1, "widget appearances hold text"},
    {"pdfjs/annotation-tx3.pdf", 1, "widget appearances hold text"},
    {"pdfjs/issue15818.pdf", 1, "widget appearances hold text"},
    {"pdfjs/rotated_freetexts.pdf", 1, "free-text annotation appearances"},
    {"pdfjs/multimedia_annotations.pdf", 1, "annotation appearances hold text"},
    {"pdfjs/file_pdfjs_form.pdf", 1, "widget appearances hold text"},
    {"pdfjs/bug854315.pdf", 1, "an annotation appearance holds text and an image"},
    {"pdfjs/issue15096.pdf", 1, "widget appearances hold text"},
    {"pdfjs/issue12963.pdf", 1, "link and widget appearances hold text"},
    {"pypdf/010-pdflatex-forms_pdflatex-forms.pdf", 1, "widget appearances hold text"},
    {"pdfjs/firefox_logo.pdf", 1, "the image is in a stamp annotation's appearance"},
    // Where the fonts give no Unicode value mutool guesses one from the font
    // program or its own fallbacks (U+25A1 for Type 3 glyphs, U+0063 from
    // glyph names it derives); Unicode mapping belongs to the font layer.
    {"pdfjs/ContentStreamNoCycleType3insideType3.pdf", 1,
     "Type 3 glyphs without Unicode; mutool also lists glyphs shown inside glyph procedures"},
    {"pdfjs/Type3WordSpacing.pdf", 1, "Type 3 glyphs without Unicode (mutool: U+25A1)"},
    {"pdfjs/simpletype3font.pdf", 1, "Type 3 glyphs without Unicode (mutool: U+25A1)"},
    {"pdfjs/bug1365930.pdf", 1, "a control-code glyph: the font maps it to U+001A"},
    {"pdfjs/issue11242_reduced.pdf", 1, "control-code glyphs: the font maps them as codes"},
    {"pdfjs/issue13916.pdf", 1, "CID font without ToUnicode: mutool writes U+FFFD"},
    {"pdfjs/issue2176.pdf", 1, "mutool takes Unicode from the embedded program's cmap"},
    {"pdfjs/issue9915_reduced.pdf", 1, "mutool takes Unicode from the embedded program"},
    {"pdfjs/tracemonkey_with_editable_annotations.pdf", 1,
     "a symbol glyph mutool maps to U+20DD from the program"},
    // Glyph names and widths that mutool reads from the embedded program
    // where the font dictionary says otherwise.
    {"pdfjs/german-umlaut-r.pdf", 1, "mutool names the glyph from the embedded program"},
    {"pdfjs/issue11477_reduced.pdf", 1, "mutool names the glyph from the embedded program"},
    {"pdfjs/issue18059.pdf", 1, "mutool takes a width from the embedded program"},
    // Code-space ranges: mutool drops CMap ranges outside the code space
    // and decodes the string in other character lengths.
    {"pdfjs/issue11768_reduced.pdf", 1, "CMap ranges outside the code space"},
    // mutool's whole-thousandth widths at large sizes, or carried along a
    // line across show operators without a position change, exceed 0.01.
    {"pdfjs/issue3584.pdf", 1, "20-point text: mutool's width rounding alone is 0.01"},
    {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 2,
     "strings continue a line: mutool's width rounding accumulates past 0.01"},
    {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 3,
     "strings continue a line: mutool's width rounding accumulates past 0.01"},
};

const char* whyLeftOut(const std::string& file, int page) {
    for (const LeftOut& l : leftOut) {
        if (file == l.file && page == l.page) return l.why;
    }
    return nullptr;
}

// The first three pages of every corpus file: the glyph sequence with codes
// (as glyph names or numbers) and origins, and the images with their sizes
// and colour spaces, against mutool. The pages cover simple fonts
// (embedded Type 1, TrueType and CFF, the standard fonts and substitutes),
// CID-keyed TrueType and CFF fonts, Type 3 fonts, and images of every kind.
// The corpus in groups, a test each.
constexpr int kTextImageGroups = 8;

class TextImageCorpusGroups : public ::testing::TestWithParam<int> {};

TEST_P(TextImageCorpusGroups, GlyphsAndImagesMatchMutool) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const std::vector<qvxtest::CorpusFile> files =
        qvxtest::corpusFilesOfGroup(GetParam(), kTextImageGroups);
    QVX_REQUIRE_REFERENCE(!files.empty(), "../shared/corpus/index.tsv");
    FontConfig config;
    int glyphPages = 0, imagePages = 0;
    for (const qvxtest::CorpusFile& file : files) {
        const std::string path = qvxtest::corpusDir() + "/" + file.path;
        ByteString* pw = file.password.empty() ? nullptr : new ByteString(file.password.c_str());
        PdfDocument doc(new ByteString(path.c_str()), pw, pw);
        delete pw;
        if (!doc.isOk()) continue;
        for (int page = 1; page <= doc.catalog()->pageCount() && page <= 3; ++page) {
            if (whyLeftOut(file.path, page)) continue;
            SCOPED_TRACE(file.path + " page " + std::to_string(page));
            const Traced t = traceBoth(path, page, file.password);
            if (t.error == "mutool trace failed") continue;  // mutool cannot open it
            EXPECT_EQ(t.error, "");
            EXPECT_EQ(compareGlyphs(t.glyphs, t.mutool), "");
            EXPECT_EQ(compareImages(t.images, t.mutool), "");
            glyphPages += !t.glyphs.empty();
            imagePages += !t.images.empty();
        }
    }
    std::printf("group %d: %d pages with glyphs, %d with images\n", GetParam(), glyphPages,
                imagePages);
    EXPECT_GT(glyphPages, 8);
    EXPECT_GT(imagePages, 1);
}

INSTANTIATE_TEST_SUITE_P(CorpusGroups, TextImageCorpusGroups,
                         ::testing::Range(0, kTextImageGroups));

}  // namespace
