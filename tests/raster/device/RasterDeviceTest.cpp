// The raster device driven directly: page bitmaps (reuse, clamp), screen
// choice, glyphs in the text render modes, and the Type 3 glyph caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "content/color/DeviceColorSpaces.h"
#include "content/state/GraphicsPath.h"
#include "content/state/GraphicsState.h"
#include "document/CrossRefTable.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "fonts/PdfFont.h"
#include "fonts/StandardFontMetrics.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"
#include "raster/device/Type3GlyphCache.h"
#include "raster/paint/Rasterizer.h"
#include "raster/scan/RasterPath.h"
#include "support/AllocationFaults.h"
#include "support/PdfBuilder.h"
#include "support/TestPaths.h"

namespace {

const uint8_t kWhite[3] = {255, 255, 255};

class RasterDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { acquireRasterEngineConfig(); }
    void TearDown() override {
        fonts.clear();
        document.reset();
        releaseRasterEngineConfig();
    }

    static std::unique_ptr<GraphicsState> pageState(double w, double h, double dpi) {
        PdfRect box;
        box.x2 = w;
        box.y2 = h;
        return std::make_unique<GraphicsState>(dpi, dpi, box, 0, true);
    }

    // A document holding a standard-font Type 1 font (object 10), a Type 3
    // font with an all-zero FontBBox (object 20) and a second Type 3 font
    // (object 21).
    void openFontDocument() {
        qvxtest::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        b.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const std::string type3 =
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 "
            "0] /CharProcs << /A 30 0 R >> /Encoding << /Differences [65 /A] >> /FirstChar 65 "
            "/LastChar 65 /Widths [1000] >>";
        b.object(20, type3);
        b.object(21, type3);
        b.stream(30, "", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        const std::string path = dir.file("fonts.pdf");
        qvxtest::writeFile(path, b.data());
        document = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
        ASSERT_TRUE(document->isOk());
    }

    PdfFont* font(int number) {
        PdfObject dict;
        document->crossRefTable()->fetch(number, 0, &dict);
        EXPECT_TRUE(dict.isDict());
        fonts.push_back(
            PdfFont::make(document->crossRefTable(), "F", ObjectRef{number, 0}, dict.getDict()));
        return fonts.back().get();
    }

    // A page of 200 x 200 points at 72 dpi begun on a device of the font
    // document, its state showing the Type 3 font of object 20.
    struct Type3Page {
        explicit Type3Page(RasterDeviceTest& test) {
            test.openFontDocument();
            device.beginDocument(test.document->crossRefTable());
            device.beginPage(1, state.get());
            state->font = test.font(20);
        }
        ~Type3Page() {
            device.finishPage();
            state->font = nullptr;
        }
        RasterDevice device{PixelMode::Bgr24, 1, false, kWhite, true, true};
        std::unique_ptr<GraphicsState> state = pageState(200, 200, 72);
    };

    // Pixels darker than mid-grey inside [x0, x1) x [y0, y1).
    static int inkIn(const RasterBitmap* bitmap, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint8_t c[3] = {255, 255, 255};
                bitmap->getPixel(x, y, c);
                if (c[0] < 128) ++n;
            }
        }
        return n;
    }
    static int ink(const RasterBitmap* b) { return inkIn(b, 0, 0, b->getWidth(), b->getHeight()); }

    qvxtest::TempDir dir;
    std::unique_ptr<PdfDocument> document;
    std::vector<std::unique_ptr<PdfFont>> fonts;
};

TEST_F(RasterDeviceTest, BitmapReusedWhileThePageSizeStays) {
    RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
    device.beginDocument(nullptr);
    auto letter = pageState(144, 144, 72);
    device.beginPage(1, letter.get());
    RasterBitmap* first = device.getBitmap();
    EXPECT_EQ(first->getWidth(), 144);
    device.finishPage();
    first->toBottomUpBmp();  // the converter takes the page over
    device.beginPage(2, letter.get());
    EXPECT_EQ(device.getBitmap(), first);
    EXPECT_EQ(device.getBitmap()->convertedMarker, 0);
    device.finishPage();
    auto wide = pageState(200, 100, 72);
    device.beginPage(3, wide.get());
    EXPECT_EQ(device.getBitmap()->getWidth(), 200);
    EXPECT_EQ(device.getBitmap()->getHeight(), 100);
    device.finishPage();
}

// A page of another size lays the bitmap out anew in the same blocks when
// they can hold it and it needs at least half of them (pages of mixed sizes
// then cost no new memory for the kernel to clear); a page too large for
// them, or far smaller, gets blocks of its own. Either way the page starts
// as blank paper, and the BMP the converter takes has the page's size.
TEST_F(RasterDeviceTest, BitmapBlocksReusedForPagesThatFit) {
    RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
    device.beginDocument(nullptr);
    struct Case {
        double w, h;
        bool sameBlock;  // as the page before
    };
    const Case pages[] = {
        {595, 842, false},   // the first page, A4
        {612, 792, true},    // Letter after A4: fits
        {792, 612, true},    // turned
        {595, 842, true},    // A4 again
        {842, 1191, false},  // A3: too large
        {700, 1000, true},   // more than half of A3
        {200, 200, false},   // far smaller
    };
    const uint8_t* block = nullptr;
    for (const Case& c : pages) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        auto state = pageState(c.w, c.h, 72);
        device.beginPage(1, state.get());
        RasterBitmap* page = device.getBitmap();
        if (block) {
            EXPECT_EQ(page->getBmpFile() == block, c.sameBlock);
        }
        block = page->getBmpFile();
        EXPECT_EQ(page->getWidth(), int(c.w));
        EXPECT_EQ(page->getHeight(), int(c.h));
        EXPECT_EQ(ink(page), 0);
        // Something to clear on the next page.
        device.getRasterizer()->clear(RasterColor{}, 255);
        device.finishPage();
        EXPECT_EQ(page->getBmpSize(), 54 + (int(c.w) * 3 + 3) / 4 * 4 * int(c.h));
        page->toBottomUpBmp();
    }
}

// Every path the device converts (for a fill, a stroke, a clip or a clip
// to a stroke's outline) is handed back and kept for the next, so that a
// page of many large paths (a thousand thin rectangles, a clip then a
// fill, as a form run over and over gives them) converts each into the
// same blocks: after any use, converting the path again allocates
// nothing, where a path dropped after its use is grown again, block by
// block, for the next (and a large one given back to the system each time).
TEST_F(RasterDeviceTest, ConvertedPathsAreKeptWhateverUsesThem) {
    RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
    device.beginDocument(nullptr);
    auto state = pageState(200, 200, 72);
    device.beginPage(1, state.get());
    GraphicsPath* path = state->getPath();
    for (int i = 0; i < 1000; ++i) {
        const double y = 20 + 0.15 * i;
        path->moveTo(20, y);
        path->lineTo(180, y);
        path->lineTo(180, y + 0.05);
        path->lineTo(20, y + 0.05);
        path->closePath();
    }
    using Use = void (*)(RasterDevice&, GraphicsState*);
    const struct {
        const char* name;
        Use use;
    } uses[] = {
        {"fill", [](RasterDevice& d, GraphicsState* s) { d.fill(s); }},
        {"even-odd fill", [](RasterDevice& d, GraphicsState* s) { d.fillEvenOdd(s); }},
        {"stroke", [](RasterDevice& d, GraphicsState* s) { d.stroke(s); }},
        {"clip", [](RasterDevice& d, GraphicsState* s) { d.clip(s); }},
        {"even-odd clip", [](RasterDevice& d, GraphicsState* s) { d.clipEvenOdd(s); }},
        {"stroke outline clip", [](RasterDevice& d, GraphicsState* s) { d.clipToStrokeOutline(s); }},
    };
    for (const auto& u : uses) {
        SCOPED_TRACE(u.name);
        device.fill(state.get());
        device.onStateSaved(state.get());
        u.use(device, state.get());
        device.onStateRestored(state.get());
        EXPECT_EQ(qvxtest::countAllocations([&] { device.convertPath(state.get(), path, 0); }), 0);
    }
    EXPECT_GT(ink(device.getBitmap()), 1000);
    device.finishPage();
}

// The device's members have owners: an allocation that fails while the
// device is made or a page begins leaves nothing behind for the leak
// checker, and a device that still draws. The pixel limit lets the page
// bitmap be made but not the rasterizer's anti-aliasing buffer (four rows
// four times the page's width).
TEST_F(RasterDeviceTest, FailedAllocationsLeaveNothingBehindAndTheDeviceUsable) {
    struct PixelLimit {
        explicit PixelLimit(int64_t n) { RasterBitmap::setPixelLimit(n); }
        ~PixelLimit() { RasterBitmap::setPixelLimit(0); }
    };
    {
        PixelLimit limit(8);
        EXPECT_THROW(RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true),
                     MemoryException);
    }
    RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
    device.beginDocument(nullptr);
    auto wide = pageState(1000, 1, 72);
    {
        PixelLimit limit(2000);
        EXPECT_THROW(device.beginPage(1, wide.get()), MemoryException);
    }
    ASSERT_NE(device.getRasterizer(), nullptr);
    EXPECT_EQ(device.getBitmap()->getWidth(), 1);
    auto letter = pageState(144, 144, 72);
    device.beginPage(2, letter.get());
    device.finishPage();
    EXPECT_EQ(device.getBitmap()->getWidth(), 144);
}

TEST_F(RasterDeviceTest, PageSizeAndClamp) {
    struct Case {
        double w, h, dpi;
        int pixelsW, pixelsH;
        bool clamped;
    } cases[] = {
        {144, 144, 72, 144, 144, false},      // 2 x 2 inches
        {21600, 144, 72, 14400, 144, true},   // 300 inches wide: cut to 200
        {144, 21600, 36, 72, 7200, true},     // the same for the height
        {14400, 72, 72, 14400, 72, false},    // exactly 200 inches stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
        device.beginDocument(nullptr);
        auto state = pageState(c.w, c.h, c.dpi);
        device.beginPage(1, state.get());
        EXPECT_EQ(device.getBitmap()->getWidth(), c.pixelsW);
        EXPECT_EQ(device.getBitmap()->getHeight(), c.pixelsH);
        EXPECT_EQ(device.isPageClamped(), c.clamped);
        // The kept part is the page's top-left corner.
        RasterPath corner;
        corner.moveTo(0, c.h);
        corner.lineTo(2, c.h);
        corner.lineTo(2, c.h - 2);
        corner.lineTo(0, c.h - 2);
        corner.close(false);
        device.getRasterizer()->fill(corner, false);
        device.finishPage();
        EXPECT_GT(inkIn(device.getBitmap(), 0, 0, 1, 1), 0);
    }
}

// Paths from the state reach the page; reverse video turns a black fill
// white and leaves the paper as it is.
TEST_F(RasterDeviceTest, StateFillsAndReverseVideo) {
    const uint8_t grey[3] = {128, 128, 128};
    for (bool reverse : {false, true}) {
        RasterDevice device(PixelMode::Bgr24, 1, reverse, grey, true, true);
        device.beginDocument(nullptr);
        auto state = pageState(100, 100, 72);
        device.beginPage(1, state.get());
        device.syncAllState(state.get());
        GraphicsPath* path = state->getPath();
        path->moveTo(10, 10);
        path->lineTo(50, 10);
        path->lineTo(50, 50);
        path->lineTo(10, 50);
        path->closePath();
        device.fill(state.get());
        state->clearPath();
        device.finishPage();
        uint8_t inside[3] = {}, outside[3] = {};
        device.getBitmap()->getPixel(30, 70, inside);   // y downwards
        device.getBitmap()->getPixel(80, 20, outside);
        EXPECT_EQ(inside[0], reverse ? 255 : 0);
        EXPECT_EQ(outside[0], 128);
    }
}

TEST_F(RasterDeviceTest, ScreenFollowsResolution) {
    struct Case {
        double x, y;
        HalftoneKind kind;
        int size, dotRadius;
    } cases[] = {
        {300, 300, HalftoneKind::StochasticClustered, 64, 2},
        {300, 299, HalftoneKind::Dispersed, 4, -1},
        {72, 72, HalftoneKind::Dispersed, 4, -1},
    };
    RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
    for (const Case& c : cases) {
        device.chooseScreen(c.x, c.y);
        EXPECT_EQ(device.getScreenParams().kind, c.kind);
        EXPECT_EQ(device.getScreenParams().size, c.size);
        if (c.dotRadius >= 0) {
            EXPECT_EQ(device.getScreenParams().dotRadius, c.dotRadius);
        }
    }
}

TEST_F(RasterDeviceTest, GlyphsInEachRenderMode) {
    openFontDocument();
    PdfFont* helvetica = font(10);
    ASSERT_TRUE(helvetica->valid);
    enum Clip { None, ToGlyph, ToNothing };  // what a later page fill is limited to
    struct Case {
        int mode;
        double size;
        bool inked;  // the glyph paints
        Clip clip;
        int code = 'H';
    } cases[] = {
        {0, 60, true, None},   {1, 60, true, None},   {2, 60, true, None},
        {3, 60, false, None},  {4, 60, true, ToGlyph},    {7, 60, false, ToGlyph},
        // Too large for a glyph bitmap: the outline is filled, stroked or
        // clipped to (the left stem of the H falls on the page).
        {0, 2000, true, None},   {1, 2000, true, None},   {7, 2000, false, ToGlyph},
        // A glyph without outline clips everything away.
        {7, 60, false, ToNothing, ' '},
    };
    RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
    device.beginDocument(document->crossRefTable());
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " size " + std::to_string(c.size));
        auto state = pageState(200, 200, 72);
        device.beginPage(1, state.get());
        state->font = helvetica;
        state->fontSize = c.size;
        state->textRender = c.mode;
        device.onFontChange(state.get());
        device.drawGlyph(state.get(), 20, 100, 0, 0, 0, 0, c.code, 1, nullptr, 0);
        const int glyphInk = ink(device.getBitmap());
        if (c.inked) {
            EXPECT_GT(glyphInk, 100);
        } else {
            EXPECT_EQ(glyphInk, 0);
        }
        device.onTextObjectEnd(state.get());
        RasterPath page;
        page.moveTo(0, 0);
        page.lineTo(200, 0);
        page.lineTo(200, 200);
        page.lineTo(0, 200);
        page.close(false);
        device.getRasterizer()->fill(page, false);
        const int pageInk = ink(device.getBitmap());
        if (c.clip == ToGlyph) {
            EXPECT_GT(pageInk, 100);
            EXPECT_LT(pageInk, 200 * 200 / 4);
        } else {
            EXPECT_EQ(pageInk, c.clip == ToNothing ? 0 : 200 * 200);
        }
        device.finishPage();
        state->font = nullptr;
    }
    // A small size after a large one draws from bitmaps again; switched-off
    // text neither draws nor clips.
    auto state = pageState(200, 200, 72);
    device.beginPage(1, state.get());
    state->font = helvetica;
    state->fontSize = 60;
    device.onFontChange(state.get());
    device.drawGlyph(state.get(), 20, 100, 0, 0, 0, 0, 'H', 1, nullptr, 0);
    EXPECT_GT(ink(device.getBitmap()), 100);
    device.beginPage(2, state.get());
    device.textEnabled = 0;
    state->textRender = 7;
    device.drawGlyph(state.get(), 20, 100, 0, 0, 0, 0, 'H', 1, nullptr, 0);
    device.onTextObjectEnd(state.get());
    EXPECT_EQ(ink(device.getBitmap()), 0);
    device.finishPage();
    state->font = nullptr;
}

// Leftmost and rightmost inked columns of the bitmap, as a width.
int inkWidth(const RasterBitmap* b) {
    int left = b->getWidth(), right = -1;
    for (int y = 0; y < b->getHeight(); ++y) {
        for (int x = 0; x < b->getWidth(); ++x) {
            uint8_t c[3] = {255, 255, 255};
            b->getPixel(x, y, c);
            if (c[0] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right - left + 1;
}

// A font drawn with a standard substitute whose letters and digits are all
// 1.25 times as wide as the PDF's widths is narrowed to 0.8; one narrower
// than the PDF's widths is not widened.
TEST_F(RasterDeviceTest, SubstituteNarrowedToThePdfWidths) {
    const BuiltinFontWidthTable* helvetica = standardFontSubstituteTable[4]->widthTable;
    ASSERT_TRUE(helvetica);
    auto widths = [&](double factor) {
        std::string w = "[";
        for (int code = 32; code <= 122; ++code) {
            const char name[2] = {char(code), 0};
            uint16_t width = 500;
            const bool alnum = std::isalnum(code) != 0;
            if (alnum) helvetica->widthOf(name, &width);
            w += " " + std::to_string(alnum ? width * factor : 500.0);
        }
        return w + " ]";
    };
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    b.object(9, "<< /Type /FontDescriptor /FontName /NoSuchSans /Flags 32 /FontBBox [0 0 1000 "
                "1000] /ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 >>");
    b.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string narrow = "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchSans "
                               "/FirstChar 32 /LastChar 122 /FontDescriptor 9 0 R /Widths ";
    b.object(11, narrow + widths(0.8) + " >>");
    b.object(12, narrow + widths(1.25) + " >>");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    const std::string path = dir.file("widths.pdf");
    qvxtest::writeFile(path, b.data());
    document = std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
    ASSERT_TRUE(document->isOk());

    RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
    device.beginDocument(document->crossRefTable());
    int inkWidths[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        auto state = pageState(200, 200, 72);
        device.beginPage(1, state.get());
        state->font = font(10 + i);
        state->fontSize = 150;
        device.onFontChange(state.get());
        device.drawGlyph(state.get(), 20, 50, 0, 0, 0, 0, 'H', 1, nullptr, 0);
        inkWidths[i] = inkWidth(device.getBitmap());
        device.finishPage();
        state->font = nullptr;
    }
    ASSERT_GT(inkWidths[0], 50);
    EXPECT_NEAR(inkWidths[1], inkWidths[0] * 0.8, 2);
    EXPECT_NEAR(inkWidths[2], inkWidths[0], 1);
}

// A Type 3 glyph matrix of scale pixels per glyph unit with its origin at
// device (ox, oy); the interpreter sets the matrix and tells the device.
void setGlyphMatrix(RasterDevice& device, GraphicsState* state, double scale, double ox,
                    double oy) {
    state->setMatrix(scale, 0, 0, -scale, ox, oy);
    const double* m = state->matrix;
    device.onMatrixChange(state, m[0], m[1], m[2], m[3], m[4], m[5]);
}

void paintUnitSquare(RasterDevice& device) {
    RasterPath square;
    square.moveTo(0, 0);
    square.lineTo(1, 0);
    square.lineTo(1, 1);
    square.lineTo(0, 1);
    square.close(false);
    device.getRasterizer()->fill(square, false);
}

TEST_F(RasterDeviceTest, Type3GlyphsAreCachedAndDrawnFromTheCache) {
    Type3Page page(*this);
    RasterDevice& device = page.device;
    GraphicsState* state = page.state.get();

    setGlyphMatrix(device, state, 10, 50, 60);
    ASSERT_FALSE(device.beginType3Glyph(state, 0, 0, 0, 0, 'A', nullptr, 0));
    ASSERT_EQ(device.getType3CacheCount(), 1);
    // An all-zero FontBBox with the origin on a whole pixel: 34 x 49 slots.
    EXPECT_EQ(device.getType3Cache(0)->glyphW, 34);
    EXPECT_EQ(device.getType3Cache(0)->glyphH, 49);
    device.setType3GlyphBox(state, 1, 0, 0, 0, 1, 1);
    paintUnitSquare(device);
    device.endType3Glyph(state);
    EXPECT_EQ(inkIn(device.getBitmap(), 50, 50, 60, 60), 100);

    // Shown again elsewhere: from the cache, the procedure skipped.
    setGlyphMatrix(device, state, 10, 120, 150);
    EXPECT_TRUE(device.beginType3Glyph(state, 0, 0, 0, 0, 'A', nullptr, 0));
    EXPECT_EQ(inkIn(device.getBitmap(), 120, 140, 130, 150), 100);

    // "d0" glyphs and glyphs larger than the slots draw straight and stay
    // uncached.
    for (int code : {'B', 'C'}) {
        setGlyphMatrix(device, state, 10, 50, 60);
        EXPECT_FALSE(device.beginType3Glyph(state, 0, 0, 0, 0, code, nullptr, 0));
        if (code == 'B') {
            device.setType3GlyphWidth(state, 1, 0);
        } else {
            device.setType3GlyphBox(state, 1, 0, 0, 0, 5, 5);
        }
        device.endType3Glyph(state);
        EXPECT_FALSE(device.beginType3Glyph(state, 0, 0, 0, 0, code, nullptr, 0));
        device.endType3Glyph(state);
    }

    // Switched-off text: the procedure runs, nothing is cached.
    device.textEnabled = 0;
    setGlyphMatrix(device, state, 10, 50, 60);
    EXPECT_FALSE(device.beginType3Glyph(state, 0, 0, 0, 0, 'A', nullptr, 0));
    device.endType3Glyph(state);
}

// A glyph procedure that sets a colour while it paints into its cache slot
// keeps the coverage it paints: the slot is the glyph's shape, and the
// text's colour paints it on the page. (Black set inside painted no
// coverage at all, and the glyph vanished.)
TEST_F(RasterDeviceTest, ColourSetInACachedGlyphKeepsItsCoverage) {
    Type3Page page(*this);
    RasterDevice& device = page.device;
    GraphicsState* state = page.state.get();
    state->setFillColorSpace(makeRef<DeviceRgbColorSpace>());
    state->fillColor.components[0] = 0;
    state->fillColor.components[1] = kColorComponentOne;
    state->fillColor.components[2] = 0;
    device.onFillColorChange(state);

    setGlyphMatrix(device, state, 10, 50, 60);
    ASSERT_FALSE(device.beginType3Glyph(state, 0, 0, 0, 0, 'A', nullptr, 0));
    device.setType3GlyphBox(state, 1, 0, 0, 0, 1, 1);
    ASSERT_NE(device.getRasterizer(), nullptr);
    state->setFillColorSpace(makeRef<DeviceGrayColorSpace>());
    state->fillColor.components[0] = 0;
    device.onFillColorChange(state);
    device.onStrokeColorChange(state);
    paintUnitSquare(device);
    device.endType3Glyph(state);
    int green = 0;
    for (int y = 50; y < 60; ++y) {
        for (int x = 50; x < 60; ++x) {
            uint8_t c[3] = {0, 0, 0};
            device.getBitmap()->getPixel(x, y, c);
            if (c[0] < 64 && c[1] > 192 && c[2] < 64) ++green;
        }
    }
    EXPECT_EQ(green, 100);
}

// Slot sizes come from boxes of any size: computed in 64 bits, with empty
// or oversized boxes falling back to 100 x 100 slots.
TEST(Type3GlyphCacheTest, SlotSizesAndSets) {
    struct Case {
        int64_t w, h;
        bool antialias;
        int glyphW, glyphH, glyphSize, sets;
    } cases[] = {
        {34, 49, true, 34, 49, 1666, 8},
        {34, 49, false, 34, 49, 245, 8},
        {400, 250, true, 400, 250, 100000, 1},
        {401, 250, true, 100, 100, 10000, 1},
        {int64_t(2000000000), 2000000000, true, 100, 100, 10000, 1},
        {0, 5, true, 100, 100, 10000, 1},
        {-7, -7, false, 100, 100, 1300, 8},
    };
    for (const Case& c : cases) {
        Type3GlyphCache cache(1, 0, 1, 0, 0, 1, -2, -2, c.w, c.h, c.antialias);
        EXPECT_EQ(cache.glyphW, c.glyphW);
        EXPECT_EQ(cache.glyphH, c.glyphH);
        EXPECT_EQ(cache.glyphSize, c.glyphSize);
        EXPECT_EQ(cache.cacheSets, c.sets);
    }
}

TEST_F(RasterDeviceTest, Type3CachesEvictTheOldestUnusedOne) {
    openFontDocument();
    PdfFont* outerFont = font(20);
    PdfFont* innerFont = font(21);
    RasterDevice device(PixelMode::Bgr24, 1, false, kWhite, true, true);
    device.beginDocument(document->crossRefTable());
    auto state = pageState(200, 200, 72);
    device.beginPage(1, state.get());

    // Nine matrices in turn: the first cache made is the one that goes.
    state->font = innerFont;
    for (int i = 0; i < 9; ++i) {
        setGlyphMatrix(device, state.get(), 10 + i, 50, 60);
        device.beginType3Glyph(state.get(), 0, 0, 0, 0, 'A', nullptr, 0);
        device.endType3Glyph(state.get());
    }
    ASSERT_EQ(device.getType3CacheCount(), RasterDevice::kMaxType3Caches);
    for (int i = 0; i < device.getType3CacheCount(); ++i) {
        EXPECT_NE(device.getType3Cache(i)->matrix[0], 10);
    }

    // An outer glyph being cached while nested Type 3 text makes nine new
    // caches: the outer glyph's cache stays, and its glyph completes.
    state->font = outerFont;
    setGlyphMatrix(device, state.get(), 10, 50, 60);
    ASSERT_FALSE(device.beginType3Glyph(state.get(), 0, 0, 0, 0, 'A', nullptr, 0));
    device.setType3GlyphBox(state.get(), 1, 0, 0, 0, 1, 1);
    Type3GlyphCache* outer = device.getType3Cache(0);
    const double glyphMatrix[6] = {state->matrix[0], state->matrix[1], state->matrix[2],
                                   state->matrix[3], state->matrix[4], state->matrix[5]};
    state->font = innerFont;
    for (int i = 0; i < 9; ++i) {
        setGlyphMatrix(device, state.get(), 30 + i, 5, 5);
        device.beginType3Glyph(state.get(), 0, 0, 0, 0, 'A', nullptr, 0);
        device.endType3Glyph(state.get());
    }
    bool outerKept = false;
    for (int i = 0; i < device.getType3CacheCount(); ++i) {
        outerKept = outerKept || device.getType3Cache(i) == outer;
    }
    EXPECT_TRUE(outerKept);
    state->font = outerFont;
    state->setMatrix(glyphMatrix[0], glyphMatrix[1], glyphMatrix[2], glyphMatrix[3],
                     glyphMatrix[4], glyphMatrix[5]);
    device.onMatrixChange(state.get(), glyphMatrix[0], glyphMatrix[1], glyphMatrix[2],
                          glyphMatrix[3], glyphMatrix[4], glyphMatrix[5]);
    paintUnitSquare(device);
    device.endType3Glyph(state.get());
    EXPECT_EQ(inkIn(device.getBitmap(), 50, 50, 60, 60), 100);
    device.finishPage();
    state->font = nullptr;
}

}  // namespace
