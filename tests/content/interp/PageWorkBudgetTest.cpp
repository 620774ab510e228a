// The page's work budget against crafted pages that ask for unbounded work
// from a few hundred bytes (forms that paint forms twice at each of 60
// levels, Flate data that expands to gigabytes, a thousand full-page
// paints, a string of millions of bytes, a calculator function of thousands
// of operators over a shading), and against heavy pages of kinds real files
// hold, which must draw whole. Each crafted page must end with what it drew
// before the stop and say it was drawn in part; how long that takes is
// measured by bench/hostilepages.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InterpTestSupport.h"
#include "content/device/OutputDevice.h"
#include "content/functions/PdfFunction.h"
#include "content/interp/PageWorkBudget.h"
#include "content/interp/PaidStreamReader.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "document/filters/DctTestSupport.h"
#include "foundation/Memory.h"
#include "imagecodecs/Jpeg2000TestSupport.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "support/HeapWatch.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

#if defined(__SANITIZE_ADDRESS__)
// The heap's bytes in use, as the test build's allocator counts them.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using qvxtest::heapPeakGrowth;

// A device that draws nothing, taking glyphs one by one or strings whole.
class BareDevice : public OutputDevice {
public:
    explicit BareDevice(bool singly = false) : singly(singly) {}
    bool isUpsideDown() override { return false; }
    bool drawsGlyphsSingly() override { return singly; }
    bool runsType3Glyphs() override { return false; }
    void drawGlyph(GraphicsState*, double, double, double, double, double, double, int, int,
                   const int*, int) override {
        ++glyphs;
    }
    void drawWholeString(GraphicsState*, const ByteString*) override { ++strings; }
    bool singly;
    int64_t glyphs = 0;
    int strings = 0;
};

// The raster device of a page drawn on white.
class RasterPage : public RasterDevice {
public:
    RasterPage() : RasterDevice(PixelMode::Rgb24, 1, false, kWhite, true, true) {}
    static constexpr uint8_t kWhite[3] = {255, 255, 255};
};

// Counts what reaches a device (fills, strokes, groups, soft masks, images
// handed to it, shadings, the page's end) and keeps what the page's budget
// had spent when the page ended (its interpreter ends the page before the
// budget goes).
template <class Base>
class Counting : public Base {
public:
    using Base::Base;
    void fill(GraphicsState* state) override {
        ++fills;
        Base::fill(state);
    }
    void stroke(GraphicsState* state) override {
        ++strokes;
        Base::stroke(state);
    }
    void paintGroup(GraphicsState* state, const double* box) override {
        ++groups;
        Base::paintGroup(state, box);
    }
    void applySoftMask(GraphicsState* state, const double* box, bool alpha, PdfFunction* transfer,
                       const ColorValue& backdrop) override {
        ++softMasks;
        Base::applySoftMask(state, box, alpha, transfer, backdrop);
    }
    void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                          int height, ImageColorMap* colorMap, const int* colorKeyRanges,
                          bool isInline) override {
        ++images;
        Base::drawSampledImage(state, reference, stream, width, height, colorMap, colorKeyRanges,
                               isInline);
    }
    void setShadingActive(int active) override {
        if (!active) ++shadings;
        Base::setShadingActive(active);
    }
    void finishPage() override {
        Base::finishPage();
        ++finishedPages;
        spent = this->workBudget ? this->workBudget->workDone() : -1;
        functionWork = this->workBudget ? this->workBudget->workOf(PageWorkBudget::Kind::Functions) : -1;
    }
    int64_t fills = 0, strokes = 0, groups = 0, softMasks = 0, images = 0, shadings = 0;
    int64_t spent = 0, functionWork = 0;
    int finishedPages = 0;
};

using CountingDevice = Counting<BareDevice>;
using CountingRaster = Counting<RasterPage>;

std::string times(const std::string& text, int count) {
    std::string out;
    out.reserve(text.size() * size_t(count));
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// Form k (object 20 + k) paints form k - 1 twice; form 0 fills a square.
std::map<int, std::string> nestedForms(int levels) {
    std::map<int, std::string> objects;
    objects[20] = "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100]|10 10 80 80 re f";
    for (int k = 1; k < levels; ++k) {
        objects[20 + k] = "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources "
                          "<< /XObject << /X " + std::to_string(20 + k - 1) +
                          " 0 R >> >>|q .5 0 0 .5 0 0 cm /X Do Q q .5 0 0 .5 50 50 cm /X Do Q";
    }
    return objects;
}

std::unique_ptr<CountingDevice> drawCounted(interptest::PageDoc& page, bool singly = false,
                                            PageDrawResult* result = nullptr) {
    auto device = std::make_unique<CountingDevice>(singly);
    const PageDrawResult drawn =
        page.doc->drawPage(device.get(), 1, {.resolutionX = 72, .resolutionY = 72});
    if (result) *result = drawn;
    return device;
}

const char kLetter[] = "0 0 612 792";
const char kFullPage[] = "0 0 612 792 re f\n";
const std::string kGroup = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                           "/Group << /S /Transparency /CS /DeviceRGB >>";

// 2^60 paints stop at the budget: far fewer fills than the budget's form
// runs, yet a great many of them, and the page still ends.
TEST(PageWorkBudgetTest, FormsPaintingFormsStopAtTheBudgetAndKeepWhatWasDrawn) {
    const int levels = 60;
    interptest::PageDoc page("0 0 5 5 re f /F Do",
                             "/XObject << /F " + std::to_string(20 + levels - 1) + " 0 R >>",
                             nestedForms(levels));
    PageDrawResult result = PageDrawResult::Whole;
    const auto device = drawCounted(page, false, &result);
    EXPECT_EQ(device->finishedPages, 1);
    EXPECT_EQ(result, PageDrawResult::InPart);
    const int64_t maxRuns = PageWorkBudget::kMaxWork / PageWorkBudget::kSubContentRunWork;
    // One fill before the forms; each further fill took at least one form
    // run, and about two (a leaf and half its parent).
    EXPECT_LE(device->fills, maxRuns + 1);
    EXPECT_GE(device->fills, maxRuns / 4);
}

// Work carried into a page from an earlier pass of the same output (the
// HTML page's text, before its picture) is charged before the page's
// content runs: the page stops as soon as what is left runs out, and the
// carry is used once. The work a page spent is left on its device.
TEST(PageWorkBudgetTest, WorkCarriedFromAnEarlierPassIsChargedFirst) {
    interptest::PageDoc page(times("0 0 5 5 re f\n", 1000), "", {});
    CountingDevice device(false);
    const auto draw = [&] {
        return page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72});
    };
    ASSERT_EQ(draw(), PageDrawResult::Whole);
    const int64_t alone = device.lastPageWork;
    EXPECT_EQ(alone, device.spent);
    EXPECT_GT(alone, 1000);
    const int64_t fills = device.fills;

    struct Case {
        int64_t carried;
        PageDrawResult result;
    };
    const Case cases[] = {{PageWorkBudget::kMaxWork - alone, PageDrawResult::Whole},
                          {PageWorkBudget::kMaxWork - alone / 2, PageDrawResult::InPart},
                          {0, PageDrawResult::Whole}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carried);
        device.fills = 0;
        device.carriedWork = c.carried;
        EXPECT_EQ(draw(), c.result);
        EXPECT_EQ(device.carriedWork, 0);
        EXPECT_EQ(device.lastPageWork, std::min(device.spent, PageWorkBudget::kMaxWork + 1));
        if (c.result == PageDrawResult::Whole) {
            EXPECT_EQ(device.fills, fills);
        } else {
            EXPECT_GT(device.fills, 0);
            EXPECT_LT(device.fills, fills);
        }
    }
}

// A save copies the whole graphics state and a restore frees it: a page of
// saves and restores is charged more than one of as many cheaper operators
// of the same bytes (with no operands either), and a page of nothing else
// stops at the budget.
TEST(PageWorkBudgetTest, SavesAndRestoresCostMoreThanPlainOperators) {
    interptest::PageDoc saves(times("q Q\n", 5000), "", {});
    interptest::PageDoc closes(times("h h\n", 5000), "", {});
    const auto savesDevice = drawCounted(saves);
    const auto closesDevice = drawCounted(closes);
    EXPECT_GE(10 * savesDevice->spent, 15 * closesDevice->spent);

    // Saves nested deeper than the state stack keeps are charged as well.
    interptest::PageDoc deep(times("q\n", 20000) + times("Q\n", 20000), "", {});
    EXPECT_GE(drawCounted(deep)->spent,
              40000 * (1 + PageWorkBudget::kStateSaveOperators) / PageWorkBudget::kOperatorsPerWork);
}

// Each operand is read as a token of its own and parsed into the stack:
// an operator pays for its operands, kOperandsPerWork to a unit, beyond
// what as many bare operators of the same bytes cost.
TEST(PageWorkBudgetTest, OperatorsPayForTheirOperands) {
    interptest::PageDoc rectangles(times("0 0 1 1 re\n", 10000), "", {});
    interptest::PageDoc closes(times("         h\n", 10000), "", {});
    EXPECT_GE(drawCounted(rectangles)->spent - drawCounted(closes)->spent,
              10000 * 4 / PageWorkBudget::kOperandsPerWork);
}

// A gs looks its dictionary up and, in it, each entry it may set: each pays
// kExtGStateWork besides its operator, above what as many line width
// operators of the same bytes cost.
TEST(PageWorkBudgetTest, GraphicsStateDictionariesPayForTheirLookups) {
    interptest::PageDoc states(times("/G gs\n", 10000), "/ExtGState << /G << /LW 3 >> >>", {});
    interptest::PageDoc widths(times("3.0 w\n", 10000), "", {});
    EXPECT_GE(drawCounted(states)->spent - drawCounted(widths)->spent,
              10000 * PageWorkBudget::kExtGStateWork);
}

// Content and images whose data expands past the page's bounds: the content
// stops where its bytes run out, an image too large for the page is not
// handed to the device at all (an inline one is passed over to its "EI"),
// and what comes before them, and after the image, is drawn.
TEST(PageWorkBudgetTest, DataThatExpandsPastThePageIsStopped) {
    // 257 MiB of zeros (white space) behind two Flate filters.
    const std::string zeros = qvxtest::deflatedZeros(257u << 20, 2);
    ASSERT_LT(zeros.size(), 100000u);
    const std::string flate = "/Filter [/FlateDecode /FlateDecode]";
    struct Case {
        const char* name;
        std::string contents;  // the page's "Contents"
        std::string resources;
        std::map<int, std::string> objects;
        int fills, images;
        PageDrawResult result;
    };
    const Case cases[] = {
        {"content stream of zeros", "[4 0 R 20 0 R 21 0 R]", "",
         {{20, "stream:" + flate + "|" + zeros}, {21, "stream:|0 0 9 9 re f"}}, 1, 0,
         PageDrawResult::InPart},
        // 100000 x 100000 grey samples: 10 GB declared, far beyond the page;
        // only the declaration is looked at.
        {"image XObject", "[4 0 R 20 0 R]", "/XObject << /I 21 0 R >>",
         {{20, "stream:|/I Do 0 0 9 9 re f"},
          {21, "stream:/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
               "/ColorSpace /DeviceGray /BitsPerComponent 8 " + flate + "|" + zeros}},
         2, 0, PageDrawResult::InPart},
        {"inline image", "[4 0 R 20 0 R]", "",
         {{20, "stream:|BI /W 100000 /H 100000 /CS /G /BPC 8 /F [/Fl /Fl] ID\n" + zeros +
                   "\nEI 0 0 9 9 re f"}},
         2, 0, PageDrawResult::InPart},
        // An image within the bounds is drawn as before.
        {"small inline image", "[4 0 R 20 0 R]", "",
         {{20, "stream:|BI /W 1024 /H 1024 /CS /G /BPC 8 /F [/Fl /Fl] ID\n" +
                   qvxtest::deflatedZeros(1u << 20, 2) + "\nEI 0 0 9 9 re f"}},
         2, 1, PageDrawResult::Whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interptest::PageDoc page("0 0 5 5 re f ", c.resources, c.objects, c.contents);
        PageDrawResult result = PageDrawResult::Whole;
        const auto device = drawCounted(page, false, &result);
        EXPECT_EQ(device->finishedPages, 1);
        EXPECT_EQ(device->fills, c.fills);
        EXPECT_EQ(device->images, c.images);
        EXPECT_EQ(result, c.result);
    }
}

// Charges worked out from sizes a file gives may be near the top of int64;
// they stop the page and never wrap round to a budget left.
TEST(PageWorkBudgetTest, HugeChargesSaturate) {
    PageWorkBudget budget(612.0 * 792.0);
    budget.spendOutputBytes(INT64_MAX - 1);
    budget.spendOutputBytes(INT64_MAX);
    EXPECT_TRUE(budget.workSpent());
    EXPECT_FALSE(budget.spendWork(INT64_MAX));
    EXPECT_FALSE(budget.spendVisits(1));
    EXPECT_TRUE(budget.workSpent());
    EXPECT_EQ(budget.workLeft(), 0);
}

// Pages cheap in operators and dear in pixels, drawn into the raster
// device: each paint costs what painting its pixels takes (through the
// general pipe, a soft mask, a group's bitmap, an image's resampling), so
// that the crafted pages that ask for 100,000 of them stop within the
// budget. Up to the reference resolution a paint costs its pixels, so that
// a page at a low resolution goes further before it stops and a large page
// no further than its pixels allow; above it, less than its pixels, but no
// less than in proportion to the resolution, so that a whole budget takes
// at most as many times as long as the resolution is higher.
TEST(PageWorkBudgetTest, PaintingThePageOverAndOverIsChargedWhatItPaints) {
    interptest::FontConfig config;
    struct Case {
        const char* name;
        std::string paint;  // one paint of the page's content
        std::string resources;
        std::map<int, std::string> objects;
        std::string annotation;  // or one entry of its annotation list
    };
    const std::string axial =
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Extend [true true] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
    const Case cases[] = {
        {"full-page fills", std::string("1 0 0 rg ") + kFullPage, "", {}, ""},
        {"sibling transparency groups", "/G Do\n", "/XObject << /G 20 0 R >>",
         {{20, "stream:" + kGroup + " /Resources << /ExtGState << /A << /ca .5 >> >> >>|"
                   "/A gs 1 0 0 rg " + kFullPage}},
         ""},
        {"sibling soft masks", std::string("q /M gs 1 0 0 rg ") + kFullPage + " Q\n",
         "/ExtGState << /M << /SMask << /S /Luminosity /G 20 0 R >> >> >>",
         {{20, "stream:" + kGroup + "|.5 g " + kFullPage}}, ""},
        {"one small image redrawn", "q 612 0 0 792 0 0 cm /I Do Q\n", "/XObject << /I 20 0 R >>",
         {{20, "stream:/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8|\x10\x80\xC0\xFF"}},
         ""},
        {"full-page shadings", "/S sh\n", "/Shading << /S " + axial + " >>", {}, ""},
        {"annotations whose appearances are full-page groups", "", "",
         {{20, "stream:" + kGroup + " /Resources << /ExtGState << /A << /ca .5 >> >> >>|/A gs 0 0 1 rg " +
                   kFullPage}},
         "<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 612 792] /AP << /N 20 0 R >> >> "},
    };
    // What the page spends on n paints at a resolution, on the letter page
    // or on a page of 2,000 points square that the paints are scaled to.
    auto spentOn = [](const Case& c, int n, double dpi, bool large = false) {
        std::map<int, std::string> objects = c.objects;
        std::string contents = "4 0 R";
        if (!c.annotation.empty()) {
            objects[21] = "[" + times(c.annotation, n) + "]";
            contents += " /Annots 21 0 R";
        }
        interptest::PageDoc page((large ? "3.26797 0 0 2.52525 0 0 cm\n" : "") + times(c.paint, n),
                                 c.resources, objects, contents, large ? "0 0 2000 2000" : kLetter);
        CountingRaster device;
        device.beginDocument(page.doc->crossRefTable());
        EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = dpi, .resolutionY = dpi}),
                  PageDrawResult::Whole);
        return device.spent;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t each = (spentOn(c, 4, 72) - spentOn(c, 2, 72)) / 2;
        EXPECT_GT(each, 0);
        EXPECT_GT(each * 100000, PageWorkBudget::kMaxWork);
    }
    // Full-page fills at four resolutions: a quarter of the pixels cost a
    // quarter as much up to the reference resolution; four times the
    // pixels cost four times the cube root of a half as much above it. On a
    // page of 2,000 points square a fill costs its pixels (about 8.25 times
    // the letter page's) at the reference and below, and its rows as many
    // more as the page is taller.
    const Case& fills = cases[0];
    auto each = [&](double dpi, bool large = false) {
        return double(spentOn(fills, 6, dpi, large) - spentOn(fills, 2, dpi, large)) / 4;
    };
    const double at36 = each(36), at72 = each(72), at150 = each(150), at300 = each(300);
    EXPECT_NEAR(at36 / at72, 0.25, 0.05);
    EXPECT_NEAR(at300 / at150, 4 * std::cbrt(0.5), 0.2);
    EXPECT_GT(at150, 3.5 * at72);
    // Its sample rows (four a pixel row, kSampleRowWork each) grow only as
    // the page's height.
    const double area = 2000.0 * 2000.0 / (612.0 * 792.0);
    auto scaled = [&](double atLetter, double dpi) {
        const double rows = 4 * 792 * dpi / 72 * PageWorkBudget::kSampleRowWork;
        return (atLetter - rows) * area + rows * 2000 / 792;
    };
    EXPECT_NEAR(each(72, true), scaled(at72, 72), 0.05 * area * at72);
    EXPECT_NEAR(each(150, true), scaled(at150, 150), 0.05 * area * at150);

    // Soft masks whose groups paint the page twice through the next mask:
    // each level doubles what the page spends, so that thirty levels
    // (2^29 paints) are far past the budget.
    auto maskChain = [](int depth) {
        std::map<int, std::string> chain;
        for (int k = 0; k < depth; ++k) {
            chain[30 + k] =
                k == 0 ? "stream:" + kGroup + "|.6 g " + kFullPage
                       : "stream:" + kGroup + " /Resources << /ExtGState << /M << /SMask << /S "
                         "/Luminosity /G " + std::to_string(30 + k - 1) + " 0 R >> >> >> >>|"
                         "q /M gs .5 g " + kFullPage + " Q q /M gs .8 g " + kFullPage + " Q";
        }
        return chain;
    };
    int64_t chained[2];
    for (const int depth : {4, 5}) {
        interptest::PageDoc page(std::string("/M gs 1 0 0 rg ") + kFullPage,
                                 "/ExtGState << /M << /SMask << /S /Luminosity /G " +
                                     std::to_string(30 + depth - 1) + " 0 R >> >> >>",
                                 maskChain(depth), "4 0 R", kLetter);
        CountingRaster device;
        device.beginDocument(page.doc->crossRefTable());
        page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72});
        chained[depth - 4] = device.spent;
    }
    EXPECT_GT(chained[1], chained[0] * 3 / 2);
}

// An image with a soft mask drawn turned makes a mask of the page's size
// for each draw and clears it all: on a letter page at 600 dpi (34 MB of
// mask, taken new from the system each time) each draw pays
// kFreshMaskPixelWeight a pixel of it besides the clear's own pixel; at
// 150 dpi (2 MB, from the memory the program keeps) it pays the clear
// alone.
TEST(PageWorkBudgetTest, AMaskTakenNewFromTheSystemPaysForItsMemory) {
    interptest::FontConfig config;
    const std::map<int, std::string> objects = {
        {20, "stream:/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
             "/BitsPerComponent 8 /SMask 21 0 R|abcdefghijkl"},
        {21, "stream:/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
             "/BitsPerComponent 8|\x10\x80\xC0\xFF"},
    };
    auto spentOn = [&](int draws, double dpi) {
        interptest::PageDoc page(times("q 0 20 -20 0 400 100 cm /I Do Q\n", draws), "/XObject << /I 20 0 R >>",
                                 objects, "4 0 R", kLetter);
        CountingRaster device;
        device.beginDocument(page.doc->crossRefTable());
        EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = dpi, .resolutionY = dpi}),
                  PageDrawResult::Whole);
        return device.spent;
    };
    for (const double dpi : {150.0, 600.0}) {
        SCOPED_TRACE(dpi);
        const int64_t each = (spentOn(3, dpi) - spentOn(1, dpi)) / 2;
        const double w = std::ceil(612 * dpi / 72), h = std::ceil(792 * dpi / 72);
        auto pixelWork = [&](int64_t pixels) {
            PageWorkBudget budget(w * h, dpi);
            budget.spendPixels(pixels);
            return double(budget.workDone());
        };
        const double clear = pixelWork(int64_t(w * h));
        const double fresh = pixelWork(int64_t(w * h) * RasterDevice::kFreshMaskPixelWeight);
        ASSERT_EQ(w * h >= kMemMappedBlockBytes, dpi > 300);
        EXPECT_GE(each, 0.99 * (clear + (dpi > 300 ? fresh : 0)));
        EXPECT_LT(each, 1.5 * clear + (dpi > 300 ? fresh : 0));
    }
}

// The budget itself: pixels and crossings cost what they take at the
// reference resolution and below, whatever the page's size, so that a
// whole budget of them takes as long on a poster as on a letter page.
// Above it they count less: by the page's pixels against the reference
// page's (the area) and by the root of that (the crossings, which grow
// with one side), but never by more than the resolution grows (the
// pixels by its cube root, since each pixel of a larger bitmap takes
// longer), so that a whole budget takes at most as many times as long as
// the resolution is higher. Pieces and a hairline's rows cost the same at
// every size.
TEST(PageWorkBudgetTest, AreaAndScanCostGrowsNoSlowerThanTheResolution) {
    const double reference = PageWorkBudget::kReferencePixels;
    // Device pixels of a page of w x h points at a resolution.
    auto pixelsOf = [](double w, double h, double dpi) { return w * h * dpi * dpi / (72.0 * 72.0); };
    struct Case {
        const char* name;
        double pagePixels, dpi;
        double area, crossings;  // what a pixel and a crossing count
    };
    const Case cases[] = {
        {"letter at 72 dpi", pixelsOf(612, 792, 72), 72, 1, 1},
        {"letter at 150 dpi", pixelsOf(612, 792, 150), 150, 1, 1},
        {"2,000 points square at 72 dpi", pixelsOf(2000, 2000, 72), 72, 1, 1},
        {"2,000 points square at 150 dpi", pixelsOf(2000, 2000, 150), 150, 1, 1},
        // Above it a pixel counts less by the cube root of the resolution's
        // growth (a larger bitmap's pixels each take longer), a crossing by
        // the growth itself.
        {"letter at 300 dpi", pixelsOf(612, 792, 300), 300, std::cbrt(0.5), 0.5},
        {"letter at 600 dpi", pixelsOf(612, 792, 600), 600, std::cbrt(0.25), 0.25},
        {"2,000 points square at 300 dpi", pixelsOf(2000, 2000, 300), 300, std::cbrt(0.5), 0.5},
        {"2,000 points square at 600 dpi", pixelsOf(2000, 2000, 600), 600, std::cbrt(0.25), 0.25},
        // A page smaller than the reference page at a high resolution pays
        // what the letter page would, by its pixels.
        {"3 inches square at 300 dpi", pixelsOf(216, 216, 300), 300, 1, 1},
        {"3 inches square at 600 dpi", pixelsOf(216, 216, 600), 600,
         reference / pixelsOf(216, 216, 600), std::sqrt(reference / pixelsOf(216, 216, 600))},
        // A resolution far beyond any page's still charges something, and
        // one that is not a number charges in full.
        {"a billion dpi", 1e12, 1e9, 0.25, 1.0 / 64},
        {"not a number", 1e12, std::nan(""), 1, 1},
    };
    const int64_t pixels = 1 << 26, crossings = 1 << 22, pieces = 1 << 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto spend = [&c](auto&& charge) {
            PageWorkBudget budget(c.pagePixels, c.dpi);
            charge(budget);
            return double(budget.workDone());
        };
        EXPECT_NEAR(spend([&](PageWorkBudget& b) { b.spendPixels(pixels); }),
                    double(pixels) * PageWorkBudget::kPixelWork * c.area, 2);
        EXPECT_NEAR(spend([&](PageWorkBudget& b) { b.spendCrossings(crossings); }),
                    double(crossings) * PageWorkBudget::kCrossingWork * c.crossings, 2);
        EXPECT_NEAR(spend([&](PageWorkBudget& b) { b.spendPieces(pieces); }),
                    double(pieces) * PageWorkBudget::kPieceWork, 2);
        // A hairline's rows cost the same at every resolution and size.
        EXPECT_NEAR(spend([&](PageWorkBudget& b) { b.spendSteppedRows(crossings, 0.75); }),
                    double(crossings) * PageWorkBudget::kRowWork * 0.75, 2);
    }
    // Without a resolution the device's units are points: no page is
    // charged less than its pixels.
    EXPECT_EQ(PageWorkBudget(100 * reference).areaScale(), 1);
    // A charge the page cannot afford is not spent: the page gives up the
    // rest of its work and stops.
    PageWorkBudget budget(reference);
    budget.spendWork(PageWorkBudget::kMaxWork - 10);
    EXPECT_FALSE(budget.spendCrossings(1000));
    EXPECT_TRUE(budget.stopped());
    EXPECT_TRUE(budget.workSpent());
    PageWorkBudget cut(reference);
    cut.spendWork(PageWorkBudget::kMaxWork - 10);
    EXPECT_LE(cut.affordablePieces(), int64_t(10 / PageWorkBudget::kPieceWork));
    EXPECT_FALSE(cut.spendPieces(1000));
    EXPECT_TRUE(cut.stopped());
}

// Text costs each glyph and each byte shown: a string of millions of bytes
// stops inside itself on a device that takes glyphs one by one, and is not
// drawn at all (nor the page after it) on one that takes whole strings.
TEST(PageWorkBudgetTest, AHugeStringStopsAtTheBudget) {
    interptest::FontConfig fonts;
    // A string of more glyphs than the whole budget pays for.
    const int length = int(PageWorkBudget::kMaxWork /
                           (PageWorkBudget::kGlyphWork + PageWorkBudget::kShownByteWork)) +
                       (1 << 20);
    interptest::PageDoc page("BT /F1 12 Tf 10 50 Td (" + std::string(size_t(length), 'A') +
                                 ") Tj ET 0 0 5 5 re f",
                             "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    for (bool singly : {true, false}) {
        SCOPED_TRACE(singly ? "glyph by glyph" : "whole strings");
        PageDrawResult result = PageDrawResult::Whole;
        const auto device = drawCounted(page, singly, &result);
        EXPECT_EQ(result, PageDrawResult::InPart);
        EXPECT_EQ(device->fills, 0);
        if (singly) {
            EXPECT_GT(device->glyphs, length / 8);
            EXPECT_LT(device->glyphs, length);
        } else {
            EXPECT_EQ(device->strings, 0);
        }
    }
}

// Each stream of a page's contents array is fetched and decoded on its own:
// a page of tens of thousands of them stops, before it has drawn one.
TEST(PageWorkBudgetTest, AContentsArrayOfManyStreamsStops) {
    const int count = 40000;
    std::map<int, std::string> objects;
    std::string array = "[";
    for (int i = 0; i < count; ++i) {
        objects[20 + i] = "stream:|0 0 1 1 re f";
        array += std::to_string(20 + i) + " 0 R ";
    }
    array += "]";
    interptest::PageDoc page("", "", objects, array);
    PageDrawResult result = PageDrawResult::Whole;
    const auto device = drawCounted(page, false, &result);
    EXPECT_EQ(result, PageDrawResult::InPart);
    EXPECT_EQ(device->fills, 0);
}

// Each entry of a page's annotation list is fetched and parsed, drawn or
// not: a list longer than the page can afford is read only as far as it
// can (what is left then draws as many of those as it can), what was drawn
// is kept, and the page says it was drawn in part.
TEST(PageWorkBudgetTest, AnAnnotationListLongerThanThePageAffordsIsCut) {
    const int64_t affordable = PageWorkBudget::kMaxWork / PageWorkBudget::kAnnotationWork;
    const std::string annotations =
        "[" + times("<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 9 9] /AP << /N 20 0 R >> >> ",
                    int(affordable) + 1000) + "]";
    interptest::PageDoc page(
        "0 0 5 5 re f", "",
        {{20, "stream:/Type /XObject /Subtype /Form /BBox [0 0 9 9]|0 0 9 9 re f"},
         {21, annotations}},
        "4 0 R /Annots 21 0 R");
    PageDrawResult result = PageDrawResult::Whole;
    const auto device = drawCounted(page, false, &result);
    EXPECT_EQ(result, PageDrawResult::InPart);
    // The page's own fill, and no more annotations than the list kept.
    EXPECT_GE(device->fills, 1);
    EXPECT_LT(device->fills, affordable);
}

// Making a widget's appearance costs the page a visit and the appearance's
// set-up: a form of more widgets than the page has work left for stops
// making them (the rest keep the appearances they hold), and the page says
// it was drawn in part. The page's paint, measured on the page alone,
// leaves room for reading every entry of its annotation list but not for
// making every widget's appearance; the widgets are tiny, so that drawing
// them costs little more.
TEST(PageWorkBudgetTest, AFormOfMoreWidgetsThanThePageAffordsStops) {
    interptest::FontConfig fonts;
    const std::string content = times(kFullPage, 440);
    auto draw = [&content](const std::map<int, std::string>& objects, const std::string& entries,
                           const std::string& catalog, PageDrawResult* result) {
        interptest::PageDoc page(content, "", objects, "4 0 R" + entries, kLetter, catalog);
        CountingRaster device;
        device.beginDocument(page.doc->crossRefTable());
        *result = page.doc->drawPage(&device, 1, {.resolutionX = 36, .resolutionY = 36});
        return device.spent;
    };
    PageDrawResult result = PageDrawResult::InPart;
    const int64_t paint = draw({}, "", "", &result);
    ASSERT_EQ(result, PageDrawResult::Whole);
    // What the page spent includes painting its end once (its 306 x 396
    // pixels), which comes after the annotations. Each widget shown is
    // visited and its appearance generated (and then drawn) where it is
    // drawn.
    const int64_t pageEnd = int64_t(306 * 396 * PageWorkBudget::kPixelWork) + 1;
    const int64_t count =
        (PageWorkBudget::kMaxWork - paint + pageEnd) /
        (PageWorkBudget::kAnnotationWork +
         (PageWorkBudget::kVisitWork + PageWorkBudget::kGeneratedAppearanceWork) / 2);
    std::map<int, std::string> objects;
    std::string refs;
    for (int i = 0; i < count; ++i) {
        objects[20 + i] = "<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /T (w" +
                          std::to_string(i) + ") /V (7) /Rect [0 0 5 5] /DA (/Helv 0 Tf 0 g) >>";
        refs += std::to_string(20 + i) + " 0 R ";
    }
    objects[10] = "[" + refs + "]";
    const int64_t spent = draw(
        objects, " /Annots 10 0 R",
        "/AcroForm << /Fields 10 0 R /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << "
        "/Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
        &result);
    EXPECT_EQ(result, PageDrawResult::InPart);
    EXPECT_GT(spent, PageWorkBudget::kMaxWork);
}

// Widgets whose appearances are generated, each laying out a large value
// that they inherit from one parent field: each appearance is made where it
// is drawn, charged by its text before it is laid out, and dropped once
// drawn, so that the page stops at its budget holding one appearance at a
// time rather than every widget's at once (400 of 256 KiB here), measured
// by the heap the allocator holds while the widgets' text is drawn.
TEST(PageWorkBudgetTest, GeneratedAppearancesAreMadeWhereDrawnAndDropped) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_FAIL() << "needs the test build's allocator, which counts the heap's bytes";
#else
    interptest::FontConfig fonts;
    const int widgets = 400;
    std::map<int, std::string> objects;
    std::string kids;
    for (int i = 0; i < widgets; ++i) {
        objects[20 + i] = "<< /Type /Annot /Subtype /Widget /F 4 /Parent 10 0 R /Rect [" +
                          std::to_string(i % 20 * 30) + " " + std::to_string(i / 20 * 30) + " " +
                          std::to_string(i % 20 * 30 + 25) + " " +
                          std::to_string(i / 20 * 30 + 25) + "] >>";
        kids += std::to_string(20 + i) + " 0 R ";
    }
    objects[10] = "<< /FT /Tx /T (shared) /DA (/Helv 10 Tf 0 g) /V (" + times("word ", 52429) +
                  ") /Kids [" + kids + "] >>";
    objects[11] = "[" + kids + "]";
    const std::string catalog =
        "/AcroForm << /Fields [10 0 R] /NeedAppearances true /DR << /Font << "
        "/Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
    // The most the heap held when a string was drawn.
    struct HeapWatch : CountingDevice {
        void drawWholeString(GraphicsState* state, const ByteString* text) override {
            peak = std::max(peak, __sanitizer_get_current_allocated_bytes());
            CountingDevice::drawWholeString(state, text);
        }
        size_t peak = 0;
    };
    interptest::PageDoc page("", "", objects, "4 0 R /Annots 11 0 R", kLetter, catalog);
    HeapWatch device;
    const size_t before = __sanitizer_get_current_allocated_bytes();
    EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}),
              PageDrawResult::InPart);
    EXPECT_GT(device.strings, 1);
    // All 400 appearances at once would hold 100 MiB.
    EXPECT_LT(device.peak - before, size_t(16) << 20) << device.strings;
#endif
}

// An image costs the page its declared bytes and rows before anything of it
// is decoded: a CCITT image of 8 columns and 2 x 10^8 rows (whose data
// could run on for hundreds of megabytes) is left out, one of 10^5 rows is
// drawn.
TEST(PageWorkBudgetTest, ImagesCostTheRowsTheyDeclare) {
    for (int rows : {100000, 200000000}) {
        SCOPED_TRACE(rows);
        const std::string image =
            "stream:/Type /XObject /Subtype /Image /Width 8 /Height " + std::to_string(rows) +
            " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
            "/DecodeParms << /K -1 /Columns 8 /Rows " + std::to_string(rows) + " >>|" +
            std::string(64, '\xff');
        interptest::PageDoc page("/I Do 0 0 5 5 re f", "/XObject << /I 20 0 R >>", {{20, image}});
        PageDrawResult result = PageDrawResult::Whole;
        const auto device = drawCounted(page, false, &result);
        EXPECT_EQ(device->fills, 1);
        EXPECT_EQ(device->images, rows == 100000 ? 1 : 0);
        EXPECT_EQ(result, rows == 100000 ? PageDrawResult::Whole : PageDrawResult::InPart);
    }
}

// An image whose Width and Height are near 2^31 at 16 bits a component
// holds more bytes than 64 bits count: its size is taken as the most there
// is, and the page refuses it, drawn in part, with nothing reaching the
// device (the product of its sides no longer wraps).
TEST(PageWorkBudgetTest, AnImageTooLargeToCountIsRefused) {
    interptest::PageDoc page("q 100 0 0 100 0 0 cm /I Do Q", "/XObject << /I 20 0 R >>",
                             {{20, "stream:/Type /XObject /Subtype /Image /Width 2147483647 "
                                   "/Height 2147483647 /BitsPerComponent 16 /ColorSpace /DeviceRGB|" +
                                       std::string(48, '\x7f')}});
    CountingDevice device;
    EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}), PageDrawResult::InPart);
    EXPECT_EQ(device.images, 0);
}

// An image is paid for before the device gets it to decode: for being
// drawn at all (a million one-pixel images cost their draws), for its
// stream found again in the file, and for its bytes by every decoder they
// pass (hexadecimal text reads two bytes, one at a time, for each it
// makes, and a decoder below it makes both), by its decryption in an
// encrypted file, and for the colour
// tables of a map of one component. The work a device
// sees spent when the image reaches it, less what it saw at the fill just
// before, holds the whole charge: a charge moved after the drawing, or a
// weight dropped, falls short (the codings' weights below are those the
// decoders were measured to need, bench/costlyfound.py imagecodecs-CODEC).
// An inline image's data is read in place from the content (no stream
// opened), and the bytes between its data and its "EI" count as content
// read, at every draw.
TEST(PageWorkBudgetTest, ImagesArePaidForBeforeTheyAreDecodedByTheirDecoders) {
    struct ImageWatch : CountingDevice {
        void fill(GraphicsState* state) override {
            atFill = workBudget->workDone();
            CountingDevice::fill(state);
        }
        void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                              int height, ImageColorMap* colorMap, const int* keys,
                              bool isInline) override {
            paid = workBudget->workDone() - atFill;
            CountingDevice::drawSampledImage(state, reference, stream, width, height, colorMap, keys,
                                             isInline);
        }
        int64_t atFill = 0, paid = -1;
    };
    using B = PageWorkBudget;
    const int64_t bytes = 64 * 64 * 3;
    const std::string samples(size_t(bytes), '\x5a');
    std::string hex;
    for (size_t i = 0; i < samples.size(); ++i) hex += "5a";
    const std::string image = "/Type /XObject /Subtype /Image /Width 64 /Height 64 "
                              "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    const std::string inlineImage = "BI /W 64 /H 64 /CS /RGB /BPC 8 /F /AHx ID\n" + hex + ">";
    const std::string greyInline = "BI /W 64 /H 64 /CS /G /BPC 8 /F /AHx ID\n" + hex.substr(0, hex.size() / 3) + ">";
    const int64_t greyCoded = (bytes / 3) * (B::kStoredImageByteWeight + B::imageDecoderWeight(StreamCodecKind::AsciiHex)) /
                              B::kImageBytesPerWork;
    const int64_t stored = bytes * B::kStoredImageByteWeight / B::kImageBytesPerWork;
    const int64_t hexBytes = bytes * B::imageDecoderWeight(StreamCodecKind::AsciiHex) / B::kImageBytesPerWork;
    const int64_t hexFlate = 2 * bytes * B::imageDecoderWeight(StreamCodecKind::Flate) / B::kImageBytesPerWork;
    const int64_t opened = B::kImageDrawWork + B::kImageStreamOpenWork;
    // A coding's image of 64 rows decoded to `decoded` bytes, each weighing
    // `weight` beyond a stored byte's, drawn from the file (its rows and
    // the operators before it cost a few dozen units more).
    const auto coded = [&](int64_t decoded, int64_t weight) {
        return opened + decoded * (B::kStoredImageByteWeight + weight) / B::kImageBytesPerWork;
    };
    const std::string bilevel = "/Type /XObject /Subtype /Image /Width 64 /Height 64 "
                                "/ColorSpace /DeviceGray /BitsPerComponent 1";
    const int64_t bilevelBytes = 64 * 64 / 8;
    jpxtest::CodestreamShape jpx;
    jpx.width = jpx.height = 64;
    jpx.components = 3;
    // The decoders see none of these bytes (the device decodes nothing),
    // but for the JPEG 2000 code stream, which is decoded when the image is
    // first looked at, after it is paid for.
    const std::string data = "\x80\x0b\x60\x50\x22\x0c";
    struct Case {
        const char* name;
        std::string content, object;
        int64_t least, most;
    };
    const Case cases[] = {
        {"stored", "/I Do", "stream:" + image + "|" + samples, opened + stored, opened + stored + 64},
        {"hexadecimal", "/I Do", "stream:" + image + " /Filter /ASCIIHexDecode|" + hex + ">",
         opened + stored + hexBytes, opened + stored + hexBytes + 64},
        {"inline", inlineImage + "\nEI", "", B::kImageDrawWork + stored + hexBytes,
         opened + stored + hexBytes},
        // Read in place from Flate content (a form's, too large to be kept
        // decoded: over 64 KiB), whose decoder makes the two digits of each
        // byte.
        {"inline, in Flate content", "/I Do",
         "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Filter /FlateDecode|" +
             qvxtest::deflated(std::string(80000, ' ') + "0 0 1 1 re f " +
                               inlineImage + "\nEI"),
         B::kImageDrawWork + stored + hexBytes + hexFlate, opened + stored + hexBytes + hexFlate},
        // A map of one component converts each of its 256 sample values
        // when it is made, at every draw of an image not kept.
        {"grey inline, with its colour tables", greyInline + "\nEI", "",
         B::kImageDrawWork + greyCoded + 256 / B::kColourTableEntriesPerWork,
         opened + greyCoded + 256 / B::kColourTableEntriesPerWork},
        {"LZW", "/I Do", "stream:" + image + " /Filter /LZWDecode|" + data, coded(bytes, 13),
         coded(bytes, 13) + 32},
        {"CCITT fax", "/I Do",
         "stream:" + bilevel + " /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 >>|" + data,
         coded(bilevelBytes, 81), coded(bilevelBytes, 81) + 32},
        {"JBIG2", "/I Do", "stream:" + bilevel + " /Filter /JBIG2Decode|" + data,
         coded(bilevelBytes, 116), coded(bilevelBytes, 116) + 32},
        {"JPEG 2000", "/I Do",
         "stream:" + image + " /Filter /JPXDecode|" + jpxtest::codestream(jpx), coded(bytes, 171),
         coded(bytes, 171) + 32},
    };
    std::map<std::string, int64_t> pageWork;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objects;
        if (!c.object.empty()) objects[20] = c.object;
        interptest::PageDoc page("0 0 1 1 re f q 1 0 0 1 5 5 cm " + c.content + " Q",
                                 "/XObject << /I 20 0 R >>", objects);
        ImageWatch device;
        EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}),
                  PageDrawResult::Whole);
        EXPECT_EQ(device.images, 1);
        EXPECT_GE(device.paid, c.least);
        EXPECT_LE(device.paid, c.most);
    }
    // The stored image of a file encrypted with RC4 and with AES: its bytes
    // are decrypted on their way to the image.
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("qpdf"), "qpdf");
    struct Cipher {
        std::vector<std::string> options;
        int64_t weight;
    };
    const Cipher ciphers[] = {{{"128", "--use-aes=n"}, 6}, {{"256", "--force-R5"}, 131}};
    for (const Cipher& cipher : ciphers) {
        SCOPED_TRACE(cipher.options[1]);
        interptest::PageDoc plain("0 0 1 1 re f q 1 0 0 1 5 5 cm /I Do Q", "/XObject << /I 20 0 R >>",
                                  {{20, "stream:" + image + "|" + samples}});
        const std::string encrypted = plain.dir.file("encrypted.pdf");
        // Its samples stay stored as they are, not compressed.
        std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--compress-streams=n",
                                         "--decode-level=none", "--encrypt", "", "owner"};
        argv.insert(argv.end(), cipher.options.begin(), cipher.options.end());
        argv.insert(argv.end(), {"--", plain.path, encrypted});
        const int exitCode = qvxtest::runCommand(argv).exitCode;
        ASSERT_TRUE(exitCode == 0 || exitCode == 3);
        PdfDocument doc(new ByteString(encrypted.c_str()), nullptr, nullptr);
        ASSERT_TRUE(doc.isOk());
        ImageWatch device;
        EXPECT_EQ(doc.drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}), PageDrawResult::Whole);
        EXPECT_EQ(device.images, 1);
        EXPECT_GE(device.paid, coded(bytes, cipher.weight));
        EXPECT_LE(device.paid, coded(bytes, cipher.weight) + 32);
    }
    // Bytes left over after an inline image's data, before its "EI", drawn
    // in a form 16 times: each draw reads them again.
    const std::string junk(64 * 1024, 'x');
    int64_t spent[2] = {0, 0};
    for (const bool withJunk : {false, true}) {
        const std::string form = "stream:/Type /XObject /Subtype /Form /BBox [0 0 100 100]|" +
                                 inlineImage + (withJunk ? junk : "") + "\nEI";
        interptest::PageDoc page(times("/F Do ", 16), "/XObject << /F 20 0 R >>", {{20, form}});
        const auto device = drawCounted(page);
        EXPECT_EQ(device->images, 16);
        spent[withJunk] = device->spent;
    }
    EXPECT_GE(spent[1] - spent[0], 16 * int64_t(junk.size()) / B::kContentBytesPerWork);
}

// A JPEG image coded in several scans is decoded whole when its device
// resets its stream, whichever device that is: the page's budget is lent to
// the image's decoders for the draw, and each scan past the first pass over
// the coefficients is paid for before it is decoded. A baseline image of
// the same picture pays nothing there (its bytes were paid for with the
// image).
TEST(PageWorkBudgetTest, AProgressiveJpegPaysForItsScansWhenItsDeviceDecodesIt) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("cjpeg"), "cjpeg");
    // Keeps the work spent while each stream handed to it is reset.
    struct Decoding : CountingDevice {
        int64_t decode(Stream* stream) {
            const int64_t before = workBudget->workDone();
            stream->reset();
            const int64_t paid = workBudget->workDone() - before;
            stream->close();
            return paid;
        }
        void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                              int height, ImageColorMap* colorMap, const int* keys,
                              bool isInline) override {
            paid = decode(stream);
            CountingDevice::drawSampledImage(state, reference, stream, width, height, colorMap, keys,
                                             isInline);
        }
        void drawImageWithSoftMask(GraphicsState*, PdfObject*, Stream* stream, int, int, ImageColorMap*,
                                   Stream* maskStream, int, int, ImageColorMap*) override {
            paid = decode(stream);
            maskPaid = decode(maskStream);
        }
        int64_t paid = -1, maskPaid = -1;
    };
    qvxtest::TempDir dir;
    const std::string jpeg[2] = {dcttest::cjpeg(dir, dcttest::makePnm(160, 120, 3, 7), {}),
                                 dcttest::cjpeg(dir, dcttest::makePnm(160, 120, 3, 7), {"-progressive"})};
    const std::string greyJpeg =
        dcttest::cjpeg(dir, dcttest::makePnm(160, 120, 1, 3), {"-progressive", "-grayscale"});
    ASSERT_FALSE(jpeg[0].empty() || jpeg[1].empty() || greyJpeg.empty());
    const std::string image = "stream:/Type /XObject /Subtype /Image /Width 160 /Height 120 "
                              "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        interptest::PageDoc page("q 100 0 0 100 0 0 cm /I Do Q", "/XObject << /I 20 0 R >>",
                                 {{20, image + "|" + jpeg[progressive]}});
        Decoding device;
        EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}),
                  PageDrawResult::Whole);
        EXPECT_EQ(device.images, 1);
        if (progressive) {
            EXPECT_GT(device.paid, 100);
        } else {
            EXPECT_EQ(device.paid, 0);
        }
    }
    // A baseline image whose soft mask is a progressive grey JPEG: the mask
    // pays for its scans.
    interptest::PageDoc masked("q 100 0 0 100 0 0 cm /I Do Q", "/XObject << /I 20 0 R >>",
                               {{20, image + " /SMask 21 0 R|" + jpeg[0]},
                                {21, "stream:/Type /XObject /Subtype /Image /Width 160 /Height 120 "
                                     "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode|" +
                                         greyJpeg}});
    Decoding device;
    EXPECT_EQ(masked.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}), PageDrawResult::Whole);
    EXPECT_EQ(device.paid, 0);
    EXPECT_GT(device.maskPaid, 30);
}

// A fill costs the rows its edges cross, charged before they are scanned,
// and a wide stroke is first checked from its centre line, before its
// outline is built: a zigzag of tall pieces that paints a thin band of the
// page yet crosses every row tens of thousands of times is left out, with
// nothing painted, on a page otherwise cheap in operators and in area. The
// stroke must not even build its outline (with round joins, some thirty
// pieces a corner), and a fill of more crossings than a scanner can hold is
// left out like any other, not failed: the page's memory stays far below
// what the outline takes. The same zigzag as a clip is scanned a band of
// rows at a time, and the fill under it, which would walk its crossings in
// every row, is left out: the page stops in part rather than failing for
// want of memory.
TEST(PageWorkBudgetTest, EdgesAcrossManyRowsAreChargedBeforeTheyAreScanned) {
    interptest::FontConfig config;
    // A page 100 pt wide and 10,000 pt tall; 60,000 pieces from near its
    // foot to near its top.
    std::string zigzag = "10 10 m\n";
    for (int i = 1; i <= 60000; ++i) {
        zigzag += std::to_string(10 + 80 * i / 60000) + "." + std::to_string(i % 10) +
                  (i % 2 ? " 9990 l\n" : " 10 l\n");
    }
    struct Case {
        const char* name;
        std::string paint;
        int64_t CountingRaster::*counted;
        // A resolution at which the page cannot afford the paint (walking a
        // clip's held crossings costs less than scanning a fill's).
        double dpi;
    };
    const Case cases[] = {
        {"round-joined stroke", "0 0 1 RG 1 J 1 j 20 w\n" + zigzag + "S", &CountingRaster::strokes, 9},
        {"filled zigzag", "0 0 1 rg\n" + zigzag + "f", &CountingRaster::fills, 9},
        {"zigzag clip", zigzag + "W n 0 0 1 rg 0 0 100 10000 re f", &CountingRaster::fills, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interptest::PageDoc page(c.paint, "", {}, "4 0 R", "0 0 100 10000");
        CountingRaster device;
        device.beginDocument(page.doc->crossRefTable());
        const PageDrawResult result =
            page.doc->drawPage(&device, 1, {.resolutionX = c.dpi, .resolutionY = c.dpi});
        EXPECT_EQ(result, PageDrawResult::InPart);
        EXPECT_EQ(device.*c.counted, 1);
        EXPECT_GT(device.spent, PageWorkBudget::kMaxWork);
        const RasterBitmap* bitmap = device.getBitmap();
        ASSERT_NE(bitmap, nullptr);
        int64_t painted = 0;
        for (int y = 0; y < bitmap->getHeight(); ++y) {
            const uint8_t* row = bitmap->getFirstRow() + int64_t(y) * bitmap->getRowStride();
            for (int x = 0; x < bitmap->getWidth() * 3; ++x) painted += row[x] != 255;
        }
        EXPECT_EQ(painted, 0);
    }

    // At 72 dpi: the fill's crossings are more than a scanner can hold. The
    // page's bitmap takes 3 MB and its content 1 MB, and each case at most
    // 14 MB in all; the stroke's outline, were it built, would take 200 MB.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageDrawResult result = PageDrawResult::Whole;
        const std::optional<size_t> growth = heapPeakGrowth([&] {
            interptest::PageDoc page(c.paint, "", {}, "4 0 R", "0 0 100 10000");
            CountingRaster device;
            device.beginDocument(page.doc->crossRefTable());
            result = page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72});
        });
        ASSERT_TRUE(growth.has_value()) << "needs the test build's allocator, which counts the heap's bytes";
        EXPECT_EQ(result, PageDrawResult::InPart);
        EXPECT_LT(*growth, size_t(32) << 20);
    }
}

// A path pays for the pieces it is flattened into as it is flattened, and
// a stroke for its outline before the outline is built: 50,000 page-wide
// curves stroked as one path, and a stroke of 100,000 points 3,000 units
// wide with round joins (each a circle larger than the page), stop the
// page in part within a small part of the memory they used to fail for.
// A path is flattened no further than the work the page has left pays
// for: met when little is left, curves of 2 million pieces filled, stroked
// or set as a clip take the memory of the few pieces the page can afford,
// not of the most a path may hold. Memory is the heap's peak as the test
// build's allocator counts it.
// One even-odd path of 100,000 full-page rectangles, whose rows repeat the
// row above, shares their crossings and draws whole for a small part of the
// page's work.
TEST(PageWorkBudgetTest, PathsArePaidForBeforeTheyAreFlattenedOrOutlined) {
    interptest::FontConfig config;
    std::string curves = "0 0 1 RG 1 w 0 396 m\n";
    for (int i = 0; i < 50000; ++i) {
        const int y = 246 + (i % 7) * 50;
        curves += "0 " + std::to_string(y + 300) + " 612 " + std::to_string(792 - y) +
                  " 612 396 c\n";
    }
    curves += "S";
    std::string wide = "1 j 1 J 3000 w 0 0 1 RG 306 396 m\n";
    uint32_t seed = 6;
    for (int i = 1; i < 100000; ++i) {
        seed = seed * 1103515245u + 12345u;
        wide += std::to_string((seed >> 8) % 612) + " " + std::to_string((seed >> 12) % 792) + " l\n";
    }
    wide += "S";
    // 2,100 curves whose control points lie far off the page, each cut
    // into the most pieces a curve may be (1,024): more than a path may
    // hold, met when the page has little work left.
    std::string huge = "0 0 1 rg 0 0 1 RG 0 396 m\n";
    for (int i = 0; i < 2100; ++i) {
        huge += i % 2 ? "1000000 1000000 -1000000 -1000000 0 396 c\n"
                      : "-1000000 1000000 1000000 -1000000 612 396 c\n";
    }
    const int64_t littleLeft = PageWorkBudget::kMaxWork - 20000;
    // Bounds in MB, measured: 112 for the curves, whose 2 million pieces
    // are the most a path may hold; 8 for the round joins (200 with their
    // outline built); 6 to 12 for curves met with little work left (105 to
    // 154 flattened to the most a path may hold).
    struct Case {
        const char* name;
        std::string paint;
        int64_t carried;
        size_t boundMb;
    };
    const Case cases[] = {
        {"50,000 page-wide curves stroked", curves, 0, 160},
        {"100,000 points stroked 3,000 units wide with round joins", wide, 0, 32},
        {"curves of 2 million pieces filled", huge + "f", littleLeft, 32},
        {"curves of 2 million pieces stroked", huge + "S", littleLeft, 32},
        {"curves of 2 million pieces as a clip", huge + "W n 0 0 612 792 re f", littleLeft, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageDrawResult result = PageDrawResult::Whole;
        const std::optional<size_t> growth = heapPeakGrowth([&] {
            interptest::PageDoc page(c.paint, "", {}, "4 0 R", kLetter);
            CountingRaster device;
            device.beginDocument(page.doc->crossRefTable());
            device.carriedWork = c.carried;
            result = page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72});
        });
        ASSERT_TRUE(growth.has_value()) << "needs the test build's allocator, which counts the heap's bytes";
        EXPECT_EQ(result, PageDrawResult::InPart);
        EXPECT_LT(*growth, c.boundMb << 20);
    }

    std::string rects = "0 0 1 rg\n";
    for (int i = 0; i < 100000; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f 0 %.3f 792 re\n", i * 0.004, 612 - i * 0.004);
        rects += text;
    }
    rects += "f*";
    interptest::PageDoc page(rects, "", {}, "4 0 R", kLetter);
    CountingRaster device;
    device.beginDocument(page.doc->crossRefTable());
    EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}),
              PageDrawResult::Whole);
    EXPECT_LT(device.spent, PageWorkBudget::kMaxWork / 20);
}

// A soft mask is a buffer the size of the page, made from its group's
// pixels: it is charged before the buffer is made, and one the page cannot
// afford is not made at all (the page stops). Drawn once with all the work
// a page may take, the mask costs what it costs and its making holds the
// page's pixels; drawn with the work left before it a little short of that,
// its making holds next to nothing, as the heap's peak during it shows
// (counted by the test build's allocator).
TEST(PageWorkBudgetTest, ASoftMaskIsChargedBeforeItsBufferIsMade) {
    interptest::FontConfig config;
    struct MaskWatch : CountingRaster {
        void applySoftMask(GraphicsState* state, const double* box, bool alpha, PdfFunction* transfer,
                           const ColorValue& backdrop) override {
            spentBefore = workBudget->workDone();
            growth = heapPeakGrowth(
                [&] { CountingRaster::applySoftMask(state, box, alpha, transfer, backdrop); });
            maskWork = workBudget->workDone() - spentBefore;
        }
        int64_t spentBefore = 0, maskWork = 0;
        std::optional<size_t> growth;
    };
    interptest::PageDoc page(std::string("q /M gs 1 0 0 rg ") + kFullPage + " Q\n",
                             "/ExtGState << /M << /SMask << /S /Luminosity /G 20 0 R >> >> >>",
                             {{20, "stream:" + kGroup + "|.5 g " + kFullPage}}, "4 0 R", kLetter);
    // 1275 x 1650 pixels at 150 dpi: the mask's buffer takes 2 MB.
    const size_t maskBytes = size_t(1275) * 1650;
    int64_t spentBefore = 0, maskWork = 0;
    for (const bool affordable : {true, false}) {
        SCOPED_TRACE(affordable ? "affordable" : "not affordable");
        MaskWatch device;
        device.beginDocument(page.doc->crossRefTable());
        if (!affordable) device.carriedWork = PageWorkBudget::kMaxWork - spentBefore - maskWork / 2;
        const PageDrawResult result =
            page.doc->drawPage(&device, 1, {.resolutionX = 150, .resolutionY = 150});
        EXPECT_EQ(device.softMasks, 1);
        ASSERT_TRUE(device.growth.has_value()) << "needs the test build's allocator, which counts the heap's bytes";
        if (affordable) {
            // The mask group's fill and the page's under the mask.
            EXPECT_EQ(result, PageDrawResult::Whole);
            EXPECT_EQ(device.fills, 2);
            EXPECT_GE(*device.growth, maskBytes);
            spentBefore = device.spentBefore;
            maskWork = device.maskWork;
            EXPECT_GT(maskWork, 1000);
        } else {
            EXPECT_EQ(result, PageDrawResult::InPart);
            EXPECT_EQ(device.fills, 1);
            EXPECT_LT(*device.growth, maskBytes / 8);
        }
    }
}

// A transparency group's bitmap is paid for before it is made (its
// clearing and its compositing at the end): drawn with all the work a page
// may take, the group's making holds a page's bitmap; drawn with the work
// left a little short of what the group costs, it is not made, the page
// stops, and nothing is composited past the budget.
TEST(PageWorkBudgetTest, ATransparencyGroupIsChargedBeforeItsBitmapIsMade) {
    interptest::FontConfig config;
    struct GroupWatch : CountingRaster {
        void beginGroup(GraphicsState* state, const double* box, ColorSpace* space, bool isolated,
                        bool knockout, bool forSoftMask) override {
            spentBefore = workBudget->workDone();
            growth = heapPeakGrowth(
                [&] { CountingRaster::beginGroup(state, box, space, isolated, knockout, forSoftMask); });
        }
        int64_t spentBefore = 0;
        std::optional<size_t> growth;
    };
    interptest::PageDoc page("/G Do\n", "/XObject << /G 20 0 R >>",
                             {{20, "stream:" + kGroup + " /Resources << /ExtGState << /A << /ca .5 >> >> >>|"
                                       "/A gs 1 0 0 rg " + kFullPage}},
                             "4 0 R", kLetter);
    // 1275 x 1650 pixels at 150 dpi, 4 bytes each with the alpha plane.
    const size_t groupBytes = size_t(1275) * 1650 * 4;
    int64_t spentBefore = 0, groupWork = 0;
    for (const bool affordable : {true, false}) {
        SCOPED_TRACE(affordable ? "affordable" : "not affordable");
        GroupWatch device;
        device.beginDocument(page.doc->crossRefTable());
        // Left short of what clearing and compositing the group cost (each
        // a tenth of its work at least), though more than its fill's.
        if (!affordable) device.carriedWork = PageWorkBudget::kMaxWork - spentBefore - groupWork / 10;
        const PageDrawResult result = page.doc->drawPage(&device, 1, {.resolutionX = 150, .resolutionY = 150});
        ASSERT_TRUE(device.growth.has_value()) << "needs the test build's allocator, which counts the heap's bytes";
        // Past the budget, only the page's own flattening onto its paper
        // at its end and the reading of the group's stream: nothing of
        // the group's compositing.
        EXPECT_LE(device.spent, PageWorkBudget::kMaxWork + int64_t(1275.0 * 1650 * PageWorkBudget::kPixelWork) +
                                    PageWorkBudget::kContentStreamWork);
        if (affordable) {
            EXPECT_EQ(result, PageDrawResult::Whole);
            EXPECT_EQ(device.fills, 1);
            EXPECT_GE(*device.growth, groupBytes);
            spentBefore = device.spentBefore;
            groupWork = device.spent - spentBefore;
            EXPECT_GT(groupWork, 100000);
        } else {
            EXPECT_EQ(result, PageDrawResult::InPart);
            EXPECT_EQ(device.fills, 0);
            EXPECT_LT(*device.growth, groupBytes / 8);
        }
    }
}

// A group drawn again lays its bitmap out in the one of the draw before:
// only its first draw takes a page's bitmap from the heap, and pays for
// that memory, beyond its clearing and compositing, before it takes it (a
// page drawing a group of the page's size hundreds of times took the
// memory anew and cleared it at every draw, at more than twice its
// charge). With the work left short of what the first draw's memory
// costs, that draw is not made and takes nothing from the heap.
TEST(PageWorkBudgetTest, AGroupDrawnAgainReusesItsBitmapAndPaysForNewMemoryFirst) {
    interptest::FontConfig config;
    struct GroupWatch : CountingRaster {
        void beginGroup(GraphicsState* state, const double* box, ColorSpace* space, bool isolated,
                        bool knockout, bool forSoftMask) override {
            spentBefore.push_back(workBudget->workDone());
            growth.push_back(heapPeakGrowth(
                [&] { CountingRaster::beginGroup(state, box, space, isolated, knockout, forSoftMask); }));
        }
        std::vector<int64_t> spentBefore;
        std::vector<std::optional<size_t>> growth;
    };
    interptest::PageDoc page("/G Do /G Do /G Do\n", "/XObject << /G 20 0 R >>",
                             {{20, "stream:" + kGroup + " /Resources << /ExtGState << /A << /ca .5 >> >> >>|"
                                       "/A gs 1 0 0 rg " + kFullPage}},
                             "4 0 R", kLetter);
    // 1275 x 1650 pixels at 150 dpi, 4 bytes each with the alpha plane.
    const size_t groupBytes = size_t(1275) * 1650 * 4;
    const int64_t newMemoryWork =
        int64_t(1275.0 * 1650 * RasterDevice::kNewGroupPixelWeight * PageWorkBudget::kPixelWork);
    GroupWatch device;
    device.beginDocument(page.doc->crossRefTable());
    EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = 150, .resolutionY = 150}), PageDrawResult::Whole);
    ASSERT_EQ(device.growth.size(), 3u);
    ASSERT_TRUE(device.growth[0].has_value()) << "needs the test build's allocator, which counts the heap's bytes";
    EXPECT_GE(*device.growth[0], groupBytes);
    EXPECT_LT(*device.growth[1], groupBytes / 8);
    EXPECT_LT(*device.growth[2], groupBytes / 8);
    const int64_t firstDraw = device.spentBefore[1] - device.spentBefore[0];
    const int64_t secondDraw = device.spentBefore[2] - device.spentBefore[1];
    EXPECT_GE(firstDraw - secondDraw, newMemoryWork * 9 / 10);

    GroupWatch shortDevice;
    shortDevice.beginDocument(page.doc->crossRefTable());
    shortDevice.carriedWork = PageWorkBudget::kMaxWork - device.spentBefore[0] - newMemoryWork / 2;
    EXPECT_EQ(page.doc->drawPage(&shortDevice, 1, {.resolutionX = 150, .resolutionY = 150}),
              PageDrawResult::InPart);
    ASSERT_EQ(shortDevice.growth.size(), 1u);
    EXPECT_LT(*shortDevice.growth[0], groupBytes / 8);
    EXPECT_EQ(shortDevice.fills, 0);
}

// A form's path (its state made afresh at every draw) is built in the room
// the path of the page keeps: a stroke of 2,000 curves (6,001 points) in a
// form drawn again and again takes the heap for its points once, not at
// every draw (it was grown anew from a few points at each draw, copying and
// faulting in its blocks, most of what PostScript's writing of it cost). So
// in a form drawn inside a form.
TEST(PageWorkBudgetTest, AFormsLongPathIsBuiltInTheRoomThePageKeeps) {
    std::string curves = "0 0 m";
    for (int i = 0; i < 2000; ++i) curves += " " + std::to_string(i % 9) + " 1 2 3 4 5 c";
    curves += " S";
    // The bytes a point's room takes: its two coordinates and its flag.
    const size_t pathBytes = size_t(6001) * (2 * sizeof(double) + 1);
    struct Case {
        const char* name;
        std::string resources;
        std::map<int, std::string> objects;
    };
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";
    const Case cases[] = {
        {"a form", "/XObject << /X 20 0 R >>", {{20, "stream:" + form + "|" + curves}}},
        {"a form in a form", "/XObject << /X 20 0 R >>",
         {{20, "stream:" + form + " /Resources << /XObject << /Y 21 0 R >> >>|q /Y Do Q"},
          {21, "stream:" + form + "|" + curves}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<size_t> taken[2];
        for (int draws : {1, 5}) {
            std::string content;
            for (int i = 0; i < draws; ++i) content += "/X Do\n";
            interptest::PageDoc page(content, c.resources, c.objects, "4 0 R", kLetter);
            CountingDevice device;
            taken[draws > 1] = qvxtest::heapBytesTaken([&] {
                EXPECT_EQ(page.doc->drawPage(&device, 1, {}), PageDrawResult::Whole);
            });
            EXPECT_EQ(device.strokes, draws);
        }
        ASSERT_TRUE(taken[0] && taken[1]) << "needs the test build's allocator, which counts the heap's bytes";
        ASSERT_GE(*taken[0], pathBytes);
        // Each draw after the first: its state and the form's stream
        // again, not the room of the path's points.
        const size_t perDraw = (*taken[1] - *taken[0]) / 4;
        EXPECT_LT(perDraw, pathBytes / 4) << perDraw << " bytes a draw";
    }
}

// A rasterizer made for part of the page (here a group's, made afresh at
// each draw) takes its working blocks from those the page's rasterizer
// keeps, and leaves them there: a fill of 60,000 points in a group drawn
// three times takes its points, segments and rows from the heap once, not
// at every draw (strokes of a glyph in a pattern's cell, of 130,000 points
// each, took their blocks of megabytes from the system and gave them back
// at each stroke, 40 times the time their work paid for).
TEST(PageWorkBudgetTest, APartsRasterizerWorksInThePagesKeptBlocks) {
    interptest::FontConfig config;
    struct FillWatch : CountingRaster {
        void fill(GraphicsState* state) override {
            growth.push_back(heapPeakGrowth([&] { CountingRaster::fill(state); }));
        }
        std::vector<std::optional<size_t>> growth;
    };
    constexpr int kPoints = 60000;
    std::string polygon;
    for (int i = 0; i < kPoints; ++i) {
        const double a = 6.283185307179586 * i / kPoints;
        char point[64];
        std::snprintf(point, sizeof point, "%.3f %.3f %c\n", 306 + 200 * std::cos(a), 396 + 200 * std::sin(a),
                      i ? 'l' : 'm');
        polygon += point;
    }
    interptest::PageDoc page("/G Do /G Do /G Do\n", "/XObject << /G 20 0 R >>",
                             {{20, "stream:" + kGroup + "|0 0 1 rg " + polygon + "f\n"}}, "4 0 R", kLetter);
    FillWatch device;
    device.beginDocument(page.doc->crossRefTable());
    EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}), PageDrawResult::Whole);
    ASSERT_EQ(device.growth.size(), 3u);
    ASSERT_TRUE(device.growth[0].has_value()) << "needs the test build's allocator, which counts the heap's bytes";
    // The segments alone: 48 bytes or more a point.
    EXPECT_GE(*device.growth[0], size_t(kPoints) * 48);
    EXPECT_LT(*device.growth[1], *device.growth[0] / 8);
    EXPECT_LT(*device.growth[2], *device.growth[0] / 8);
}

// A tiling fill pays for its tiles before it draws them and stops as soon as
// the page's work is spent, wherever its own bound on the pixels it draws
// lies: a fine hatch over the page whose tiles cost twice what the page has
// left is cut where the work runs out, the page drawn in part (its walk
// over the tiles went on to its own bound, tens of budgets past the page's
// on a page of 2,000 points). A pattern finer than the pixels is painted as
// its average at the cost of one cell and one fill, however many tiles it
// has.
TEST(PageWorkBudgetTest, ATilingFillPaysForItsTilesAndStopsWithThePage) {
    interptest::FontConfig config;
    auto patternPage = [](const std::string& entries, const std::string& cell) {
        return interptest::PageDoc(
            std::string("/Pattern cs /P scn ") + kFullPage, "/Pattern << /P 20 0 R >>",
            {{20, "stream:/PatternType 1 /PaintType 1 /TilingType 1 /Resources << >> " + entries +
                      "|" + cell}},
            "4 0 R", kLetter);
    };
    // 1.5-point cells, a tile or two of pixels each at 72 dpi: about
    // 215,000 tiles composited one by one.
    interptest::PageDoc hatch =
        patternPage("/BBox [0 0 1.5 1.5] /XStep 1.5 /YStep 1.5", "0 0 0 RG .3 w 0 0 m 1.5 1.5 l S");
    // The page's work before and after its one fill.
    struct FillWatch : CountingRaster {
        void fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter,
                               PdfObject* content, int paintType, PdfDict* resources,
                               const double* pm, const double* box, int x0, int y0, int x1, int y1,
                               double xStep, double yStep) override {
            before = workBudget->workDone();
            CountingRaster::fillTilingPattern(state, interpreter, content, paintType, resources,
                                              pm, box, x0, y0, x1, y1, xStep, yStep);
            after = workBudget->workDone();
        }
        int64_t before = -1, after = -1;
    };
    struct Drawn {
        PageDrawResult result;
        int64_t before, after;
    };
    auto draw = [](interptest::PageDoc& page, int64_t carried, double dpi = 72) {
        FillWatch device;
        device.beginDocument(page.doc->crossRefTable());
        device.carriedWork = carried;
        const PageDrawResult result =
            page.doc->drawPage(&device, 1, {.resolutionX = dpi, .resolutionY = dpi});
        return Drawn{result, device.before, device.after};
    };
    const Drawn whole = draw(hatch, 0);
    ASSERT_EQ(whole.result, PageDrawResult::Whole);
    const int64_t fill = whole.after - whole.before;
    EXPECT_GT(fill, PageWorkBudget::kMaxWork / 400);
    const Drawn cut = draw(hatch, PageWorkBudget::kMaxWork - whole.before - fill / 2);
    EXPECT_EQ(cut.result, PageDrawResult::InPart);
    EXPECT_LE(cut.after - PageWorkBudget::kMaxWork, fill / 100);

    // Cells of a thousandth of a point (about 485 billion of them on the
    // page), turned or not: one cell rendered and one fill.
    for (const char* matrix : {"", "/Matrix [.7071 .7071 -.7071 .7071 0 0]"}) {
        SCOPED_TRACE(matrix);
        interptest::PageDoc tiny = patternPage(
            std::string("/BBox [0 0 .001 .001] /XStep .001 /YStep .001 ") + matrix,
            "0 0 1 rg 0 0 .0005 .0005 re f");
        const Drawn drawn = draw(tiny, 0, 150);
        EXPECT_EQ(drawn.result, PageDrawResult::Whole);
        EXPECT_LT(drawn.after - drawn.before, PageWorkBudget::kMaxWork / 500);
    }
}

// A pattern finer than the pixels is rendered for its average once for the
// page, however often it is filled and wherever: a later fill of the same
// cell under the same state takes the average kept, and only a state its
// content inherits (a colour of an uncoloured pattern, a line cap) makes
// it render again.
TEST(PageWorkBudgetTest, AFineLatticeIsAveragedOncePerState) {
    interptest::FontConfig config;
    auto fills = [](const std::string& each, int count) {
        std::string content;
        for (int k = 0; k < count; ++k) {
            content += each + " " + std::to_string(k % 40 * 5) + " " + std::to_string(k / 40 * 5) +
                       " 4 4 re f\n";
        }
        return content;
    };
    const struct {
        const char* name;
        std::string content;
        int64_t renders;
    } cases[] = {
        {"one colour", "/CS0 cs 0 0 1 /P scn " + fills("", 400), 1},
        {"two colours", fills("/CS0 cs 1 0 0 /P scn", 200) + fills("/CS0 cs 0 0 1 /P scn", 200), 2},
        {"two line caps", fills("/CS0 cs 0 0 1 /P scn 0 J", 200) + fills("1 J", 200), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        interptest::PageDoc page(
            c.content, "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Pattern << /P 20 0 R >>",
            {{20, "stream:/PatternType 1 /PaintType 2 /TilingType 1 /Resources << >> "
                  "/BBox [0 0 .01 .01] /XStep .01 /YStep .01|0 0 m .01 .01 l S"}},
            "4 0 R", kLetter);
        CountingRaster device;
        device.beginDocument(page.doc->crossRefTable());
        ASSERT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72}),
                  PageDrawResult::Whole);
        EXPECT_EQ(device.latticeAverageRenders(), c.renders);
    }
}

// A shading's colour costs the page its functions' steps and its own
// (PageWorkBudget::kShadingColourSteps: converted, placed in the grid and
// compared), wherever the shading is used: a PostScript calculator program
// of 4,000 operators evaluated at the 4,096 corners of a function shading's
// finest subdivision costs 4,096 x 4,000 steps and more; an axial shading
// of a one-output function set in a clip of two points still cuts its
// range into 256 parts at each use, 257 colours that each cost their own
// work besides the function's one step (the colours were once paid for by
// the function's step alone, and a page of such uses took several times
// its budget's time).
TEST(PageWorkBudgetTest, ShadingColoursCostTheirFunctionsStepsAndTheirOwn) {
    const int steps = 4000;
    const std::string program = "{ " + times("dup pop ", steps / 2) +
                                "792 div exch 612 div exch 0.5 }";
    const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 612 792] "
                              "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N .33 >> "
                              "/Extend [true true] >>";
    const int uses = 100;
    struct Case {
        const char* name;
        std::string content, shading;
        std::map<int, std::string> objects;
        int64_t colours, functionSteps;
        int64_t fills;  // -1: not checked
    };
    const Case cases[] = {
        {"function shading of a long program", "/S sh",
         "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 612 0 792] /Function 20 0 R >>",
         {{20, "stream:/FunctionType 4 /Domain [0 612 0 792] /Range [0 1 0 1 0 1]|" + program}},
         4096, steps, 4096},
        {"axial shading in a small clip, over and over", times("q 100 100 2 2 re W n /S sh Q\n", uses),
         axial, {}, int64_t(uses) * 257, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interptest::PageDoc page(c.content, "/Shading << /S " + c.shading + " >>", c.objects, "4 0 R",
                                 kLetter);
        const auto device = drawCounted(page);
        if (c.fills >= 0) {
            EXPECT_EQ(device->fills, c.fills);
        }
        EXPECT_GE(device->functionWork, c.colours * (c.functionSteps + PageWorkBudget::kShadingColourSteps) /
                                            PageWorkBudget::kFunctionStepsPerWork);
    }
}

// Every piece of a shading drawn in pieces is paid for before its path is
// built, its points with it: a ring of a radial shading of circles too large
// for their polygons to have fewer than 200 points runs 802 points along its
// two circles, and the cosines and sines of the ring's 800 angles are worked
// out once for the shading, paid for first too. When the first ring reaches
// the device the page has paid for both; left with the work for what comes
// before the first ring (the shading's colours and angles) and half the
// ring's, the page builds no ring (a ring paid for after it is built would
// reach the device).
TEST(PageWorkBudgetTest, ShadingPiecesArePaidForBeforeTheyAreBuilt) {
    class FirstPiece : public CountingDevice {
    public:
        void setShadingActive(int active) override {
            if (active && shadingStart < 0) {
                shadingStart = workBudget->workDone();
                functionsAtStart = workBudget->workOf(PageWorkBudget::Kind::Functions);
            }
            CountingDevice::setShadingActive(active);
        }
        void fill(GraphicsState* state) override {
            if (piecesAtFirst < 0) {
                piecesAtFirst = workBudget->workOf(PageWorkBudget::Kind::Pieces);
                functionsAtFirst = workBudget->workOf(PageWorkBudget::Kind::Functions);
            }
            CountingDevice::fill(state);
        }
        int64_t shadingStart = -1, functionsAtStart = -1;
        int64_t piecesAtFirst = -1, functionsAtFirst = -1;
    };
    interptest::PageDoc page(
        "/S sh", "/Shading << /S << /ShadingType 3 /ColorSpace /DeviceGray "
                 "/Coords [0 400 1000 3000 400 1200] /Function << /FunctionType 2 /Domain [0 1] "
                 "/C0 [0] /C1 [1] /N 1 >> >> >>",
        {}, "4 0 R", kLetter);
    const int64_t ringPoints = 4 * 200 + 2;
    const int64_t ringWork = PageWorkBudget::kShadingPieceWork +
                             (ringPoints - PageWorkBudget::kFreeShadingPiecePoints) /
                                 PageWorkBudget::kShadingPiecePointsPerWork;
    const int64_t anglesWork = 4 * 200 / PageWorkBudget::kShadingAnglesPerWork;

    FirstPiece whole;
    ASSERT_EQ(page.doc->drawPage(&whole, 1, {.resolutionX = 72, .resolutionY = 72}),
              PageDrawResult::Whole);
    EXPECT_GT(whole.fills, 8);
    EXPECT_GE(whole.piecesAtFirst, anglesWork + ringWork - PageWorkBudget::kShadingPieceWork);

    // What the page spends before the first ring: up to the shading, its
    // colours, its angles.
    const int64_t beforeRings =
        whole.shadingStart + (whole.functionsAtFirst - whole.functionsAtStart) + anglesWork;
    FirstPiece cut;
    cut.carriedWork = PageWorkBudget::kMaxWork - (beforeRings + ringWork / 2);
    EXPECT_EQ(page.doc->drawPage(&cut, 1, {.resolutionX = 72, .resolutionY = 72}),
              PageDrawResult::InPart);
    EXPECT_EQ(cut.fills, 0);
    // With the work for the first ring as well, it is drawn.
    FirstPiece first;
    first.carriedWork = PageWorkBudget::kMaxWork - (beforeRings + ringWork + 1);
    EXPECT_EQ(page.doc->drawPage(&first, 1, {.resolutionX = 72, .resolutionY = 72}),
              PageDrawResult::InPart);
    EXPECT_EQ(first.fills, 1);
}

// A loader reads a stream a chunk at a time, each decoded only when the
// page can afford all of it and paid for before it is handed out: with the
// work for a tenth of a program left, the reader hands out no more than
// that pays for, those bytes charged, and stops with the page's work given
// up. It stops at the loader's limit too, and reads on without a budget.
TEST(PageWorkBudgetTest, LoaderStreamsAreReadOnlyAsFarAsThePageCanPay) {
    const std::string text = times("0123456789abcdef", 1 << 16);
    contenttest::ObjectDoc doc({{10, "stream:/Filter /FlateDecode|" + qvxtest::deflated(text)}});
    const int64_t all = int64_t(text.size());
    const int64_t perWork = PageWorkBudget::kFunctionProgramBytesPerWork;
    struct Case {
        const char* name;
        bool budgeted;
        int64_t workLeft;
        int64_t limit;
        int64_t bytes;  // -1: at most what the work left pays for
        bool pastLimit, refused;
    };
    const Case cases[] = {
        {"no budget", false, 0, 2 * all, all, false, false},
        {"work for all", true, PageWorkBudget::kMaxWork, 2 * all, all, false, false},
        {"work for a tenth", true, all / 10 / perWork, 2 * all, -1, false, true},
        {"a limit of 100,000 bytes", true, PageWorkBudget::kMaxWork, 100000, 100000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfObject stream;
        ASSERT_TRUE(doc.fetch(10, &stream)->isStream());
        PageWorkBudget budget(612.0 * 792);
        budget.spendWork(PageWorkBudget::kMaxWork - c.workLeft);
        std::string read;
        {
            PaidStreamReader reader(stream.getStream(), c.budgeted ? &budget : nullptr,
                                    PageWorkBudget::Load::FunctionProgramBytes, c.limit);
            char buffer[4096];
            for (int n; (n = reader.readBlock(buffer, sizeof buffer)) > 0;) read.append(buffer, size_t(n));
            EXPECT_EQ(reader.pastLimit(), c.pastLimit);
            EXPECT_EQ(reader.refused(), c.refused);
        }
        EXPECT_EQ(text.compare(0, read.size(), read), 0);
        if (c.bytes >= 0) {
            EXPECT_EQ(int64_t(read.size()), c.bytes);
        } else {
            EXPECT_GT(read.size(), 0u);
            EXPECT_LE(int64_t(read.size()), c.workLeft * perWork);
        }
        EXPECT_NEAR(double(budget.workOf(PageWorkBudget::Kind::Functions)),
                    c.budgeted ? double(read.size()) / double(perWork) : 0.0, 1.0);
        EXPECT_EQ(budget.stopped(), c.refused);
    }
}

// A calculator program of "{ dup pop ... pop 0.5 0.5 0.5 }" of about that
// many bytes.
std::string calculatorProgram(int64_t bytes) {
    const std::string tail = "pop 0.5 0.5 0.5 }";
    return "{ " + times("dup pop ", int((bytes - 2 - int64_t(tail.size())) / 8)) + tail;
}

// A calculator program may hold at most kMaxCalculatorProgramBytes of
// text, far beyond a real one: one just within parses, one a little longer
// does not. One "sh" of a shading whose program inflates to 8 MiB reads no
// further than that, and only as far as the page pays for before it reads:
// with the work for a few kilobytes of it left, the parse stops at once,
// the heap hardly growing, where a parse paid for after it read would hold
// a megabyte of text and its code before the charge stopped it. This is
// the interpreter's own resource look-up, the same for every output.
TEST(PageWorkBudgetTest, CalculatorProgramsAreCappedAndReadOnlyAsFarAsPaidFor) {
    const int64_t cap = PageWorkBudget::kMaxCalculatorProgramBytes;
    const std::string dict = "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]";
    contenttest::ObjectDoc programs({{10, "stream:" + dict + "|" + calculatorProgram(cap)},
                                     {11, "stream:" + dict + "|" + calculatorProgram(cap + 16)}});
    for (int number : {10, 11}) {
        PdfObject object;
        programs.fetch(number, &object);
        EXPECT_EQ(PdfFunction::parse(&object) != nullptr, number == 10) << number;
    }

    const std::string bomb = calculatorProgram(int64_t(8) << 20);
    const int64_t perWork = PageWorkBudget::kFunctionProgramBytesPerWork;
    const int64_t fewKilobytes = 4096 / perWork;
    for (const bool affordable : {true, false}) {
        SCOPED_TRACE(affordable ? "the page can pay for the cap" : "a few kilobytes paid for");
        // A document of its own: one whose program was read to its cap
        // keeps it as one that does not parse.
        interptest::PageDoc page(
            "/S sh", "/Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] "
                     "/Function 20 0 R >> >>",
            {{20, "stream:" + dict + " /Filter /FlateDecode|" + qvxtest::deflated(bomb)}}, "4 0 R",
            kLetter);
        CountingDevice device;
        if (!affordable) device.carriedWork = PageWorkBudget::kMaxWork - fewKilobytes;
        PageDrawResult result = PageDrawResult::Whole;
        const std::optional<size_t> growth = heapPeakGrowth([&] {
            result = page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72});
        });
        ASSERT_TRUE(growth.has_value()) << "needs the test build's allocator, which counts the heap's bytes";
        EXPECT_EQ(device.fills, 0);
        if (affordable) {
            // The program read to its cap, and no further.
            EXPECT_EQ(result, PageDrawResult::Whole);
            EXPECT_GE(device.functionWork, cap / perWork * 9 / 10);
            EXPECT_LE(device.functionWork, cap / perWork + PaidStreamReader::kMaxChunk);
            // Remembered as a program too long: drawn again, it is not read.
            CountingDevice again;
            EXPECT_EQ(page.doc->drawPage(&again, 1, {.resolutionX = 72, .resolutionY = 72}),
                      PageDrawResult::Whole);
            EXPECT_EQ(again.functionWork, PageWorkBudget::kKeptFunctionWork);
        } else {
            EXPECT_EQ(result, PageDrawResult::InPart);
            EXPECT_LE(device.functionWork, fewKilobytes);
            EXPECT_LT(*growth, size_t(cap) / 4);
        }
    }
}

// A shading is parsed again at each use, and pays for what its parse
// reads as it reads it: the vertices and patches of a mesh at each use, and
// its function objects (each function object built, the samples of a
// sampled function, the text of a calculator program) at the first use
// only, since the document keeps them. A pattern set nine times costs
// eight times more than one set once: by at least what each parse of its
// mesh reads, and by not much more (each charged once); by a look-up of
// the function kept, for a shading of a function.
TEST(PageWorkBudgetTest, ShadingsPayForWhatTheirParsesReadAtEachUse) {
    using W = PageWorkBudget;
    std::string stitching = "<< /FunctionType 3 /Domain [0 1] /Functions [" + times("21 0 R ", 500) +
                            "] /Bounds [";
    for (int i = 1; i < 500; ++i) stitching += std::to_string(i / 500.0) + " ";
    stitching += "] /Encode [" + times("0 1 ", 500) + "] >>";
    const std::string exponential =
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 .5 0] /N 1 >>";
    std::string samples(256 * 256, '\0');
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = char(i * 7);
    // Vertices of a free-form mesh (an 8-bit flag, 16-bit coordinates, 8-bit
    // colours) and patches of a Coons mesh, each with all its points.
    std::string vertices, patches;
    for (int i = 0; i < 640; ++i) {
        const char v[] = {char(i < 3 ? 0 : 1), char(i >> 1), char(i * 7), char(i >> 2), char(i * 13),
                          char(i), char(i * 3), char(i * 5)};
        vertices.append(v, sizeof v);
    }
    for (int i = 0; i < 100; ++i) {
        patches += '\0';
        for (int k = 0; k < 24; ++k) patches += char(i * 7 + k * 37), patches += char(k * 11);
        for (int k = 0; k < 12; ++k) patches += char(i * (k + 1));
    }
    const std::string mesh = "/BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8 "
                             "/ColorSpace /DeviceRGB /Decode [0 612 0 792 0 1 0 1 0 1]";
    const std::string calculator = calculatorProgram(4000);
    const std::string axial =
        "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Function 20 0 R";
    struct Case {
        const char* name;
        std::map<int, std::string> objects;  // object 20: the shading's function or the mesh
        std::string shading;
        int64_t perParse;  // at least
        bool kept;         // object 20 is a function, which the document keeps
    };
    const Case cases[] = {
        {"stitching function of 500 subfunctions",
         {{20, stitching}, {21, exponential}}, "<< " + axial + " >>",
         2 * W::kFunctionObjectWork + 500 * W::kKeptFunctionWork, true},
        {"sampled function of 65,536 samples",
         {{20, "stream:/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [256 256] "
               "/BitsPerSample 8|" + samples}},
         "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Function 20 0 R >>",
         65536 / W::kFunctionSamplesPerWork, true},
        {"calculator program of 4,000 bytes",
         {{20, "stream:/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]|" + calculator}},
         "<< " + axial + " >>", int64_t(calculator.size()) / W::kFunctionProgramBytesPerWork, true},
        {"mesh of 640 vertices", {{20, "stream:/ShadingType 4 " + mesh + "|" + vertices}}, "20 0 R",
         640 * W::kMeshVertexWork, false},
        {"mesh of 100 patches", {{20, "stream:/ShadingType 6 " + mesh + "|" + patches}}, "20 0 R",
         100 * W::kMeshPatchWork, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t work[2] = {};
        for (const int uses : {1, 9}) {
            interptest::PageDoc page("/Pattern cs\n" + times("/P scn\n", uses),
                                     "/Pattern << /P << /PatternType 2 /Shading " + c.shading + " >> >>",
                                     c.objects, "4 0 R", kLetter);
            PageDrawResult result = PageDrawResult::InPart;
            work[uses == 9] = drawCounted(page, false, &result)->functionWork;
            EXPECT_EQ(result, PageDrawResult::Whole);
        }
        const int64_t perUse = (work[1] - work[0]) / 8;
        if (c.kept) {
            EXPECT_GE(work[0], c.perParse);
            EXPECT_EQ(perUse, W::kKeptFunctionWork);
        } else {
            EXPECT_GE(perUse, c.perParse);
            EXPECT_LT(perUse, c.perParse * 3 / 2);
        }
    }
}

// A function written once as an object of the document and used again and
// again (the tint transform of a colour space selected at every fill, the
// transfer function of a graphics state set at each use, a stitching
// function and the subfunctions it names) is read once, paid for before it
// is read, and kept by the document: each use after the first costs one
// look-up and reads nothing, so nine uses cost exactly eight look-ups more
// than one. An object that does not parse as a function is remembered as
// such, and costs a look-up at each use after the first too.
TEST(PageWorkBudgetTest, AFunctionObjectIsReadOnceAndLookedUpAtEachUse) {
    using W = PageWorkBudget;
    std::string samples(256 * 3, '\0');
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = char(i * 7);
    const std::string sampled = "stream:/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] "
                                "/Size [256] /BitsPerSample 8|" + samples;
    const std::string transfer = "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] "
                                 "/Size [256] /BitsPerSample 8|" + samples.substr(0, 256);
    const std::string calculator = "stream:/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]|" +
                                   calculatorProgram(4000);
    const std::string stitching = "<< /FunctionType 3 /Domain [0 1] /Functions [21 0 R 21 0 R] "
                                  "/Bounds [0.5] /Encode [0 1 0 1] >>";
    const std::string exponential = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 .5 0] /N 1 >>";
    const std::string spot = "/ColorSpace << /CS [/Separation /Spot /DeviceRGB 20 0 R] >>";
    struct Case {
        const char* name;
        std::string use;
        std::string resources;
        std::map<int, std::string> objects;
        int64_t load;  // what the first use pays, at least
    };
    const Case cases[] = {
        {"Separation, sampled tint transform", "/CS cs\n", spot, {{20, sampled}},
         W::kFunctionObjectWork + 768 / W::kFunctionSamplesPerWork},
        {"Indexed over a Separation, calculator tint transform", "/CS cs\n",
         "/ColorSpace << /CS [/Indexed [/Separation /Spot /DeviceRGB 20 0 R] 1 <00ff>] >>",
         {{20, calculator}}, 4000 / W::kFunctionProgramBytesPerWork},
        {"ExtGState transfer function", "/G gs\n", "/ExtGState << /G << /TR 20 0 R >> >>",
         {{20, transfer}}, W::kFunctionObjectWork + 256 / W::kFunctionSamplesPerWork},
        {"stitching function naming one subfunction twice", "/CS cs\n", spot,
         {{20, stitching}, {21, exponential}}, 2 * W::kFunctionObjectWork + 3 * W::kKeptFunctionWork},
        {"a sampled function without its Size", "/CS cs\n", spot,
         {{20, "stream:/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /BitsPerSample 8|" + samples}},
         W::kFunctionObjectWork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t work[2] = {};
        for (const int uses : {1, 9}) {
            interptest::PageDoc page(times(c.use, uses), c.resources, c.objects, "4 0 R", kLetter);
            PageDrawResult result = PageDrawResult::InPart;
            work[uses == 9] = drawCounted(page, false, &result)->functionWork;
            EXPECT_EQ(result, PageDrawResult::Whole);
        }
        EXPECT_GE(work[0], c.load);
        EXPECT_EQ(work[1] - work[0], 8 * W::kKeptFunctionWork);
    }
}

// A function's samples are paid for before they are read: with less work
// left than they cost, a thousand kilobytes of samples (eight megabytes
// once read) are not read at all, the heap hardly growing, and the page
// stops. That refusal was the page's, not the function's: drawn again with
// its whole budget, the page reads and pays for the function, which the
// document then keeps for the next drawing, where it costs one look-up.
TEST(PageWorkBudgetTest, AFunctionIsPaidForBeforeItIsReadAndKeptOnlyOnceRead) {
    using W = PageWorkBudget;
    const int64_t count = int64_t(1) << 20;
    std::string samples(size_t(count), '\0');
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = char(i * 7 >> 4);
    interptest::PageDoc page(
        "/CS cs 0.5 sc 0 0 5 5 re f\n", "/ColorSpace << /CS [/Separation /Spot /DeviceGray 20 0 R] >>",
        {{20, "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1048576] /BitsPerSample 8 "
              "/Filter /FlateDecode|" + qvxtest::deflated(samples)}},
        "4 0 R", kLetter);
    const int64_t load = count / W::kFunctionSamplesPerWork;
    const int64_t fewUnits = 1000;
    struct Drawing {
        const char* name;
        int64_t carried;
        PageDrawResult result;
        int64_t atLeast, atMost;  // its function work
    };
    const Drawing drawings[] = {
        {"too little work left for the samples", W::kMaxWork - fewUnits, PageDrawResult::InPart, 0,
         fewUnits},
        {"the whole budget", 0, PageDrawResult::Whole, load, load + fewUnits},
        {"kept from the drawing before", 0, PageDrawResult::Whole, W::kKeptFunctionWork,
         W::kKeptFunctionWork},
    };
    for (const Drawing& d : drawings) {
        SCOPED_TRACE(d.name);
        CountingDevice device;
        device.carriedWork = d.carried;
        PageDrawResult result = PageDrawResult::Whole;
        const std::optional<size_t> growth = heapPeakGrowth([&] {
            result = page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72});
        });
        ASSERT_TRUE(growth.has_value()) << "needs the test build's allocator, which counts the heap's bytes";
        EXPECT_EQ(result, d.result);
        EXPECT_GE(device.functionWork, d.atLeast);
        EXPECT_LE(device.functionWork, d.atMost);
        // Read, the samples take 8 MiB as numbers.
        const bool read = d.atLeast >= load;
        if (!read) {
            EXPECT_LT(*growth, size_t(1) << 20);
        } else {
            EXPECT_GE(*growth, size_t(count) * sizeof(double));
        }
    }
}

// An image whose colours are worked out at every pixel (a DeviceN image,
// its tint transform sampled; a Lab image; a CMYK image drawn in RGB, and
// either under an ICCBased space, whose colours convert in its alternate)
// pays for converting its pixels before they are converted, and is
// converted once: drawn again, the device's copy of the conversion is
// painted, so nine uses cost little more in functions than one, and a use
// drawn from the copy is the use converted as drawn. An image whose space
// is a name (which the resources of what draws it may define otherwise)
// is not kept, and pays at every use. With less work left than the
// conversion takes, the image is not drawn at all. The DeviceN page of
// nine uses is the page Ghostscript draws (mutool draws such an image
// without its tint transform, so it is no reference here).
TEST(PageWorkBudgetTest, ImagesConvertedThroughAFunctionArePaidForFirstAndConvertedOnce) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    interptest::FontConfig config;
    const int side = 64;
    const qvxtest::DeviceNImage deviceN = qvxtest::deviceNImage(side, 21);
    std::string labSamples, cmykSamples;
    for (int i = 0; i < side * side; ++i) {
        labSamples += static_cast<char>(i % side * 4);
        labSamples += static_cast<char>(i / side * 4);
        labSamples += static_cast<char>((i * 7) & 255);
        cmykSamples += labSamples.substr(labSamples.size() - 3);
        cmykSamples += static_cast<char>((i * 3) & 127);
    }
    const std::string image =
        "stream:/Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 /ColorSpace ";
    const std::string lab = "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]";
    // The profile is never read: its alternate converts.
    const std::string profile = "|not a profile";
    struct Case {
        const char* name;
        std::map<int, std::string> objects;
        // What converting every pixel once costs.
        int64_t conversion;
        // What each later use costs besides: its colour space read again
        // (a function kept is only looked up).
        int64_t perUse;
        // Whether the conversion is kept for the next use.
        bool kept = true;
    };
    const Case cases[] = {
        // Each pixel through the sampled function: its three outputs, each
        // from the four corners of its cell.
        {"DeviceN",
         {{20, "stream:" + deviceN.imageDict + "|" + deviceN.imageData},
          {21, "stream:" + deviceN.functionDict + "|" + deviceN.functionData}},
         int64_t(side) * side * (3 << 2) / PageWorkBudget::kFunctionStepsPerWork,
         PageWorkBudget::kFunctionObjectWork + 3 * 16 * 16 / PageWorkBudget::kFunctionSamplesPerWork},
        {"Lab",
         {{20, image + lab + "|" + labSamples}},
         int64_t(side) * side * 6 / PageWorkBudget::kFunctionStepsPerWork, 0},
        {"Lab under ICCBased",
         {{20, image + "[/ICCBased 22 0 R]|" + labSamples},
          {22, "stream:/N 3 /Alternate " + lab + profile}},
         int64_t(side) * side * 6 / PageWorkBudget::kFunctionStepsPerWork, 0},
        // Sixteen corners weighed for each pixel's RGB.
        {"DeviceCMYK under ICCBased",
         {{20, image + "[/ICCBased 22 0 R]|" + cmykSamples}, {22, "stream:/N 4" + profile}},
         int64_t(side) * side * 5 / PageWorkBudget::kFunctionStepsPerWork, 0},
        {"DeviceCMYK", {{20, image + "/DeviceCMYK|" + cmykSamples}},
         int64_t(side) * side * 5 / PageWorkBudget::kFunctionStepsPerWork, 0, false},
    };
    auto uses = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += "q 150 0 0 150 " + std::to_string(i % 4 * 150) + " " + std::to_string(i / 4 * 150) +
                   " cm /I Do Q\n";
        }
        return out;
    };
    struct Drawn {
        int64_t functionWork = 0;
        int64_t inked = 0;
        // Pixels of the second use (converted from the kept copy) that
        // differ from the first's (converted as it was drawn).
        int64_t secondUnlikeFirst = 0;
        PageDrawResult result = PageDrawResult::Whole;
    };
    auto draw = [&](interptest::PageDoc& page, int64_t carried) {
        CountingRaster device;
        device.beginDocument(page.doc->crossRefTable());
        device.carriedWork = carried;
        Drawn d;
        d.result = page.doc->drawPage(&device, 1, {.resolutionX = 72, .resolutionY = 72});
        d.functionWork = device.functionWork;
        if (const RasterBitmap* bitmap = device.getBitmap()) {
            for (int y = 0; y < bitmap->getHeight(); ++y) {
                const uint8_t* row = bitmap->getFirstRow() + int64_t(y) * bitmap->getRowStride();
                for (int x = 0; x < bitmap->getWidth() * 3; ++x) d.inked += row[x] != 255;
                if (y < bitmap->getHeight() - 150) continue;
                for (int x = 0; x < 150 * 3; ++x) d.secondUnlikeFirst += row[x] != row[x + 150 * 3];
            }
        }
        return d;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interptest::PageDoc once(uses(1), "/XObject << /I 20 0 R >>", c.objects, "4 0 R", kLetter);
        interptest::PageDoc nine(uses(9), "/XObject << /I 20 0 R >>", c.objects, "4 0 R", kLetter);
        const Drawn one = draw(once, 0);
        const Drawn many = draw(nine, 0);
        EXPECT_EQ(one.result, PageDrawResult::Whole);
        EXPECT_EQ(many.result, PageDrawResult::Whole);
        EXPECT_GE(one.functionWork, c.conversion);
        if (c.kept) {
            EXPECT_LT(many.functionWork - one.functionWork, 8 * c.perUse + c.conversion / 4);
        } else {
            EXPECT_GE(many.functionWork - one.functionWork, 8 * c.conversion);
        }
        EXPECT_GT(many.inked, 8 * one.inked);
        EXPECT_EQ(many.secondUnlikeFirst, 0);
        const Drawn unaffordable = draw(once, PageWorkBudget::kMaxWork - c.conversion / 2);
        EXPECT_EQ(unaffordable.result, PageDrawResult::InPart);
        EXPECT_EQ(unaffordable.inked, 0);
        EXPECT_LT(unaffordable.functionWork, c.conversion);

        // Ghostscript, which has no colour management here, takes Lab to
        // RGB its own way (a mean of 8 from ours): only the DeviceN page is
        // held to it.
        if (std::string(c.name) != "DeviceN") continue;
        qvxtest::TempDir dir;
        const std::string ours = dir.file("ours"), theirs = dir.file("gs.png");
        ASSERT_EQ(qvxtest::runCommand({QVX_PAGERENDER, "-r", "72", nine.path, ours}).exitCode, 0);
        std::string error;
        ASSERT_TRUE(qvxtest::ghostscriptPng(nine.path, theirs, 72, false, &error)) << error;
        qvxtest::RenderComparison r;
        ASSERT_TRUE(qvxtest::compareImages(ours + "-1.png", theirs, &r, &error)) << error;
        // Both resample the 64 x 64 image to 150 x 150 pixels, each its own way.
        EXPECT_LT(r.mean, 4.0);
        EXPECT_LT(r.share, 0.01);
    }
}

// Heavy pages of kinds real files hold draw whole, with room to spare: each
// is drawn at a small part of its real size, at 72 dpi, at the reference
// resolution (150 dpi, where a page's scanning costs the most) and at
// 300 dpi (where its pixels cost more than at 150), and what it spent
// beyond an empty page, scaled up to the real count, must stay under two
// fifths of what a page may take (three fifths at 300 dpi). Among them the
// scatter plot whose markers are each drawn through one small form, as
// plotting libraries write them: a form call costs what its content costs
// (its four curves' operands too), so 200,000 markers fit, taking about
// 0.46 of what the fills calibration page's whole budget takes at 300 dpi
// and charged about a half; and the map of 500,000 round-joined polylines,
// the heaviest real page known, whose thin strokes are drawn whole into
// tiles, each of their sample rows, and each outline's points, set-up,
// pieces and operands paid for: it takes about half of what the whole
// budget takes on the fills calibration page at 72 dpi, 0.62 at 150 and
// 0.73 at 300, and is charged so, which must stay under three fifths of a
// page's work at 72 dpi, two thirds at 150 and three quarters at 300.
TEST(PageWorkBudgetTest, HeavyRealPagesDrawWhole) {
    interptest::FontConfig fonts;
    struct Case {
        const char* name;
        std::string content;
        std::string resources;
        std::map<int, std::string> objects;
        int drawn, real;  // items drawn here, and on the real page
        bool map = false;  // the map's bounds (above)
    };
    uint32_t seed = 1;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(range));
    };
    // Numbers with one decimal, as drawing programs write them.
    auto decimal = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", v);
        return std::string(text);
    };
    auto coordinate = [&](int range) { return decimal(next(range * 10) / 10.0); };
    std::string markers = "0 0 1 rg 0 0 .5 RG .3 w\n";
    std::string rectangles, polylines = "0.2 w 1 J 1 j\n", text = "BT /F1 1.6 Tf 1.8 TL\n";
    for (int i = 0; i < 10000; ++i) {
        markers += "q 1 0 0 1 " + coordinate(570) + " " + coordinate(750) + " cm /M Do Q\n";
    }
    for (int i = 0; i < 50000; ++i) {
        if (i % 16 == 0) rectangles += coordinate(1) + " " + coordinate(1) + " .5 rg\n";
        rectangles += coordinate(610) + " " + coordinate(790) + " .4 .3 re f\n";
    }
    // Short lines of eight points wandering a few points each way.
    for (int i = 0; i < 10000; ++i) {
        double x = next(6000) / 10.0, y = next(7800) / 10.0;
        polylines += decimal(x) + " " + decimal(y) + " m";
        for (int k = 0; k < 7; ++k) {
            x += (next(60) - 30) / 10.0;
            y += (next(60) - 30) / 10.0;
            polylines += " " + decimal(x) + " " + decimal(y) + " l";
        }
        polylines += " S\n";
    }
    const std::string line = "(The quick brown fox jumps over the lazy dog 0123456789 ) Tj T*\n";
    for (int i = 0; i < 400; ++i) {
        if (i % 100 == 0) text += "1 0 0 1 " + std::to_string(5 + i) + " 785 Tm\n";
        text += line;
    }
    text += "ET";
    std::string images, imageNames;
    std::map<int, std::string> imageObjects;
    for (int i = 0; i < 500; ++i) {
        std::string pixels;
        for (int p = 0; p < 16 * 16 * 3; ++p) pixels += char(next(256));
        imageObjects[20 + i] = "stream:/Type /XObject /Subtype /Image /Width 16 /Height 16 "
                               "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode|" +
                               qvxtest::storedFlate(pixels);
        imageNames += "/I" + std::to_string(i) + " " + std::to_string(20 + i) + " 0 R ";
        images += "q 8 0 0 8 " + std::to_string(5 + (i % 75) * 8) + " " +
                  std::to_string(5 + (i / 75) * 11) + " cm /I" + std::to_string(i) + " Do Q\n";
    }
    const std::string marker =
        "0 -1.5 m .83 -1.5 1.5 -.83 1.5 0 c 1.5 .83 .83 1.5 0 1.5 c -.83 1.5 -1.5 .83 -1.5 0 c "
        "-1.5 -.83 -.83 -1.5 0 -1.5 c h B";
    const Case cases[] = {
        {"scatter plot of markers through one form", markers, "/XObject << /M 20 0 R >>",
         {{20, "stream:/Type /XObject /Subtype /Form /BBox [-2 -2 2 2] /Filter /FlateDecode|" +
                   qvxtest::storedFlate(marker)}},
         10000, 200000},
        {"small filled rectangles", rectangles, "", {}, 50000, 2000000},
        {"polylines of a map", polylines, "", {}, 10000, 500000, true},
        {"glyphs", text, "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
         {}, 400 * 56, 200000},
        {"images each placed once", images, "/XObject << " + imageNames + ">>", imageObjects, 500,
         5000},
    };
    auto draw = [](const std::string& content, const std::string& resources,
                   const std::map<int, std::string>& objects, double dpi) {
        interptest::PageDoc page(content, resources, objects, "4 0 R", kLetter);
        CountingRaster device;
        device.beginDocument(page.doc->crossRefTable());
        EXPECT_EQ(page.doc->drawPage(&device, 1, {.resolutionX = dpi, .resolutionY = dpi}),
                  PageDrawResult::Whole);
        return double(device.spent);
    };
    for (const double dpi : {72.0, 150.0, 300.0}) {
        // What every page spends, whatever it holds (its background).
        const double empty = draw("", "", {}, dpi);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(dpi)) + " dpi");
            const double share = c.map ? (dpi > 150 ? 3.0 / 4 : dpi > 72 ? 2.0 / 3 : 3.0 / 5)
                                       : (dpi > 150 ? 3.0 / 5 : 2.0 / 5);
            const double spent = draw(c.content, c.resources, c.objects, dpi);
            EXPECT_LT(empty + (spent - empty) * c.real / c.drawn,
                      double(PageWorkBudget::kMaxWork) * share)
                << spent;
        }
    }
}

}  // namespace
