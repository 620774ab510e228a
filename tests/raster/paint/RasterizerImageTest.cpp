// Image masks and images in the rasterizer: placement rounding, the box
// filter's numbers, flips and rotations, clipping, mode checks, sources that
// stop early, temporary bitmaps sized by the clip, and painting in bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "foundation/Memory.h"
#include "raster/RasterBitmap.h"
#include "raster/paint/Rasterizer.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterClip.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"
#include "support/TestPaths.h"

namespace {

// A mask or grey image given as rows of values; counts the rows asked for.
struct Rows {
    std::vector<std::vector<uint8_t>> rows;
    int next = 0;
    int stopAfter = 1 << 30;  // rows delivered before the source "ends"
};

bool maskRows(void* data, uint8_t* row) {
    auto* r = static_cast<Rows*>(data);
    const int i = r->next++;
    if (i >= r->stopAfter || i >= int(r->rows.size())) return false;
    if (!r->rows[i].empty()) std::memcpy(row, r->rows[i].data(), r->rows[i].size());
    return true;
}

bool grayRows(void* data, uint8_t* row, uint8_t*) { return maskRows(data, row); }

// Rows of a mask or a grey image that note the pixel work the budget has
// taken when the first of them is read.
struct PaidAtFirstRow {
    Rows rows;
    const PageWorkBudget* budget = nullptr;
    int64_t paidAtFirstRow = -1;
};

bool paidMaskRows(void* data, uint8_t* row) {
    auto* w = static_cast<PaidAtFirstRow*>(data);
    if (w->paidAtFirstRow < 0) w->paidAtFirstRow = w->budget->workOf(PageWorkBudget::Kind::Pixels);
    return maskRows(&w->rows, row);
}

bool paidGrayRows(void* data, uint8_t* row, uint8_t*) { return paidMaskRows(data, row); }

// Grey rows with every other byte an alpha value: (grey, alpha) pairs.
bool grayAlphaRows(void* data, uint8_t* row, uint8_t* alpha) {
    auto* r = static_cast<Rows*>(data);
    const int i = r->next++;
    if (i >= int(r->rows.size())) return false;
    const std::vector<uint8_t>& v = r->rows[i];
    for (size_t k = 0; k + 1 < v.size(); k += 2) {
        row[k / 2] = v[k];
        alpha[k / 2] = v[k + 1];
    }
    return true;
}

Rows filled(int w, int h, uint8_t v) {
    Rows r;
    r.rows.assign(h, std::vector<uint8_t>(w, v));
    return r;
}

const RasterColor kWhite{{255, 255, 255, 0}};
const RasterColor kBlack{{0, 0, 0, 0}};

// A Gray8 bitmap, white, with a black fill pattern.
struct Canvas {
    RasterBitmap bitmap;
    Rasterizer r;
    Canvas(int w, int h, bool aa = false, PixelMode mode = PixelMode::Gray8)
        : bitmap(w, h, 1, mode, 1, 1), r(&bitmap, aa, nullptr) {
        r.clear(kWhite, 255);
        r.setFillPattern(std::make_unique<SolidColorPattern>(kBlack));
    }
    int gray(int x, int y) const {
        uint8_t p[3] = {0, 0, 0};
        bitmap.getPixel(x, y, p);
        return p[0];
    }
    // Columns of row y darker than white.
    std::vector<int> inkColumns(int y) const {
        std::vector<int> v;
        for (int x = 0; x < bitmap.getWidth(); ++x) {
            if (gray(x, y) < 255) v.push_back(x);
        }
        return v;
    }
    int inkCount() const {
        int n = 0;
        for (int y = 0; y < bitmap.getHeight(); ++y) n += int(inkColumns(y).size());
        return n;
    }
};

// Clips a 200 x 200 canvas to all of it but its lower left corner: a clip
// of a path, whose edge pixels an anti-aliased canvas paints one by one.
void clipCornerOff(Canvas* cv) {
    RasterPath cut;
    cut.moveTo(0, 0);
    cut.lineTo(200, 0);
    cut.lineTo(200, 200);
    cut.lineTo(20, 200);
    cut.lineTo(0, 180);
    cut.close(false);
    cv->r.clipToPath(cut, false);
}

}  // namespace

// Axis-aligned placements: ends on pixel boundaries cover nothing beyond
// them (also a rounding error away), ends inside a pixel cover it, glyphs
// cover the pixels whose centres they cover, masks narrower than a pixel
// still cover one.
TEST(RasterizerImageMask, PlacementRounding) {
    struct Case {
        double m0, m4;
        bool glyph;
        int first, last;
    };
    const Case cases[] = {
        {10, 10, false, 10, 19},  // device x 10 to 20: the ten pixels of that span
        {10, 10.5, false, 10, 20},
        {10 + 2e-9, 10 - 1e-9, false, 10, 19},  // edges a rounding error off the boundaries
        {10, 10, true, 10, 19},   // glyphs cover the pixels whose centres they cover
        {10, 10.5, true, 10, 19},
        {0.3, 5.1, false, 5, 5},  // narrower than a pixel: still one column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m0);
        Canvas cv(40, 10);
        Rows one = filled(1, 1, 1);
        const double m[6] = {c.m0, 0, 0, 2, c.m4, 4};
        EXPECT_EQ(cv.r.fillImageMask(maskRows, &one, 1, 1, m, c.glyph), RasterResult::Done);
        const std::vector<int> cols = cv.inkColumns(4);
        ASSERT_FALSE(cols.empty());
        EXPECT_EQ(cols.front(), c.first);
        EXPECT_EQ(cols.back(), c.last);
        EXPECT_EQ(int(cols.size()), c.last - c.first + 1);
    }
}

// The box filter's numbers: full coverage when enlarging and for a box of 7
// set samples (the mean is rounded to nearest, so a box of one value keeps
// it whatever its size), 128 for a checkerboard (127.5, halves going up).
TEST(RasterizerImageMask, ResamplingNumbers) {
    RasterBitmap bm(4, 4, 1, PixelMode::Gray8, 0, 1);
    Rasterizer r(&bm, false, nullptr);
    struct Case {
        std::vector<std::vector<uint8_t>> rows;
        int sw, sh;
        int expect;  // every scaled value
    };
    const Case cases[] = {
        {{{1}}, 8, 8, 255},
        {{{1, 1, 1, 1, 1, 1, 1}}, 1, 1, 255},
        {{{1, 0}, {0, 1}}, 1, 1, 128},
        {{{1, 0, 1, 0}, {0, 1, 0, 1}}, 2, 1, 128},  // rows shrink, columns shrink
        {{{1, 1}, {0, 0}}, 4, 1, 128},              // rows shrink, columns stretch
        {{{1, 0}}, 1, 3, 128},                      // rows stretch, columns shrink
        {{{1, 1, 0}}, 1, 1, 170},                   // 170 exactly
        {{{1, 0, 0}}, 1, 1, 85},                    // 85 exactly
        {{{1, 0, 0, 0, 0, 0, 0}}, 1, 1, 36},        // 36.43
    };
    for (const Case& c : cases) {
        Rows rows;
        rows.rows = c.rows;
        const int w = int(c.rows[0].size()), h = int(c.rows.size());
        RasterBitmap* s = r.resampleMask(maskRows, &rows, w, h, c.sw, c.sh);
        EXPECT_EQ(rows.next, h);  // every source row once
        ASSERT_EQ(s->getWidth(), c.sw);
        ASSERT_EQ(s->getHeight(), c.sh);
        for (int y = 0; y < c.sh; ++y) {
            for (int x = 0; x < c.sw; ++x) {
                EXPECT_EQ(s->getFirstRow()[y * s->getRowStride() + x], c.expect) << x << "," << y;
            }
        }
        delete s;
    }
    // Images: grey 0 and 255 shrunk to one pixel give 128; with a colour key
    // making half of the box transparent, alpha 128 and the colour the
    // average of all samples.
    Rows g;
    g.rows = {{0, 255}};
    RasterBitmap* s = r.resampleImage(grayRows, &g, PixelMode::Gray8, 1, false, 2, 1, 1, 1);
    EXPECT_EQ(s->getFirstRow()[0], 128);
    delete s;
    Rows ga;
    ga.rows = {{10, 0, 20, 255}};
    s = r.resampleImage(grayAlphaRows, &ga, PixelMode::Gray8, 1, true, 2, 1, 1, 1);
    EXPECT_EQ(s->getAlpha(0, 0), 128);
    EXPECT_EQ(s->getFirstRow()[0], 15);
    delete s;
    // Three values, 100 x 3 + 1 over three samples: 100.33 rounds down.
    Rows t;
    t.rows = {{100, 100, 101}};
    s = r.resampleImage(grayRows, &t, PixelMode::Gray8, 1, false, 3, 1, 1, 1);
    EXPECT_EQ(s->getFirstRow()[0], 100);
    delete s;
}

// With m3 < 0 the first source row lands at the bottom; a 90-degree
// rotation takes the transformed path and still lands where the matrix says.
TEST(RasterizerImageMask, FlipAndRotation) {
    {
        Canvas cv(10, 10);
        Rows r;
        r.rows = {{1}, {0}};
        const double m[6] = {1, 0, 0, -2, 0, 2};  // rows 0 and 1, flipped
        cv.r.fillImageMask(maskRows, &r, 1, 2, m, false);
        EXPECT_EQ(cv.gray(0, 1), 0);    // first source row: bottom
        EXPECT_EQ(cv.gray(0, 0), 255);  // second source row: top
        EXPECT_EQ(cv.gray(0, 2), 255);  // below the placement
    }
    {
        Canvas cv(12, 12);
        Rows r;
        r.rows = {{1, 0}};
        // u (along the row) runs down the page, v across: sample 0 covers
        // y 2..4, sample 1 y 4..6, both x 2..6.
        const double m[6] = {0, 4, 4, 0, 2, 2};
        EXPECT_EQ(cv.r.fillImageMask(maskRows, &r, 2, 1, m, false), RasterResult::Done);
        EXPECT_EQ(cv.gray(4, 3), 0);
        EXPECT_EQ(cv.gray(4, 5), 255);
        EXPECT_EQ(cv.gray(9, 3), 255);
    }
    // Quarter turns as thin as one pixel row, or less, cover that row only:
    // the square (2, 2)-(3, 3), and x 1..3 by y 2.2..2.7.
    const struct {
        double m[6];
        int inkPixels;
    } thin[] = {{{0, 1, -1, 0, 3, 2}, 1}, {{0, 0.5, -2, 0, 3, 2.2}, 2}};
    for (const auto& t : thin) {
        Canvas cv(8, 8);
        Rows one = filled(1, 1, 1);
        EXPECT_EQ(cv.r.fillImageMask(maskRows, &one, 1, 1, t.m, false), RasterResult::Done);
        EXPECT_EQ(cv.inkCount(), t.inkPixels);
        EXPECT_EQ(cv.inkColumns(2).size(), size_t(t.inkPixels));
    }
}

// A placement outside the clip reads nothing; a singular matrix is refused
// before reading.
TEST(RasterizerImageMask, NothingReadOutsideTheClipOrWhenSingular) {
    Canvas cv(20, 20);
    cv.r.getState()->clip->clipToRect(0, 0, 5, 5);
    Rows r = filled(4, 4, 1);
    const double outside[6] = {4, 0, 0, 4, 10, 10};
    EXPECT_EQ(cv.r.fillImageMask(maskRows, &r, 4, 4, outside, false), RasterResult::Done);
    const double rotatedOutside[6] = {3, 3, -3, 3, 14, 10};
    EXPECT_EQ(cv.r.fillImageMask(maskRows, &r, 4, 4, rotatedOutside, false), RasterResult::Done);
    EXPECT_EQ(cv.r.drawImage(grayRows, &r, PixelMode::Gray8, false, 4, 4, rotatedOutside),
              RasterResult::Done);
    const double singular[6] = {1, 1, 1, 1, 0, 0};
    EXPECT_EQ(cv.r.fillImageMask(maskRows, &r, 4, 4, singular, false),
              RasterResult::MatrixSingular);
    EXPECT_EQ(cv.r.drawImage(grayRows, &r, PixelMode::Gray8, false, 4, 4, singular),
              RasterResult::MatrixSingular);
    EXPECT_EQ(r.next, 0);
    EXPECT_EQ(cv.inkCount(), 0);
}

// A source that stops early (end of the image data) leaves its row buffer
// untouched: the missing rows come out blank, not as a copy of the last
// row delivered or as uninitialised bytes.
TEST(RasterizerImageMask, RowsMissingAtTheEndAreBlank) {
    for (int transformed = 0; transformed < 2; ++transformed) {
        SCOPED_TRACE(transformed);
        Canvas cv(20, 20);
        Rows r = filled(2, 4, 1);
        r.stopAfter = 1;
        const double straight[6] = {8, 0, 0, 16, 2, 2};
        const double sheared[6] = {8, 0, 0.5, 16, 2, 2};
        cv.r.fillImageMask(maskRows, &r, 2, 4, transformed ? sheared : straight, false);
        EXPECT_LT(cv.gray(5, 3), 255);    // the one row delivered (rows 2..5)
        EXPECT_EQ(cv.gray(5, 10), 255);   // later rows: nothing
        EXPECT_EQ(cv.gray(5, 16), 255);
    }
    Canvas cv(20, 20);
    Rows g = filled(2, 4, 200);
    g.stopAfter = 1;
    const double m[6] = {8, 0, 0, 16, 2, 2};
    cv.r.drawImage(grayRows, &g, PixelMode::Gray8, false, 2, 4, m);
    EXPECT_EQ(cv.gray(5, 3), 200);
    EXPECT_EQ(cv.gray(5, 12), 0);  // cleared rows: samples of 0, not a copy of 200
}

TEST(RasterizerImage, ModeChecks) {
    RasterBitmap bgr(4, 4, 1, PixelMode::Bgr24, 1, 1);
    Rasterizer rb(&bgr, false, nullptr);
    Rows r = filled(3, 1, 0);
    const double m[6] = {3, 0, 0, 1, 0, 0};
    EXPECT_EQ(rb.drawImage(grayRows, &r, PixelMode::Rgb24, false, 1, 1, m),
              RasterResult::ModeMismatch);
    EXPECT_EQ(rb.drawImage(grayRows, &r, PixelMode::Gray8, false, 1, 1, m),
              RasterResult::ModeMismatch);
    RasterBitmap bilevel(8, 8, 1, PixelMode::Bilevel, 0, 1);
    Rasterizer r1(&bilevel, false, nullptr);
    Rows g = filled(1, 1, 0);
    EXPECT_EQ(r1.drawImage(grayRows, &g, PixelMode::Gray8, false, 1, 1, m), RasterResult::Done);
    EXPECT_EQ(g.next, 1);
}

// Red, green, blue samples drawn into a Bgr24 bitmap keep their colours.
TEST(RasterizerImage, RgbIntoBgr) {
    RasterBitmap bgr(6, 2, 1, PixelMode::Bgr24, 1, 1);
    Rasterizer r(&bgr, false, nullptr);
    r.clear(kWhite, 255);
    Rows rgb;
    rgb.rows = {{255, 0, 0, 0, 255, 0, 0, 0, 255}};
    const double m[6] = {2.5, 0, 0, 0.5, 0, 0};  // 3 pixels wide, 1 high
    ASSERT_EQ(r.drawImage(grayRows, &rgb, PixelMode::Bgr24, false, 3, 1, m), RasterResult::Done);
    const uint8_t expect[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int x = 0; x < 3; ++x) {
        uint8_t p[3];
        bgr.getPixel(x, 0, p);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(expect[x], expect[x] + 3))
            << x;
    }
}

// A 100 x 100 image placed from (0, 0) to (100, 100) covers 100 x 100 pixels;
// clipped by a rectangle or by a path, it paints exactly the clipped part.
TEST(RasterizerImage, CoverageAndClipping) {
    {
        Canvas cv(120, 120);
        Rows g = filled(100, 100, 0);
        const double m[6] = {100, 0, 0, 100, 0, 0};
        cv.r.drawImage(grayRows, &g, PixelMode::Gray8, false, 100, 100, m);
        EXPECT_EQ(cv.inkCount(), 100 * 100);
    }
    {
        Canvas cv(120, 120);
        cv.r.getState()->clip->clipToRect(10.5, 0, 50, 120);
        Rows g = filled(100, 100, 0);
        const double m[6] = {100, 0, 0, 100, 0, 0};
        cv.r.drawImage(grayRows, &g, PixelMode::Gray8, false, 100, 100, m);
        for (int x = 0; x < 120; ++x) {
            const bool inside = cv.r.getState()->clip->testPoint(x, 50) && x < 100;
            EXPECT_EQ(cv.gray(x, 50) == 0, inside) << x;
        }
    }
}

// A 20000 x 20000 placement into a small clip makes temporary bitmaps of the
// clip's size and reads only the rows the clip shows: with the pixel limit
// set to a little more than the canvas, a bitmap of the placement's size
// could not even be made.
TEST(RasterizerImage, HugePlacementAllocatesByTheClip) {
    struct Restore {
        ~Restore() { RasterBitmap::setPixelLimit(0); }
    } restore;
    Canvas cv(60, 60);
    RasterBitmap::setPixelLimit(60 * 60 + 16);
    cv.r.getState()->clip->clipToRect(10, 10, 30, 30);
    const int n = 20000;
    // Rows of no bytes: the rasterizer's cleared row buffer stays black.
    Rows g;
    g.rows.assign(n, std::vector<uint8_t>());
    const double m[6] = {double(n), 0, 0, double(n), -100, -100};
    EXPECT_EQ(cv.r.drawImage(grayRows, &g, PixelMode::Gray8, false, n, n, m), RasterResult::Done);
    EXPECT_LT(g.next, 200);
    EXPECT_EQ(cv.gray(20, 20), 0);
    EXPECT_EQ(cv.gray(5, 5), 255);
    Rows mask;
    mask.rows.assign(n, std::vector<uint8_t>());
    const double rotated[6] = {double(n), double(n) / 3, -double(n) / 3, double(n), -300, -300};
    EXPECT_EQ(cv.r.fillImageMask(maskRows, &mask, n, n, rotated, false), RasterResult::Done);
    EXPECT_EQ(cv.r.drawImage(grayRows, &mask, PixelMode::Gray8, false, n, n, rotated),
              RasterResult::Done);
}

// A declared height far beyond the data (of two thousand million or one
// million rows, one exists) is resampled without asking the source for the
// missing rows: once a source has no row to give it is not asked again,
// whether the rows shrink or, placed a long way above the page, stretch.
TEST(RasterizerImage, DataEndingEarlyStopsTheRowLoop) {
    struct Case {
        int h;
        double height, y;
    };
    for (const Case& c : {Case{2000000000, 10, 2}, Case{1000000, 1e8, -5e7}}) {
        SCOPED_TRACE(c.h);
        Canvas cv(20, 20);
        Rows g = filled(4, 1, 200);
        const double m[6] = {10, 0, 0, c.height, 2, c.y};
        EXPECT_EQ(cv.r.drawImage(grayRows, &g, PixelMode::Gray8, false, 4, c.h, m),
                  RasterResult::Done);
        EXPECT_EQ(g.next, 2);  // the one row, then the one refusal
        EXPECT_EQ(cv.gray(5, 8), 0);  // blank rows: samples of 0
        Rows mask = filled(4, 1, 1);
        EXPECT_EQ(cv.r.fillImageMask(maskRows, &mask, 4, c.h, m, false), RasterResult::Done);
        EXPECT_EQ(mask.next, 2);
    }
}

namespace {

// The same 1-bit rows packed, for a PackedRowSource.
struct PackedRows {
    std::vector<std::vector<uint8_t>> rows;
    int next = 0;
    int stopAfter = 1 << 30;
};

bool packedRows(void* data, const uint8_t** row) {
    auto* r = static_cast<PackedRows*>(data);
    const int i = r->next++;
    if (i >= r->stopAfter || i >= int(r->rows.size())) return false;
    *row = r->rows[i].data();
    return true;
}

}  // namespace

// A source that hands out its 1-bit rows packed gives the same resampled
// bytes as the same rows one byte a sample: masks (levels 0 and 1, either
// sense) and grey and RGB images (two colours), shrinking and stretching,
// windows starting off a byte boundary, and sources that end early.
TEST(RasterizerImage, PackedOneBitRowsResampleLikeByteRows) {
    RasterBitmap page(4, 4, 1, PixelMode::Rgb24, 0, 1);
    Rasterizer r(&page, false, nullptr);
    struct Case {
        int w, h, sw, sh;
        ResampleWindow win;
        int stopAfter;
    };
    const Case cases[] = {
        {1000, 300, 7, 3, {0, 0, 7, 3}, 1 << 30},      // far larger than its placement
        {1000, 300, 37, 11, {5, 2, 29, 8}, 1 << 30},  // a window inside the grid
        {77, 13, 5, 40, {1, 3, 4, 30}, 1 << 30},      // columns shrink, rows stretch
        {13, 9, 40, 30, {3, 1, 33, 25}, 1 << 30},     // both stretch
        {203, 61, 20, 6, {0, 0, 20, 6}, 25},          // the source ends early
        {9, 2, 9, 2, {0, 0, 9, 2}, 1 << 30},          // one to one
    };
    const uint8_t levelSets[][2][3] = {{{0}, {1}}, {{1}, {0}}, {{30}, {220}}, {{10, 200, 90}, {250, 0, 60}}};
    for (const Case& c : cases) {
        uint32_t seed = 12345u + uint32_t(c.w);
        PackedRows packedData;
        std::vector<std::vector<uint8_t>> bits(c.h, std::vector<uint8_t>(c.w));
        for (int y = 0; y < c.h; ++y) {
            std::vector<uint8_t> row((c.w + 7) / 8 + 1, 0);
            for (int x = 0; x < c.w; ++x) {
                seed = seed * 1103515245u + 12345u;
                // Runs and noise: long runs where y is even.
                const int v = (y % 2 == 0) ? ((x / 37 + y) % 3 == 0) : int((seed >> 16) & 1);
                bits[y][x] = uint8_t(v);
                if (v) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
            packedData.rows.push_back(row);
        }
        for (int set = 0; set < 4; ++set) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.sw) + "x" +
                         std::to_string(c.sh) + " levels " + std::to_string(set));
            const bool mask = set < 2;
            const int nc = set == 3 ? 3 : 1;
            Rows byteRows;
            byteRows.stopAfter = c.stopAfter;
            for (int y = 0; y < c.h; ++y) {
                std::vector<uint8_t> row(size_t(c.w) * nc);
                for (int x = 0; x < c.w; ++x)
                    for (int k = 0; k < nc; ++k) row[size_t(x) * nc + k] = levelSets[set][bits[y][x]][k];
                byteRows.rows.push_back(row);
            }
            PackedRows p = packedData;
            p.stopAfter = c.stopAfter;
            PackedRowSource source{packedRows, &p, {}};
            std::memcpy(source.levels, levelSets[set], sizeof source.levels);
            const PixelMode mode = nc == 3 ? PixelMode::Rgb24 : PixelMode::Gray8;
            RasterBitmap* a = mask ? r.resampleMask(maskRows, &byteRows, c.w, c.h, c.sw, c.sh, &c.win)
                                   : r.resampleImage(grayRows, &byteRows, mode, nc, false, c.w, c.h, c.sw, c.sh, &c.win);
            RasterBitmap* b = mask ? r.resampleMask(maskRows, nullptr, c.w, c.h, c.sw, c.sh, &c.win, &source)
                                   : r.resampleImage(grayRows, nullptr, mode, nc, false, c.w, c.h, c.sw, c.sh, &c.win,
                                                     &source);
            ASSERT_EQ(a->getWidth(), b->getWidth());
            ASSERT_EQ(a->getHeight(), b->getHeight());
            int differing = 0;
            for (int y = 0; y < a->getHeight(); ++y)
                differing += std::memcmp(a->getFirstRow() + int64_t(y) * a->getRowStride(),
                                         b->getFirstRow() + int64_t(y) * b->getRowStride(), size_t(c.win.w) * nc) != 0;
            EXPECT_EQ(differing, 0);
            delete a;
            delete b;
        }
    }
}

namespace {

// w x h samples of n bytes each, every byte different from its neighbours.
Rows sampleRows(int w, int h, int n) {
    Rows r;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row(size_t(w) * n);
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t((i * 67 + size_t(y) * 151 + 13) & 255);
        r.rows.push_back(row);
    }
    return r;
}

// Mask rows of 0 and 1 in a pattern of runs and single samples.
Rows maskPattern(int w, int h) {
    Rows r;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row(w);
        for (int x = 0; x < w; ++x) row[x] = uint8_t(((x + 2 * y) % 5 < 2) || x == y);
        r.rows.push_back(row);
    }
    return r;
}

}  // namespace

// Axis-aligned placements are resampled and painted a band of rows at a
// time. Bands of one row, of a few rows and of the whole window give the same
// page: masks and images (grey, grey with alpha, RGB into both 24-bit modes,
// grey into a halftoned 1-bit page), stretched and shrunk, upright and
// flipped, unclipped, under a rectangle with fractional edges (an inner part
// painted directly, the edges through the clip) and under a triangle with
// and without anti-aliasing, and sources that end early. Then the band form
// against the whole resampled copy: an unclipped opaque image shows exactly
// the copy's samples, its rows reversed when flipped.
TEST(RasterizerImage, BandsPaintLikeTheWholeWindow) {
    enum Kind { Mask, Gray, GrayAlpha, Rgb };
    enum ClipKind { NoClip, RectClip, TriangleClip };
    struct Case {
        const char* name;
        Kind kind;
        PixelMode mode;
        int w, h;
        double m[6];
        ClipKind clip;
        bool aa;
        int stopAfter;
    };
    const Case cases[] = {
        {"mask stretched", Mask, PixelMode::Gray8, 5, 4, {29.3, 0, 0, 27.6, 3.2, 4.1}, NoClip, false, 1 << 30},
        {"mask flipped, rect", Mask, PixelMode::Gray8, 5, 4, {29.3, 0, 0, -27.6, 3.2, 31.7}, RectClip, true, 1 << 30},
        {"mask flipped, triangle aa", Mask, PixelMode::Rgb24, 7, 5, {31, 0, 0, -29.5, 2.5, 32.2}, TriangleClip, true, 1 << 30},
        {"mask shrunk, triangle", Mask, PixelMode::Gray8, 90, 70, {33, 0, 0, -30, 3, 33}, TriangleClip, false, 1 << 30},
        {"grey flipped, triangle aa", Gray, PixelMode::Gray8, 4, 6, {30.4, 0, 0, -31.1, 4.6, 33.3}, TriangleClip, true, 1 << 30},
        {"grey into 1-bit, rect", Gray, PixelMode::Bilevel, 4, 6, {30.4, 0, 0, -31.1, 4.6, 33.3}, RectClip, false, 1 << 30},
        {"grey alpha flipped, triangle aa", GrayAlpha, PixelMode::Gray8, 3, 5, {32, 0, 0, -30, 1.5, 31.5}, TriangleClip, true, 1 << 30},
        {"grey alpha upright, rect aa", GrayAlpha, PixelMode::Gray8, 3, 5, {32, 0, 0, 30, 1.5, 1.5}, RectClip, true, 1 << 30},
        {"rgb into bgr flipped, rect", Rgb, PixelMode::Bgr24, 4, 3, {33.7, 0, 0, -28.2, 0.6, 30.9}, RectClip, false, 1 << 30},
        {"rgb shrunk flipped, triangle aa", Rgb, PixelMode::Rgb24, 60, 50, {23, 0, 0, -31, 5, 33}, TriangleClip, true, 1 << 30},
        {"grey ends early, flipped", Gray, PixelMode::Gray8, 4, 6, {30, 0, 0, -32, 4, 33}, RectClip, true, 2},
        {"mask ends early, shrunk", Mask, PixelMode::Gray8, 80, 90, {30, 0, 0, -32, 4, 33}, NoClip, false, 20},
    };
    const int bandBytes[] = {1, 40, 100, 333};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](int band, RasterBitmap* page) {
            Rasterizer r(page, c.aa, nullptr);
            r.clear(RasterColor{{200, 120, 40, 0}}, 255);
            r.setFillPattern(std::make_unique<SolidColorPattern>(RasterColor{{10, 90, 250, 0}}));
            r.imageBandBytes = band;
            if (c.clip == RectClip) r.getState()->clip->clipToRect(6.4, 5.7, 27.3, 29.6);
            if (c.clip == TriangleClip) {
                RasterPath tri;
                tri.moveTo(2.3, 3.1);
                tri.lineTo(35.6, 9.4);
                tri.lineTo(12.2, 33.8);
                tri.close(true);
                r.clipToPath(tri, false);
            }
            Rows rows = c.kind == Mask ? maskPattern(c.w, c.h)
                                       : sampleRows(c.w, c.h, c.kind == Gray ? 1 : 2 + (c.kind == Rgb));
            rows.stopAfter = c.stopAfter;
            if (c.kind == Mask) {
                ASSERT_EQ(r.fillImageMask(maskRows, &rows, c.w, c.h, c.m, false), RasterResult::Done);
            } else if (c.kind == GrayAlpha) {
                ASSERT_EQ(r.drawImage(grayAlphaRows, &rows, PixelMode::Gray8, true, c.w, c.h, c.m),
                          RasterResult::Done);
            } else {
                const PixelMode src = c.kind == Rgb ? c.mode : PixelMode::Gray8;
                ASSERT_EQ(r.drawImage(grayRows, &rows, src, false, c.w, c.h, c.m), RasterResult::Done);
            }
        };
        const int W = 40, H = 36;
        RasterBitmap whole(W, H, 1, c.mode, 1, 1);
        draw(INT32_MAX, &whole);
        const size_t colorBytes = size_t(whole.getRowStride()) * H;
        for (int band : bandBytes) {
            SCOPED_TRACE(band);
            RasterBitmap banded(W, H, 1, c.mode, 1, 1);
            draw(band, &banded);
            EXPECT_EQ(std::memcmp(whole.getFirstRow(), banded.getFirstRow(), colorBytes), 0);
            EXPECT_EQ(std::memcmp(whole.getAlphaPlane(), banded.getAlphaPlane(), size_t(W) * H), 0);
        }
    }

    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        // Pixels 3..22 x 5..19: a 20 x 15 grid.
        const double m[6] = {20, 0, 0, flip ? -15.0 : 15.0, 3, flip ? 20.0 : 5.0};
        Canvas cv(30, 30);
        cv.r.imageBandBytes = 1;
        Rows rows = sampleRows(3, 7, 1);
        ASSERT_EQ(cv.r.drawImage(grayRows, &rows, PixelMode::Gray8, false, 3, 7, m), RasterResult::Done);
        Rows again = sampleRows(3, 7, 1);
        RasterBitmap* copy = cv.r.resampleImage(grayRows, &again, PixelMode::Gray8, 1, false, 3, 7, 20, 15);
        int differing = 0;
        for (int y = 0; y < 15; ++y) {
            const int row = flip ? 14 - y : y;
            for (int x = 0; x < 20; ++x) differing += cv.gray(3 + x, 5 + y) != copy->getFirstRow()[row * copy->getRowStride() + x];
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(cv.gray(2, 10), 255);
        EXPECT_EQ(cv.gray(23, 10), 255);
        EXPECT_EQ(cv.gray(10, 4), 255);
        EXPECT_EQ(cv.gray(10, 20), 255);
        delete copy;
    }
}

// An image drawn again through a ScaledImageCopy: the first draw reads the
// source and keeps nothing, the second (asked to make the copy) reads it
// once more, as far as the whole grid needs, and keeps it, and later draws of the same scaled size read
// nothing; every draw paints exactly what a plain draw paints. Grey, grey
// with alpha and RGB into a BGR page; upright, flipped, shrunk, under a
// clip rectangle and an anti-aliased triangle, and rotated. A draw at
// another size reads the source again and keeps a second grid.
TEST(RasterizerImage, CopiesPaintLikeReading) {
    enum Kind { Gray, GrayAlpha, Rgb };
    struct Case {
        const char* name;
        Kind kind;
        PixelMode mode;
        int w, h;
        double m[6];
        bool triangle, aa;
    };
    const Case cases[] = {
        {"grey upright", Gray, PixelMode::Gray8, 4, 6, {30.4, 0, 0, 31.1, 4.6, 3.3}, false, false},
        {"grey flipped, triangle aa", Gray, PixelMode::Gray8, 5, 3, {30.4, 0, 0, -31.1, 4.6, 33.3}, true, true},
        {"grey shrunk flipped", Gray, PixelMode::Gray8, 300, 200, {29, 0, 0, -30, 5, 33}, false, true},
        {"grey alpha, triangle", GrayAlpha, PixelMode::Gray8, 3, 5, {32, 0, 0, -30, 1.5, 31.5}, true, false},
        {"rgb into bgr, rect", Rgb, PixelMode::Bgr24, 4, 3, {33.7, 0, 0, -28.2, 0.6, 30.9}, false, false},
        {"grey rotated, triangle aa", Gray, PixelMode::Gray8, 50, 40, {20, 12, -14, 22, 16, 2}, true, true},
        {"rgb rotated shrunk", Rgb, PixelMode::Rgb24, 90, 70, {-20, 15, 18, 21, 25, 3}, false, false},
    };
    const int W = 40, H = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.kind == Gray ? 1 : c.kind == GrayAlpha ? 2 : 3;
        auto draw = [&](ScaledImageCopy* copy, const double* m, RasterBitmap* page) {
            Rasterizer r(page, c.aa, nullptr);
            r.clear(RasterColor{{200, 120, 40, 0}}, 255);
            if (c.triangle) {
                RasterPath tri;
                tri.moveTo(2.3, 3.1);
                tri.lineTo(35.6, 9.4);
                tri.lineTo(12.2, 33.8);
                tri.close(true);
                r.clipToPath(tri, false);
            } else {
                r.getState()->clip->clipToRect(3.4, 2.7, 31.3, 29.6);
            }
            Rows rows = sampleRows(c.w, c.h, n);
            const PixelMode src = c.kind == Rgb ? c.mode : PixelMode::Gray8;
            EXPECT_EQ(r.drawImage(c.kind == GrayAlpha ? grayAlphaRows : grayRows, &rows, src,
                                  c.kind == GrayAlpha, c.w, c.h, m, nullptr, copy),
                      RasterResult::Done);
            return rows.next;
        };
        RasterBitmap plain(W, H, 1, c.mode, 1, 1);
        const int rowsRead = draw(nullptr, c.m, &plain);
        EXPECT_GT(rowsRead, 0);
        const size_t colorBytes = size_t(plain.getRowStride()) * H;
        ScaledImageCopy copy;
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            copy.make = k > 0;
            RasterBitmap page(W, H, 1, c.mode, 1, 1);
            // Making the copy reads as far as the whole grid needs.
            const int read = draw(&copy, c.m, &page);
            if (k == 0) {
                EXPECT_EQ(read, rowsRead);
            } else if (k == 1) {
                EXPECT_GE(read, rowsRead);
            } else {
                EXPECT_EQ(read, 0);
            }
            EXPECT_EQ(copy.grids.size(), k > 0 ? 1u : 0u);
            EXPECT_EQ(std::memcmp(plain.getFirstRow(), page.getFirstRow(), colorBytes), 0);
            EXPECT_EQ(std::memcmp(plain.getAlphaPlane(), page.getAlphaPlane(), size_t(W) * H), 0);
        }
        double smaller[6];
        for (int i = 0; i < 6; ++i) smaller[i] = c.m[i] * 0.75;
        RasterBitmap page(W, H, 1, c.mode, 1, 1);
        EXPECT_GT(draw(&copy, smaller, &page), 0);
        EXPECT_EQ(copy.grids.size(), 2u);
        EXPECT_EQ(draw(&copy, smaller, &page), 0);
        EXPECT_EQ(draw(&copy, c.m, &page), 0);
    }
}

// A placement reaching far past the page keeps no copy of its grid, even
// when asked to make one: the grid would be many times the pixels it
// paints (a 4 x 6 picture drawn 4,000 points wide on a page of 40 x 36
// would make a grid of 16 MB at each size drawn). It paints as a plain draw
// does, upright or turned; the same picture drawn within the page is kept.
TEST(RasterizerImage, APlacementFarPastThePageKeepsNoCopy) {
    struct Case {
        const char* name;
        double m[6];
        bool kept;
    };
    const Case cases[] = {
        {"upright, far past the page", {4000, 0, 0, 4000, -1000, -1000}, false},
        {"turned, far past the page", {1600, 900, -900, 1600, -500, -500}, false},
        {"upright, within the page", {30.4, 0, 0, 31.1, 4.6, 3.3}, true},
    };
    const int W = 40, H = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](ScaledImageCopy* copy, RasterBitmap* page) {
            Rasterizer r(page, false, nullptr);
            r.clear(kWhite, 255);
            Rows rows = sampleRows(4, 6, 1);
            EXPECT_EQ(r.drawImage(grayRows, &rows, PixelMode::Gray8, false, 4, 6, c.m, nullptr, copy),
                      RasterResult::Done);
        };
        RasterBitmap plain(W, H, 1, PixelMode::Gray8, 1, 1);
        draw(nullptr, &plain);
        ScaledImageCopy copy;
        copy.make = true;
        RasterBitmap page(W, H, 1, PixelMode::Gray8, 1, 1);
        draw(&copy, &page);
        EXPECT_EQ(copy.grids.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(std::memcmp(plain.getFirstRow(), page.getFirstRow(), size_t(plain.getRowStride()) * H), 0);
    }
}

// A mask's pixels are paid for before its first row is read, each at what
// the way it is painted takes: straight through the pipe when upright (also
// when it reaches far past the bitmap, as a glyph larger than the page
// does), more when turned (each pixel's cell looked up in the scaled mask),
// and more again a pixel at a time through an anti-aliased clip. A turned
// placement whose corners lie past the device's range has a grid far
// coarser than the pixels it covers; each pixel is paid for all the same.
TEST(RasterizerImageMask, PixelsArePaidForBeforeTheFirstRowIsReadAtTheirPathsWeight) {
    struct Case {
        const char* name;
        double m[6];
        bool pathClip;
        int64_t weight;
    };
    const int64_t upright = Rasterizer::kUprightMaskPixelWeight;
    const int64_t turned = Rasterizer::kTurnedMaskPixelWeight;
    const int64_t clipped = Rasterizer::kClippedPixelWeight;
    const Case cases[] = {
        {"upright, inside", {120, 0, 0, -120, 40, 160}, false, upright},
        {"upright, far past the bitmap", {3000, 0, 0, -3000, -1400, 1600}, false, upright},
        {"upright, through a clip", {3000, 0, 0, -3000, -1400, 1600}, true, upright + clipped},
        {"turned, far past the bitmap", {2700, 300, 300, -2700, -1400, 1600}, false, turned},
        {"turned, through a clip", {2700, 300, 300, -2700, -1400, 1600}, true, turned + clipped},
        // 400 million pixels long; its far end covers the whole bitmap.
        {"turned, corners past the device's range",
         {757460, 282930, -1.39778e8, 3.74214e8, 1.39778e8 - 300, -3.74214e8 + 400}, false, turned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(200, 200, true);
        // The bitmap but for a corner cut off: most of it painted, its edge
        // rows a pixel at a time through the clip.
        if (c.pathClip) clipCornerOff(&cv);
        PageWorkBudget budget(200 * 200);
        cv.r.workBudget = &budget;
        PaidAtFirstRow w{filled(64, 64, 1), &budget};
        ASSERT_EQ(cv.r.fillImageMask(paidMaskRows, &w, 64, 64, c.m, true), RasterResult::Done);
        const int painted = cv.inkCount();
        EXPECT_GT(painted, 4000);
        EXPECT_GE(double(w.paidAtFirstRow),
                  std::floor(double(painted) * double(c.weight) * PageWorkBudget::kPixelWork));
    }
}

// An image's pixels are paid for before its first row is read, each at what
// the way it is painted takes: straight through the pipe when upright,
// more when turned (each pixel's cell looked up in the scaled image and its
// colour read), the general pipe's weight when that is more (a
// translucent image), upright or turned, and more again a pixel at a time
// through an anti-aliased clip of paths; a placement whose corners lie past
// the device's range, however coarse its grid, for every pixel it covers.
TEST(RasterizerImage, PixelsArePaidForBeforeTheFirstRowIsReadAtTheirPathsWeight) {
    struct Case {
        const char* name;
        double m[6];
        double alpha;
        bool pathClip;
        int64_t weight;
    };
    const int64_t upright = Rasterizer::kImagePixelWeight;
    const int64_t turned = Rasterizer::kTurnedImagePixelWeight;
    const int64_t general = Rasterizer::kGeneralPipeWeight;
    const int64_t clipped = Rasterizer::kClippedPixelWeight;
    static_assert(Rasterizer::kTurnedImagePixelWeight > Rasterizer::kImagePixelWeight);
    const Case cases[] = {
        {"upright", {180, 0, 0, -180, 10, 190}, 1, false, upright},
        {"turned, far past the bitmap", {2700, 300, 300, -2700, -1400, 1600}, 1, false, turned},
        {"skewed", {150, 0, 60, -150, 10, 170}, 1, false, turned},
        {"upright, translucent", {180, 0, 0, -180, 10, 190}, 0.5, false, general},
        {"turned, translucent", {2700, 300, 300, -2700, -1400, 1600}, 0.5, false,
         std::max(turned, general)},
        {"upright, through a clip", {180, 0, 0, -180, 10, 190}, 1, true, upright + clipped},
        {"turned, through a clip", {2700, 300, 300, -2700, -1400, 1600}, 1, true, turned + clipped},
        // 400 million pixels long; its far end covers the whole bitmap.
        {"turned, corners past the device's range",
         {757460, 282930, -1.39778e8, 3.74214e8, 1.39778e8 - 300, -3.74214e8 + 400}, 1, false, turned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(200, 200, c.pathClip);
        if (c.pathClip) clipCornerOff(&cv);
        cv.r.setFillAlpha(c.alpha);
        PageWorkBudget budget(200 * 200);
        cv.r.workBudget = &budget;
        PaidAtFirstRow w{filled(64, 64, 0), &budget};
        ASSERT_EQ(cv.r.drawImage(paidGrayRows, &w, PixelMode::Gray8, false, 64, 64, c.m),
                  RasterResult::Done);
        const int painted = cv.inkCount();
        EXPECT_GT(painted, 10000);
        EXPECT_GE(double(w.paidAtFirstRow),
                  std::floor(double(painted) * double(c.weight) * PageWorkBudget::kPixelWork));
    }
}

// An upright image placed as a few tall columns or a few wide rows, or
// shrunk, costs more than its painted pixels: each device row of the
// placement and each pixel the resampler works out from box sums (every
// window row when the rows shrink, a row for each source row when they
// stretch) are paid for with them, before the first row is read. A page
// that cannot afford them reads and paints nothing of the image.
TEST(RasterizerImage, RowsAndResampledPixelsArePaidForBeforeTheFirstRowIsRead) {
    struct Case {
        const char* name;
        int w, h;      // source samples
        double m[6];   // placement in the 200 x 200 bitmap
        int rows;      // device rows of the placement
        int workedOutRows;  // scaled rows the resampler works out
    };
    const Case cases[] = {
        {"tall and narrow, stretched", 6, 96, {12, 0, 0, -190, 10, 195}, 190, 96},
        {"wide and short, shrunk", 64, 64, {180, 0, 0, -8, 10, 100}, 8, 8},
        {"shrunk both ways", 64, 64, {30, 0, 0, -30, 10, 100}, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int columns = int(c.m[0]);
        const double need = (double(columns) * c.rows * Rasterizer::kImagePixelWeight +
                             double(columns) * c.workedOutRows * Rasterizer::kResampledPixelWeight +
                             double(c.rows) * Rasterizer::kImageRowPixels) *
                            PageWorkBudget::kPixelWork;
        {
            Canvas cv(200, 200);
            PageWorkBudget budget(200 * 200);
            cv.r.workBudget = &budget;
            PaidAtFirstRow w{filled(c.w, c.h, 0), &budget};
            ASSERT_EQ(cv.r.drawImage(paidGrayRows, &w, PixelMode::Gray8, false, c.w, c.h, c.m),
                      RasterResult::Done);
            EXPECT_EQ(cv.inkCount(), columns * c.rows);
            EXPECT_GE(double(w.paidAtFirstRow), std::floor(need));
        }
        {
            // A unit short of the charge: nothing read, nothing painted.
            Canvas cv(200, 200);
            PageWorkBudget budget(200 * 200);
            ASSERT_TRUE(budget.spendWork(PageWorkBudget::kMaxWork - (int64_t(std::floor(need)) - 1)));
            cv.r.workBudget = &budget;
            Rows rows = filled(c.w, c.h, 0);
            ASSERT_EQ(cv.r.drawImage(grayRows, &rows, PixelMode::Gray8, false, c.w, c.h, c.m),
                      RasterResult::Done);
            EXPECT_EQ(rows.next, 0);
            EXPECT_EQ(cv.inkCount(), 0);
            EXPECT_TRUE(budget.workSpent());
        }
    }
}

// The build targets the baseline x86-64 instruction set, where a plain bit
// count compiles to a call of the compiler's library routine for every
// word; the 1-bit reduction counts with the popcnt instruction where the
// processor has it and with bit arithmetic elsewhere. No part of the
// engine calls the library routine.
TEST(RasterizerImage, BitCountsNeedNoLibraryCall) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("nm"), "nm (binutils)");
    const qvxtest::CommandResult undefined =
        qvxtest::runCommand({"nm", "--undefined-only", QVX_ENGINE_LIBRARY});
    ASSERT_EQ(undefined.exitCode, 0);
    ASSERT_NE(undefined.output.find("memAlloc"), std::string::npos);  // the listing is real
    EXPECT_EQ(undefined.output.find("__popcount"), std::string::npos);
}
