#include "raster/paint/Rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "foundation/Memory.h"
#include "raster/scan/FlattenedPath.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/fonts/RasterFont.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterMath.h"
#include "raster/paint/RasterBlend.h"
#include "raster/state/RasterClip.h"
#include "raster/scan/RasterPath.h"
#include "raster/scan/SpanScanner.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"
#include "support/ChildMemory.h"
#include "support/HeapWatch.h"

namespace {

using Pts = std::vector<std::pair<double, double>>;

Pts pointsOf(const RasterPath& p) {
    Pts v;
    for (int i = 0; i < p.getLength(); ++i) v.push_back({p.getPoints()[i].x, p.getPoints()[i].y});
    return v;
}

const RasterColor kWhite{{255, 255, 255, 0}};
const RasterColor kBlack{{0, 0, 0, 0}};

}  // namespace

TEST(Rasterizer, StateOperations) {
    RasterBitmap bm(10, 10, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, true, nullptr);
    EXPECT_EQ(r.restoreState(), RasterResult::NothingSaved);
    r.setFlatness(0.25);
    EXPECT_EQ(r.getState()->flatness, 1.0);
    r.setLineWidth(3);
    r.saveState();
    r.setLineWidth(5);
    RasterPath clipPath;
    clipPath.moveTo(0, 0);
    clipPath.lineTo(5, 0);
    clipPath.lineTo(0, 5);
    r.clipToPath(clipPath, false);
    EXPECT_EQ(r.getState()->clip->getClipCount(), 1);
    EXPECT_EQ(r.restoreState(), RasterResult::Done);
    EXPECT_EQ(r.getState()->lineWidth, 3);
    EXPECT_EQ(r.getState()->clip->getClipCount(), 0);
    r.saveState();
    r.saveState();  // the destructor discards what is left

    RasterPath empty;
    EXPECT_EQ(r.stroke(empty), RasterResult::PathEmpty);
    EXPECT_EQ(r.fill(empty, false), RasterResult::PathEmpty);
    RasterPath line;
    line.moveTo(1, 1);
    line.lineTo(8, 8);
    const double zeros[2] = {0, 0};
    r.setLineDash(zeros, 2, 0);
    EXPECT_EQ(r.stroke(line), RasterResult::PathEmpty);
}

TEST(Rasterizer, ClearInEveryMode) {
    RasterBitmap bgr(3, 2, 1, PixelMode::Bgr24, 1, 1);
    Rasterizer r(&bgr, false, nullptr);
    r.clear(RasterColor{{255, 0, 0, 0}}, 7);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bgr.getFirstRow()[3 * i], 0);
        EXPECT_EQ(bgr.getFirstRow()[3 * i + 2], 255);
        EXPECT_EQ(bgr.getAlphaPlane()[i], 7);
    }
    RasterBitmap bits(9, 2, 1, PixelMode::Bilevel, 0, 1);
    Rasterizer rb(&bits, false, nullptr);
    rb.clear(RasterColor{{0x80, 0, 0, 0}}, 0);
    EXPECT_EQ(bits.getFirstRow()[3], 0xFF);
    rb.clear(RasterColor{{0x7F, 0, 0, 0}}, 0);
    EXPECT_EQ(bits.getFirstRow()[0], 0x00);
}

TEST(Rasterizer, DashPattern) {
    struct Case {
        std::vector<double> dash;
        double phase;
        Pts expected;
    };
    const Case cases[] = {
        // Phase 5 of 3, 1 reduces to 1: one unit into the first dash.
        {{3, 1}, 5, {{0, 0}, {2, 0}, {3, 0}, {6, 0}, {7, 0}, {10, 0}}},
        {{3, 1}, 0, {{0, 0}, {3, 0}, {4, 0}, {7, 0}, {8, 0}, {10, 0}}},
        {{2, 3}, 2, {{3, 0}, {5, 0}, {8, 0}, {10, 0}}},  // starts in the gap
        {{4}, -1, {{0, 0}, {1, 0}, {5, 0}, {9, 0}}},  // phase -1 is 3 of 4
        // A pattern cutting the path into too many pieces leaves it solid.
        {{1e-9}, 0, {{0, 0}, {10, 0}}},
        // A negative entry cannot make progress: solid as well.
        {{2, -1}, 0, {{0, 0}, {10, 0}}},
    };
    RasterBitmap bm(4, 4, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, false, nullptr);
    for (const Case& c : cases) {
        RasterPath line;
        line.moveTo(0, 0);
        line.lineTo(10, 0);
        r.setLineDash(c.dash.data(), int(c.dash.size()), c.phase);
        std::unique_ptr<RasterPath> d(r.applyDashPattern(line));
        const Pts got = pointsOf(*d);
        ASSERT_EQ(got.size(), c.expected.size()) << c.dash[0] << " phase " << c.phase;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-9) << i;
            EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-9) << i;
        }
    }
    // A phase that reduces to the whole pattern length by rounding stops the
    // start search at the last entry instead of reading past it.
    for (double phase : {-1e-17, -1e-16, 0.3 - 1e-17, 1e300, double(NAN)}) {
        const double dash[2] = {0.1, 0.2};
        r.setLineDash(dash, 2, phase);
        RasterPath line;
        line.moveTo(0, 0);
        line.lineTo(1, 0);
        std::unique_ptr<RasterPath> d(r.applyDashPattern(line));
        EXPECT_GT(d->getLength(), 0) << phase;
    }
}

TEST(Rasterizer, StrokeOutlineGeometry) {
    RasterBitmap bm(4, 4, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, false, nullptr);
    RasterPath seg;
    seg.moveTo(0, 0);
    seg.lineTo(10, 0);
    struct Case {
        int cap;
        Pts expected;
    };
    const Case cases[] = {
        {0, {{0, 1}, {0, -1}, {10, -1}, {10, 1}, {0, 1}}},
        {2, {{0, 1}, {-1, 1}, {-1, -1}, {0, -1}, {10, -1}, {11, -1}, {11, 1}, {10, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        r.setLineCap(c.cap);
        std::unique_ptr<RasterPath> o(r.buildStrokePath(seg, 2, false));
        EXPECT_EQ(pointsOf(*o), c.expected) << "cap " << c.cap;
    }
    // Round caps: two curves at each end.
    r.setLineCap(1);
    std::unique_ptr<RasterPath> round(r.buildStrokePath(seg, 2, false));
    EXPECT_EQ(round->getLength(), 1 + 6 + 1 + 6 + 1);

    // A right-angle corner: the miter point lies r * sqrt(2) from the corner
    // with limit 10, and the corner is bevelled with limit 1.4; a segment
    // turning back is always bevelled.
    struct JoinCase {
        double x2, y2, limit;
        bool miter;
    };
    for (const JoinCase& j : {JoinCase{10, 10, 10, true}, JoinCase{10, 10, 1.4, false},
                              JoinCase{0, 0, 1000, false}}) {
        RasterPath corner;
        corner.moveTo(0, 0);
        corner.lineTo(10, 0);
        corner.lineTo(j.x2, j.y2);
        r.setLineCap(0);
        r.setLineJoin(0);
        r.setMiterLimit(j.limit);
        std::unique_ptr<RasterPath> o(r.buildStrokePath(corner, 2, false));
        // Segment 0: 5 points; the join: move, 2 or 3 lines, close; segment 1: 5 points.
        const int joinPoints = j.miter ? 5 : 4;
        ASSERT_EQ(o->getLength(), 5 + joinPoints + 5) << j.limit;
        if (j.miter) {
            const RasterPoint& m = o->getPoints()[5 + 2];
            EXPECT_NEAR(std::hypot(m.x - 10, m.y - 0), std::sqrt(2.0), 1e-12);
        }
    }

    // One point: a circle with round caps, nothing otherwise; zero-length
    // segments inside a subpath are skipped.
    RasterPath dot;
    dot.moveTo(3, 3);
    dot.lineTo(3, 3);
    for (int cap : {0, 1, 2}) {
        r.setLineCap(cap);
        std::unique_ptr<RasterPath> o(r.buildStrokePath(dot, 2, false));
        EXPECT_EQ(o->getLength(), cap == 1 ? 13 : 0) << cap;
    }
    RasterPath withRepeat;
    withRepeat.moveTo(0, 0);
    withRepeat.lineTo(5, 0);
    withRepeat.lineTo(5, 0);
    withRepeat.lineTo(10, 0);
    r.setLineCap(0);
    r.setLineJoin(2);
    std::unique_ptr<RasterPath> o(r.buildStrokePath(withRepeat, 2, false));
    // Two segments of 5 points and one bevel join of 4.
    EXPECT_EQ(o->getLength(), 14);
}

TEST(Rasterizer, StrokeAdjustHintsOnRectangles) {
    RasterBitmap bm(20, 20, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, false, nullptr);
    r.setStrokeAdjust(1);
    struct Case {
        int points;
        bool close;
        int length, hints;
    };
    for (const Case& c : {Case{4, false, 5, 2}, Case{5, true, 5, 2}, Case{6, false, 6, 0}}) {
        RasterPath p;
        p.moveTo(1.2, 1.2);
        const double xs[5] = {8.7, 8.7, 1.2, 1.2, 4};
        const double ys[5] = {1.2, 8.7, 8.7, 1.2, 4};
        for (int i = 1; i < c.points - (c.close ? 1 : 0); ++i) p.lineTo(xs[i - 1], ys[i - 1]);
        if (c.close) p.close(false);
        ASSERT_EQ(p.getLength(), c.points);
        r.fill(p, false);
        EXPECT_EQ(p.getLength(), c.length) << c.points;
        EXPECT_EQ(p.getHintCount(), c.hints) << c.points;
    }
}

TEST(Rasterizer, AntialiasedCoverageAndGlyphs) {
    // A rectangle covering two of the four sample columns of pixel (0, 0)
    // (an edge on a sample boundary would take that sample too): 8 of 16
    // samples, shape 90: white 255 becomes (165 * 255) / 255 = 165.
    RasterBitmap bm(4, 2, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, true, nullptr);
    r.clear(kWhite, 255);
    RasterPath half;
    half.moveTo(0, 0);
    half.lineTo(0.49, 0);
    half.lineTo(0.49, 0.99);
    half.lineTo(0, 0.99);
    half.close(false);
    r.fill(half, false);
    EXPECT_EQ(bm.getFirstRow()[0], 165);
    EXPECT_EQ(bm.getFirstRow()[1], 255);
    RasterPath whole;
    whole.moveTo(2, 0);
    whole.lineTo(3, 0);
    whole.lineTo(3, 1);
    whole.lineTo(2, 1);
    whole.close(false);
    r.fill(whole, false);
    EXPECT_EQ(bm.getFirstRow()[2], 0);
    EXPECT_EQ(Rasterizer::coverageGamma[8], 90);

    // Glyphs: a 1-bit glyph of width 10 has 2 bytes per row; one partly
    // outside the clip paints only inside pixels; one wholly outside nothing.
    RasterBitmap page(16, 4, 1, PixelMode::Gray8, 1, 1);
    Rasterizer g(&page, true, nullptr);
    g.clear(kWhite, 255);
    uint8_t bits[2 * 2] = {0xFF, 0xC0, 0x80, 0x40};
    GlyphBitmap glyph;
    glyph.x = 0;
    glyph.y = 1;
    glyph.w = 10;
    glyph.h = 2;
    glyph.data = bits;
    RasterPath clip;
    clip.moveTo(0, 0);
    clip.lineTo(8, 0);
    clip.lineTo(8, 4);
    clip.lineTo(0, 4);
    g.clipToPath(clip, false);  // a rectangle: narrows the clip to columns 0..7
    EXPECT_EQ(g.fillGlyphAtPixel(3, 1, glyph), RasterResult::Done);
    std::vector<int> row0(page.getFirstRow(), page.getFirstRow() + 16);
    std::vector<int> row1(page.getFirstRow() + 16, page.getFirstRow() + 32);
    EXPECT_EQ(row0, (std::vector<int>{255, 255, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(row1, (std::vector<int>{255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(g.fillGlyphAtPixel(100, 1, glyph), RasterResult::Done);
    uint8_t cover[3] = {0, 128, 255};
    GlyphBitmap aa;
    aa.w = 3;
    aa.h = 1;
    aa.antialiased = 1;
    aa.data = cover;
    g.fillGlyphBitmap(0.4, 3.9, aa);  // identity matrix: pixel (0, 3)
    EXPECT_EQ(page.getFirstRow()[3 * 16 + 0], 255);
    EXPECT_EQ(page.getFirstRow()[3 * 16 + 1], 127);
    EXPECT_EQ(page.getFirstRow()[3 * 16 + 2], 0);
}

TEST(Rasterizer, Compositing) {
    RasterBitmap src(2, 1, 1, PixelMode::Gray8, 1, 1);
    RasterBitmap dst(2, 1, 1, PixelMode::Gray8, 1, 1);
    RasterBitmap other(2, 1, 1, PixelMode::Bgr24, 1, 1);
    Rasterizer r(&dst, false, nullptr);
    r.clear(RasterColor{{100, 0, 0, 0}}, 255);
    EXPECT_EQ(r.compositeBitmap(&other, 0, 0, 0, 0, 2, 1, true, false), RasterResult::ModeMismatch);
    EXPECT_EQ(r.blitTransparent(&other, 0, 0, 0, 0, 2, 1), RasterResult::ModeMismatch);
    EXPECT_EQ(dst.getFirstRow()[0], 100);
    src.getFirstRow()[0] = 0;
    src.getAlphaPlane()[0] = 0;  // transparent: no change
    src.getFirstRow()[1] = 0;
    src.getAlphaPlane()[1] = 255;
    EXPECT_EQ(r.compositeBitmap(&src, 0, 0, 0, 0, 2, 1, false, false), RasterResult::Done);
    EXPECT_EQ(dst.getFirstRow()[0], 100);
    EXPECT_EQ(dst.getFirstRow()[1], 0);
    // A rectangle reaching outside either bitmap is not painted.
    EXPECT_EQ(r.compositeBitmap(&src, 1, 0, 0, 0, 2, 1, true, false), RasterResult::Done);

    // Pixels the source leaves blank keep the backdrop as it is, also with
    // a transfer function in force (which applies to what is painted, not
    // again to the backdrop), in runs of blank pixels long and short: a
    // source of 20 pixels painted black at 3 and 15 over a backdrop of 100,
    // through an inverting transfer.
    uint8_t invert[256];
    for (int v = 0; v < 256; ++v) invert[v] = uint8_t(255 - v);
    for (PixelMode mode : {PixelMode::Gray8, PixelMode::Rgb24, PixelMode::Bgr24}) {
        const int bytes = mode == PixelMode::Gray8 ? 1 : 3;
        RasterBitmap cell(20, 1, 1, mode, 1, 1);
        RasterBitmap backdrop(20, 1, 1, mode, 1, 1);
        std::memset(cell.getFirstRow(), 0, size_t(20 * bytes));
        std::memset(cell.getAlphaPlane(), 0, 20);
        cell.getAlphaPlane()[3] = cell.getAlphaPlane()[15] = 255;
        Rasterizer rc(&backdrop, false, nullptr);
        rc.clear(RasterColor{{100, 100, 100, 0}}, 255);
        rc.setTransfer(invert, invert, invert, invert);
        EXPECT_EQ(rc.compositeBitmap(&cell, 0, 0, 0, 0, 20, 1, false, false), RasterResult::Done);
        for (int x = 0; x < 20; ++x) {
            const int expected = x == 3 || x == 15 ? 255 : 100;
            EXPECT_EQ(backdrop.getFirstRow()[x * bytes], expected) << int(mode) << " " << x;
            EXPECT_EQ(backdrop.getAlphaPlane()[x], 255);
        }
    }

    // Flattening onto a backdrop.
    RasterBitmap bgr(3, 1, 1, PixelMode::Bgr24, 1, 1);
    Rasterizer rb(&bgr, false, nullptr);
    rb.clear(RasterColor{{0, 0, 0, 0}}, 0);
    bgr.getAlphaPlane()[1] = 255;
    bgr.getFirstRow()[3] = 9;
    bgr.getAlphaPlane()[2] = 128;
    rb.compositeBackground(RasterColor{{255, 0, 0, 0}});
    EXPECT_EQ(std::vector<int>(bgr.getFirstRow(), bgr.getFirstRow() + 9),
              (std::vector<int>{0, 0, 255, 9, 0, 0, 0, 0, 127}));
    EXPECT_EQ(bgr.getAlphaPlane()[0], 255);
    // Runs of eight untouched or eight opaque pixels are taken at once; the
    // pixels of a row come out as one at a time: untouched ones (whatever
    // colour they hold) become the backdrop, opaque ones stay, the rest are
    // blended.
    {
        RasterBitmap wide(28, 1, 1, PixelMode::Bgr24, 1, 1);
        Rasterizer rw(&wide, false, nullptr);
        rw.clear(RasterColor{{10, 20, 30, 0}}, 0);
        uint8_t* alpha = wide.getAlphaPlane();
        for (int x = 8; x < 16; ++x) alpha[x] = 255;
        for (int x = 16; x < 28; ++x) alpha[x] = x % 3 ? 0 : 128;
        wide.getFirstRow()[3 * 26] = 77;  // untouched, yet not the colour it was cleared to
        rw.compositeBackground(RasterColor{{200, 100, 50, 0}});
        for (int x = 0; x < 28; ++x) {
            SCOPED_TRACE(x);
            uint8_t c[3];
            wide.getPixel(x, 0, c);
            const int a = x < 8 ? 0 : x < 16 ? 255 : x % 3 ? 0 : 128;
            const int drawn[3] = {10, 20, 30}, paper[3] = {200, 100, 50};
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(c[k], div255(drawn[k] * a + (255 - a) * paper[k]));
            }
            EXPECT_EQ(wide.getAlpha(x, 0), 255);
        }
    }
    RasterBitmap bits(8, 1, 1, PixelMode::Bilevel, 1, 1);
    Rasterizer rbits(&bits, false, nullptr);
    bits.getFirstRow()[0] = 0x80;
    bits.getAlphaPlane()[0] = 128;
    rbits.compositeBackground(kBlack);
    EXPECT_EQ(bits.getFirstRow()[0] & 0x80, 0x80);  // div255(255 * 128) is 128

    // Transparent copy: colours copied, alpha 0.
    RasterBitmap from(4, 1, 1, PixelMode::Bilevel, 0, 1);
    from.getFirstRow()[0] = 0xA0;
    RasterBitmap to(8, 1, 1, PixelMode::Bilevel, 1, 1);
    Rasterizer rt(&to, false, nullptr);
    rt.clear(kBlack, 255);
    EXPECT_EQ(rt.blitTransparent(&from, 0, 0, 3, 0, 3, 1), RasterResult::Done);
    EXPECT_EQ(to.getFirstRow()[0], 0x14);
    EXPECT_EQ(to.getAlphaPlane()[3], 0);
    EXPECT_EQ(to.getAlphaPlane()[2], 255);
}

// A bitmap composited row by row: each pixel over the backdrop by its own
// colour and shape (the source-over blend), blank pixels and those outside
// the clip left as they were, in every mode with a shape run, through a
// clip and without one (where runs over an opaque backdrop are blended
// many pixels at once). The cell's colours differ in each of red, green
// and blue, so a byte order mixed up between the modes shows.
TEST(Rasterizer, CompositedPixelsBlendTheirOwnColourByTheirShape) {
    constexpr int kW = 40;
    auto shapeAt = [](int x) { return x >= 12 && x < 24 ? 0 : x % 3 == 0 ? 255 : (x * 37) % 256; };
    for (bool clipped : {true, false}) {
        for (PixelMode mode : {PixelMode::Gray8, PixelMode::Rgb24, PixelMode::Bgr24}) {
            const int n = mode == PixelMode::Gray8 ? 1 : 3;
            const int red = mode == PixelMode::Bgr24 ? 2 : 0, blue = mode == PixelMode::Bgr24 ? 0 : 2;
            RasterBitmap cell(kW, 3, 1, mode, 1, 1);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < kW; ++x) {
                    uint8_t* p = cell.getFirstRow() + y * cell.getRowStride() + n * x;
                    p[red] = uint8_t(6 * x);
                    if (n == 3) {
                        p[1] = uint8_t(60 + x);
                        p[blue] = uint8_t(250 - 5 * x);
                    }
                    cell.getAlphaPlane()[y * kW + x] = uint8_t(shapeAt(x));
                }
            }
            // Row 0 over an opaque backdrop, row 1 over an untouched one,
            // row 2 over one of alpha 128; the clip keeps columns 2 to 35.
            RasterBitmap page(kW, 3, 1, mode, 1, 1);
            Rasterizer r(&page, false, nullptr);
            r.clear(RasterColor{{200, 100, 30, 0}}, 255);
            std::memset(page.getAlphaPlane() + kW, 0, kW);
            std::memset(page.getAlphaPlane() + 2 * kW, 128, kW);
            const int x0 = clipped ? 2 : 0, x1 = clipped ? 36 : kW;
            if (clipped) {
                RasterPath clip;
                clip.moveTo(x0, 0);
                clip.lineTo(x1, 0);
                clip.lineTo(x1, 3);
                clip.lineTo(x0, 3);
                clip.close(true);
                ASSERT_EQ(r.clipToPath(clip, false), 0);
            }
            ASSERT_EQ(r.compositeBitmap(&cell, 0, 0, 0, 0, kW, 3, false, false), RasterResult::Done);
            for (int x = 0; x < kW; ++x) {
                const int shape = x >= x0 && x < x1 ? shapeAt(x) : 0;
                const int source[3] = {6 * x, 60 + x, 250 - 5 * x};
                const int backdrop[3] = {200, 100, 30};
                // Over alpha 128 the result's alpha is the union of the two,
                // and the colours mix in the share each brings to it.
                const int under = 128 - (128 * shape + 127) / 255;
                const int union128 = shape + under;
                for (int c = 0; c < n; ++c) {
                    const int byte = c == 0 ? red : c == 1 ? 1 : blue;
                    const int over = ((255 - shape) * backdrop[c] + shape * source[c]) / 255;
                    EXPECT_EQ(page.getFirstRow()[n * x + byte], over)
                        << clipped << " " << int(mode) << " row 0 x " << x << " c " << c;
                    if (shape) {
                        EXPECT_EQ(page.getFirstRow()[page.getRowStride() + n * x + byte], source[c])
                            << clipped << " " << int(mode) << " row 1 x " << x << " c " << c;
                    }
                    EXPECT_EQ(page.getFirstRow()[2 * page.getRowStride() + n * x + byte],
                              (under * backdrop[c] + shape * source[c]) / union128)
                        << clipped << " " << int(mode) << " row 2 x " << x << " c " << c;
                }
                EXPECT_EQ(page.getAlphaPlane()[x], 255);
                EXPECT_EQ(page.getAlphaPlane()[kW + x], shape) << clipped << " " << int(mode) << " x " << x;
                EXPECT_EQ(page.getAlphaPlane()[2 * kW + x], union128) << clipped << " " << int(mode) << " x " << x;
            }
        }
    }
}

namespace {

// A font of one 2 x 2 anti-aliased glyph (code 65) that records the
// sub-pixel position it was asked for; its data is handed over to be freed.
const double kIdentity4[4] = {1, 0, 0, 1};

class OneGlyphFont : public RasterFont {
public:
    OneGlyphFont() : RasterFont(nullptr, kIdentity4, kIdentity4, true) {}
    bool makeGlyph(int, int, int, GlyphBitmap*) override { return false; }
    RasterPath* getGlyphPath(int) override { return nullptr; }
    bool getGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph) override {
        lastXFrac = xFrac;
        lastYFrac = yFrac;
        if (code != 65) return false;
        glyph->x = 0;
        glyph->y = 1;
        glyph->w = 2;
        glyph->h = 2;
        glyph->antialiased = 1;
        glyph->ownedData.reset(static_cast<uint8_t*>(memAlloc(4)));
        for (int i = 0; i < 4; ++i) glyph->ownedData[i] = 255;
        glyph->data = glyph->ownedData.get();
        return true;
    }
    int lastXFrac = -1, lastYFrac = -1;
};

}  // namespace

TEST(Rasterizer, FillChar) {
    RasterBitmap bm(16, 8, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, true, nullptr);
    r.clear(kWhite, 255);
    OneGlyphFont font;
    EXPECT_EQ(r.fillChar(10.6, 3.3, 66, &font), RasterResult::GlyphUnavailable);
    EXPECT_EQ(r.fillChar(10.6, 3.3, 65, &font), RasterResult::Done);
    EXPECT_EQ(font.lastXFrac, 2);  // pixel 10, x fraction 2
    EXPECT_EQ(font.lastYFrac, 1);
    // The glyph's top-left pixel is (10, 3 - 1).
    EXPECT_EQ(bm.getFirstRow()[2 * 16 + 10], 0);
    EXPECT_EQ(bm.getFirstRow()[3 * 16 + 11], 0);
    EXPECT_EQ(bm.getFirstRow()[4 * 16 + 10], 255);
    EXPECT_EQ(bm.getFirstRow()[2 * 16 + 9], 255);
}

// Darkness of column x (sum of 255 - grey over the rows, in pixels).
// Adds the closed rectangle x0..x1 by y0..y1 to p.
static void addRectangle(RasterPath* p, double x0, double y0, double x1, double y1) {
    p->moveTo(x0, y0);
    p->lineTo(x1, y0);
    p->lineTo(x1, y1);
    p->lineTo(x0, y1);
    p->close(false);
}

static double columnInk(const RasterBitmap& bm, int x) {
    double sum = 0;
    for (int y = 0; y < bm.getHeight(); ++y) sum += 255 - bm.getFirstRow()[y * bm.getRowStride() + x];
    return sum / 255;
}

TEST(Rasterizer, StrokeWidthChoice) {
    struct Case {
        double dpi, width, minLineWidth;
        double inkMin, inkMax;  // darkness of a column crossed by the line
        bool solidRow;           // a hairline paints one solid row
    };
    const Case cases[] = {
        {72, 0, 0, 1, 1, true},        // hairline
        {300, 0, 0, 1, 1, true},       // hairline in grey modes at any scale
        {300, 0.1, 1.0, 0.75, 1.75, false},  // outline of one device pixel
        {300, 0.1, 0, 0.2, 0.9, false},      // outline of 0.42 device pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi width " << c.width << " min " << c.minLineWidth);
        RasterBitmap bm(40, 40, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        const double k = c.dpi / 72;
        const double m[6] = {k, 0, 0, -k, 0, 40};
        r.setMatrix(m);
        r.setLineWidth(c.width);
        r.setMinLineWidth(c.minLineWidth);
        RasterPath line;
        line.moveTo(0.5 / k, 20.0 / k);
        line.lineTo(39.5 / k, 20.0 / k);
        EXPECT_EQ(r.stroke(line), RasterResult::Done);
        const double ink = columnInk(bm, 20);
        EXPECT_GE(ink, c.inkMin - 1e-9);
        EXPECT_LE(ink, c.inkMax + 1e-9);
        int solid = 0;
        for (int y = 0; y < 40; ++y) solid += bm.getFirstRow()[y * 40 + 20] == 0;
        EXPECT_EQ(solid == 1, c.solidRow);
    }
}

// A stroked horizontal segment with stroke adjustment: the outline carries
// hints for its two pairs of sides, and flattening snaps them to the grid.
TEST(Rasterizer, StrokeOutlineHintsSnapToPixels) {
    RasterBitmap bm(20, 20, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, true, nullptr);
    r.setStrokeAdjust(1);
    RasterPath seg;
    seg.moveTo(0.3, 5.2);
    seg.lineTo(10.3, 5.2);
    std::unique_ptr<RasterPath> o(r.buildStrokePath(seg, 1.4, false));
    EXPECT_EQ(o->getLength(), 5);
    EXPECT_EQ(o->getHintCount(), 3);
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    FlattenedPath flat(*o, identity, 1.0, true);
    for (int i = 0; i < flat.getSegmentCount(); ++i) {
        const FlattenedSegment& s = flat.getSegments()[i];
        // The closing point repeats the first without an x hint; it only
        // adds a horizontal piece of no area, so the vertical sides count.
        if (s.startX == s.endX) {
            EXPECT_TRUE(s.startX == 0.0 || std::fabs(s.startX - 9.99) < 1e-9) << s.startX;
        }
        for (double y : {s.startY, s.endY}) EXPECT_TRUE(y == 5.0 || std::fabs(y - 5.99) < 1e-9) << y;
    }
}

namespace {

// Vertical round-capped segments side by side, each overlapping the next,
// from near the top of a height-pixel bitmap to near its bottom.
void addRoundCappedColumns(RasterPath* p, int count, double spacing, int height) {
    for (int i = 0; i < count; ++i) {
        const double x = 4 + i * spacing;
        p->moveTo(x, 3 + (i % 7));
        p->lineTo(x + (i % 3), height - 3 - (i % 5));
    }
}

}  // namespace

// A fill of many crossings is scanned a band of rows at a time: the pixels
// are those of the whole fill at once, in both anti-aliased and plain modes,
// and the memory stays that of a band.
TEST(Rasterizer, FillsInRowBandsAsAWhole) {
    RasterPath columns;
    addRoundCappedColumns(&columns, 60, 2.5, 120);
    for (const bool aa : {true, false}) {
        SCOPED_TRACE(aa ? "anti-aliased" : "plain");
        std::vector<uint8_t> pixels[2];
        for (const int band : {0, 50}) {
            RasterBitmap bm(160, 120, 1, PixelMode::Gray8, 1, 1);
            Rasterizer r(&bm, aa, nullptr);
            r.fillBandCrossings = band;
            r.clear(kWhite, 255);
            r.setLineWidth(3.5);
            r.setLineCap(1);
            r.setLineJoin(1);
            ASSERT_EQ(r.stroke(columns), RasterResult::Done);
            pixels[band != 0].assign(bm.getFirstRow(), bm.getFirstRow() + 160 * 120);
        }
        EXPECT_EQ(pixels[0], pixels[1]);
        EXPECT_NE(std::count(pixels[0].begin(), pixels[0].end(), uint8_t(0)), 0);
    }

    // 400 segments the height of a 3000-pixel page cross 12,000 sample rows
    // twice each: 150 MB of crossings if held at once.
    const std::optional<long> idleKb = qvxtest::childPeakGrowthKb([] { return true; });
    ASSERT_TRUE(idleKb.has_value());
    const std::optional<long> growthKb = qvxtest::childPeakGrowthKb([] {
        RasterBitmap bm(1000, 3000, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        r.setLineWidth(2);
        r.setLineCap(1);
        RasterPath tall;
        addRoundCappedColumns(&tall, 400, 2.4, 3000);
        return r.stroke(tall) == RasterResult::Done &&
               bm.getFirstRow()[1500 * 1000 + 100] == 0;
    });
    ASSERT_TRUE(growthKb.has_value());
    EXPECT_LT(*growthKb - *idleKb, 64 << 10);
}

// A fill or stroke keeps its working blocks for the next one, but not those
// of a huge path: 50,000 thin slanted teeth across the bitmap take
// megabytes of points, segments and crossings each, none of them kept
// once drawn (seven kinds of block, each at most kKeptBlockBytes).
TEST(Rasterizer, AHugePathsWorkingBlocksAreFreedAfterIt) {
    constexpr int kTeeth = 50000;
    RasterPath teeth;
    teeth.moveTo(0, 0);
    for (int i = 0; i < kTeeth; ++i) {
        const double x = 200.0 * i / kTeeth;
        teeth.lineTo(x, 4);
        teeth.lineTo(x + 0.001, 0);
    }
    teeth.close(false);
    for (const bool stroke : {false, true}) {
        SCOPED_TRACE(stroke ? "stroke" : "fill");
        RasterBitmap bm(200, 10, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        r.setLineWidth(0.5);
        ASSERT_EQ(stroke ? r.stroke(teeth) : r.fill(teeth, false), RasterResult::Done);
        EXPECT_EQ(bm.getFirstRow()[2 * 200 + 100], 0);
        EXPECT_LE(r.keptScratchBytes(), 7 * kKeptBlockBytes);
    }
}

// The page's rasterizer keeps the blocks of a huge stroke's outline (its
// points and the segments they are flattened into) for the next stroke,
// up to its outline limit (whatever its other blocks' limit), where
// another rasterizer frees them after each:
// a zigzag of 8,000 pieces under a long dash with round joins (an outline
// of about 150,000 points, megabytes) stroked again takes the outline's
// points again from the heap with the default limit or an outline limit
// below its size, and at least that much less with the page's outline
// limit. What is drawn is the same in each.
TEST(Rasterizer, AHugeOutlinesBlocksAreKeptWithinTheOutlineLimit) {
    RasterPath line;
    line.moveTo(2, 50);
    for (int i = 1; i <= 8000; ++i) line.lineTo(2 + 0.024 * i, i % 2 ? 48 : 52);
    const double dash[2] = {20, 0.5};
    auto setUp = [&](Rasterizer* r) {
        r->clear(kWhite, 255);
        r->setLineWidth(1);
        r->setLineJoin(1);
        r->setLineDash(dash, 2, 0);
    };
    size_t outlineBytes;
    {
        RasterBitmap bm(200, 100, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        setUp(&r);
        std::unique_ptr<RasterPath> outline(r.buildStrokePath(line, 1, true));
        outlineBytes = size_t(outline->getLength()) * (sizeof(RasterPoint) + 1);
    }
    ASSERT_GT(outlineBytes, size_t(2 * kKeptBlockBytes));
    struct Case {
        const char* name;
        int64_t blockLimit, outlineLimit;
        bool kept;
    };
    const Case cases[] = {
        {"the page's outline limit", kKeptBlockBytes, Rasterizer::kPageOutlineBlockBytes, true},
        {"default", kKeptBlockBytes, kKeptBlockBytes, false},
        {"outline limit below the outline", kKeptBlockBytes, int64_t(outlineBytes / 2), false},
    };
    if (!qvxtest::heapBytesTaken([] {})) GTEST_SKIP() << "the heap is not watched in this build";
    // What the second stroke takes from the heap, by case.
    size_t taken[3];
    std::vector<uint8_t> drawn;
    for (int k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        RasterBitmap bm(200, 100, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.setKeptBlockLimit(c.blockLimit, c.outlineLimit);
        setUp(&r);
        ASSERT_EQ(r.stroke(line), RasterResult::Done);
        const std::vector<uint8_t> first(bm.getFirstRow(), bm.getFirstRow() + 200 * 100);
        setUp(&r);
        const std::optional<size_t> bytes = qvxtest::heapBytesTaken([&] { EXPECT_EQ(r.stroke(line), RasterResult::Done); });
        ASSERT_TRUE(bytes.has_value());
        taken[k] = *bytes;
        // The outline's points again, at the least, when they are not kept.
        if (c.kept) {
            EXPECT_GE(size_t(r.keptScratchBytes()), outlineBytes);
        } else {
            EXPECT_GE(taken[k], outlineBytes);
        }
        const std::vector<uint8_t> second(bm.getFirstRow(), bm.getFirstRow() + 200 * 100);
        EXPECT_EQ(first, second);
        EXPECT_NE(std::count(second.begin(), second.end(), uint8_t(255)), 200 * 100);
        if (drawn.empty()) drawn = second;
        EXPECT_EQ(drawn, second);
    }
    // Kept, neither the outline's points nor its segments (each about as
    // large) are taken again.
    EXPECT_LE(taken[0] + 2 * outlineBytes, taken[1]) << taken[0] << " " << taken[1];
    EXPECT_LE(taken[0] + 2 * outlineBytes, taken[2]) << taken[0] << " " << taken[2];
}

// Rows of hundreds of crossings packed into few columns are sorted by
// counting their columns: 400 narrow notched bars (four crossings a row
// each), two pixels apart, filled as one path give the pixels of the bars
// filled one by one (no pixel is touched by two bars), anti-aliased and
// plain.
TEST(Rasterizer, RowsOfManyCrossingsGiveThePixelsOfTheirShapes) {
    constexpr int kBars = 400, kWidth = 2 * kBars + 4, kHeight = 24;
    auto addBar = [](RasterPath* p, int i) {
        const double x = 2 + 2 * i + 0.2;
        p->moveTo(x, 2.3);
        p->lineTo(x + 0.55, 2.3);
        p->lineTo(x + 0.7, 21.6 - (i % 5) * 0.3);
        p->lineTo(x + 0.45, 21.6);
        p->lineTo(x + 0.35, 5.5);
        p->lineTo(x + 0.25, 21.6);
        p->lineTo(x + 0.1, 21.6);
        p->close(false);
    };
    for (const bool aa : {true, false}) {
        SCOPED_TRACE(aa ? "anti-aliased" : "plain");
        std::vector<uint8_t> pixels[2];
        for (const bool whole : {true, false}) {
            RasterBitmap bm(kWidth, kHeight, 1, PixelMode::Gray8, 1, 1);
            Rasterizer r(&bm, aa, nullptr);
            r.clear(kWhite, 255);
            if (whole) {
                RasterPath bars;
                for (int i = 0; i < kBars; ++i) addBar(&bars, i);
                ASSERT_EQ(r.fill(bars, false), RasterResult::Done);
            } else {
                for (int i = 0; i < kBars; ++i) {
                    RasterPath bar;
                    addBar(&bar, i);
                    ASSERT_EQ(r.fill(bar, false), RasterResult::Done);
                }
            }
            pixels[whole].assign(bm.getFirstRow(), bm.getFirstRow() + kWidth * kHeight);
        }
        EXPECT_EQ(pixels[0], pixels[1]);
        EXPECT_GT(kWidth * kHeight - std::count(pixels[1].begin(), pixels[1].end(), uint8_t(255)),
                  kBars * 15);
    }
}

// A fill costs the page the pixels it paints, not the span of its rows: a
// thin ring (an even-odd pair of circles) at opacity 0.5 pays for well
// under half the pixels of the disk it rings (its stepping over the hollow
// included), though each of its rows reaches as far. (Its scan, charged
// apart, is that of two circles whatever they paint.)
TEST(Rasterizer, AFillIsChargedThePixelsItPaints) {
    auto circle = [](RasterPath* p, double r) {
        const double k = 0.5523 * r, c = 300;
        p->moveTo(c + r, c);
        p->curveTo(c + r, c + k, c + k, c + r, c, c + r);
        p->curveTo(c - k, c + r, c - r, c + k, c - r, c);
        p->curveTo(c - r, c - k, c - k, c - r, c, c - r);
        p->curveTo(c + k, c - r, c + r, c - k, c + r, c);
        p->close(false);
    };
    int64_t spent[2];
    for (const bool ring : {false, true}) {
        RasterBitmap bm(600, 600, 1, PixelMode::Rgb24, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        r.setFillAlpha(0.5);
        PageWorkBudget budget(600 * 600);
        r.workBudget = &budget;
        RasterPath p;
        circle(&p, 290);
        if (ring) circle(&p, 280);
        ASSERT_EQ(r.fill(p, true), RasterResult::Done);
        spent[ring] = budget.workOf(PageWorkBudget::Kind::Pixels);
        // The ring's inside is left as it was; the disk's is painted.
        const uint8_t centre = bm.getFirstRow()[300 * bm.getRowStride() + 3 * 300];
        if (ring) {
            EXPECT_EQ(centre, 255);
        } else {
            EXPECT_LT(centre, 200);
        }
    }
    EXPECT_LT(spent[1] * 2, spent[0]) << spent[1] << " " << spent[0];
}

// A fill's edge pixels (covered in part) are read, blended and written,
// where the inside of an opaque fill is only written: a fill of stripes
// finer than a pixel, all edges, pays several times what a solid fill of
// the same area pays, in every 8- and 24-bit mode, and whether it paints
// over an untouched or an opaque backdrop.
TEST(Rasterizer, EdgePixelsCostWhatBlendingThemTakes) {
    for (const PixelMode mode : {PixelMode::Rgb24, PixelMode::Bgr24, PixelMode::Gray8}) {
        for (const bool opaque : {false, true}) {
            SCOPED_TRACE(testing::Message() << int(mode) << (opaque ? " over white" : " untouched"));
            int64_t spent[2];
            for (const bool stripes : {false, true}) {
                RasterBitmap bm(200, 200, 1, mode, 1, 1);
                Rasterizer r(&bm, true, nullptr);
                if (opaque) r.clear(kWhite, 255);
                PageWorkBudget budget(200 * 200);
                r.workBudget = &budget;
                RasterPath p;
                if (stripes) {
                    // A stripe 0.3 pixels high in every row.
                    for (int y = 0; y < 200; ++y) addRectangle(&p, 0, y + 0.4, 200, y + 0.7);
                } else {
                    addRectangle(&p, 0, 0, 200, 200);
                }
                ASSERT_EQ(r.fill(p, false), RasterResult::Done);
                spent[stripes] = budget.workOf(PageWorkBudget::Kind::Pixels);
            }
            // Both step over their rows' pixels at kSteppedPixelsPerPixel;
            // the solid fill stores its pixels at kSolidPixelsPerPixel, the
            // stripes blend theirs at kEdgePixelWeight each.
            const double step = 1.0 / Rasterizer::kSteppedPixelsPerPixel;
            EXPECT_NEAR(double(spent[1]) / double(spent[0]),
                        (Rasterizer::kEdgePixelWeight + step) / (1.0 / Rasterizer::kSolidPixelsPerPixel + step), 0.1)
                << spent[1] << " " << spent[0];
        }
    }
}

// A faint fill's pixels are blended a run at a time over one backdrop
// alpha, and one by one where the backdrop's alpha changes from pixel to
// pixel (faint fills overlapping at random on a page whose alpha stays
// below full): each of those pays kSingleBlendPixelWeight more, counted as
// it is blended, and the charge comes with the fill's other pixels. A
// pixel over an untouched or an opaque backdrop pays nothing more, alone
// or not.
TEST(Rasterizer, FaintPixelsBlendedOneByOnePayForIt) {
    enum class Backdrop { Opaque, EvenAlpha, AlphaByColumn, UntouchedOrOpaqueByColumn };
    constexpr int kSide = 200;
    for (const PixelMode mode : {PixelMode::Rgb24, PixelMode::Bgr24, PixelMode::Gray8}) {
        int64_t spent[4];
        for (const Backdrop backdrop : {Backdrop::Opaque, Backdrop::EvenAlpha, Backdrop::AlphaByColumn,
                                        Backdrop::UntouchedOrOpaqueByColumn}) {
            SCOPED_TRACE(testing::Message() << int(mode) << " backdrop " << int(backdrop));
            RasterBitmap bm(kSide, kSide, 1, mode, 1, 1);
            Rasterizer r(&bm, true, nullptr);
            r.clear(kWhite, 255);
            uint8_t* alpha = bm.getAlphaPlane();
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x) {
                    alpha[y * kSide + x] = backdrop == Backdrop::Opaque          ? 255
                                           : backdrop == Backdrop::EvenAlpha     ? 90
                                           : backdrop == Backdrop::AlphaByColumn ? uint8_t(40 + x % 2 * 50)
                                                                                 : uint8_t(x % 2 * 255);
                }
            }
            r.setFillAlpha(0.02);
            PageWorkBudget budget(kSide * kSide);
            r.workBudget = &budget;
            RasterPath p;
            addRectangle(&p, 0, 0, kSide, kSide);
            ASSERT_EQ(r.fill(p, false), RasterResult::Done);
            spent[int(backdrop)] = budget.workOf(PageWorkBudget::Kind::Pixels);
        }
        // Over one backdrop alpha, opaque or not, every row is one run.
        EXPECT_EQ(spent[int(Backdrop::EvenAlpha)], spent[int(Backdrop::Opaque)]);
        EXPECT_EQ(spent[int(Backdrop::UntouchedOrOpaqueByColumn)], spent[int(Backdrop::Opaque)]);
        // Every pixel is covered whole: the runs pay the shape run's
        // weight and the step over the row, the pixels blended alone
        // kSingleBlendPixelWeight besides.
        const double step = 1.0 / Rasterizer::kSteppedPixelsPerPixel;
        const double run = double(Rasterizer::kPipePixelWeight) + step;
        EXPECT_NEAR(double(spent[int(Backdrop::AlphaByColumn)]) / double(spent[int(Backdrop::Opaque)]),
                    (run + double(Rasterizer::kSingleBlendPixelWeight)) / run, 0.02)
            << spent[int(Backdrop::AlphaByColumn)] << " " << spent[int(Backdrop::Opaque)];
    }
}

// A hairline is charged the rows it steps through, each a pixel of memory
// of its own: the same per row on a bitmap up to a letter page at 150 dpi
// whatever the page's resolution, and more on a larger bitmap, by the root
// of how many times larger (a row of a bitmap past the caches takes
// longer), up to four times.
TEST(Rasterizer, AHairlinesRowsCostMoreOnALargerBitmap) {
    struct Case {
        int side;
        double resolution, weight;
    };
    const int reference = int(std::sqrt(PageWorkBudget::kReferencePixels));
    const Case cases[] = {
        {400, 72, 1},
        {reference, 150, 1},
        {reference, 600, 1},
        {2 * reference, 300, 2},
        {5 * reference, 600, 4},
    };
    constexpr int kRows = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " pixels square at " << c.resolution << " dpi");
        RasterBitmap bm(c.side, c.side, 1, PixelMode::Gray8, 0, 1);
        Rasterizer r(&bm, true, nullptr);
        r.setLineWidth(0);
        PageWorkBudget budget(double(c.side) * c.side, c.resolution);
        r.workBudget = &budget;
        RasterPath line;
        line.moveTo(10.5, 0.5);
        line.lineTo(10.5, kRows - 0.5);
        ASSERT_EQ(r.stroke(line), RasterResult::Done);
        EXPECT_NEAR(double(budget.workOf(PageWorkBudget::Kind::Scan)),
                    (kRows + Rasterizer::kHairlineSegmentRows) * PageWorkBudget::kRowWork *
                        Rasterizer::kHairlineRowWeight * c.weight,
                    2);
    }
}

// A glyph bitmap's rows each place the pipe and start a run: a glyph
// two pixels wide and 400 tall (a tall glyph squeezed by the text's
// horizontal scale) pays for each row as kGlyphRowPixels pixels, a glyph
// as wide as that its pixels alone.
TEST(Rasterizer, AGlyphBitmapsRowsCostAtLeastARowsPixels) {
    constexpr int kRows = 400;
    std::vector<uint8_t> ink(size_t(Rasterizer::kGlyphRowPixels) * kRows, 255);
    int64_t spent[2];
    for (const int w : {2, int(Rasterizer::kGlyphRowPixels)}) {
        RasterBitmap bm(100, kRows + 10, 1, PixelMode::Rgb24, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        PageWorkBudget budget(100.0 * (kRows + 10));
        r.workBudget = &budget;
        GlyphBitmap glyph;
        glyph.w = w;
        glyph.h = kRows;
        glyph.antialiased = 1;
        glyph.data = ink.data();
        ASSERT_EQ(r.fillGlyphAtPixel(10, 5, glyph), RasterResult::Done);
        spent[w != 2] = budget.workOf(PageWorkBudget::Kind::Pixels);
    }
    EXPECT_GT(spent[0], 0);
    EXPECT_NEAR(double(spent[0]), double(spent[1]), 1.0);
}

// A hairline's pieces each cost kHairlineSegmentRows rows besides the rows
// they step through, paid before any is drawn: a zigzag of 2,000 pieces a
// pixel tall pays for its pieces what a straight line over as many rows
// does not, and a page left less than that draws none of it.
TEST(Rasterizer, AHairlinePaysForEachPieceBeforeItDraws) {
    constexpr int kPieces = 2000;
    const double perRow = PageWorkBudget::kRowWork * Rasterizer::kHairlineRowWeight;
    // Each piece steps through two rows.
    const double pieces = kPieces * (Rasterizer::kHairlineSegmentRows + 2) * perRow;
    for (const bool affordable : {true, false}) {
        RasterBitmap bm(40, kPieces + 10, 1, PixelMode::Gray8, 0, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        r.setLineWidth(0);
        PageWorkBudget budget(40.0 * (kPieces + 10));
        r.workBudget = &budget;
        if (!affordable) budget.spendWork(PageWorkBudget::kMaxWork - int64_t(pieces * 0.9));
        RasterPath zigzag;
        zigzag.moveTo(10.5, 0.5);
        for (int i = 1; i <= kPieces; ++i) zigzag.lineTo(i % 2 ? 12.5 : 10.5, i + 0.5);
        ASSERT_EQ(r.stroke(zigzag), RasterResult::Done);
        EXPECT_EQ(budget.stopped(), !affordable);
        if (affordable) {
            EXPECT_NEAR(double(budget.workOf(PageWorkBudget::Kind::Scan)), pieces, pieces / 10);
        }
        const int64_t white = std::count(bm.getFirstRow(), bm.getFirstRow() + bm.getRowStride() * bm.getHeight(),
                                         uint8_t(255));
        EXPECT_EQ(white == int64_t(bm.getRowStride()) * bm.getHeight(), !affordable);
    }
}

// A fill's painted rows, on a bitmap larger than a letter page at 150 dpi,
// are each charged kFarRowWeight of a row for every time a row of memory
// costs more there (as a hairline's are) before the fill is painted: the
// same fill on a bitmap four and nine times as large pays its rows once
// and twice more.
TEST(Rasterizer, AFillsRowsCostMoreOnALargerBitmap) {
    const int reference = int(std::sqrt(PageWorkBudget::kReferencePixels));
    constexpr int kRows = 400;
    double base = 0;
    for (const int times : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << times << " times as wide");
        const int side = times * reference;
        RasterBitmap bm(side, side, 1, PixelMode::Gray8, 0, 1);
        Rasterizer r(&bm, true, nullptr);
        PageWorkBudget budget(double(reference) * reference, 150);
        r.workBudget = &budget;
        RasterPath p;
        addRectangle(&p, 10, 0, 14, kRows);
        ASSERT_EQ(r.fill(p, false), RasterResult::Done);
        const double scan = double(budget.workOf(PageWorkBudget::Kind::Scan));
        if (times == 1) base = scan;
        EXPECT_NEAR(scan - base, kRows * PageWorkBudget::kRowWork * Rasterizer::kFarRowWeight * (times - 1), 2);
    }
}

// An anti-aliased fill makes, sets and reads back four sample rows for
// each device row, and a thin shape (a fill a pixel wide the height of
// the page, a dash of a stroke) is all rows: it pays kSampleRowWork for
// each sample row, where a fill without anti-aliasing pays kRowWork for
// each device row, and it pays before it paints: a page left a little
// less than its sample rows cost paints nothing of it.
TEST(Rasterizer, AnAntialiasedFillPaysForEachSampleRowBeforeItPaints) {
    constexpr int kRows = 1000;
    for (const bool aa : {true, false}) {
        SCOPED_TRACE(aa ? "anti-aliased" : "aliased");
        const double rows = aa ? 4.0 * kRows * PageWorkBudget::kSampleRowWork : kRows * PageWorkBudget::kRowWork;
        for (const bool affordable : {true, false}) {
            RasterBitmap bm(40, kRows, 1, PixelMode::Gray8, 0, 1);
            Rasterizer r(&bm, aa, nullptr);
            r.clear(kWhite, 255);
            PageWorkBudget budget(40.0 * kRows);
            r.workBudget = &budget;
            if (!affordable) budget.spendWork(PageWorkBudget::kMaxWork - int64_t(rows * 0.9));
            RasterPath p;
            addRectangle(&p, 10, 0, 11, kRows);
            ASSERT_EQ(r.fill(p, false), RasterResult::Done);
            if (affordable) {
                EXPECT_NEAR(double(budget.workOf(PageWorkBudget::Kind::Scan)), rows, rows / 20 + 3);
            }
            EXPECT_EQ(budget.stopped(), !affordable);
            const uint8_t* row = bm.getFirstRow() + (kRows / 2) * bm.getRowStride();
            if (affordable) {
                EXPECT_LT(std::count(row, row + 40, uint8_t(255)), 40);
            } else {
                EXPECT_EQ(std::count(row, row + 40, uint8_t(255)), 40);
            }
        }
    }
}

// A fill painted outside a tile pays, before it paints each pixel row, for
// the spans of the row beyond the first that lie apart (more than
// SpanScanner::kNearSpanSamples from the one before), each at
// kFarSpanPixelWeight pixels: twelve squares 80 pixels apart pay for 11
// such spans in each row they paint, besides what the same squares 8
// pixels apart pay (those and the longer stretch the rows step over). Each
// row is paid for before it is painted: a page left the scan's work but
// not the first row's spans paints nothing. Under the non-zero rule the
// squares are served as loop intervals, under the even-odd rule from
// crossings. A rectangle painted through a clip of the squares (a
// pattern's stroke) pays alike for the ranges the clip keeps of it.
TEST(Rasterizer, SpansApartArePaidForBeforeTheirRowIsPainted) {
    constexpr int kSquares = 12, kWidth = 1000, kHeight = 40;
    const struct {
        const char* name;
        bool evenOdd, throughClip;
    } rules[] = {{"loop intervals", false, false}, {"crossings", true, false}, {"through a clip", false, true}};
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.name);
        double spent[2] = {0, 0};  // near, apart: pixel weights
        int rows[2] = {0, 0};      // pixel rows painted
        for (const bool apart : {false, true}) {
            SCOPED_TRACE(apart ? "apart" : "near");
            const int gap = apart ? 80 : 8;
            RasterPath p;
            for (int k = 0; k < kSquares; ++k) addRectangle(&p, 10 + k * gap, 10, 12 + k * gap, 30);
            int64_t scan = 0;
            for (const bool affordable : {true, false}) {
                SCOPED_TRACE(affordable ? "affordable" : "left short");
                if (!affordable && !apart) break;
                RasterBitmap bm(kWidth, kHeight, 1, PixelMode::Gray8, 0, 1);
                Rasterizer r(&bm, true, nullptr);
                r.clear(kWhite, 255);
                PageWorkBudget budget(double(kWidth) * kHeight);
                r.workBudget = &budget;
                if (!affordable) {
                    // The scan's work and a few units, less than the first
                    // row's spans.
                    ASSERT_GT((kSquares - 1) * Rasterizer::kFarSpanPixelWeight * PageWorkBudget::kPixelWork, 8);
                    budget.spendWork(PageWorkBudget::kMaxWork - scan - 4);
                }
                if (rule.throughClip) {
                    ASSERT_EQ(r.clipToPath(p, false), 0);
                    RasterPath cover;
                    addRectangle(&cover, 0, 0, kWidth, kHeight);
                    ASSERT_EQ(r.fill(cover, false), RasterResult::Done);
                } else {
                    ASSERT_EQ(r.fill(p, rule.evenOdd), RasterResult::Done);
                }
                int64_t painted = 0;
                int paintedRows = 0;
                for (int y = 0; y < kHeight; ++y) {
                    const uint8_t* row = bm.getFirstRow() + int64_t(y) * bm.getRowStride();
                    const int64_t n = std::count_if(row, row + kWidth, [](uint8_t v) { return v != 255; });
                    painted += n;
                    paintedRows += n > 0;
                }
                if (affordable) {
                    scan = budget.workDone() - budget.workOf(PageWorkBudget::Kind::Pixels);
                    EXPECT_FALSE(budget.stopped());
                    EXPECT_GT(painted, kSquares * 20);
                    spent[apart] = double(budget.workOf(PageWorkBudget::Kind::Pixels)) / PageWorkBudget::kPixelWork;
                    rows[apart] = paintedRows;
                } else {
                    EXPECT_TRUE(budget.stopped());
                    EXPECT_EQ(painted, 0);
                }
            }
        }
        ASSERT_EQ(rows[0], rows[1]);
        const double far = double(rows[1]) * (kSquares - 1) * Rasterizer::kFarSpanPixelWeight;
        const double stepped = double(rows[1]) * (kSquares - 1) * (80 - 8) / Rasterizer::kSteppedPixelsPerPixel;
        EXPECT_GE(spent[1] - spent[0], far);
        EXPECT_LE(spent[1] - spent[0], far + stepped + 2 / PageWorkBudget::kPixelWork);
    }
}

// Under a blend mode each pixel goes through the general pipe, and pays
// more than a translucent pixel of the Normal mode: the separable modes
// blend each component (some with a division or a square root), and the
// modes that mix a colour's components (hue, saturation, colour,
// luminosity: each pixel's luminosity found and its colour brought back
// into range) take longer still, in a colour bitmap, hue, saturation and
// colour the longest. A grey bitmap takes their backdrop as it is, and
// pays the general pipe's weight for them.
TEST(Rasterizer, APixelUnderABlendModeCostsWhatItsModeTakes) {
    RasterPath square;
    addRectangle(&square, 0, 0, 200, 200);
    // The pixels a full fill of the bitmap is charged under blend mode m
    // (1 Multiply .. 15 Luminosity).
    auto charged = [&square](PixelMode mode, int m) {
        RasterBitmap bm(200, 200, 1, mode, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        r.setBlendFunction(blendFunctionTable[m]);
        PageWorkBudget budget(200 * 200);
        r.workBudget = &budget;
        EXPECT_EQ(r.fill(square, false), RasterResult::Done);
        return double(budget.workOf(PageWorkBudget::Kind::Pixels));
    };
    // Each of the 200 x 200 pixels costs its mode's weight (the fill's other
    // charges are the same whatever the mode).
    const double pixels = 200 * 200 * PageWorkBudget::kPixelWork;
    for (const PixelMode mode : {PixelMode::Rgb24, PixelMode::Bgr24, PixelMode::Gray8}) {
        const bool colour = mode != PixelMode::Gray8;
        const double separable = charged(mode, 1);
        EXPECT_GE(separable, pixels * Rasterizer::kBlendPipeWeight);
        for (int m = 2; m < 16; ++m) {
            SCOPED_TRACE(std::to_string(int(mode)) + " mode " + std::to_string(m));
            const int64_t weight = m < 12    ? Rasterizer::kBlendPipeWeight
                                   : !colour ? Rasterizer::kGeneralPipeWeight
                                   : m == 15 ? Rasterizer::kLuminosityPipeWeight
                                             : Rasterizer::kNonSeparablePipeWeight;
            EXPECT_NEAR(charged(mode, m) - separable,
                        pixels * double(weight - Rasterizer::kBlendPipeWeight), 2);
        }
    }
}

// Under a fresh clip to `clip` on a white 200 x 200 page left `left` units
// of work: a fill of `fill` the page cannot afford paints nothing, and the
// page stops.
static void expectFillUnderClipRefused(const RasterPath& clip, RasterPath& fill, int64_t left) {
    RasterBitmap bm(200, 200, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, true, nullptr);
    r.clear(kWhite, 255);
    PageWorkBudget budget(200 * 200);
    r.workBudget = &budget;
    ASSERT_EQ(r.clipToPath(clip, false), 0);
    budget.spendWork(PageWorkBudget::kMaxWork - budget.workDone() - left);
    ASSERT_EQ(r.fill(fill, false), RasterResult::Done);
    EXPECT_TRUE(budget.stopped());
    EXPECT_EQ(std::count(bm.getFirstRow(), bm.getFirstRow() + 200 * 200, uint8_t(255)), 200 * 200);
}

// The clips in force cost each paint the crossings of the rows it
// consults, charged before it paints: under a clip of 2,000 tall pieces a
// fill costs far more than without it, and one the page cannot afford is
// left out, nothing of it painted, and the page stops.
TEST(Rasterizer, PaintsArePaidForTheClipsTheyConsult) {
    RasterPath zigzag;
    zigzag.moveTo(0, 0);
    for (int i = 1; i <= 2000; ++i) zigzag.lineTo(i * 0.1, i % 2 ? 199 : 0);
    zigzag.close(false);
    RasterPath square;
    addRectangle(&square, 20, 20, 180, 180);
    int64_t spent[2];
    for (const bool clipped : {false, true}) {
        RasterBitmap bm(200, 200, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        PageWorkBudget budget(200 * 200);
        r.workBudget = &budget;
        if (clipped) {
            ASSERT_EQ(r.clipToPath(zigzag, false), 0);
        }
        const int64_t before = budget.workDone();
        ASSERT_EQ(r.fill(square, false), RasterResult::Done);
        spent[clipped] = budget.workDone() - before;
    }
    EXPECT_GT(spent[1], spent[0] + 2000 * 600 * PageWorkBudget::kCrossingWork);
    expectFillUnderClipRefused(zigzag, square, 10000);
}

// A clip held whole makes and sorts all its crossings at the first paint
// that consults it, whatever rows that paint asks for (a stroke's outline
// set as a clip and painted through once): that paint pays for making
// them, before it paints; a second pays only for reading its own rows. A
// page that can afford the reading but not the making paints nothing.
TEST(Rasterizer, TheFirstPaintUnderAClipPaysForMakingItsCrossings) {
    RasterPath zigzag;  // 50 crossings on each of 800 sample rows: held whole
    zigzag.moveTo(0, 0);
    for (int i = 1; i <= 50; ++i) zigzag.lineTo(i * 4.0, i % 2 ? 199.5 : 0);
    zigzag.close(false);
    RasterPath dot;
    addRectangle(&dot, 98, 98, 102, 102);
    const double made = 50.0 * 790;
    const double makeWork = made * double(RasterClip::kClipMakeSteps) /
                            double(RasterClip::kClipStepsPerCrossing) * PageWorkBudget::kCrossingWork;
    int64_t spent[2];
    {
        RasterBitmap bm(200, 200, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        PageWorkBudget budget(200 * 200);
        r.workBudget = &budget;
        ASSERT_EQ(r.clipToPath(zigzag, false), 0);
        for (int k = 0; k < 2; ++k) {
            const int64_t before = budget.workDone();
            ASSERT_EQ(r.fill(dot, false), RasterResult::Done);
            spent[k] = budget.workDone() - before;
        }
        EXPECT_GE(double(spent[0] - spent[1]), makeWork * budget.lengthScale())
            << "first " << spent[0] << ", second " << spent[1];
    }
    expectFillUnderClipRefused(zigzag, dot, 2 * spent[1]);
}

// A clip narrows the region to its path's box: a fill reaching far past a
// small clip scans, paints and pays for the clip's rows alone (not every
// row of its own, each rendered and then cleared by the clip), the same as
// its part within the box, and paints the same pixels.
// Each path clip a paint consults clears what lies outside it in each of
// the paint's rows and finds the row's columns: about what sorting two
// crossings takes (some 110 ns a row of samples), so every clip pays at
// least that for each row, beyond the crossings it walks. Paid at a third
// of it, 646 small clips with 1,617 fills under each took 2.7 to 3.2 times
// the fills page.
TEST(Rasterizer, EachClipPaysForTheRowsItIsConsultedFor) {
    RasterPath cover;  // a path clip holding the whole bitmap
    cover.moveTo(-10, -10);
    cover.lineTo(300, -10);
    cover.lineTo(210, 210);
    cover.lineTo(-10, 300);
    cover.close(false);
    int64_t spent[4] = {};
    double scale = 0;
    for (const int depth : {1, 3}) {
        RasterBitmap bm(200, 200, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        PageWorkBudget budget(200 * 200);
        r.workBudget = &budget;
        for (int i = 0; i < depth; ++i) ASSERT_EQ(r.clipToPath(cover, false), 0);
        RasterPath box;
        addRectangle(&box, 0, 0, 200, 200);
        const int64_t before = budget.workDone();
        ASSERT_EQ(r.fill(box, false), RasterResult::Done);
        spent[depth] = budget.workDone() - before;
        scale = budget.lengthScale();
    }
    const double sampleRows = 4 * 200;
    const double perClip = double(spent[3] - spent[1]) / 2;
    EXPECT_GE(perClip, sampleRows * 2 * PageWorkBudget::kCrossingWork * scale)
        << "spent " << spent[1] << " under one clip, " << spent[3] << " under three";
}

TEST(Rasterizer, AFillUnderASmallClipDoesTheWorkOfTheClipsRowsAlone) {
    RasterPath diamond;
    diamond.moveTo(100, 90);
    diamond.lineTo(110, 100);
    diamond.lineTo(100, 110);
    diamond.lineTo(90, 100);
    diamond.close(false);
    struct Case {
        const char* what;
        double x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"within the box", 80, 90, 120, 110},
        {"all rows of the page", 80, 0, 120, 400},
        {"all columns and rows", 0, 0, 200, 400},
    };
    int64_t spent[2][3];
    std::vector<uint8_t> pixels[2][3];
    for (int i = 0; i < 3; ++i) {
        for (const bool aa : {false, true}) {
            RasterBitmap bm(200, 400, 1, PixelMode::Gray8, 1, 1);
            Rasterizer r(&bm, aa, nullptr);
            r.clear(kWhite, 255);
            PageWorkBudget budget(200 * 400);
            r.workBudget = &budget;
            ASSERT_EQ(r.clipToPath(diamond, false), 0);
            RasterPath box;
            addRectangle(&box, cases[i].x0, cases[i].y0, cases[i].x1, cases[i].y1);
            const int64_t before = budget.workDone();
            ASSERT_EQ(r.fill(box, false), RasterResult::Done);
            spent[aa][i] = budget.workDone() - before;
            pixels[aa][i].assign(bm.getFirstRow(), bm.getFirstRow() + 200 * 400);
        }
    }
    for (const bool aa : {false, true}) {
        for (int i = 1; i < 3; ++i) {
            // Without anti-aliasing a fill is charged its spans' pixels
            // before the clip's columns narrow them.
            // (A taller box scans to the end of the clip's last pixel row,
            // up to three sample rows past the box's own: a unit at most.)
            if (aa || cases[i].x0 == cases[0].x0) {
                EXPECT_NEAR(double(spent[aa][i]), double(spent[aa][0]), 1.0) << cases[i].what << (aa ? " aa" : "");
            }
            EXPECT_TRUE(pixels[aa][i] == pixels[aa][0]) << cases[i].what << (aa ? " aa" : "");
        }
        EXPECT_LT(std::count(pixels[aa][0].begin(), pixels[aa][0].end(), uint8_t(255)), 200 * 400 - 150);
    }
}

// A zigzag between random heights, filled or set as a clip, has rows of
// hundreds of crossings in no order. Sorting a row by column takes about
// n log n steps unless it is counted into its columns, which it is when
// they are few: across 2,000 pixels the zigzag costs far more than the
// same rows across 25. A fill pays for its sort as it scans. A clip held
// whole (800 pieces on pixel rows: some 27,000 crossings) sorts its rows
// once and pays for that when it is made, so its cost is read from before
// the clip to after it. One held a band at a time (2,000 pieces on four
// sample rows a pixel: past kClipBandCrossings) sorts each band it makes
// again, paid for by the paint that consults it, so its cost is read from
// after the clip is made. A fill the page cannot afford makes none of its
// crossings: the working blocks kept after it hold none.
TEST(Rasterizer, LongRowsPayForTheirSortAndUnaffordableFillsMakeNoCrossings) {
    auto zigzag = [](RasterPath& p, int pieces, int height, double width) {
        std::mt19937 random(11);
        p.moveTo(0, 0);
        for (int i = 1; i <= pieces; ++i) p.lineTo(width * i / pieces, double(random() % unsigned(height)));
        p.close(false);
    };
    RasterPath page;
    addRectangle(&page, 0, 0, 2000, 100);
    enum class Use { Fill, ClipHeldWhole, ClipHeldInBands };
    const struct {
        const char* name;
        Use use;
        bool antialias;
        int pieces;
    } cases[] = {
        {"fill", Use::Fill, true, 2000},
        {"clip held whole", Use::ClipHeldWhole, false, 800},
        {"clip held in bands", Use::ClipHeldInBands, true, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t spent[2];
        for (const bool wide : {false, true}) {
            RasterBitmap bm(2000, 100, 1, PixelMode::Gray8, 1, 1);
            Rasterizer r(&bm, c.antialias, nullptr);
            PageWorkBudget budget(2000 * 100);
            r.workBudget = &budget;
            RasterPath path;
            zigzag(path, c.pieces, 100, wide ? 2000 : 25);
            const int64_t before = budget.workOf(PageWorkBudget::Kind::Scan);
            if (c.use == Use::Fill) {
                ASSERT_EQ(r.fill(path, false), RasterResult::Done);
                spent[wide] = budget.workOf(PageWorkBudget::Kind::Scan) - before;
            } else {
                ASSERT_EQ(r.clipToPath(path, false), 0);
                const int64_t made = budget.workOf(PageWorkBudget::Kind::Scan);
                ASSERT_EQ(r.fill(page, false), RasterResult::Done);
                spent[wide] = c.use == Use::ClipHeldWhole ? made - before
                                                          : budget.workOf(PageWorkBudget::Kind::Scan) - made;
            }
            EXPECT_FALSE(budget.stopped());
        }
        EXPECT_GT(spent[1], spent[0] * 5 / 4) << spent[0];
    }

    // 200 pieces over 100 pixels: some 26,000 crossings of 16 bytes.
    RasterPath small;
    zigzag(small, 200, 100, 100);
    int64_t kept[2];
    for (const bool affordable : {true, false}) {
        RasterBitmap bm(100, 100, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        r.clear(kWhite, 255);
        PageWorkBudget budget(100 * 100);
        r.workBudget = &budget;
        if (!affordable) budget.spendWork(PageWorkBudget::kMaxWork - 1000);
        ASSERT_EQ(r.fill(small, true), RasterResult::Done);
        EXPECT_EQ(budget.stopped(), !affordable);
        kept[affordable] = r.keptScratchBytes();
        if (!affordable) {
            EXPECT_EQ(std::count(bm.getFirstRow(), bm.getFirstRow() + 100 * 100, uint8_t(255)), 100 * 100);
        }
    }
    EXPECT_LT(kept[0] + 300000, kept[1]);
}

// A row of a few dozen crossings in no order is sorted by comparison,
// which takes several steps a crossing; one of at most 16 by insertion,
// within its crossings' charge. Every sort pays for that before it is
// done: a fill before it is scanned, a clip held whole when it is made,
// and a clip held a band at a time (which makes and sorts the rows a
// paint consults again for that paint) at each paint. Two paths of as
// many crossings, one of 64 a row and one of 16 a row over four times the
// rows, are drawn each way: the first pays more than the second by about
// its sort. A page left three quarters of what the first costs paints
// nothing under it.
TEST(Rasterizer, RowsSortedByComparisonPayForTheirSortFirst) {
    enum class Sort { Fill, WholeClip, BandedClip };
    const struct {
        const char* name;
        Sort sort;
        int height;  // pixel rows of the path of 64 crossings a row (4 sample rows each)
    } cases[] = {
        {"fill", Sort::Fill, 300},
        {"clip held whole, when made", Sort::WholeClip, 200},
        {"clip held a band at a time, at each paint", Sort::BandedClip, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t spent[2] = {0, 0};
        for (const int pieces : {64, 16}) {
            SCOPED_TRACE(pieces);
            const int height = c.height * 64 / pieces;
            const bool byComparison = pieces > SpanScanner::kInsertionSortRow;
            RasterPath zigzag;
            zigzag.moveTo(0, 0);
            for (int k = 1; k <= pieces; ++k) zigzag.lineTo(400.0 * k / pieces, k % 2 ? height : 0);
            zigzag.close(false);
            const int64_t crossings = int64_t(pieces) * 4 * height;
            if (c.sort == Sort::WholeClip) {
                ASSERT_LE(crossings, RasterClip::kClipBandCrossings);
            }
            if (c.sort == Sort::BandedClip) {
                ASSERT_GT(crossings, RasterClip::kClipBandCrossings);
            }
            RasterPath page;
            addRectangle(&page, 0, 0, 400, height);
            for (const bool affordable : {true, false}) {
                RasterBitmap bm(400, height, 1, PixelMode::Gray8, 1, 1);
                Rasterizer r(&bm, true, nullptr);
                r.clear(kWhite, 255);
                PageWorkBudget budget(400.0 * height);
                r.workBudget = &budget;
                // What is measured: the fill, or the clip's making and
                // the page fill that consults it.
                if (c.sort == Sort::BandedClip) {
                    ASSERT_EQ(r.clipToPath(zigzag, false), 0);
                }
                const int64_t before = budget.workOf(PageWorkBudget::Kind::Scan);
                if (!affordable) {
                    if (!byComparison) break;
                    budget.spendWork(PageWorkBudget::kMaxWork - budget.workDone() - spent[1] * 3 / 4);
                }
                if (c.sort == Sort::Fill) {
                    ASSERT_EQ(r.fill(zigzag, false), RasterResult::Done);
                } else if (c.sort == Sort::WholeClip) {
                    // Refused, or made and the page's fill refused.
                    const int made = r.clipToPath(zigzag, false);
                    EXPECT_TRUE(made == 0 || !affordable);
                }
                if (c.sort != Sort::Fill) {
                    ASSERT_EQ(r.fill(page, false), RasterResult::Done);
                }
                if (affordable) spent[byComparison] = budget.workOf(PageWorkBudget::Kind::Scan) - before;
                EXPECT_EQ(budget.stopped(), !affordable);
                if (!affordable) {
                    EXPECT_EQ(std::count(bm.getFirstRow(), bm.getFirstRow() + 400 * height, uint8_t(255)),
                              400 * height);
                }
            }
        }
        // Both clips held whole make as many crossings at the page fill's
        // first consult, and pay alike for that: the sort is what differs.
        const int64_t making =
            c.sort == Sort::WholeClip
                ? int64_t(double(int64_t(64) * 4 * c.height) * double(RasterClip::kClipMakeSteps) /
                          double(RasterClip::kClipStepsPerCrossing) * PageWorkBudget::kCrossingWork)
                : 0;
        EXPECT_GT(spent[1] - making, (spent[0] - making) * 4 / 3) << spent[0] << ", making " << making;
    }
}

// A clip or fill of so many crossings that its scanner holds its rows a
// band at a time puts its pieces in scan order before its first band: it
// pays kSortedPieceWork for each besides the pieces' own work when it is
// made (a clip) or before it is scanned (a fill); one held whole does not.
TEST(Rasterizer, PiecesPutInScanOrderArePaidWithTheirPath) {
    const int pieces = 2000;
    const struct {
        const char* name;
        bool clip;
        int height;  // of the zigzag's pieces, in pixels
        bool banded;
    } cases[] = {
        {"clip held in bands", true, 100, true},
        {"clip held whole", true, 2, false},
        {"fill held in bands", false, 100, true},
        {"fill held whole", false, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RasterBitmap bm(400, 100, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        if (!c.clip) r.fillBandCrossings = c.banded ? 1 << 12 : 0;
        PageWorkBudget budget(400 * 100);
        r.workBudget = &budget;
        RasterPath path;
        std::mt19937 random(3);
        path.moveTo(0, 0);
        for (int i = 1; i <= pieces; ++i) path.lineTo(400.0 * i / pieces, double(random() % unsigned(c.height)));
        path.close(false);
        const int64_t before = budget.workOf(PageWorkBudget::Kind::Pieces);
        if (c.clip) {
            ASSERT_EQ(r.clipToPath(path, false), 0);
        } else {
            ASSERT_EQ(r.fill(path, false), RasterResult::Done);
        }
        EXPECT_FALSE(budget.stopped());
        // The closing piece besides; a fill's first few are free.
        const int64_t paid = pieces + 1 - (c.clip ? 0 : PageWorkBudget::kFreePieces);
        const double expected =
            paid * PageWorkBudget::kPieceWork + (c.banded ? (pieces + 1) * PageWorkBudget::kSortedPieceWork : 0);
        EXPECT_NEAR(double(budget.workOf(PageWorkBudget::Kind::Pieces) - before), expected, 2);
    }
}

// A stroke's line made of lines only serves as it stands when it is what
// curvesToLines would rebuild of it; any other is rebuilt first. Either way
// the outline (points, flags, hints) is that of the rebuilt copy, solid and
// dashed, for lines built point by point and for lines pieced together.
TEST(Rasterizer, LinesServedAsTheyStandGiveTheOutlinesOfTheirRebuiltCopies) {
    RasterBitmap bm(40, 40, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, true, nullptr);
    r.setStrokeAdjust(1);
    r.setLineCap(1);
    r.setLineJoin(1);
    struct Case {
        const char* name;
        void (*build)(RasterPath* p);
    };
    const Case cases[] = {
        {"polyline",
         [](RasterPath* p) {
             p->moveTo(4, 3);
             p->lineTo(9.5, 3);
             p->lineTo(9.5, 12);
             p->lineTo(20.25, 17.75);
         }},
        {"closed onto its start",
         [](RasterPath* p) {
             p->moveTo(4, 4);
             p->lineTo(30, 4);
             p->lineTo(30, 20);
             p->close(false);
             p->moveTo(5, 30);
             p->lineTo(8, 33);
             p->lineTo(5, 30);
             p->close(false);
         }},
        {"closed by force", [](RasterPath* p) {
             p->moveTo(4, 4);
             p->lineTo(30, 4);
             p->lineTo(4, 4);
             p->close(true);
         }},
        {"repeated points and a lone end point", [](RasterPath* p) {
             p->moveTo(4, 4);
             p->lineTo(4, 4);
             p->lineTo(12, 9);
             p->moveTo(20, 20);
         }},
        {"a lone closed point", [](RasterPath* p) {
             p->moveTo(7, 7);
             p->close(false);
             p->moveTo(9, 9);
             p->lineTo(15, 9);
         }},
        {"NaN closed", [](RasterPath* p) {
             p->moveTo(NAN, 4);
             p->lineTo(9, 9);
             p->close(false);
         }},
        {"a lone point then a subpath, pieced", [](RasterPath* p) {
             RasterPath a, b;
             a.moveTo(3, 3);
             b.moveTo(6, 6);
             b.lineTo(16, 11);
             p->appendPath(a);
             p->appendPath(b);
         }},
        {"a closed subpath then an open one, pieced", [](RasterPath* p) {
             RasterPath a, b;
             a.moveTo(3, 3);
             a.lineTo(13, 3);
             a.lineTo(3, 13);
             a.close(false);
             b.moveTo(20, 20);
             b.lineTo(30, 25);
             p->appendPath(a);
             p->appendPath(b);
             p->appendPath(a);
         }},
        {"with a curve", [](RasterPath* p) {
             p->moveTo(3, 3);
             p->lineTo(10, 3);
             p->curveTo(20, 3, 20, 13, 10, 13);
             p->close(false);
         }},
    };
    const double dash[2] = {3, 1.5};
    const double matrix[6] = {1.25, 0, 0, -1.25, 0.5, 45};
    r.setMatrix(matrix);
    for (const Case& c : cases) {
        RasterPath path;
        c.build(&path);
        for (const bool dashed : {false, true}) {
            r.setLineDash(dashed ? dash : nullptr, dashed ? 2 : 0, 0.5);
            std::unique_ptr<RasterPath> copy(r.curvesToLines(path, matrix, 1.0));
            if (dashed) copy.reset(r.applyDashPattern(*copy));
            std::unique_ptr<RasterPath> want(r.buildStrokePath(*copy, 1.5, false));
            std::unique_ptr<RasterPath> got(r.buildStrokePath(path, 1.5, true));
            const std::string what = std::string(c.name) + (dashed ? ", dashed" : "");
            ASSERT_EQ(got->getLength(), want->getLength()) << what;
            ASSERT_GT(got->getLength(), 0) << what;
            EXPECT_EQ(std::memcmp(got->getPoints(), want->getPoints(),
                                  sizeof(RasterPoint) * size_t(got->getLength())),
                      0)
                << what;
            EXPECT_EQ(std::memcmp(got->getFlags(), want->getFlags(), size_t(got->getLength())), 0)
                << what;
            ASSERT_EQ(got->getHintCount(), want->getHintCount()) << what;
            for (int h = 0; h < got->getHintCount(); ++h) {
                const StrokeAdjustHint& a = got->getHints()[h];
                const StrokeAdjustHint& b = want->getHints()[h];
                EXPECT_TRUE(a.edge0 == b.edge0 && a.edge1 == b.edge1 &&
                            a.firstPoint == b.firstPoint && a.lastPoint == b.lastPoint)
                    << what << " hint " << h;
            }
        }
    }
}

namespace {

// A dashed polyline of long segments zigzagging far beyond a 60 x 40
// bitmap and through it.
void addFarZigzag(RasterPath* line) {
    line->moveTo(-3000, -2000);
    line->lineTo(3000, 25.5);
    line->lineTo(-2500, 30.25);
    line->lineTo(40.5, 3000);
    line->lineTo(45.75, -4000);
}

// A line stroked, and (whole) its whole outline built and filled, on a
// 60 x 40 bitmap clipped to a box inside it: the pixels, and the pieces
// paid for.
struct StrokeDrawn {
    std::vector<uint8_t> pixels;
    int64_t pieces = 0;
    bool stopped = false;
};

struct StrokeStyle {
    double width;
    int join, cap;
    const double* dash = nullptr;
    int dashCount = 0;
    double dashPhase = 0;
    const double* matrix = nullptr;
};

StrokeDrawn drawStroke(const RasterPath& line, const StrokeStyle& style, bool whole) {
    RasterBitmap bm(60, 40, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, true, nullptr);
    PageWorkBudget budget(60 * 40);
    r.workBudget = &budget;
    r.clear(kWhite, 255);
    if (style.matrix) r.setMatrix(style.matrix);
    RasterPath box;
    addRectangle(&box, 8, 5, 50, 33);
    r.clipToPath(box, false);
    r.setLineWidth(style.width);
    r.setLineJoin(style.join);
    r.setLineCap(style.cap);
    r.setMiterLimit(20);
    if (style.dash) r.setLineDash(style.dash, style.dashCount, style.dashPhase);
    StrokeDrawn drawn;
    const int64_t before = budget.workOf(PageWorkBudget::Kind::Pieces);
    if (whole) {
        std::unique_ptr<RasterPath> outline(r.buildStrokePath(line, style.width, true));
        EXPECT_EQ(r.fill(*outline, false), RasterResult::Done);
    } else {
        EXPECT_EQ(r.stroke(line), RasterResult::Done);
    }
    drawn.stopped = budget.stopped();
    drawn.pieces = budget.workOf(PageWorkBudget::Kind::Pieces) - before;
    drawn.pixels.assign(bm.getFirstRow(), bm.getFirstRow() + 60 * 40);
    return drawn;
}

}  // namespace

// A stroke's pieces are made only where they can paint: a dashed line's
// parts beyond the clip only move the pattern on, and an undashed line's
// curves are cut into lines only within it (beyond it each piece is its
// chord). The pixels are those of the whole outline filled, every piece of
// it made, for every join and cap (a miter's tip and a square cap reach
// farthest), thin and wide, under a clip smaller than the bitmap, and the
// pieces paid for are a small part of the whole outline's.
TEST(Rasterizer, StrokePiecesBeyondTheClipAreNotMade) {
    RasterPath zigzag;
    addFarZigzag(&zigzag);
    RasterPath curves;
    curves.moveTo(-3000, -2000);
    curves.curveTo(6000, -5000, -5000, 4000, 30.5, 20.25);
    curves.curveTo(4000, 3000, 3000, -6000, 45.75, 12.5);
    curves.curveTo(-2000, 500, -3500, -3000, 12.25, 35.5);
    const double dash[3] = {0.7, 0.3, 0.4};
    const double matrix[6] = {1, 0.2, -0.1, 1.1, 0, 0};
    struct Case {
        const char* name;
        const RasterPath* line;
        bool dashed;
        double width;
        int64_t inkAtLeast;  // dark pixels
        int64_t fewerBy;     // the whole outline's pieces, against the stroke's
    };
    const Case cases[] = {
        {"dashed zigzag", &zigzag, true, 1.5, 40, 20},
        {"thin curves", &curves, false, 0.3, 20, 10},
        {"wide curves", &curves, false, 3.0, 40, 10},
    };
    for (const Case& c : cases) {
        for (int join = 0; join < 3; ++join) {
            for (int cap = 0; cap < 3; ++cap) {
                SCOPED_TRACE(std::string(c.name) + ", join " + std::to_string(join) + ", cap " +
                             std::to_string(cap));
                StrokeStyle style{c.width, join, cap};
                if (c.dashed) style = {c.width, join, cap, dash, 3, 0.25};
                style.matrix = matrix;
                const StrokeDrawn stroked = drawStroke(*c.line, style, false);
                const StrokeDrawn outlined = drawStroke(*c.line, style, true);
                EXPECT_FALSE(stroked.stopped);
                EXPECT_FALSE(outlined.stopped);
                EXPECT_EQ(stroked.pixels, outlined.pixels);
                EXPECT_GT(std::count_if(stroked.pixels.begin(), stroked.pixels.end(),
                                        [](uint8_t v) { return v < 128; }),
                          c.inkAtLeast);
                EXPECT_LT(stroked.pieces * c.fewerBy, outlined.pieces);
            }
        }
    }
}

// A stroke whose path lies wholly beyond the clip, farther than its line
// width, miter or cap reaches, paints nothing: its line is neither
// flattened, dashed nor outlined, and costs no pieces. One whose line lies
// outside the clip but whose width, miter tip or cap reaches into it paints
// what its whole outline filled paints, for every join and cap, dashed or
// not (a dash piece that runs across a join within the window, its
// segments cut by the window's edge farther on, keeps its join).
TEST(Rasterizer, StrokesWhollyBeyondTheClipAreNotOutlined) {
    struct Case {
        const char* name;
        double width;
        bool reaches;  // into the clip, at some join and cap
        void (*line)(RasterPath*);
    };
    const Case cases[] = {
        {"curves far below", 2, false,
         [](RasterPath* p) {
             p->moveTo(0, 130);
             for (int i = 0; i < 200; ++i) p->curveTo(i, 160, i + 0.5, 100, i + 1, 130);
         }},
        {"a zigzag to the left", 3, false,
         [](RasterPath* p) {
             p->moveTo(-80, 0);
             for (int i = 1; i < 400; ++i) p->lineTo(i % 2 ? -60 : -80, i * 0.1);
         }},
        {"wide lines above", 12, true,
         [](RasterPath* p) {
             p->moveTo(0, 0.5);
             p->lineTo(60, 0.5);
         }},
        {"a miter's tip", 2, true,
         [](RasterPath* p) {
             p->moveTo(10, -3);
             p->lineTo(20, 4);
             p->lineTo(30, -3);
         }},
        {"caps at the left", 8, true,
         [](RasterPath* p) {
             p->moveTo(-20, 20);
             p->lineTo(5, 20);
         }},
    };
    const double dash[2] = {3, 1};
    for (const Case& c : cases) {
        int64_t inked = 0;
        for (int join = 0; join < 3; ++join) {
            for (int cap = 0; cap < 3; ++cap) {
                for (const bool dashed : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + ", join " + std::to_string(join) + ", cap " +
                                 std::to_string(cap) + (dashed ? ", dashed" : ""));
                    RasterPath line;
                    c.line(&line);
                    StrokeStyle style{c.width, join, cap};
                    if (dashed) style = {c.width, join, cap, dash, 2, 0};
                    const StrokeDrawn stroked = drawStroke(line, style, false);
                    const StrokeDrawn outlined = drawStroke(line, style, true);
                    EXPECT_EQ(stroked.pixels, outlined.pixels);
                    inked += std::count_if(stroked.pixels.begin(), stroked.pixels.end(),
                                           [](uint8_t v) { return v < 255; });
                    if (!c.reaches) {
                        EXPECT_EQ(stroked.pieces, 0);
                        EXPECT_GT(outlined.pieces, 0);
                    }
                }
            }
        }
        EXPECT_EQ(inked > 0, c.reaches) << c.name;
    }
}

// A stroke's outline is paid for before it is built, on every path a
// stroke takes (lines and curves, dashed and not, long and short): here
// each lies just below the clip, within its window's margin, so its
// outline is built and then found outside the clip by the fill, which pays
// for nothing. With the work it takes whole, it paints nothing and pays
// for the outline's points and its set-up (a charge left out, or made
// where the fill has found the outline outside the clip, pays nothing);
// with one unit less the page stops before the outline is built, its
// memory never taken. A short line's outline (a polyline of eight points,
// a single segment) is paid for too, from its first point.
TEST(Rasterizer, AStrokesOutlineIsPaidForBeforeItIsBuilt) {
    struct Case {
        const char* name;
        bool dashed;
        void (*line)(RasterPath*);
    };
    const Case cases[] = {
        {"lines", false,
         [](RasterPath* p) {
             p->moveTo(8, 35);
             for (int i = 1; i <= 4000; ++i) p->lineTo(8 + 42.0 * i / 4000, i % 2 ? 35.8 : 35);
         }},
        {"curves", false,
         [](RasterPath* p) {
             p->moveTo(8, 35.4);
             for (int i = 0; i < 500; ++i) {
                 const double x = 8 + 42.0 * i / 500;
                 p->curveTo(x + 3, 35.9, x - 3, 35, x + 0.084, 35.4);
             }
         }},
        {"dashed lines", true,
         [](RasterPath* p) {
             p->moveTo(8, 35);
             for (int i = 1; i <= 1000; ++i) p->lineTo(8 + 42.0 * i / 1000, i % 2 ? 35.8 : 35);
         }},
        {"dashed curves", true,
         [](RasterPath* p) {
             p->moveTo(8, 35.4);
             for (int i = 0; i < 200; ++i) {
                 const double x = 8 + 42.0 * i / 200;
                 p->curveTo(x + 3, 35.9, x - 3, 35, x + 0.21, 35.4);
             }
         }},
        {"a polyline of eight points", false,
         [](RasterPath* p) {
             p->moveTo(10, 35);
             for (int i = 1; i < 8; ++i) p->lineTo(10 + 5 * i, i % 2 ? 35.8 : 35);
         }},
        {"a single segment", false,
         [](RasterPath* p) {
             p->moveTo(10, 35.4);
             p->lineTo(30, 35.4);
         }},
    };
    const double dash[2] = {0.3, 0.2};
    struct Drawn {
        int64_t spent = 0;
        bool stopped = false, blank = false;
        size_t heap = 0;
    };
    auto draw = [&](const Case& c, int64_t workLeft) {
        RasterPath line;
        c.line(&line);
        RasterBitmap bm(60, 40, 1, PixelMode::Gray8, 1, 1);
        PageWorkBudget budget(60 * 40);
        budget.spendWork(PageWorkBudget::kMaxWork - workLeft);
        const int64_t before = budget.workDone();
        Drawn d;
        const std::optional<size_t> heap = qvxtest::heapPeakGrowth([&] {
            Rasterizer r(&bm, true, nullptr);
            r.workBudget = &budget;
            r.clear(kWhite, 255);
            RasterPath box;
            addRectangle(&box, 8, 5, 50, 33);
            r.clipToPath(box, false);
            r.setLineWidth(1.5);
            r.setLineJoin(1);
            r.setLineCap(1);
            if (c.dashed) r.setLineDash(dash, 2, 0);
            EXPECT_EQ(r.stroke(line), RasterResult::Done);
        });
        d.spent = budget.workDone() - before;
        d.stopped = budget.stopped();
        d.blank = std::all_of(bm.getFirstRow(), bm.getFirstRow() + 60 * 40, [](uint8_t v) { return v == 255; });
        d.heap = heap.value_or(0);
        return d;
    };
    if (!qvxtest::heapPeakGrowth([] {})) GTEST_SKIP() << "the heap is not watched in this build";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outline's memory, at the least: a point and its flag each.
        RasterBitmap bm(60, 40, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        RasterPath line;
        c.line(&line);
        if (c.dashed) r.setLineDash(dash, 2, 0);
        r.setLineJoin(1);
        r.setLineCap(1);
        std::unique_ptr<RasterPath> outline(r.buildStrokePath(line, 1.5, true));
        const size_t outlineBytes = size_t(outline->getLength()) * (sizeof(RasterPoint) + 1);

        const Drawn whole = draw(c, PageWorkBudget::kMaxWork);
        EXPECT_FALSE(whole.stopped);
        EXPECT_TRUE(whole.blank);
        // Its points built and its set-up, at the least (besides its
        // line's pieces).
        EXPECT_GE(whole.spent, (outline->getLength() + PageWorkBudget::kStrokeSetUpPoints) /
                                   PageWorkBudget::kStrokeOutlinePointsPerWork);
        const Drawn refused = draw(c, whole.spent - 1);
        EXPECT_TRUE(refused.stopped);
        EXPECT_TRUE(refused.blank);
        EXPECT_GE(whole.heap, refused.heap + outlineBytes / 2)
            << "an outline of " << outline->getLength() << " points";
    }
}

// The fill of a stroke's outline pays for every piece it flattens it
// into: the stroke's operators paid for its line's free pieces, and its
// outline, several times as large, is the stroke's own (thin polylines of
// eight points with round joins, each outline a quadrilateral for each
// segment and a circle for each join, under the pieces a fill gets free,
// took twice what they paid against the fills calibration page). Each
// short stroke here is drawn within the clip: what it spends on pieces is
// its outline's charge (its points and set-up) and at least the
// outline's straight sides, a piece's work each.
TEST(Rasterizer, AStrokesOutlinePaysForEveryPieceOfItsFill) {
    struct Case {
        const char* name;
        Pts line;
        int join, cap;
    };
    const Case cases[] = {
        {"a polyline of eight points, round", {{6, 6}, {12, 14}, {18, 8}, {24, 16}, {30, 9}, {36, 17}, {42, 10}, {48, 18}}, 1, 1},
        {"a polyline of eight points, mitered", {{6, 6}, {12, 14}, {18, 8}, {24, 16}, {30, 9}, {36, 17}, {42, 10}, {48, 18}}, 0, 0},
        {"a single segment, round", {{6, 10}, {40, 20}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterPath line;
        line.moveTo(c.line[0].first, c.line[0].second);
        for (size_t i = 1; i < c.line.size(); ++i) line.lineTo(c.line[i].first, c.line[i].second);
        RasterBitmap bm(60, 30, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        PageWorkBudget budget(60 * 30);
        r.workBudget = &budget;
        r.clear(kWhite, 255);
        r.setLineWidth(1);
        r.setLineJoin(c.join);
        r.setLineCap(c.cap);
        ASSERT_EQ(r.stroke(line), RasterResult::Done);
        const int64_t pieceWork = budget.workOf(PageWorkBudget::Kind::Pieces);
        EXPECT_FALSE(budget.stopped());
        EXPECT_GT(std::count(bm.getFirstRow(), bm.getFirstRow() + 60 * 30, uint8_t(0)), 0);
        // The outline as the stroke builds it (the rasterizer's state is
        // the stroke's): four straight sides at least for each segment.
        std::unique_ptr<RasterPath> outline(r.buildStrokePath(line, 1, false));
        const int64_t segments = int64_t(c.line.size()) - 1;
        const double outlineWork = double(outline->getLength() + PageWorkBudget::kStrokeSetUpPoints) /
                                   double(PageWorkBudget::kStrokeOutlinePointsPerWork);
        EXPECT_GE(double(pieceWork), std::floor(outlineWork + double(4 * segments) * PageWorkBudget::kPieceWork))
            << "an outline of " << outline->getLength() << " points";
    }
}

// A dash's pieces are paid for before its outline is built from them, and
// made only as far as the page can afford: a fine dash along a line that
// crosses the bitmap over and over draws with the work to spare and is
// left out with a little work left, then without taking the memory of
// its pieces (640,000 along 400 crossings, twenty megabytes); and the
// pieces are charged on their own, beyond the line's and its outline's.
TEST(Rasterizer, DashPiecesArePaidForBeforeTheyAreOutlined) {
    const double dash[2] = {0.15, 0.1};
    auto stroke = [&](int crossings, int64_t workLeft, bool dashed, RasterBitmap* bm,
                      PageWorkBudget* budget) {
        RasterPath line;
        line.moveTo(0, 0);
        for (int i = 1; i <= crossings; ++i) line.lineTo(i % 2 ? 200 : 0, 100.0 * i / crossings);
        Rasterizer r(bm, true, nullptr);
        r.workBudget = budget;
        r.clear(kWhite, 255);
        budget->spendWork(PageWorkBudget::kMaxWork - workLeft);
        r.setLineWidth(0.5);
        if (dashed) r.setLineDash(dash, 2, 0);
        return r.stroke(line);
    };
    for (const int64_t workLeft : {int64_t(1000), PageWorkBudget::kMaxWork}) {
        SCOPED_TRACE(workLeft);
        RasterBitmap bm(200, 100, 1, PixelMode::Gray8, 1, 1);
        PageWorkBudget budget(200 * 100);
        ASSERT_EQ(stroke(20, workLeft, true, &bm, &budget), RasterResult::Done);
        EXPECT_EQ(budget.stopped(), workLeft < PageWorkBudget::kMaxWork);
        const auto blank = std::count(bm.getFirstRow(), bm.getFirstRow() + 200 * 100, uint8_t(255));
        EXPECT_EQ(blank == 200 * 100, budget.stopped());
    }
    const std::optional<long> idleKb = qvxtest::childPeakGrowthKb([] { return true; });
    ASSERT_TRUE(idleKb.has_value());
    const std::optional<long> refusedKb = qvxtest::childPeakGrowthKb([&] {
        RasterBitmap bm(200, 100, 1, PixelMode::Gray8, 1, 1);
        PageWorkBudget budget(200 * 100);
        return stroke(400, 1000, true, &bm, &budget) == RasterResult::Done && budget.stopped();
    });
    ASSERT_TRUE(refusedKb.has_value());
    EXPECT_LT(*refusedKb - *idleKb, 8 << 10);

    // The dash's own charge, made as its line is prepared, before any
    // outline: at least a piece's work for each two of its points.
    int64_t spent[2];
    for (const bool dashed : {false, true}) {
        RasterBitmap bm(200, 100, 1, PixelMode::Gray8, 1, 1);
        Rasterizer r(&bm, true, nullptr);
        PageWorkBudget budget(200 * 100);
        r.workBudget = &budget;
        if (dashed) r.setLineDash(dash, 2, 0);
        RasterPath line;
        line.moveTo(0, 50);
        line.lineTo(200, 50);
        std::unique_ptr<RasterPath> outline(r.buildStrokePath(line, 0.5, true));
        spent[dashed] = budget.workOf(PageWorkBudget::Kind::Pieces);
    }
    EXPECT_GE(spent[1] - spent[0], int64_t(200 / 0.25 * PageWorkBudget::kPieceWork));
}

// Walking a dash pattern along a line is paid for before it is walked: a
// line of 20,000 segments zigzagging across the bitmap under a [50 150]
// dash, on a page with the work for the line's pieces but not for the
// walk, is refused before any dash piece is made (a walk paid for after
// would make them as far as the work left pays for its pieces: over
// 30,000 points); with the work to spare it is drawn, the walk's charge
// paid beyond what the line's and the dashes' pieces cost.
TEST(Rasterizer, DashWalkIsPaidForBeforeItIsWalked) {
    constexpr int kSegments = 20000;
    const double dash[2] = {50, 150};
    RasterPath line;
    line.moveTo(0, 0);
    for (int i = 1; i <= kSegments; ++i) line.lineTo(i % 2 ? 200 : 0, 100.0 * i / kSegments);
    const int64_t walked = kSegments + 1 - PageWorkBudget::kFreePieces;
    const int64_t walkWork = walked / PageWorkBudget::kDashWalkPiecesPerWork;
    const int64_t lineWork = int64_t(std::ceil(double(walked) * PageWorkBudget::kPieceWork)) + 1;
    struct Drawn {
        bool stopped = false;
        bool blank = true;
        int64_t pieceWork = 0;
        std::optional<size_t> heap;
    };
    auto draw = [&](int64_t workLeft) {
        RasterBitmap bm(200, 100, 1, PixelMode::Gray8, 1, 1);
        PageWorkBudget budget(200 * 100);
        budget.spendWork(PageWorkBudget::kMaxWork - workLeft);
        Rasterizer r(&bm, true, nullptr);
        r.workBudget = &budget;
        r.clear(kWhite, 255);
        r.setLineWidth(0.5);
        r.setLineDash(dash, 2, 0);
        Drawn d;
        d.heap = qvxtest::heapPeakGrowth([&] { EXPECT_EQ(r.stroke(line), RasterResult::Done); });
        d.stopped = budget.stopped();
        d.blank = std::all_of(bm.getFirstRow(), bm.getFirstRow() + 200 * 100, [](uint8_t v) { return v == 255; });
        d.pieceWork = budget.workOf(PageWorkBudget::Kind::Pieces);
        return d;
    };
    // The line's pieces paid for, and half the walk: the walk is refused.
    const Drawn refused = draw(lineWork + walkWork / 2);
    EXPECT_TRUE(refused.stopped);
    EXPECT_TRUE(refused.blank);
    ASSERT_TRUE(refused.heap.has_value()) << "the heap is not watched in this build";
    EXPECT_LT(*refused.heap, size_t(64) << 10);
    const Drawn whole = draw(PageWorkBudget::kMaxWork);
    EXPECT_FALSE(whole.stopped);
    EXPECT_FALSE(whole.blank);
    ASSERT_TRUE(whole.heap.has_value());
    EXPECT_GT(*whole.heap, size_t(512) << 10);
    EXPECT_GE(whole.pieceWork, lineWork - 1 + walkWork);
}
