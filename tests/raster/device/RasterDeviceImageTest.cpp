// The raster device's images, soft masks and tiling patterns driven through
// small documents and directly: allocation bounded by the clip and by the
// mask-grid cap, the clamped-page image rule, the luminosity of a soft mask,
// and tiling patterns rendered once or run per tile, with the tile cap.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "content/SharedRef.h"
#include "content/color/DeviceColorSpaces.h"
#include "content/interp/ContentInterpreter.h"
#include "content/state/GraphicsState.h"
#include "document/CrossRefTable.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "raster/paint/Rasterizer.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"
#include "support/ChildMemory.h"
#include "support/PdfBuilder.h"
#include "support/RenderCompare.h"
#include "support/TestPaths.h"

namespace {

const uint8_t kWhite[3] = {255, 255, 255};

// Counts the fills that reach the device (the cell content's "f"), and
// those of them drawn straight into the bitmap `page` (not into a cell's).
class CountingDevice : public RasterDevice {
public:
    CountingDevice() : RasterDevice(PixelMode::Rgb24, 1, false, kWhite, true, true) {}
    void fill(GraphicsState* state) override {
        ++fills;
        if (getBitmap() == page) ++pageFills;
        RasterDevice::fill(state);
    }
    int fills = 0;
    int pageFills = 0;
    const RasterBitmap* page = nullptr;
};

struct PixelLimit {
    explicit PixelLimit(int64_t n) { RasterBitmap::setPixelLimit(n); }
    ~PixelLimit() { RasterBitmap::setPixelLimit(0); }
};

class RasterDeviceImageTest : public ::testing::Test {
protected:
    void SetUp() override { acquireRasterEngineConfig(); }
    void TearDown() override {
        document.reset();
        releaseRasterEngineConfig();
    }

    // One page of the given size, content and resources; extra objects from
    // number 10 on.
    void open(const std::string& mediaBox, const std::string& content,
              const std::string& resources, const std::vector<std::string>& streams) {
        qvxtest::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox +
                        "] /Resources " + resources + " /Contents 4 0 R >>");
        b.stream(4, "", content);
        for (size_t i = 0; i + 1 < streams.size(); i += 2) {
            b.stream(10 + int(i / 2), streams[i], streams[i + 1]);
        }
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        const std::string path = dir.file("t.pdf");
        qvxtest::writeFile(path, b.data());
        document = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
        ASSERT_TRUE(document->isOk());
    }

    void draw(RasterDevice* device, double dpi) {
        device->beginDocument(document->crossRefTable());
        document->drawPage(device, 1, {.resolutionX = dpi, .resolutionY = dpi});
    }

    static int gray(const RasterBitmap* b, int x, int y) {
        uint8_t c[3] = {0, 0, 0};
        b->getPixel(x, y, c);
        return c[0];
    }
    static int inkIn(const RasterBitmap* b, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) n += gray(b, x, y) < 128;
        }
        return n;
    }

    qvxtest::TempDir dir;
    std::unique_ptr<PdfDocument> document;
};

}  // namespace

// Three hundred isolated transparency groups, each inside the last, on a
// page of 2000 x 2000 pt: each group's bitmap is as large as the page
// (16 MB at 72 dpi), and each fills the page half-transparent red before it
// paints the next. The open groups hold at most the group memory bound; the
// ones beyond it are drawn flat into their parent, and their fills still
// reach the page.
TEST_F(RasterDeviceImageTest, DeeplyNestedGroupsStayWithinTheGroupMemoryBound) {
    const int groups = 300;
    const std::string group = "/Type /XObject /Subtype /Form /BBox [0 0 2000 2000] "
                              "/Group << /S /Transparency /I true >>";
    const std::string fill = "/A gs 1 0 0 rg 100 100 1800 1800 re f";
    const std::string state = "/ExtGState << /A << /ca .5 >> >>";
    std::vector<std::string> streams = {group + " /Resources << " + state + " >>", fill};
    for (int k = 1; k < groups; ++k) {
        streams.push_back(group + " /Resources << " + state + " /XObject << /G " +
                          std::to_string(10 + k - 1) + " 0 R >> >>");
        streams.push_back(fill + " /G Do");
    }
    open("0 0 2000 2000", "/G Do",
         "<< /XObject << /G " + std::to_string(10 + groups - 1) + " 0 R >> >>", streams);
    const std::optional<long> idleKb = qvxtest::childPeakGrowthKb([] { return true; });
    ASSERT_TRUE(idleKb.has_value());
    const std::optional<long> growthKb = qvxtest::childPeakGrowthKb([&] {
        RasterDevice device(PixelMode::Rgb24, 1, false, kWhite, true, true);
        draw(&device, 72);
        uint8_t c[3] = {0, 0, 0};
        device.getBitmap()->getPixel(1000, 1000, c);
        // Red, over white at half opacity or more.
        return c[0] > 200 && c[1] < 160 && c[1] == c[2];
    });
    ASSERT_TRUE(growthKb.has_value()) << "the page failed or lost its fill";
    // The page (12 MB) and the group bound (256 MiB at this size), with
    // room for the allocator; without the bound it is over 1.5 GB.
    EXPECT_LT(*growthKb - *idleKb, 400 << 10);
}

// A 20000 x 20000 image, a stencil mask of that size and a rotated one,
// drawn into small clips, with the pixel limit just above the page's size:
// every temporary bitmap is sized by the clip. The image data ends after
// one sample, so what is drawn is the image's blank (black) rows; the mask
// has the 12 rows the clip shows, all 0 (painted). (An image without any
// data is left out of the page.)
TEST_F(RasterDeviceImageTest, HugeImageIntoSmallClipAllocatesByTheClip) {
    open("0 0 72 72",
         "q 20 20 30 30 re W n 20000 0 0 20000 -9000 -9000 cm /Im Do Q\n"
         "q 0 0 10 10 re W n 0 g 20000 0 0 20000 0 -19990 cm /Mk Do Q\n"
         "q 60 0 12 12 re W n 14142 14142 -14142 14142 66 -5000 cm /Im Do Q\n",
         "<< /XObject << /Im 10 0 R /Mk 11 0 R >> >>",
         {"/Type /XObject /Subtype /Image /Width 20000 /Height 20000 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8",
          std::string(1, '\0'),
          "/Type /XObject /Subtype /Image /Width 20000 /Height 20000 /ImageMask true "
          "/BitsPerComponent 1",
          std::string(2500 * 12, '\0')});
    RasterDevice device(PixelMode::Rgb24, 1, false, kWhite, true, true);
    PixelLimit limit(72 * 72 + 64);
    draw(&device, 72);
    const RasterBitmap* page = device.getBitmap();
    EXPECT_EQ(gray(page, 35, 72 - 35), 0);   // inside the image's clip
    EXPECT_EQ(gray(page, 15, 72 - 35), 255); // outside every clip
    EXPECT_EQ(gray(page, 5, 72 - 5), 0);     // the mask paints where its samples are 0
    EXPECT_GT(inkIn(page, 60, 60, 72, 72), 100);  // the rotated image
}

// An image with a stencil mask of its own grid: the grid for a declared size
// of 5000 x 5000 (25 million pixels) is made coarser instead of being
// allocated at full size before any data is read; with the pixel limit at
// the grid cap, the full-size grid could not be made at all.
TEST_F(RasterDeviceImageTest, StencilGridOfAHugeImageIsCapped) {
    open("0 0 72 72", "q 40 0 0 40 10 10 cm /Im Do Q\n", "<< /XObject << /Im 10 0 R >> >>",
         {"/Type /XObject /Subtype /Image /Width 5000 /Height 5000 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8 /Mask 11 0 R",
          std::string(1, '\0'),
          "/Type /XObject /Subtype /Image /Width 5000 /Height 5000 /ImageMask true "
          "/BitsPerComponent 1",
          ""});
    RasterDevice device(PixelMode::Rgb24, 1, false, kWhite, true, true);
    PixelLimit limit(RasterDevice::kMaxMaskGridPixels);
    draw(&device, 72);
    // The mask has no data, so its missing rows are blank: nothing painted.
    EXPECT_EQ(inkIn(device.getBitmap(), 0, 0, 72, 72), 0);
}

// On a page cut by the 14400-point clamp, an image wider than 14400 samples
// is skipped and a smaller one is drawn.
TEST_F(RasterDeviceImageTest, ClampedPageSkipsOverwideImages) {
    open("0 0 20000 200",
         "q 1000 0 0 100 0 50 cm /Wide Do Q q 1000 0 0 100 2000 50 cm /Tall Do Q\n",
         "<< /XObject << /Wide 10 0 R /Tall 11 0 R >> >>",
         {"/Type /XObject /Subtype /Image /Width 20000 /Height 10 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8",
          std::string(1, '\0'),
          "/Type /XObject /Subtype /Image /Width 10 /Height 10000 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8",
          std::string(1, '\0')});
    RasterDevice device(PixelMode::Rgb24, 1, false, kWhite, true, true);
    draw(&device, 7.2);
    ASSERT_TRUE(device.isPageClamped());
    const RasterBitmap* page = device.getBitmap();
    EXPECT_EQ(inkIn(page, 0, 0, 100, 20), 0);
    EXPECT_GT(inkIn(page, 200, 0, 300, 20), 50);
}

// A luminosity soft mask from an isolated DeviceRGB group is built from an
// Rgb24 group bitmap: white gives 255, pure red trunc(0.3 * 255 + 0.5) = 77;
// an alpha mask takes the group's alpha (white opaque, red at 0.5).
TEST_F(RasterDeviceImageTest, SoftMaskFromGroupLuminosityAndAlpha) {
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, false);
        device.beginDocument(nullptr);
        PdfRect box;
        box.x2 = 20;
        box.y2 = 20;
        GraphicsState state(72, 72, box, 0, true);
        device.beginPage(1, &state);
        const double groupBox[4] = {0, 0, 20, 20};
        auto* rgbSpace = new DeviceRgbColorSpace();
        device.beginGroup(&state, groupBox, rgbSpace, true, false, true);
        EXPECT_EQ(device.getBitmap()->getMode(), PixelMode::Rgb24);
        auto rect = [](RasterPath& p, double x0, double x1) {
            p.moveTo(x0, 0);
            p.lineTo(x1, 0);
            p.lineTo(x1, 20);
            p.lineTo(x0, 20);
            p.close(false);
        };
        Rasterizer* r = device.getRasterizer();
        r->setFillPattern(std::make_unique<SolidColorPattern>(RasterColor{{255, 255, 255, 0}}));
        RasterPath left;
        rect(left, 0, 10);
        r->fill(left, false);
        r->setFillPattern(std::make_unique<SolidColorPattern>(RasterColor{{255, 0, 0, 0}}));
        if (alpha) r->setFillAlpha(0.5);
        RasterPath right;
        rect(right, 10, 20);
        r->fill(right, false);
        device.endGroup(&state);
        ColorValue backdrop;
        device.applySoftMask(&state, groupBox, alpha, nullptr, backdrop);
        const RasterBitmap* mask = device.getRasterizer()->getState()->softMask;
        ASSERT_NE(mask, nullptr);
        ASSERT_EQ(mask->getMode(), PixelMode::Gray8);
        const uint8_t* row = mask->getFirstRow() + 5 * mask->getRowStride();
        if (alpha) {
            EXPECT_EQ(row[5], 255);
            EXPECT_EQ(row[15], 128);
        } else {
            EXPECT_EQ(row[5], 255);
            EXPECT_EQ(row[15], 77);
        }
        device.dropSoftMask(&state);
        EXPECT_EQ(device.getRasterizer()->getState()->softMask, nullptr);
        releaseRef(rgbSpace);
        device.finishPage();
    }
}

// Tiling patterns: cells of 10 x 10 and 100 x 100 pixels are rendered once
// and composited per tile (also the tiles cut by the page edge); a cell of
// 1500 x 1000 pixels is run once per tile, tiles that miss the page being
// passed over; a fill of 10^12 tiles stops at the cap. A cell of which only
// one tile reaches the page (the page's size, or larger and stepped further)
// is run once straight onto the page, whatever its size: no cell bitmap is
// made for it, and its neighbours that only touch the page's edges are not
// run.
TEST_F(RasterDeviceImageTest, TilingPatternsRenderOnceOrPerTileAndAreCapped) {
    open("0 0 100 100", "", "<< >>",
         {"", "0 0 1 rg 0 0 5 5 re f"});
    PdfObject cell;
    document->crossRefTable()->fetch(10, 0, &cell);
    ASSERT_TRUE(cell.isStream());
    struct Case {
        double cellWidth, cellHeight;  // device pixels; the step is the same
        double shiftX, shiftY;         // the pattern matrix's translation
        int x0, y0, x1, y1;
        int minFills, maxFills;
        bool inkEverywhere;
        bool onPage;  // the cell's fills drawn straight onto the page
    };
    const Case cases[] = {
        {10, 10, 0, 0, -1, -1, 11, 11, 1, 1, true, false},  // small cell: rendered once
        {100, 100, -50, -50, -2, -2, 3, 3, 1, 1, false, false},  // four tiles reach the page
        // Two of the 16 tiles of 1500 x 1000 reach the page: the cell runs twice.
        {1500, 1000, -1450, -500, -2, -2, 2, 2, 2, 2, false, true},
        {10, 10, 0, 0, -500000, -500000, 500000, 500000, 1, 1, false, false},  // capped
        {1500, 1000, 0, 0, -500000, -500000, 500000, 500000, 0, 1, false, true},
        // The page's size: tile (0, 0) alone, its eight neighbours touching
        // the page's edges.
        {100, 100, 0, 0, -1, -1, 2, 2, 1, 1, false, true},
        // Larger than the page, the page in its middle.
        {400, 300, -150, -100, -1, -1, 2, 2, 1, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cellWidth) + " / " + std::to_string(c.x1));
        CountingDevice device;
        device.beginDocument(document->crossRefTable());
        PdfRect box;
        box.x2 = 100;
        box.y2 = 100;
        {
            // The interpreter finishes the page when it goes.
            ContentInterpreter interp(document.get(), &device, 1, nullptr, 72, 72, &box, nullptr,
                                      0, nullptr, nullptr);
            const double sx = c.cellWidth / 10, sy = c.cellHeight / 10;
            const double pm[6] = {sx, 0, 0, sy, c.shiftX, c.shiftY};
            const double cellBox[4] = {0, 0, 10, 10};
            device.page = device.getBitmap();
            device.fillTilingPattern(interp.getState(), &interp, &cell, 1, nullptr, pm, cellBox,
                                     c.x0, c.y0, c.x1, c.y1, 10, 10);
        }
        EXPECT_GE(device.fills, c.minFills);
        EXPECT_LE(device.fills, c.maxFills);
        EXPECT_EQ(device.pageFills, c.onPage ? device.fills : 0);
        if (c.inkEverywhere) {
            // Every 10 x 10 tile has its 5 x 5 blue square in the lower left
            // (device rows count down from the top).
            const RasterBitmap* page = device.getBitmap();
            for (int ty = 0; ty < 10; ++ty) {
                for (int tx = 0; tx < 10; ++tx) {
                    uint8_t p[3];
                    page->getPixel(tx * 10 + 2, 100 - ty * 10 - 3, p);
                    EXPECT_EQ(p[2], 255);
                    EXPECT_EQ(p[0], 0) << tx << "," << ty;
                    page->getPixel(tx * 10 + 7, 100 - ty * 10 - 8, p);
                    EXPECT_EQ(p[0], 255) << tx << "," << ty;
                }
            }
        }
    }
}

// A page that fails inside a transparency group (the interpreter stops and
// the next page begins) leaves no group behind: the next page draws into the
// page bitmap, and nothing leaks or is freed twice.
TEST_F(RasterDeviceImageTest, GroupsLeftOpenAreUnwound) {
    RasterDevice device(PixelMode::Rgb24, 1, false, kWhite, true, true);
    device.beginDocument(nullptr);
    PdfRect box;
    box.x2 = 40;
    box.y2 = 40;
    GraphicsState state(72, 72, box, 0, true);
    device.beginPage(1, &state);
    RasterBitmap* page = device.getBitmap();
    const double groupBox[4] = {0, 0, 20, 20};
    device.beginGroup(&state, groupBox, nullptr, true, false, false);
    device.beginGroup(&state, groupBox, nullptr, false, false, false);
    device.endGroup(&state);  // ended but never painted
    EXPECT_NE(device.getBitmap(), page);
    device.beginPage(2, &state);
    EXPECT_EQ(device.getBitmap(), page);
    device.beginGroup(&state, groupBox, nullptr, true, false, false);
    // The device goes with a group open.
}

// The device's image and mask slots on 40 x 20 point pages at 72 dpi: which
// half of the page each draws on. Pixels are read in the middle of the left
// half (10, 10) and of the right half (30, 10).
TEST_F(RasterDeviceImageTest, MaskAndImageSlots) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> objects;  // pairs: stream dictionary, data
        int left[3], right[3];             // expected RGB
    };
    const std::string twoSamples = std::string(1, '\x80');  // 1 then 0
    const Case cases[] = {
        {"stencil, default Decode: paints where the samples are 0",
         "1 0 0 rg 40 0 0 20 0 0 cm /A Do",
         {"/Subtype /Image /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1", twoSamples},
         {255, 255, 255}, {255, 0, 0}},
        {"stencil, Decode [1 0]: paints where the samples are 1",
         "0 0 1 rg 40 0 0 20 0 0 cm /A Do",
         {"/Subtype /Image /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1 /Decode [1 0]",
          twoSamples},
         {0, 0, 255}, {255, 255, 255}},
        {"one paint sample over the page paints all of it",
         "0 1 0 rg 40 0 0 20 0 0 cm /A Do",
         {"/Subtype /Image /Width 1 /Height 1 /ImageMask true /BitsPerComponent 1",
          std::string(1, '\0')},
         {0, 255, 0}, {0, 255, 0}},
        {"colour key [255 255] x 3: exactly the white samples are transparent",
         "0 0 1 rg 0 0 40 20 re f 40 0 0 20 0 0 cm /A Do",
         {"/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
          "/Mask [255 255 255 255 255 255]",
          std::string("\xff\xff\xff\xfe\xff\xff", 6)},
         {0, 0, 255}, {254, 255, 255}},
        {"a stencil mask finer than its image goes through the soft-mask path",
         "0 0 1 rg 0 0 40 20 re f 40 0 0 20 0 0 cm /A Do",
         {"/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
          "/Mask 11 0 R",
          std::string("\xff\x00\x00", 3),
          "/Subtype /Image /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1", twoSamples},
         {0, 0, 255}, {255, 0, 0}},
        {"a stencil mask on the image's grid",
         "0 0 1 rg 0 0 40 20 re f 40 0 0 20 0 0 cm /A Do",
         {"/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
          "/Mask 11 0 R",
          std::string("\xff\x00\x00\x00\xff\x00", 6),
          "/Subtype /Image /Width 2 /Height 1 /ImageMask true /BitsPerComponent 1", twoSamples},
         {0, 0, 255}, {0, 255, 0}},
        {"a soft-masked image: opaque where the mask is 1, absent where 0",
         "0 0 1 rg 0 0 40 20 re f 40 0 0 20 0 0 cm /A Do",
         {"/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
          "/SMask 11 0 R",
          std::string("\xff\x00\x00", 3),
          "/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
          std::string("\xff\x00", 2)},
         {255, 0, 0}, {0, 0, 255}},
        {"a soft-masked image upside down (its mask cleared only in the rows it covers)",
         "0 0 1 rg 0 0 40 20 re f 40 0 0 -20 0 20 cm /A Do",
         {"/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
          "/SMask 11 0 R",
          std::string("\xff\x00\x00", 3),
          "/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
          std::string("\xff\x00", 2)},
         {255, 0, 0}, {0, 0, 255}},
        {"an image flipped both ways",
         "-40 0 0 -20 40 20 cm /A Do",
         {"/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
          std::string("\x00\xff", 2)},
         {255, 255, 255}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open("0 0 40 20", c.content, "<< /XObject << /A 10 0 R >> >>", c.objects);
        RasterDevice device(PixelMode::Rgb24, 1, false, kWhite, true, false);
        draw(&device, 72);
        uint8_t l[3], r[3];
        device.getBitmap()->getPixel(10, 10, l);
        device.getBitmap()->getPixel(30, 10, r);
        EXPECT_EQ(std::vector<int>(l, l + 3), std::vector<int>(c.left, c.left + 3));
        EXPECT_EQ(std::vector<int>(r, r + 3), std::vector<int>(c.right, c.right + 3));
    }
}

// Images under matrices whose two edges are nearly parallel: the unit square
// becomes a sliver billions of pixels long, and the scaled grid that the
// edge lengths ask for has tens of millions of columns. Only the cells that
// the scan of the page's pixels reads are resampled, so each page is drawn
// in a few megabytes (the whole grid took 700 MB, or failed the page for
// want of memory) and looks as the reference draws it.
TEST_F(RasterDeviceImageTest, NearSingularMatricesDrawInBoundedMemory) {
    struct Case {
        const char* matrix;
        bool againstMutool;  // else only the first pixel column may be inked
        double maxMean, maxShare;
        const char* why;
    };
    // Limits about twice what was measured: mutool draws these slivers as a
    // line one pixel wide for part of their length, ours for all of it.
    const Case cases[] = {
        {"399 99999999999 0 -400 0 700", true, 0.3, 0.0015,
         "a sliver along the left edge, mutool draws part of it"},
        {"-399 -99999999999 0 -400 400 792", true, 0.45, 0.002,
         "the same, turned: a line down the left edge"},
        {"399 1000000 0 400 0 0", true, 0.15, 0.0015, "a steep sliver crossing the page"},
        {"100000000000 100000000000 100000000000 100000000001 -100000000000 -100000000000",
         true, 0.01, 0.0, "nearly parallel edges far longer than the page: nothing shows"},
        // mutool paints an 831 x 833 block here (its fixed-point arithmetic
        // overflows) and Ghostscript nothing; the placement is a sliver
        // 3e-6 pixels wide along the left edge, which the rule for rows
        // narrower than a pixel widens to one pixel.
        {"399 99999999999 0 400 0 0", false, 0, 0, "a sliver along the left edge"},
    };
    std::string gradient;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            gradient += static_cast<char>(x * 2);
            gradient += static_cast<char>(y * 2);
            gradient += static_cast<char>(128);
        }
    }
    // What a child that does nothing shows (pages shared with this process
    // count only once they are touched).
    const std::optional<long> idleKb = qvxtest::childPeakGrowthKb([] { return true; });
    ASSERT_TRUE(idleKb.has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.matrix) + ": " + c.why);
        open("0 0 612 792", std::string("q ") + c.matrix + " cm /Im Do Q",
             "<< /XObject << /Im 10 0 R >> >>",
             {"/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceRGB "
              "/BitsPerComponent 8",
              gradient});
        const std::optional<long> growthKb = qvxtest::childPeakGrowthKb([&] {
            RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
            try {
                draw(&device, 150);
            } catch (const std::bad_alloc&) {
                return false;
            }
            return true;
        });
        ASSERT_TRUE(growthKb.has_value()) << "the page failed";
        // The page bitmap takes 8.4 MB of it.
        EXPECT_LT(*growthKb - *idleKb, 40 << 10);
        if (c.againstMutool) {
            QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
            qvxtest::RenderComparison d;
            std::string error;
            ASSERT_TRUE(qvxtest::compareRenderWithMutool(QVX_PAGERENDER, dir, dir.file("t.pdf"),
                                                         1, 150, &d, &error))
                << error;
            std::printf("%s: %ld KB, mean %.3f, share %.5f\n", c.matrix, *growthKb - *idleKb, d.mean,
                        d.share);
            EXPECT_LE(d.mean, c.maxMean);
            EXPECT_LE(d.share, c.maxShare);
        } else {
            RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
            draw(&device, 150);
            const RasterBitmap* page = device.getBitmap();
            const auto painted = [&](int x0, int x1) {
                int n = 0;
                for (int y = 0; y < page->getHeight(); ++y) {
                    for (int x = x0; x < x1; ++x) {
                        uint8_t rgb[3];
                        page->getPixel(x, y, rgb);
                        n += rgb[0] != 255 || rgb[1] != 255 || rgb[2] != 255;
                    }
                }
                return n;
            };
            EXPECT_GT(painted(0, 1), 100);
            EXPECT_EQ(painted(1, page->getWidth()), 0);
        }
    }
}

// An image whose soft mask is drawn again on the page (a form placed many
// times) paints its mask from the device's resampled copy: the page is the
// same as when every placement draws an image object of its own, whose
// mask is read each time. Placements upright, flipped, at another size and
// rotated, each drawn twice.
TEST_F(RasterDeviceImageTest, SoftMaskDrawnAgainLooksTheSame) {
    std::string mask;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 90; ++x) mask += static_cast<char>((x * 7 + y * 13) % 256);
    }
    const std::string placements[] = {"40 0 0 30 5 5", "40 0 0 -30 60 70", "23 0 0 17 10 80",
                                      "30 20 -20 30 70 20"};
    std::string shared, separate;
    std::vector<std::string> objects;
    for (int i = 0; i < 4; ++i) {
        const std::string name = std::string("/I") + char('A' + i);
        for (int twice = 0; twice < 2; ++twice) {
            shared += "q " + placements[i] + " cm /IA Do Q\n";
            separate += "q " + placements[i] + " cm " + name + " Do Q\n";
        }
        objects.push_back("/Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /SMask " + std::to_string(14 + i) + " 0 R");
        objects.push_back(std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00\x00\xff\xff\x80\x80\x80", 18));
    }
    for (int i = 0; i < 4; ++i) {
        objects.push_back("/Subtype /Image /Width 90 /Height 60 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8");
        objects.push_back(mask);
    }
    const std::string resources =
        "<< /XObject << /IA 10 0 R /IB 11 0 R /IC 12 0 R /ID 13 0 R >> >>";
    const auto render = [&](const std::string& content) {
        open("0 0 120 110", "0 0 1 rg 0 0 120 110 re f\n" + content, resources, objects);
        RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
        draw(&device, 144);
        const RasterBitmap* page = device.getBitmap();
        std::string pixels;
        for (int y = 0; y < page->getHeight(); ++y) {
            pixels.append(reinterpret_cast<const char*>(page->getFirstRow()) +
                              int64_t(y) * page->getRowStride(),
                          size_t(page->getWidth()) * 3);
        }
        return pixels;
    };
    const std::string once = render(separate);
    EXPECT_EQ(render(shared), once);
    // The masks showed: some of the page is neither the backdrop nor opaque.
    EXPECT_NE(once.find(std::string("\xff\x00\x00", 3)), std::string::npos);
}
