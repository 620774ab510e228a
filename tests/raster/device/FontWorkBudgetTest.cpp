// What text costs the page beyond its glyphs: each font program the raster
// device loads (its stand-in looked up, the program read and parsed, a face
// made), each size a font is made at, each glyph bitmap rendered, and each
// glyph outline loaded to be drawn as a path. A page that names a new font
// for every glyph, or shows a glyph too wide for its cache slot over and
// over, must pay for that work, not only for the glyphs it shows. The
// charges are read from the page's budget by kind; how long a whole budget
// of each takes is measured by bench/budgetkinds.sh.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "raster/fonts/FontTestSupport.h"
#include "support/FontMessageLog.h"
#include "support/HeapWatch.h"
#include "support/PdfBuilder.h"
#include "support/Type1Programs.h"
#include "support/TestPaths.h"
#include "support/TrueTypeTestFont.h"

namespace {

// The raster device of a page on white that keeps what its budget spent on
// text (glyphs and fonts) and in all.
class TextBudgetPage : public RasterDevice {
public:
    TextBudgetPage() : RasterDevice(PixelMode::Rgb24, 1, false, kWhite, true, true) {}
    void finishPage() override {
        RasterDevice::finishPage();
        text = workBudget ? workBudget->workOf(PageWorkBudget::Kind::Text) : -1;
        total = workBudget ? workBudget->workDone() : -1;
        pieces = workBudget ? workBudget->workOf(PageWorkBudget::Kind::Pieces) +
                                  workBudget->workOf(PageWorkBudget::Kind::Scan)
                            : -1;
    }
    // The work done when the first glyph reaches the device (its string
    // paid for), before the device selects its font.
    void drawGlyph(GraphicsState* state, double x, double y, double dx, double dy, double originX,
                   double originY, int code, int codeBytes, const int* unicode, int unicodeCount) override {
        if (atFirstGlyph < 0 && workBudget) atFirstGlyph = workBudget->workDone();
        RasterDevice::drawGlyph(state, x, y, dx, dy, originX, originY, code, codeBytes, unicode, unicodeCount);
    }
    static constexpr uint8_t kWhite[3] = {255, 255, 255};
    int64_t text = 0, pieces = 0, atFirstGlyph = -1, total = 0;
};

// A letter page whose fonts are objects 10 on (fonts[i] as /F<i>) and whose
// content is given.
std::string pageOfFonts(const std::vector<std::string>& fonts, const std::string& content) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string refs;
    for (size_t i = 0; i < fonts.size(); ++i) {
        refs += "/F" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
    }
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " +
                    refs + ">> >> /Contents 4 0 R >>");
    b.stream(4, "", content);
    for (size_t i = 0; i < fonts.size(); ++i) b.object(int(10 + i), fonts[i]);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

struct Spent {
    int64_t text = 0, pieces = 0, atFirstGlyph = -1, total = 0;
    bool whole = false;
    int64_t inked = 0;  // pixels not white
};

// The page drawn once, with the work given carried into it (what the page
// may spend is that much less).
Spent drawPage(const std::string& pdf, double dpi, int64_t carried = 0) {
    qvxtest::TempDir dir;
    const std::string file = dir.file("page.pdf");
    qvxtest::writeFile(file, pdf);
    PdfDocument doc(new ByteString(file.c_str()), nullptr, nullptr);
    Spent spent;
    EXPECT_TRUE(doc.isOk());
    if (!doc.isOk()) return spent;
    TextBudgetPage device;
    device.beginDocument(doc.crossRefTable());
    device.carriedWork = carried;
    spent.whole = doc.drawPage(&device, 1, {.resolutionX = dpi, .resolutionY = dpi}) ==
                  PageDrawResult::Whole;
    spent.text = device.text;
    spent.pieces = device.pieces;
    spent.atFirstGlyph = device.atFirstGlyph;
    spent.total = device.total;
    if (const RasterBitmap* bitmap = device.getBitmap()) {
        for (int y = 0; y < bitmap->getHeight(); ++y) {
            const uint8_t* row = bitmap->getFirstRow() + int64_t(y) * bitmap->getRowStride();
            for (int x = 0; x < bitmap->getWidth() * 3; ++x) spent.inked += row[x] != 255;
        }
    }
    return spent;
}

int64_t fileBytes(const ByteString* path) {
    struct stat info;
    return path && ::stat(path->cString(), &info) == 0 ? int64_t(info.st_size) : 0;
}

// One glyph in each of `count` fonts made by font(i), each at its own place.
std::string glyphPerFont(int count, std::string (*font)(int)) {
    std::vector<std::string> fonts;
    std::string content = "BT\n";
    for (int i = 0; i < count; ++i) {
        fonts.push_back(font(i));
        content += "/F" + std::to_string(i) + " 12 Tf 1 0 0 1 " + std::to_string(20 + i % 40 * 14) +
                   " " + std::to_string(40 + i / 40 * 14) + " Tm (A) Tj\n";
    }
    return pageOfFonts(fonts, content + "ET");
}

// A letter page whose font F0 (object 10) embeds a Type 1 program, object
// 12: its stream's dictionary entries and data.
std::string pageOfEmbeddedFont(const std::string& programEntries, const std::string& program,
                               const std::string& content) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                "/F0 10 0 R >> >> /Contents 4 0 R >>");
    b.stream(4, "", content);
    b.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /QvxTest /FirstChar 65 /LastChar 66 "
                 "/Widths [1000 1000] /FontDescriptor 11 0 R >>");
    b.object(11, "<< /Type /FontDescriptor /FontName /QvxTest /Flags 32 /FontBBox [0 0 1000 1000] "
                 "/ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile 12 0 R >>");
    b.stream(12, programEntries, program);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// A Type 1 program whose "A" is a square and whose "B" is the charstring
// given, with its stream's Length entries.
struct Type1Stream {
    std::string entries, data;
};
Type1Stream type1Stream(const std::string& glyphB) {
    qvxtest::Type1ProgramText t;
    t.glyphs = {{".notdef", "0 500 hsbw endchar"},
                {"A", "0 1000 hsbw 100 100 rmoveto 800 0 rlineto 0 800 rlineto -800 0 rlineto "
                      "closepath endchar"},
                {"B", glyphB}};
    const qvxtest::Type1Parts p = qvxtest::writeType1Program(t);
    return {"/Length1 " + std::to_string(p.clear.size()) + " /Length2 " +
                std::to_string(p.binary.size()) + " /Length3 " + std::to_string(p.trailer.size()),
            p.clear + p.binary + p.trailer};
}

// The text "(A) Tj" shown count times, the font selected before each.
std::string selections(int count, int size = 12) {
    std::string content = "BT\n";
    for (int i = 0; i < count; ++i) {
        content += "/F0 " + std::to_string(size) + " Tf 1 0 0 1 " + std::to_string(20 + i % 40 * 14) +
                   " " + std::to_string(40 + i / 40 * 14) + " Tm (A) Tj\n";
    }
    return content + "ET";
}

}  // namespace

// A font is paid for before it is looked up. With the work, the stand-in
// for a font nobody has is looked up once (the fonts layer says which it
// takes). With less left than the look-up takes when the first glyph
// reaches the device (the work done by then, measured on the page drawn
// whole, carried in), the stand-in is not even looked for, and nothing is
// drawn.
TEST(FontWorkBudgetTest, AFontIsPaidForBeforeItIsLookedUp) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    acquireRasterEngineConfig();
    {
        const std::string pdf = pageOfFonts(
            {"<< /Type /Font /Subtype /TrueType /BaseFont /NobodySans /FirstChar 65 /LastChar 65 "
             "/Widths [600] /Encoding /WinAnsiEncoding /FontDescriptor << /Type /FontDescriptor "
             "/FontName /NobodySans /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
             "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >> >>"},
            "BT /F0 12 Tf 20 40 Td (A) Tj (A) Tj ET");
        int64_t atFirstGlyph = 0;
        for (const bool affordable : {true, false}) {
            SCOPED_TRACE(affordable ? "affordable" : "not affordable");
            qvxtest::FontMessageLog log;
            const Spent spent = drawPage(
                pdf, 72,
                affordable ? 0 : PageWorkBudget::kMaxWork - atFirstGlyph - PageWorkBudget::kFontLoadWork / 2);
            EXPECT_EQ(spent.whole, affordable);
            EXPECT_EQ(log.count("Substituting font"), affordable ? 1 : 0);
            EXPECT_EQ(spent.inked > 0, affordable);
            ASSERT_GT(spent.atFirstGlyph, 0);
            if (!affordable) {
                EXPECT_LT(PageWorkBudget::kMaxWork - spent.atFirstGlyph, PageWorkBudget::kFontLoadWork);
            }
            atFirstGlyph = spent.atFirstGlyph;
        }
    }
    releaseRasterEngineConfig();
}

// An embedded program is paid for at each read and each parse, before
// either: the font's making reads it (for its encoding), the raster device
// reads it to tell it is usable and again to load it, and pays for the
// glyph engine's parse of it; a read decodes a chunk only when the page can
// afford all of it. A program of a few megabytes costs four times its
// bytes; with little work left, none of it is decoded (the heap hardly
// grows) and nothing is drawn.
TEST(FontWorkBudgetTest, AnEmbeddedProgramIsPaidForBeforeEachReadAndParse) {
    acquireRasterEngineConfig();
    {
        // "B", never shown, is a long run of short lines.
        std::string lines;
        for (int i = 0; i < 400000; ++i) lines += i % 2 ? "1 1 rlineto " : "1 -1 rlineto ";
        const Type1Stream program =
            type1Stream("0 1000 hsbw 100 100 rmoveto " + lines + "closepath endchar");
        const int64_t bytes = int64_t(program.data.size());
        ASSERT_GT(bytes, int64_t(1) << 20);
        const std::string pdf = pageOfEmbeddedFont(
            program.entries + " /Filter /FlateDecode", qvxtest::deflated(program.data), selections(1, 100));
        const Spent whole = drawPage(pdf, 72);
        EXPECT_TRUE(whole.whole);
        EXPECT_GT(whole.inked, 0);
        EXPECT_GE(whole.text, PageWorkBudget::kFontLoadWork + 4 * bytes / PageWorkBudget::kFontProgramBytesPerWork);

        // The heap's peak against that of the same file drawn without its
        // text (the page's bitmap and the document's own).
        const std::string blank = pageOfEmbeddedFont(program.entries + " /Filter /FlateDecode",
                                                     qvxtest::deflated(program.data), "");
        const std::optional<size_t> base =
            qvxtest::heapPeakGrowth([&] { drawPage(blank, 72, PageWorkBudget::kMaxWork - 1000); });
        Spent cut;
        const std::optional<size_t> growth =
            qvxtest::heapPeakGrowth([&] { cut = drawPage(pdf, 72, PageWorkBudget::kMaxWork - 1000); });
        ASSERT_TRUE(growth && base) << "needs the test build's allocator, which counts the heap's bytes";
        EXPECT_FALSE(cut.whole);
        EXPECT_EQ(cut.inked, 0);
        EXPECT_LT(int64_t(*growth) - int64_t(*base), bytes / 4);
    }
    releaseRasterEngineConfig();
}

// A program that fails to load for itself is remembered for the document,
// with the font, and neither read nor paid for again at its next
// selection: whether it decodes past what a program may take (64 MiB, from
// a few kilobytes of Flate data) or no reader can open it (which the device
// also rebuilds from the bytes it read, not read again). Twenty selections
// cost what two do, besides their glyphs.
TEST(FontWorkBudgetTest, AProgramThatFailsIsReadOnce) {
    acquireRasterEngineConfig();
    {
        std::string junk = "%!PS-AdobeFont-1.0: QvxTest 001\n";
        for (int i = 0; junk.size() < (size_t(1) << 20); ++i) junk += "junk " + std::to_string(i) + "\n";
        struct Case {
            const char* name;
            std::string entries, data;
        };
        const Case cases[] = {
            {"past the cap", "/Length1 100 /Filter /FlateDecode",
             qvxtest::deflatedZeros(uint64_t(72) << 20, 1)},
            {"unreadable", "/Length1 33 /Filter /FlateDecode", qvxtest::deflated(junk)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Spent two = drawPage(pageOfEmbeddedFont(c.entries, c.data, selections(2)), 72);
            const Spent twenty = drawPage(pageOfEmbeddedFont(c.entries, c.data, selections(20)), 72);
            EXPECT_TRUE(twenty.whole);
            EXPECT_EQ(twenty.inked, 0);
            EXPECT_GT(two.text, PageWorkBudget::kFontLoadWork);
            EXPECT_LT(twenty.text - two.text, PageWorkBudget::kFontLoadWork);
        }
    }
    releaseRasterEngineConfig();
}

// A glyph the glyph engine cannot load is asked for once, and remembered
// with its program: shown 300 times it costs no further attempt, and draws
// nothing. Here the charstring overflows the operand stack. One of more
// curves than an outline holds fails the same way, but the engine grows its
// outline a few points at a time, which takes minutes under the sanitizers.
TEST(FontWorkBudgetTest, AGlyphTheEngineCannotLoadIsAskedForOnce) {
    acquireRasterEngineConfig();
    {
        std::string operands;
        for (int i = 0; i < 200; ++i) operands += "1 ";
        const Type1Stream program =
            type1Stream("0 1000 hsbw 100 100 rmoveto " + operands + "rlineto closepath endchar");
        auto page = [&](int shows) {
            std::string content = "BT /F0 100 Tf\n";
            for (int i = 0; i < shows; ++i) {
                content += "1 0 0 1 " + std::to_string(i % 6 * 100) + " " + std::to_string(i / 6 % 7 * 100) +
                           " Tm (B) Tj\n";
            }
            return pageOfEmbeddedFont(program.entries + " /Filter /FlateDecode",
                                      qvxtest::deflated(program.data), content + "ET");
        };
        const Spent few = drawPage(page(3), 72);
        const Spent many = drawPage(page(300), 72);
        EXPECT_TRUE(many.whole);
        EXPECT_EQ(many.inked, 0);
        // Each further show pays for its glyph and byte, and for no load.
        EXPECT_LT(many.text - few.text,
                  297 * (PageWorkBudget::kGlyphWork + PageWorkBudget::kShownByteWork) +
                      PageWorkBudget::kGlyphLoadWork);
    }
    releaseRasterEngineConfig();
}

// Every font loaded costs its look-up and face, and the bytes of the
// stand-in's program it parses: the work of a page grows by that much for
// each further font, whether the fonts name a font nobody has (a standard
// font stands in) or a standard font in dictionaries of their own. Fonts
// shown again cost nothing more.
TEST(FontWorkBudgetTest, EachFontLoadedIsPaidForBeforeItIsLoaded) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    acquireRasterEngineConfig();
    {
        const ByteString helvetica("Helvetica");
        const std::unique_ptr<ByteString> path = currentEngineConfig()->locateFontFile(&helvetica);
        ASSERT_NE(path, nullptr);
        const int64_t programBytes = fileBytes(path.get());
        ASSERT_GT(programBytes, 0);
        const int64_t each = PageWorkBudget::kFontLoadWork +
                             programBytes / PageWorkBudget::kFontProgramBytesPerWork;
        struct Case {
            const char* name;
            std::string (*font)(int);
        } cases[] = {
            {"fonts nobody has installed",
             [](int i) {
                 return "<< /Type /Font /Subtype /TrueType /BaseFont /Nobody" + std::to_string(i) +
                        "Sans /FirstChar 65 /LastChar 65 /Widths [600] /Encoding /WinAnsiEncoding "
                        "/FontDescriptor << /Type /FontDescriptor /FontName /NobodySans /Flags 32 "
                        "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
                        "/CapHeight 700 /StemV 80 >> >>";
             }},
            {"standard-font dictionaries",
             [](int) { return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Spent few = drawPage(glyphPerFont(4, c.font), 72);
            const Spent many = drawPage(glyphPerFont(24, c.font), 72);
            EXPECT_TRUE(few.whole);
            EXPECT_TRUE(many.whole);
            EXPECT_GT(many.inked, few.inked);
            EXPECT_GE(many.text - few.text, 20 * each);
        }

        // One font shown 200 times at one size is loaded and made once.
        std::string content = "BT /F0 12 Tf 20 40 Td\n";
        for (int i = 0; i < 200; ++i) content += "(A) Tj\n";
        const Spent once = drawPage(
            pageOfFonts({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, content + "ET"), 72);
        EXPECT_LT(once.text, 2 * each);
    }
    releaseRasterEngineConfig();
}

// Each size a font is made at costs its set-up, each glyph asked of the
// glyph engine its load, and each glyph rendered into a bitmap its box; a glyph too wide for its cache slot (here one of
// 2,000 pt squeezed to a few points and sheared a thousandfold) is
// rendered, and paid for, at every use, while one that fits is rendered
// once.
TEST(FontWorkBudgetTest, SizesAndRenderedGlyphsArePaidFor) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    acquireRasterEngineConfig();
    {
        const std::vector<std::string> times = {
            "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"};
        auto sizes = [&](int count) {
            std::string content = "BT\n";
            for (int i = 0; i < count; ++i) {
                content += "/F0 " + std::to_string(6 + i) + " Tf 1 0 0 1 20 " +
                           std::to_string(20 + i * 7) + " Tm (.) Tj\n";
            }
            return pageOfFonts(times, content + "ET");
        };
        const Spent fewSizes = drawPage(sizes(10), 72);
        const Spent manySizes = drawPage(sizes(90), 72);
        EXPECT_TRUE(manySizes.whole);
        // Each size made, and its glyph asked of the engine.
        EXPECT_GE(manySizes.text - fewSizes.text,
                  80 * (PageWorkBudget::kScaledFontWork + PageWorkBudget::kGlyphLoadWork));

        auto sheared = [&](int count, const char* matrix) {
            std::string content = "BT /F0 2000 Tf\n";
            for (int i = 0; i < count; ++i) {
                content += std::string(matrix) + " " + std::to_string(-(i % 13) * 10) + " " +
                           std::to_string(i % 17 * 40) + " Tm (g) Tj\n";
            }
            return pageOfFonts(times, content + "ET");
        };
        // The glyph's bitmap: some 5,700 x 6 pixels at 150 dpi.
        const Spent fewWide = drawPage(sheared(10, ".002 0 2 .002"), 150);
        const Spent manyWide = drawPage(sheared(50, ".002 0 2 .002"), 150);
        EXPECT_TRUE(manyWide.whole);
        EXPECT_GE(manyWide.text - fewWide.text,
                  40 * 3000 / PageWorkBudget::kRenderedGlyphPixelsPerWork);
        // The same glyph unsheared, at 4 pt, is rendered once for each
        // place in a pixel it lands on.
        const Spent fewSmall = drawPage(sheared(10, ".002 0 0 .002"), 150);
        const Spent manySmall = drawPage(sheared(50, ".002 0 0 .002"), 150);
        EXPECT_LT(manySmall.text - fewSmall.text, 40 * 4);
    }
    releaseRasterEngineConfig();
}

// A glyph stroked or added to the clip is loaded as an outline at each
// show, and each load pays for the glyph's points, whatever the render
// mode: a glyph of 4,000 points shown 20 times more costs that many loads
// of its points more, and when it clips, its points gathered into the
// clip's outline that many times more. Outlines gathered for a clip are
// refused once their
// points pass what a path may be flattened into: the page stops there,
// rather than holding the outlines of every glyph shown (here glyphs of
// 20,000 points shown 400 times, some 140 megabytes of them).
TEST(FontWorkBudgetTest, GlyphOutlinesArePaidForByTheirPoints) {
    acquireRasterEngineConfig();
    {
        auto program = [](int points) {
            std::string lines;
            for (int i = 0; i < points; ++i) lines += i % 2 ? "1 1 rlineto " : "1 -1 rlineto ";
            return type1Stream("0 1000 hsbw 100 100 rmoveto " + lines + "closepath endchar");
        };
        auto page = [](const Type1Stream& p, int mode, int shows) {
            std::string content = "BT /F0 20 Tf 0.5 w " + std::to_string(mode) + " Tr\n";
            for (int i = 0; i < shows; ++i) {
                content += "1 0 0 1 " + std::to_string(20 + i % 7 * 80) + " " +
                           std::to_string(40 + i / 7 % 30 * 24) + " Tm (B) Tj\n";
            }
            return pageOfEmbeddedFont(p.entries + " /Filter /FlateDecode", qvxtest::deflated(p.data),
                                      content + "ET");
        };
        const Type1Stream glyph = program(4000);
        for (const int mode : {1, 2, 5, 7}) {
            SCOPED_TRACE("render mode " + std::to_string(mode));
            const Spent few = drawPage(page(glyph, mode, 2), 72);
            const Spent many = drawPage(page(glyph, mode, 22), 72);
            EXPECT_TRUE(many.whole);
            const int64_t gathered = (mode & 4) ? 4000 * PageWorkBudget::kTextClipPointWork : 0;
            EXPECT_GE(many.text - few.text,
                      20 * (PageWorkBudget::kGlyphOutlineWork +
                            int64_t(4000 * PageWorkBudget::kGlyphPointWork) + gathered));
        }

        const Type1Stream huge = program(20000);
        const std::optional<size_t> one = qvxtest::heapPeakGrowth([&] { drawPage(page(huge, 7, 1), 72); });
        Spent gathered;
        const std::optional<size_t> many =
            qvxtest::heapPeakGrowth([&] { gathered = drawPage(page(huge, 7, 400), 72); });
        ASSERT_TRUE(one && many) << "needs the test build's allocator, which counts the heap's bytes";
        EXPECT_FALSE(gathered.whole);
        EXPECT_LT(int64_t(*many) - int64_t(*one), int64_t(80) << 20);
    }
    releaseRasterEngineConfig();
}

// A glyph rendered into a bitmap pays, before it is rendered, for its
// outline's points times its box (the glyph engine's renderer goes over
// every point again for each band of the bitmap), and for its outline's
// length times the pixels a row holds (it files each pixel the outline
// passes through in its row, walking along the row). A glyph of 4,000
// points, some 4 em wide and flat, rendered at 20 more sizes costs that
// much more, besides each size made and each load.
TEST(FontWorkBudgetTest, RenderedGlyphsPayForTheirPointsTimesTheirBox) {
    acquireRasterEngineConfig();
    {
        std::string lines;
        for (int i = 0; i < 4000; ++i) lines += i % 2 ? "1 1 rlineto " : "1 -1 rlineto ";
        const Type1Stream glyph = type1Stream("0 1000 hsbw 100 100 rmoveto " + lines + "closepath endchar");
        auto sizes = [&](int count) {
            std::string content = "BT\n";
            for (int i = 0; i < count; ++i) {
                content += "/F0 " + std::to_string(10 + i) + " Tf 1 0 0 1 20 " + std::to_string(20 + i * 12) +
                           " Tm (B) Tj\n";
            }
            return pageOfEmbeddedFont(glyph.entries + " /Filter /FlateDecode", qvxtest::deflated(glyph.data),
                                      content + "ET");
        };
        const Spent few = drawPage(sizes(10), 72);
        const Spent many = drawPage(sizes(30), 72);
        EXPECT_TRUE(many.whole);
        EXPECT_GT(many.inked, few.inked);
        // Each further size is made, its glyph loaded point by point, and
        // rendered into a box at least 4 pixels wide a point of size (sizes
        // 20 to 39 pt) and 2 high, paid for with each of its points, and
        // its 4,000 pieces walked along rows of that width.
        int64_t rendered = 0;
        for (int size = 20; size < 40; ++size) {
            const int64_t w = 4 * size;
            rendered += 4000 * w * 2 / PageWorkBudget::kRenderedGlyphPointPixelsPerWork +
                        4000 * w / PageWorkBudget::kRenderedGlyphCellWalksPerWork;
        }
        const int64_t loaded = PageWorkBudget::kScaledFontWork + PageWorkBudget::kGlyphLoadWork +
                               int64_t(4000 * PageWorkBudget::kGlyphPointWork);
        EXPECT_GE(many.text - few.text, 20 * loaded + rendered);
    }
    releaseRasterEngineConfig();
}

// A glyph whose box is too large for a slot of the glyph cache is filled
// from its outline, paid for as a path (its pieces and rows) and as an
// outline loaded, not rendered into a bitmap of its own at every use: at
// 440 pt, an em of Times-Roman still fits a slot but its font's box does
// not.
TEST(FontWorkBudgetTest, GlyphsTooLargeForTheCacheAreFilledAsPaths) {
    QVX_REQUIRE_REFERENCE(fonttest::haveFonts(), "fonts-urw-base35 and fonts-dejavu-core");
    acquireRasterEngineConfig();
    {
        const std::vector<std::string> times = {
            "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"};
        auto page = [&](int count) {
            std::string content = "BT /F0 440 Tf\n";
            for (int i = 0; i < count; ++i) {
                content += "1 0 0 1 " + std::to_string(20 + i % 5 * 10) + " 100 Tm (g) Tj\n";
            }
            return pageOfFonts(times, content + "ET");
        };
        const Spent few = drawPage(page(2), 72);
        const Spent many = drawPage(page(12), 72);
        EXPECT_TRUE(many.whole);
        EXPECT_GT(many.inked, 0);
        EXPECT_GE(many.text - few.text, 10 * PageWorkBudget::kGlyphOutlineWork);
        EXPECT_GT(many.pieces - few.pieces, 10 * PageWorkBudget::kFillWork);
    }
    releaseRasterEngineConfig();
}

// One embedded program named by many font dictionaries: each is opened as a
// file of its own, with a face of its own, and the glyph engine grows each
// face's glyph slot to the glyph's points anew, a few points at a time. The
// glyph's points, learned at the program's first load of it, are paid for
// before the glyph is loaded into each further face, with each point the
// slot grows by: with the page's work short of that, the face is never
// grown (the heap's peak stays below the page drawn whole by about the
// slot's points). Fonts of one program shown again in a cycle wider than
// the font cache (64 fonts) open their faces, and pay, again.
TEST(FontWorkBudgetTest, AGlyphIsPaidForBeforeItsLoadIntoEachFaceOfItsProgram) {
    acquireRasterEngineConfig();
    {
        constexpr int kPoints = 6000;
        std::string lines;
        for (int i = 0; i < kPoints; ++i) lines += i % 2 ? "1 1 rlineto " : "1 -1 rlineto ";
        // A zigzag along the top of a wedge, so that the glyph inks.
        const Type1Stream glyph =
            type1Stream("0 1000 hsbw 100 100 rmoveto 0 500 rlineto " + lines + "closepath endchar");
        // fonts dictionaries of the program (object 9), shown in turn
        // rounds times at 10 pt.
        auto page = [&](int fonts, int rounds) {
            qvxtest::PdfBuilder b;
            b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
            b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
            std::string refs, content = "BT\n";
            for (int i = 0; i < fonts; ++i) refs += "/F" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
            for (int r = 0; r < rounds; ++r) {
                for (int i = 0; i < fonts; ++i) {
                    content += "/F" + std::to_string(i) + " 10 Tf 1 0 0 1 " + std::to_string(20 + i % 40 * 14) +
                               " " + std::to_string(40 + i / 40 * 14 + r * 200) + " Tm (B) Tj\n";
                }
            }
            b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " +
                            refs + ">> >> /Contents 4 0 R >>");
            b.stream(4, "", content + "ET");
            b.object(8, "<< /Type /FontDescriptor /FontName /QvxTest /Flags 32 /FontBBox [0 0 1000 1000] "
                        "/ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 /FontFile 9 0 R >>");
            b.stream(9, glyph.entries + " /Filter /FlateDecode", qvxtest::deflated(glyph.data));
            for (int i = 0; i < fonts; ++i) {
                b.object(10 + i, "<< /Type /Font /Subtype /Type1 /BaseFont /QvxTest /FirstChar 65 /LastChar 66 "
                                 "/Widths [1000 1000] /FontDescriptor 8 0 R >>");
            }
            b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
            return b.data();
        };
        const int64_t faceLoad =
            int64_t(kPoints * (PageWorkBudget::kGlyphPointWork + double(PageWorkBudget::kGlyphLoaderPointWork))) +
            int64_t(kPoints) * kPoints / PageWorkBudget::kGlyphLoaderSquaredPointsPerWork;
        struct Case {
            const char* name;
            int fonts, rounds, faces;
        } cases[] = {
            {"each font once", 10, 1, 10},
            {"a cycle of fonts past the font cache, twice", 66, 2, 132},
        };
        const Spent one = drawPage(page(1, 1), 72);
        EXPECT_TRUE(one.whole);
        EXPECT_GT(one.inked, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Spent many = drawPage(page(c.fonts, c.rounds), 72);
            EXPECT_TRUE(many.whole);
            EXPECT_GE(many.text - one.text, (c.faces - 1) * faceLoad);
        }

        // Two fonts of the program, with the work left short of the second
        // face's load by half of it, besides what its glyph's rendering
        // after it pays (a bitmap about 62 x 8 pixels): the rest of the page
        // after the load costs far less than that.
        const std::string two = page(2, 1);
        Spent whole, cut;
        const std::optional<size_t> wholePeak = qvxtest::heapPeakGrowth([&] { whole = drawPage(two, 72); });
        const int64_t rendered =
            int64_t(kPoints) * 62 * 8 / PageWorkBudget::kRenderedGlyphPointPixelsPerWork +
            PageWorkBudget::renderedGlyphCellWalks(kPoints + 62 + 8, 62, 8) /
                PageWorkBudget::kRenderedGlyphCellWalksPerWork;
        const int64_t carried = PageWorkBudget::kMaxWork - whole.total + faceLoad / 2 + rendered;
        const std::optional<size_t> cutPeak =
            qvxtest::heapPeakGrowth([&] { cut = drawPage(two, 72, carried); });
        ASSERT_TRUE(wholePeak && cutPeak) << "needs the test build's allocator, which counts the heap's bytes";
        EXPECT_TRUE(whole.whole);
        EXPECT_FALSE(cut.whole);
        EXPECT_GT(whole.inked, cut.inked);
        // A point of an outline is a vector of two longs and a tag byte.
        EXPECT_LT(int64_t(*cutPeak), int64_t(*wholePeak) - int64_t(kPoints) * 12);
    }
    releaseRasterEngineConfig();
}

// A TrueType composite is walked part by part at every load, at every size,
// whatever points it makes: each load pays for its parts before it is made.
// A composite whose parts gather more points than an outline holds cannot
// load, and is not asked of the glyph engine at all.
TEST(FontWorkBudgetTest, ACompositeGlyphPaysForItsPartsBeforeEachLoad) {
    acquireRasterEngineConfig();
    // Glyph 1 (code A) is a square of 4 points; glyphs 2 to 7 (B to G) each
    // put six copies of the one before, so E (glyph 5) has 1,554 parts at
    // four levels over 5,184 points, and G (glyph 7) 186,624 points. H
    // (glyph 8) is a simple glyph of E's 1,296 squares, one over another.
    ttftest::SimpleFont font;
    const std::vector<std::pair<int, int>> square = {{0, 0}, {0, 700}, {500, 700}, {500, 0}};
    font.glyphs = {"", ttftest::outlineGlyph(square)};
    for (unsigned g = 1; g <= 6; ++g) font.glyphs.push_back(ttftest::compositeGlyph(std::vector<unsigned>(6, g)));
    constexpr int kEPoints = 5184, kEParts = 1554;
    std::vector<std::pair<int, int>> squares;
    for (int i = 0; i < kEPoints; ++i) squares.push_back(square[size_t(i % 4)]);
    font.glyphs.push_back(ttftest::outlineGlyph(squares, 4));
    const std::string program = font.bytes();
    constexpr int kSizes = 20;
    auto page = [&](char code) {
        std::string content = "BT\n";
        for (int i = 0; i < kSizes; ++i) {
            content += "/F0 " + std::to_string(10 + i) + " Tf 1 0 0 1 " + std::to_string(20 + i * 28) +
                       " 400 Tm (" + std::string(1, code) + ") Tj\n";
        }
        qvxtest::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                    "/F0 10 0 R >> >> /Contents 4 0 R >>");
        b.stream(4, "", content + "ET");
        b.object(10, "<< /Type /Font /Subtype /TrueType /BaseFont /QvxComposite /FirstChar 65 "
                     "/LastChar 72 /Widths [600 600 600 600 600 600 600 600] /FontDescriptor 11 0 R >>");
        b.object(11, "<< /Type /FontDescriptor /FontName /QvxComposite /Flags 32 /FontBBox [0 0 1000 1000] "
                     "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 12 0 R >>");
        b.stream(12, "/Length1 " + std::to_string(program.size()), program);
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        return b.data();
    };
    const Spent square1 = drawPage(page('A'), 72);
    const Spent composite = drawPage(page('E'), 72);
    const Spent simple = drawPage(page('H'), 72);
    const Spent tooMany = drawPage(page('G'), 72);
    for (const Spent* s : {&square1, &composite, &simple, &tooMany}) EXPECT_TRUE(s->whole);
    EXPECT_GT(composite.inked, 0);
    EXPECT_GT(simple.inked, 0);
    // E and H make the same outline: what E pays more is its parts, at
    // every size.
    const int64_t parts = int64_t(kSizes) * kEParts * PageWorkBudget::kGlyphComponentWork;
    EXPECT_GE(composite.text - simple.text, parts - kSizes * 8);
    EXPECT_LE(composite.text - simple.text, parts + kSizes * 8);
    // G is never loaded: it costs no more than the square, and draws nothing.
    EXPECT_LE(tooMany.text, square1.text);
    EXPECT_EQ(tooMany.inked, 0);
}
