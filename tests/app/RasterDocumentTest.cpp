// The raster document: its hold on the shared configuration object, its
// open results, the zoom, and the page handed out as a bottom-up BMP file.
#include "RasterDocument.h"
#include "RasterPdfFixture.h"

#include "foundation/EngineConfig.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>

using qvxtest::TempDir;

namespace {

TEST(RasterDocumentConfig, FirstHolderCreatesLastHolderDeletes) {
    ASSERT_EQ(engineConfigUsers.load(), 0);
    auto first = std::make_unique<RasterDocument>();
    EngineConfig* config = engineConfigSlots[engineConfigIndex];
    ASSERT_NE(config, nullptr);
    auto second = std::make_unique<RasterDocument>();
    EXPECT_EQ(engineConfigSlots[engineConfigIndex], config);
    EXPECT_EQ(engineConfigUsers.load(), 2);
    first.reset();
    EXPECT_EQ(engineConfigSlots[engineConfigIndex], config);
    second.reset();
    EXPECT_EQ(engineConfigUsers.load(), 0);
    EXPECT_EQ(engineConfigSlots[engineConfigIndex], nullptr);
}

TEST(RasterDocumentOpen, FilesThatDoNotOpenKeepNothing) {
    TempDir dir;
    qvxtest::writeFile(dir.file("text.pdf"), "just some text, not a PDF\n");
    RasterDocument document;
    EXPECT_EQ(document.open(dir.file("missing.pdf").c_str(), nullptr, nullptr), RasterDocument::kNotOpened);
    EXPECT_EQ(document.open(dir.file("text.pdf").c_str(), nullptr, nullptr), RasterDocument::kNotOpened);
    EXPECT_FALSE(document.isOpen());
    EXPECT_EQ(document.pageCount(), 0);
    EXPECT_EQ(document.setZoomOption(RasterDocument::kZoomScale, 50, 0), 0);
}

// The zoom: refused values keep the previous one; the drawing resolution is
// the resolution itself at 100 percent, else scale x resolution.
TEST(RasterDocumentRender, ZoomSetsTheBitmapSize) {
    TempDir dir;
    qvxtest::writeFile(dir.file("letter.pdf"),
                       apptest::pagesPdf({{"/MediaBox [0 0 612 792]", "1 0 0 rg 0 0 72 72 re f\n"},
                                          {"/MediaBox [0 0 612 792] /CropBox [700 10 800 500]", ""}}));
    RasterDocument document;
    ASSERT_EQ(document.open(dir.file("letter.pdf").c_str(), nullptr, nullptr), RasterDocument::kOpened);
    EXPECT_EQ(document.pageCount(), 2);
    const struct {
        int code, a, b, result;
        int width, height;   // after rendering page 1
    } steps[] = {
        {RasterDocument::kZoomResolution, 150, 300, 1, 1275, 3300},
        {RasterDocument::kZoomResolution, 0, 300, 0, 1275, 3300},
        {RasterDocument::kZoomScale, 0, 0, 0, 1275, 3300},
        {RasterDocument::kZoomResolution, 200, 200, 1, 1700, 2200},
        {RasterDocument::kZoomScale, 50, 0, 1, 850, 1100},     // drawn at 100 dpi
        {RasterDocument::kZoomMode, 4, 0, 0, 850, 1100},
        {RasterDocument::kZoomMode, 3, 0, 1, 850, 1100},
        {99, 1, 1, 0, 850, 1100},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.code) + " " + std::to_string(s.a) + " " + std::to_string(s.b));
        EXPECT_EQ(document.setZoomOption(s.code, s.a, s.b), s.result);
        ASSERT_EQ(document.renderPage(1), 1);
        EXPECT_EQ(document.bitmapWidth(), s.width);
        EXPECT_EQ(document.bitmapHeight(), s.height);
    }
    // Out of range, or a crop box beside the media box (empty once clipped,
    // a page without area): not drawn.
    EXPECT_EQ(document.renderPage(0), 0);
    EXPECT_EQ(document.renderPage(3), 0);
    EXPECT_EQ(document.renderPage(2), RasterDocument::kNoArea);
}

// The page comes out as a complete BMP file, bottom row first, in the
// device's buffer; after close there is none.
TEST(RasterDocumentRender, PageBitmapIsABottomUpBmp) {
    TempDir dir;
    qvxtest::writeFile(dir.file("p.pdf"), apptest::smallPagesPdf(1));
    RasterDocument document;
    ASSERT_EQ(document.open(dir.file("p.pdf").c_str(), nullptr, nullptr), RasterDocument::kOpened);
    ASSERT_EQ(document.setZoomOption(RasterDocument::kZoomResolution, 100, 100), 1);
    ASSERT_EQ(document.renderPage(1), 1);
    int64_t size = 0;
    uint8_t* bmp = document.pageBitmap(&size);
    ASSERT_NE(bmp, nullptr);
    // 72 x 36 points at 100 dpi: 100 x 50 pixels, rows of 300 bytes.
    EXPECT_EQ(size, 54 + 300 * 50);
    EXPECT_EQ(document.pageBitmap(&size), bmp);   // a second call hands out the same file
    apptest::RgbImage page = apptest::readBmp24(bmp, static_cast<size_t>(size));
    ASSERT_EQ(page.width, 100);
    ASSERT_EQ(page.height, 50);
    // The red block sits in the lower left corner; the rest is white paper.
    const uint8_t* red = page.at(2, 47);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    const uint8_t* paper = page.at(2, 2);
    EXPECT_EQ(paper[0] + paper[1] + paper[2], 3 * 255);

    EXPECT_EQ(document.close(), 1);
    int64_t untouched = -1;
    EXPECT_EQ(document.pageBitmap(&untouched), nullptr);
    EXPECT_EQ(untouched, -1);
    EXPECT_EQ(document.renderPage(1), 0);
    EXPECT_EQ(document.close(), 1);
}

}  // namespace
