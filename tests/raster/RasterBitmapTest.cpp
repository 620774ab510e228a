#include "raster/RasterBitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/Memory.h"
#include "support/TestPaths.h"

namespace {

uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A recognisable colour for pixel (x, y), as red, green, blue.
void patternColor(int x, int y, uint8_t* rgb) {
    rgb[0] = static_cast<uint8_t>(40 * x + 7);
    rgb[1] = static_cast<uint8_t>(90 * y + 3);
    rgb[2] = static_cast<uint8_t>(255 - 17 * (x + y));
}

void paintPattern(RasterBitmap& bm) {
    for (int y = 0; y < bm.getHeight(); ++y) {
        uint8_t* row = bm.getFirstRow() + y * bm.getRowStride();
        for (int x = 0; x < bm.getWidth(); ++x) {
            uint8_t rgb[3];
            patternColor(x, y, rgb);
            if (bm.getMode() == PixelMode::Bgr24) {
                row[3 * x] = rgb[2];
                row[3 * x + 1] = rgb[1];
                row[3 * x + 2] = rgb[0];
            } else {
                std::memcpy(row + 3 * x, rgb, 3);
            }
        }
    }
}

}  // namespace

TEST(RasterBitmap, HeaderAndSizes) {
    struct Case {
        PixelMode mode;
        int width, height, rowPad;
        int stride, bpp, bmpSize;
    };
    const Case cases[] = {
        {PixelMode::Bgr24, 1, 5, 1, 3, 24, 54 + 4 * 5},
        {PixelMode::Bgr24, 4, 3, 1, 12, 24, 54 + 12 * 3},
        {PixelMode::Rgb24, 5, 2, 1, 15, 24, 54 + 16 * 2},
        {PixelMode::Gray8, 7, 3, 1, 7, 8, 54 + 8 * 3},
        {PixelMode::Gray8, 7, 3, 4, 8, 8, 54 + 8 * 3},
        {PixelMode::Bilevel, 9, 2, 1, 2, 1, 54 + 4 * 2},
        {PixelMode::Bilevel, 33, 1, 1, 5, 1, 54 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << int(c.mode));
        RasterBitmap bm(c.width, c.height, c.rowPad, c.mode, 1, 1);
        EXPECT_EQ(bm.getRowStride(), c.stride);
        EXPECT_EQ(bm.getBmpSize(), c.bmpSize);
        EXPECT_EQ(bm.getFirstRow(), bm.getBmpFile() + 54);
        EXPECT_NE(bm.getAlphaPlane(), nullptr);
        const uint8_t* h = bm.getBmpFile();
        EXPECT_EQ(h[0], 'B');
        EXPECT_EQ(h[1], 'M');
        EXPECT_EQ(le32(h + 2), uint32_t(c.bmpSize));
        EXPECT_EQ(le32(h + 10), 54u);
        EXPECT_EQ(le32(h + 14), 40u);
        EXPECT_EQ(le32(h + 18), uint32_t(c.width));
        EXPECT_EQ(le32(h + 22), uint32_t(c.height));
        EXPECT_EQ(le16(h + 26), 1);
        EXPECT_EQ(le16(h + 28), c.bpp);
        EXPECT_EQ(le32(h + 30), 0u);
        EXPECT_EQ(le32(h + 34), uint32_t(c.bmpSize - 54));
        for (int off = 38; off < 54; ++off) EXPECT_EQ(h[off], 0) << off;
    }
}

TEST(RasterBitmap, GetPixelByMode) {
    RasterBitmap bgr(2, 1, 1, PixelMode::Bgr24, 0, 1);
    EXPECT_EQ(bgr.getAlphaPlane(), nullptr);
    const uint8_t stored[6] = {10, 20, 30, 1, 2, 3};
    std::memcpy(bgr.getFirstRow(), stored, 6);
    uint8_t out[3] = {0, 0, 0};
    bgr.getPixel(0, 0, out);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{30, 20, 10}));

    RasterBitmap rgb(1, 1, 1, PixelMode::Rgb24, 0, 1);
    std::memcpy(rgb.getFirstRow(), stored, 3);
    rgb.getPixel(0, 0, out);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{10, 20, 30}));

    RasterBitmap bits(16, 1, 1, PixelMode::Bilevel, 0, 1);
    bits.getFirstRow()[0] = 0x81;
    bits.getFirstRow()[1] = 0x00;
    struct Probe {
        int x;
        int value;
    };
    for (const Probe& p : {Probe{0, 255}, Probe{1, 0}, Probe{7, 255}, Probe{8, 0}}) {
        bits.getPixel(p.x, 0, out);
        EXPECT_EQ(out[0], p.value) << p.x;
    }

    // Outside the bitmap nothing is written.
    out[0] = 77;
    for (int xy : {-1, 16}) {
        bits.getPixel(xy, 0, out);
        bits.getPixel(0, xy, out);
    }
    EXPECT_EQ(out[0], 77);
}

TEST(RasterBitmap, BottomUpConversionMovesRowsInPlace) {
    struct Case {
        int width, height;
    };
    for (const Case& c : {Case{1, 1}, Case{1, 2}, Case{1, 3}, Case{4, 3}, Case{5, 4}, Case{3, 7}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        RasterBitmap bm(c.width, c.height, 1, PixelMode::Bgr24, 0, 1);
        paintPattern(bm);
        const int size = bm.getBmpSize();
        uint8_t* block = bm.toBottomUpBmp();
        EXPECT_EQ(block, bm.getBmpFile());
        EXPECT_EQ(bm.convertedMarker, kBmpConvertedMarker);
        const int n = (3 * c.width + 3) / 4 * 4;
        for (int y = 0; y < c.height; ++y) {
            const uint8_t* stored = block + 54 + (c.height - 1 - y) * n;
            for (int x = 0; x < c.width; ++x) {
                uint8_t rgb[3];
                patternColor(x, y, rgb);
                ASSERT_EQ(stored[3 * x], rgb[2]) << x << "," << y;
                ASSERT_EQ(stored[3 * x + 1], rgb[1]);
                ASSERT_EQ(stored[3 * x + 2], rgb[0]);
            }
        }
        // A second call changes nothing.
        std::vector<uint8_t> before(block, block + size);
        EXPECT_EQ(bm.toBottomUpBmp(), block);
        EXPECT_EQ(std::vector<uint8_t>(block, block + size), before);
        EXPECT_EQ(bm.getBmpSize(), size);
    }
}

TEST(RasterBitmap, BottomUpBitmapConvertsWithoutReversal) {
    RasterBitmap bm(1, 3, 1, PixelMode::Gray8, 0, 0);
    EXPECT_EQ(bm.getRowStride(), -1);
    EXPECT_EQ(bm.getFirstRow(), bm.getBmpFile() + 54 + 2);
    for (int y = 0; y < 3; ++y) bm.getFirstRow()[y * bm.getRowStride()] = uint8_t(10 + y);
    uint8_t* block = bm.toBottomUpBmp();
    EXPECT_EQ(block[54], 12);
    EXPECT_EQ(block[58], 11);
    EXPECT_EQ(block[62], 10);
}

// The one limit of a bitmap is one allocation: a block (and an alpha plane)
// below 2^31 bytes. A 40 x 40 inch page at 420 dpi (282 million pixels, far
// more than 2^28) is made; its rows are not touched, so it costs address
// space only.
TEST(RasterBitmap, OneAllocationIsTheOnlyLimit) {
    const struct {
        int width, height;
        PixelMode mode;
        bool alpha, fits;
    } cases[] = {
        {16800, 16800, PixelMode::Bgr24, true, true},
        {26753, 26753, PixelMode::Bgr24, true, true},    // the largest square 24-bit page
        {26754, 26754, PixelMode::Bgr24, true, false},   // its block passes 2^31 - 1 bytes
        {26753, 26754, PixelMode::Bgr24, true, true},
        {40000, 40000, PixelMode::Bgr24, true, false},
        {46339, 46339, PixelMode::Gray8, false, true},   // 2.1 billion pixels of one byte
        {46340, 46340, PixelMode::Gray8, false, false},
        {100000, 100000, PixelMode::Bilevel, false, true},
        {0, 100000, PixelMode::Bgr24, true, true},       // no rows: header and spare only
        {10, -1, PixelMode::Gray8, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(RasterBitmap::fits(c.width, c.height, 1, c.mode, c.alpha), c.fits);
    }
    EXPECT_EQ(RasterBitmap::blockSize(26753, 26753, 1, PixelMode::Bgr24), 80260LL * 26753 + 102454);
    EXPECT_EQ(RasterBitmap::blockSize(5, 2, 8, PixelMode::Bgr24), 16 * 2 + 102454);

    RasterBitmap page(16800, 16800, 1, PixelMode::Bgr24, 1, 1);
    EXPECT_TRUE(page.hasRows());
    EXPECT_NE(page.getAlphaPlane(), nullptr);
    EXPECT_EQ(page.getBmpSize(), 54 + 50400 * 16800);
    EXPECT_THROW(RasterBitmap(26754, 26754, 1, PixelMode::Bgr24, 1, 1), MemoryException);
}

TEST(RasterBitmap, RefusesBitmapsBeyondThePixelLimit) {
    // 14400 points at 200 dpi: 40000 pixels a side would wrap a 32-bit size.
    EXPECT_THROW(RasterBitmap(40000, 40000, 1, PixelMode::Bgr24, 1, 1), MemoryException);
    EXPECT_THROW(RasterBitmap(715827882, 1, 1, PixelMode::Bgr24, 0, 1), MemoryException);
    EXPECT_THROW(RasterBitmap(10, -1, 1, PixelMode::Gray8, 0, 1), MemoryException);

    const int64_t saved = RasterBitmap::getPixelLimit();
    RasterBitmap::setPixelLimit(100);
    EXPECT_THROW(RasterBitmap(11, 10, 1, PixelMode::Gray8, 0, 1), MemoryException);
    { RasterBitmap ok(10, 10, 1, PixelMode::Gray8, 1, 1); }
    RasterBitmap::setPixelLimit(saved);

    // Widths without a usable row give a bitmap with no pixels at all.
    for (int width : {0, -5, 715827883}) {
        RasterBitmap none(width, 3, 1, PixelMode::Bgr24, 1, 1);
        EXPECT_FALSE(none.hasRows());
        EXPECT_EQ(none.getBmpSize(), 54);
        EXPECT_EQ(none.getAlphaPlane(), nullptr);
        uint8_t out[3] = {1, 2, 3};
        none.getPixel(0, 0, out);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(none.toBottomUpBmp(), none.getBmpFile());
    }
}

// The converted block is a BMP file that ImageMagick reads with the right
// size, orientation and colours; an Rgb24 bitmap is read after swapping its
// red and blue bytes.
TEST(RasterBitmap, ImageMagickReadsTheBmp) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("convert"), "convert");
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("identify"), "identify");
    qvxtest::TempDir dir;
    struct Case {
        PixelMode mode;
        int width, height;
    };
    for (const Case& c : {Case{PixelMode::Bgr24, 1, 3}, Case{PixelMode::Bgr24, 5, 4},
                          Case{PixelMode::Bgr24, 8, 2}, Case{PixelMode::Rgb24, 7, 5}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << int(c.mode));
        RasterBitmap bm(c.width, c.height, 1, c.mode, 1, 1);
        paintPattern(bm);
        const int size = bm.getBmpSize();
        const uint8_t* block = bm.toBottomUpBmp();
        std::string file(reinterpret_cast<const char*>(block), size_t(size));
        if (c.mode == PixelMode::Rgb24) {
            const int n = (3 * c.width + 3) / 4 * 4;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) std::swap(file[54 + y * n + 3 * x], file[54 + y * n + 3 * x + 2]);
            }
        }
        const std::string path = dir.file("page.bmp");
        qvxtest::writeFile(path, file);
        auto id = qvxtest::runCommand({"identify", "-format", "%w %h", path});
        ASSERT_EQ(id.exitCode, 0);
        EXPECT_EQ(id.output, std::to_string(c.width) + " " + std::to_string(c.height));
        auto raw = qvxtest::runCommand({"convert", path, "-depth", "8", "rgb:-"});
        ASSERT_EQ(raw.exitCode, 0);
        ASSERT_EQ(raw.output.size(), size_t(3 * c.width * c.height));
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                uint8_t rgb[3];
                patternColor(x, y, rgb);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(uint8_t(raw.output[size_t(3 * (y * c.width + x) + k)]), rgb[k])
                        << "pixel " << x << "," << y << " component " << k;
                }
            }
        }
    }
}

// A page bitmap is laid out anew for the next page in the blocks it has when
// they hold it: pages at 300 dpi that alternate between Letter and the
// slightly larger A4 (and Letter turned) keep one pair of blocks, with the
// same rows, instead of new memory that the kernel clears again every third
// page. A bitmap at least twice the size needed is let go.
TEST(RasterBitmap, PageBitmapTakesASlightlyLargerPageInItsBlocks) {
    RasterBitmap page(2550, 3300, 1, PixelMode::Bgr24, 1, 1, true);
    const uint8_t* rows = page.getFirstRow();
    const uint8_t* alpha = page.getAlphaPlane();
    const struct {
        int width, height;
        bool fits;
    } pages[] = {{2480, 3508, true}, {3300, 2550, true}, {2550, 3300, true}, {1240, 1754, false}};
    for (const auto& p : pages) {
        SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height));
        ASSERT_EQ(page.reshape(p.width, p.height), p.fits);
        if (!p.fits) continue;
        EXPECT_EQ(page.getWidth(), p.width);
        EXPECT_EQ(page.getHeight(), p.height);
        EXPECT_EQ(page.getFirstRow(), rows);
        EXPECT_EQ(page.getAlphaPlane(), alpha);
        // Every row and alpha byte of the new size is there to be written.
        std::memset(page.getFirstRow(), 7, size_t(page.getRowStride()) * size_t(p.height));
        std::memset(page.getAlphaPlane(), 9, size_t(p.width) * size_t(p.height));
    }
}
