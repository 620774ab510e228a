// Pages of kinds real files hold that are heavy in what the raster device
// paints, which must draw whole with room to spare and look as mutool draws
// them: an office suite's gradient (a knockout group of 76 nested even-odd
// rings at opacity 0.5, whose hollow middles are stepped over, not
// painted), a vector graphics library's page of 63 tiling patterns whose
// cells are the size of the page (each holding a translucent picture and
// shapes), and a desktop-publishing page of clipped images, short text
// runs, translucent groups, hatch patterns and shadings.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsState.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "raster/device/RasterDevice.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

std::string fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string ellipse(double cx, double cy, double rx, double ry) {
    const double k = 0.5523;
    auto pt = [](double x, double y) { return fixed(x) + " " + fixed(y) + " "; };
    return pt(cx + rx, cy) + "m " + pt(cx + rx, cy + k * ry) + pt(cx + k * rx, cy + ry) +
           pt(cx, cy + ry) + "c " + pt(cx - k * rx, cy + ry) + pt(cx - rx, cy + k * ry) +
           pt(cx - rx, cy) + "c " + pt(cx - rx, cy - k * ry) + pt(cx - k * rx, cy - ry) +
           pt(cx, cy - ry) + "c " + pt(cx + k * rx, cy - ry) + pt(cx + rx, cy - k * ry) +
           pt(cx + rx, cy) + "c h ";
}

uint32_t nextRandom(uint32_t* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return (*seed >> 8) & 0xFFFF;
}

std::string letterPage(qvxtest::PdfBuilder& b, const std::string& resources) {
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " +
                    resources + " >> /Contents 4 0 R >>");
    return "";
}

// The office suite's radial gradient: each step a ring between two nested
// ellipses filled even-odd, the outermost reaching past the page.
std::string ringsPdf() {
    qvxtest::PdfBuilder b;
    letterPage(b, "/XObject << /G 5 0 R >>");
    b.stream(4, "", "1 1 .8 rg 0 0 612 792 re f /G Do");
    std::string rings = "/A gs\n";
    for (int k = 0; k < 76; ++k) {
        const double outer = 560 - 7 * k, inner = 553 - 7 * k;
        rings += fixed(k / 76.0) + " " + fixed(1 - k / 76.0) + " 1 rg " +
                 ellipse(306, 396, outer, outer * 1.1) +
                 (inner > 0 ? ellipse(306, 396, inner, inner * 1.1) : "") + "f*\n";
    }
    b.stream(5,
             "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /K "
             "true /CS /DeviceRGB >> /Resources << /ExtGState << /A << /ca .5 >> >> >>",
             rings);
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// 63 tiling patterns whose cells are the page, each a layer of a drawing
// (a translucent picture and shapes), each filling the whole page.
std::string tilesPdf() {
    qvxtest::PdfBuilder b;
    std::string patterns, content;
    for (int i = 0; i < 63; ++i) {
        patterns += "/P" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
        content += "q 0 0 612 792 re W n /Pattern cs /P" + std::to_string(i) +
                   " scn 0 0 612 792 re f Q\n";
    }
    letterPage(b, "/Pattern << " + patterns + ">>");
    b.stream(4, "", content);
    std::string pixels;
    for (int p = 0; p < 16 * 16; ++p) {
        pixels += char(p * 7);
        pixels += char(255 - p);
        pixels += char(p * 3);
    }
    b.stream(5, "/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8",
             pixels);
    uint32_t seed = 10;
    for (int i = 0; i < 63; ++i) {
        std::string cell = "q /A gs " + std::to_string(100 + i * 3) + " 0 0 " +
                           std::to_string(200 + i * 4) + " " + std::to_string(i * 7) + " " +
                           std::to_string(i * 9) + " cm /I Do Q\n";
        for (int r = 0; r < 40; ++r) {
            cell += fixed(nextRandom(&seed) % 100 / 100.0) + " " +
                    fixed(nextRandom(&seed) % 100 / 100.0) + " .5 rg " +
                    std::to_string(nextRandom(&seed) % 560) + " " +
                    std::to_string(nextRandom(&seed) % 740) + " " +
                    std::to_string(10 + nextRandom(&seed) % 50) + " " +
                    std::to_string(10 + nextRandom(&seed) % 50) + " re f\n";
        }
        cell += "0 0 0 RG 1 w";
        for (int l = 0; l < 20; ++l) {
            cell += " " + std::to_string(nextRandom(&seed) % 612) + " " +
                    std::to_string(nextRandom(&seed) % 792) + " m " +
                    std::to_string(nextRandom(&seed) % 612) + " " +
                    std::to_string(nextRandom(&seed) % 792) + " l S";
        }
        b.stream(10 + i,
                 "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] "
                 "/XStep 612 /YStep 792 /Resources << /XObject << /I 5 0 R >> /ExtGState << /A "
                 "<< /ca .8 >> >> >>",
                 cell);
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// A desktop-publishing page: 400 images each under its own clip path,
// 3,000 short text runs in five fonts, 60 translucent groups, 40 hatch
// fills and three shaded bands.
std::string publishingPdf() {
    qvxtest::PdfBuilder b;
    std::string fonts, images;
    const char* names[5] = {"Helvetica", "Times-Roman", "Times-Bold", "Courier",
                            "Helvetica-Oblique"};
    for (int i = 0; i < 5; ++i) {
        fonts += "/F" + std::to_string(i) + " << /Type /Font /Subtype /Type1 /BaseFont /" +
                 names[i] + " >> ";
    }
    for (int i = 0; i < 20; ++i) images += "/I" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
    letterPage(b, "/Font << " + fonts + ">> /XObject << " + images +
                      "/G 5 0 R >> /Pattern << /P0 6 0 R /P1 7 0 R >> /Shading << /Sh 8 0 R >>");
    uint32_t seed = 20;
    std::string c;
    for (int k = 0; k < 3; ++k) {
        c += "q " + std::to_string(204 * (k + 1)) + " 0 0 792 0 0 cm 0 0 1 1 re W n /Sh sh Q\n";
    }
    for (int i = 0; i < 400; ++i) {
        const int x = nextRandom(&seed) % 560, y = nextRandom(&seed) % 740;
        const int w = 20 + nextRandom(&seed) % 80, h = 20 + nextRandom(&seed) % 80;
        c += "q " + std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + w) +
             " " + std::to_string(y + 5) + " l " + std::to_string(x + w - 5) + " " +
             std::to_string(y + h) + " l " + std::to_string(x) + " " + std::to_string(y + h - 5) +
             " l h W n " + std::to_string(w) + " 0 0 " + std::to_string(h) + " " +
             std::to_string(x) + " " + std::to_string(y) + " cm /I" + std::to_string(i % 20) +
             " Do Q\n";
    }
    const std::string words = "text run of some words";
    for (int i = 0; i < 3000; ++i) {
        c += "BT /F" + std::to_string(i % 5) + " " + std::to_string(6 + nextRandom(&seed) % 8) +
             " Tf " + fixed(nextRandom(&seed) % 5600 / 10.0) + " " +
             fixed(nextRandom(&seed) % 7700 / 10.0) + " Td (" +
             words.substr(0, 5 + nextRandom(&seed) % 17) + ") Tj ET\n";
    }
    for (int i = 0; i < 60; ++i) {
        c += "q 1 0 0 1 " + std::to_string(nextRandom(&seed) % 500) + " " +
             std::to_string(nextRandom(&seed) % 700) + " cm /G Do Q\n";
    }
    for (int i = 0; i < 40; ++i) {
        c += "q /Pattern cs /P" + std::to_string(i % 2) + " scn " +
             std::to_string(nextRandom(&seed) % 500) + " " + std::to_string(nextRandom(&seed) % 700) +
             " " + std::to_string(30 + nextRandom(&seed) % 100) + " " +
             std::to_string(30 + nextRandom(&seed) % 100) + " re f Q\n";
    }
    b.stream(4, "", c);
    b.stream(5,
             "/Type /XObject /Subtype /Form /BBox [0 0 100 60] /Group << /S /Transparency /CS "
             "/DeviceRGB >> /Resources << /ExtGState << /A << /ca .7 >> >> >>",
             "/A gs .9 .2 .2 rg 0 0 100 60 re f 0 0 1 rg 10 10 80 40 re f");
    for (int i = 0; i < 2; ++i) {
        b.stream(6 + i,
                 "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 6 6] "
                 "/XStep 6 /YStep 6 /Resources << >>",
                 "0 0 0 RG .5 w 0 0 m 6 6 l S " + std::to_string(3 + i) + " 0 m 0 " +
                     std::to_string(3 + i) + " l S");
    }
    b.object(8, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << "
                "/FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [.2 .3 .8] /N 1 >> /Extend [true "
                "true] >>");
    for (int i = 0; i < 20; ++i) {
        // A photograph's smooth shades, which resampling keeps.
        const int size = 16 + 8 * (i % 4);
        std::string pixels;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                pixels += char(x * 255 / size);
                pixels += char(y * 255 / size);
                pixels += char((x + y + 40 * i) % 256);
            }
        }
        b.stream(10 + i,
                 "/Type /XObject /Subtype /Image /Width " + std::to_string(size) + " /Height " +
                     std::to_string(size) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                 pixels);
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// The raster device of a page on white that keeps what its budget spent.
class BudgetedPage : public RasterDevice {
public:
    BudgetedPage() : RasterDevice(PixelMode::Rgb24, 1, false, kWhite, true, true) {}
    void finishPage() override {
        RasterDevice::finishPage();
        spent = workBudget ? workBudget->workDone() : -1;
    }
    static constexpr uint8_t kWhite[3] = {255, 255, 255};
    int64_t spent = 0;
};

struct RealPage {
    const char* name;
    std::string (*make)();
    // The measure against mutool at 72 dpi (none for the publishing page,
    // whose half-point hatch lines and translucent groups over thousands
    // of text runs differ in their anti-aliasing far more than anything
    // its work decides): the anti-aliased edges of 152 ellipses, and of
    // the shapes of 63 cells, differ by a sample here and there.
    double maxMean, maxShare;
};

const RealPage kPages[] = {
    {"knockout group of 76 even-odd rings", ringsPdf, 5.0, 0.01},
    {"63 page-sized tiling cells", tilesPdf, 4.0, 0.01},
    {"desktop-publishing page", publishingPdf, -1, -1},
};

}  // namespace

// Each draws whole at 72 and at 150 dpi with at most a quarter of the page's
// work, and the rings and the cells match mutool by the measure; a test for
// each page.
class RealPageBudgetTest : public ::testing::TestWithParam<RealPage> {};

TEST_P(RealPageBudgetTest, HeavyPaintedPagesDrawWholeAndMatchMutool) {
    acquireRasterEngineConfig();
    {
        const RealPage& p = GetParam();
        qvxtest::TempDir dir;
        const std::string file = dir.file("page.pdf");
        qvxtest::writeFile(file, p.make());
        {
            PdfDocument doc(new ByteString(file.c_str()), nullptr, nullptr);
            ASSERT_TRUE(doc.isOk());
            for (const double dpi : {72.0, 150.0}) {
                BudgetedPage device;
                device.beginDocument(doc.crossRefTable());
                EXPECT_EQ(doc.drawPage(&device, 1, {.resolutionX = dpi, .resolutionY = dpi}),
                          PageDrawResult::Whole)
                    << dpi;
                EXPECT_LT(device.spent, PageWorkBudget::kMaxWork / 4) << dpi;
                std::printf("%s at %.0f dpi: %.4f of the budget\n", p.name, dpi,
                            double(device.spent) / double(PageWorkBudget::kMaxWork));
            }
        }
        if (p.maxMean >= 0) [&] {
            QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
            qvxtest::RenderComparison r;
            std::string error;
            ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, file, 1, 72, &r, &error))
                << error;
            std::printf("%s: mean %.3f, share %.5f\n", p.name, r.mean, r.share);
            EXPECT_LE(r.mean, p.maxMean);
            EXPECT_LE(r.share, p.maxShare);
        }();
    }
    releaseRasterEngineConfig();
}

INSTANTIATE_TEST_SUITE_P(Pages, RealPageBudgetTest, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<RealPage>& info) {
                             return qvxtest::testNameOf(info.param.name);
                         });

namespace {

// A page that paints with a pattern `paints` times, each paint one of
// `paint` (its operators, the pattern named /P or /S already set): a
// tiling pattern whose cell is the page, one finer than the pixels, and an
// axial shading.
std::string pageOfPatternPaints(const char* setup, const char* paint, int paints) {
    qvxtest::PdfBuilder b;
    letterPage(b, "/Pattern << /P 5 0 R /F 6 0 R /S << /PatternType 2 /Shading 7 0 R >> >>");
    std::string content = setup;
    for (int i = 0; i < paints; ++i) content += paint;
    b.stream(4, "", content);
    b.stream(5,
             "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] "
             "/XStep 612 /YStep 792 /Resources << >>",
             "0 0 1 rg 10 10 40 40 re f 500 700 50 50 re f");
    b.stream(6,
             "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 2 /BBox [0 0 0.004 0.007] "
             "/XStep 0.0065 /YStep 0.0065 /Resources << >>",
             "0.2 0.5 0.7 rg 0 0 0.003 0.006 re f");
    b.object(7,
             "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 600 0] /Function << "
             "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

struct PatternPaints {
    const char* name;
    const char* setup;
    const char* paint;
};

// Past a few hundred page-sized fills the page's tiling pixels are spent
// and the rest draw nothing; the others never reach the clip or the page.
const PatternPaints kPatternPaints[] = {
    {"page-sized cells past the tiling pixels", "/Pattern cs /P scn\n", "0 0 612 792 re f\n"},
    {"a fine pattern outside the clip", "0 0 1 1 re W n /Pattern cs /F scn\n",
     "300 300 2 2 re f\n"},
    {"a fine pattern off the page", "/Pattern cs /F scn\n", "-900 -900 2 2 re f\n"},
    {"a fine pattern stroked off the page", "/Pattern CS /F SCN\n", "-900 -900 2 2 re S\n"},
    {"a shading outside the clip", "0 0 1 1 re W n /Pattern cs /S scn\n",
     "300 300 2 2 re f\n"},
};

// Keeps what the page's work grew by from the moment a paint with a
// pattern was asked for (the interpreter asks the device whether it wants
// such content first) to the moment its state frame opened, for the first
// such paint.
class FrameWatchingPage : public BudgetedPage {
public:
    bool wantsNonTextContent() override {
        asked = workBudget ? workBudget->workDone() : -1;
        return BudgetedPage::wantsNonTextContent();
    }
    void onStateSaved(GraphicsState* state) override {
        const bool pattern = state->fillPattern || state->strokePattern;
        if (pattern && beforeFrame < 0 && workBudget) beforeFrame = workBudget->workDone() - asked;
        BudgetedPage::onStateSaved(state);
    }
    int64_t asked = -1;
    int64_t beforeFrame = -1;
};

}  // namespace

// Every paint with a pattern pays for its set-up (a state frame, a clip,
// colour spaces) before it is made, whatever the pattern and whether or
// not anything of it is then drawn: a page of such paints is charged for
// each, not only for its operators, and the first has paid when its frame
// opens. A charge kept with the raster device's tiling, which a paint
// outside the clip never reaches, or made after the frame, fails this.
TEST(PatternPaintBudgetTest, EveryPatternPaintPaysItsSetUpBeforeItIsMade) {
    acquireRasterEngineConfig();
    for (const PatternPaints& p : kPatternPaints) {
        SCOPED_TRACE(p.name);
        int64_t spent[2] = {};
        const int paints[2] = {1000, 3000};
        for (int k = 0; k < 2; ++k) {
            qvxtest::TempDir dir;
            const std::string file = dir.file("page.pdf");
            qvxtest::writeFile(file, pageOfPatternPaints(p.setup, p.paint, paints[k]));
            PdfDocument doc(new ByteString(file.c_str()), nullptr, nullptr);
            ASSERT_TRUE(doc.isOk());
            FrameWatchingPage device;
            device.beginDocument(doc.crossRefTable());
            EXPECT_EQ(doc.drawPage(&device, 1, {.resolutionX = 18, .resolutionY = 18}),
                      PageDrawResult::Whole);
            spent[k] = device.spent;
            EXPECT_GE(device.beforeFrame, PageWorkBudget::kPatternPaintWork);
        }
        EXPECT_GE(spent[1] - spent[0], (paints[1] - paints[0]) * PageWorkBudget::kPatternPaintWork);
    }
    releaseRasterEngineConfig();
}
