#include "raster/scan/SpanScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "raster/scan/FlattenedPath.h"
#include "raster/RasterBitmap.h"
#include "raster/scan/RasterPath.h"

namespace {

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

void addRect(RasterPath& p, double x0, double y0, double x1, double y1, bool clockwise) {
    p.moveTo(x0, y0);
    if (clockwise) {
        p.lineTo(x1, y0);
        p.lineTo(x1, y1);
        p.lineTo(x0, y1);
    } else {
        p.lineTo(x0, y1);
        p.lineTo(x1, y1);
        p.lineTo(x1, y0);
    }
    p.close(false);
}

// The filled pixels of a plain fill, one string per row ('#' filled).
std::vector<std::string> fillPixels(const RasterPath& path, bool evenOdd, int width, int height) {
    FlattenedPath flat(path, kIdentity, 0.1, true);
    flat.sort();
    SpanScanner scanner(&flat, evenOdd, 0, height - 1);
    std::vector<std::string> rows(size_t(height), std::string(size_t(width), '.'));
    for (int y = 0; y < height; ++y) {
        int x0, x1;
        while (scanner.nextSpan(y, &x0, &x1)) {
            for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x) rows[size_t(y)][size_t(x)] = '#';
        }
    }
    return rows;
}

bool sampleSet(const RasterBitmap& buffer, int sx, int k) {
    return buffer.getFirstRow()[k * buffer.getRowStride() + (sx >> 3)] & (0x80 >> (sx & 7));
}

}  // namespace

TEST(SpanScanner, WindingRulesOnNestedRectangles) {
    struct Case {
        bool innerClockwise;
        bool evenOdd;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> filled = {
        "##########", "##########", "##########", "##########", "##########",
        "##########", "##########", "##########", "##########", "##########"};
    // Outer 0..9 (its edges at 0 and 9 touch columns and rows 0 and 9),
    // inner 2.5..7: its edges touch columns and rows 2 and 7, so a hole is
    // columns and rows 3..6.
    const std::vector<std::string> holeExact = {
        "##########", "##########", "##########", "###....###", "###....###",
        "###....###", "###....###", "##########", "##########", "##########"};
    const Case cases[] = {
        {true, false, filled},
        {false, false, holeExact},
        {true, true, holeExact},
        {false, true, holeExact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inner clockwise " << c.innerClockwise << " even-odd " << c.evenOdd);
        RasterPath p;
        addRect(p, 0, 0, 9, 9, true);
        addRect(p, 2.5, 2.5, 7, 7, c.innerClockwise);
        EXPECT_EQ(fillPixels(p, c.evenOdd, 10, 10), c.rows);
    }
}

TEST(SpanScanner, CrossingsOfSimpleShapes) {
    // A rectangle's top and bottom rows are painted across from edge to edge
    // (its horizontal edges add pixels but no winding).
    RasterPath rect;
    addRect(rect, 1.5, 1.5, 6.5, 3.5, true);
    EXPECT_EQ(fillPixels(rect, false, 8, 5),
              (std::vector<std::string>{"........", ".######.", ".######.", ".######.", "........"}));

    // A triangle: every pixel an edge passes through is part of the fill.
    RasterPath tri;
    tri.moveTo(0.5, 0.5);
    tri.lineTo(8.5, 0.5);
    tri.lineTo(0.5, 4.5);
    tri.close(false);
    EXPECT_EQ(fillPixels(tri, false, 10, 6),
              (std::vector<std::string>{"#########.", "########..", "######....", "####......",
                                        "##........", ".........."}));

    // A zero-length segment adds one crossing of winding 0.
    RasterPath dot;
    dot.moveTo(3.2, 2.7);
    dot.lineTo(3.2, 2.7);
    FlattenedPath f(dot, kIdentity, 1.0, true);
    f.sort();
    SpanScanner s(&f, false, -100, 100);
    ASSERT_EQ(s.getCrossingCount(), 1);
    EXPECT_EQ(s.getCrossings()[0].row, 2);
    EXPECT_EQ(s.getCrossings()[0].fromX, 3);
    EXPECT_EQ(s.getCrossings()[0].winding, 0);
}

TEST(SpanScanner, PointAndSpanTests) {
    RasterPath p;
    addRect(p, 0.5, 0.5, 3.5, 1.5, true);
    addRect(p, 5.5, 0.5, 8.5, 1.5, true);
    FlattenedPath f(p, kIdentity, 1.0, true);
    f.sort();
    SpanScanner s(&f, false, 0, 10);
    struct Case {
        int x0, x1, y;
        bool span;
    };
    const Case cases[] = {
        {0, 3, 1, true},  {1, 2, 1, true},  {0, 4, 1, false}, {4, 4, 1, false},
        {5, 8, 1, true},  {0, 8, 1, false}, {3, 5, 1, false}, {0, 3, 2, false},
        {0, 3, 9, false}, {0, 0, 0, true},  {-1, 0, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.testSpan(c.x0, c.x1, c.y), c.span) << c.x0 << ".." << c.x1 << " row " << c.y;
        if (c.x0 == c.x1) {
            EXPECT_EQ(s.testPoint(c.x0, c.y), c.span) << c.x0 << "," << c.y;
        }
    }
    // A single-pixel gap between two crossings fails the span test.
    RasterPath gap;
    addRect(gap, 0.5, 0.5, 2.5, 1.5, true);
    addRect(gap, 4.0, 0.5, 6.5, 1.5, true);
    FlattenedPath g(gap, kIdentity, 1.0, true);
    g.sort();
    SpanScanner gs(&g, false, 0, 10);
    EXPECT_FALSE(gs.testSpan(0, 6, 1));
    EXPECT_FALSE(gs.testPoint(3, 1));
    EXPECT_TRUE(gs.testSpan(4, 6, 1));
}

TEST(SpanScanner, EmptyAndRowClippedScanners) {
    RasterPath none;
    FlattenedPath empty(none, kIdentity, 1.0, true);
    SpanScanner s(&empty, false, 0, 100);
    int x0, y0, x1, y1;
    s.getBounds(&x0, &y0, &x1, &y1);
    EXPECT_GT(y0, y1);
    EXPECT_FALSE(s.testPoint(0, 0));
    EXPECT_FALSE(s.testSpan(0, 0, 0));
    EXPECT_FALSE(s.nextSpan(0, &x0, &x1));
    RasterBitmap buffer(32, 4, 1, PixelMode::Bilevel, 0, 1);
    int a = 0, b = 0;
    s.renderAALine(&buffer, &a, &b, 0);
    EXPECT_GT(a, b);
    for (int i = 0; i < 16; ++i) buffer.getFirstRow()[i] = 0xFF;
    a = 1;
    b = 5;
    s.clipAALine(&buffer, &a, &b, 0);
    for (int k = 0; k < 4; ++k) {
        for (int sx = 0; sx < 32; ++sx) EXPECT_EQ(sampleSet(buffer, sx, k), sx < 4 || sx >= 24) << sx;
    }

    RasterPath p;
    addRect(p, 0, 10, 5, 20, true);
    FlattenedPath f(p, kIdentity, 1.0, true);
    f.sort();
    SpanScanner above(&f, false, 30, 40);
    EXPECT_TRUE(above.isRowClipped());
    above.getBounds(&x0, &y0, &x1, &y1);
    EXPECT_GT(y0, y1);
    SpanScanner part(&f, false, 12, 40);
    EXPECT_TRUE(part.isRowClipped());
    SpanScanner whole(&f, false, 0, 40);
    EXPECT_FALSE(whole.isRowClipped());

    // Bounds on the sample grid divided by 4 round toward zero.
    RasterPath left;
    addRect(left, -0.75, 1, 2, 2, true);
    FlattenedPath l(left, kIdentity, 1.0, true);
    l.aaScale();
    l.sort();
    SpanScanner ls(&l, false, -100, 100);
    ls.getBounds(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, -3);
    ls.getBoundsAA(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 2);
}

TEST(SpanScanner, ClipAALineKeepsSamplesOutsideTheClearedRange) {
    // A path covering samples 0..8 and 12..31 of every sample row: clipping
    // pixels 0..7 clears 9..11 only, and keeps 8 and 12..15 of that byte.
    RasterPath p;
    addRect(p, 0, 0, 8.0 / 4, 1, true);
    addRect(p, 12.0 / 4, 0, 31.0 / 4, 1, true);
    FlattenedPath f(p, kIdentity, 1.0, true);
    f.aaScale();
    f.sort();
    SpanScanner s(&f, false, 0, 3);
    RasterBitmap buffer(32, 4, 1, PixelMode::Bilevel, 0, 1);
    for (int i = 0; i < 16; ++i) buffer.getFirstRow()[i] = 0xFF;
    int x0 = 0, x1 = 7;
    s.clipAALine(&buffer, &x0, &x1, 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(buffer.getFirstRow()[k * 4 + 1], 0x8F) << k;
        EXPECT_EQ(buffer.getFirstRow()[k * 4 + 0], 0xFF) << k;
    }
}

// ---------------------------------------------------------------------------
// Random paths against a slow reference: every sample whose square no
// segment touches must be inside exactly when its centre has a winding number
// that is inside by the rule; every sample a segment passes through must be
// painted. The reference works on the flattened segments, so it is
// independent of the curve flattening.

namespace {

struct RefSegment {
    double x0, y0, x1, y1;
};

int referenceWinding(const std::vector<RefSegment>& segs, double px, double py) {
    int w = 0;
    for (const RefSegment& s : segs) {
        if (s.y0 == s.y1) continue;
        const double lo = std::min(s.y0, s.y1), hi = std::max(s.y0, s.y1);
        if (py < lo || py >= hi) continue;
        const double x = s.x0 + (py - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0);
        if (x < px) w += s.y1 > s.y0 ? 1 : -1;
    }
    return w;
}

// Liang-Barsky: does the segment meet the closed box?
bool segmentMeetsBox(const RefSegment& s, double bx0, double by0, double bx1, double by1) {
    double t0 = 0, t1 = 1;
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {s.x0 - bx0, bx1 - s.x0, s.y0 - by0, by1 - s.y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
        if (t0 > t1) return false;
    }
    return true;
}

enum class Touch { None, Maybe, Surely };

// For every sample of a w x h grid: does a segment pass through its square
// (Surely), only graze its closed border (Maybe), or miss it (None)?
std::vector<Touch> touchMap(const std::vector<RefSegment>& segs, int w, int h) {
    const double e = 1e-7;
    std::vector<Touch> map(size_t(w) * size_t(h), Touch::None);
    for (const RefSegment& s : segs) {
        const int xa = std::max(0, int(std::floor(std::min(s.x0, s.x1))) - 1);
        const int xb = std::min(w - 1, int(std::floor(std::max(s.x0, s.x1))) + 1);
        const int ya = std::max(0, int(std::floor(std::min(s.y0, s.y1))) - 1);
        const int yb = std::min(h - 1, int(std::floor(std::max(s.y0, s.y1))) + 1);
        for (int sy = ya; sy <= yb; ++sy) {
            for (int sx = xa; sx <= xb; ++sx) {
                Touch& t = map[size_t(sy) * size_t(w) + size_t(sx)];
                if (t == Touch::Surely) continue;
                if (segmentMeetsBox(s, sx + e, sy + e, sx + 1 - e, sy + 1 - e)) {
                    t = Touch::Surely;
                } else if (segmentMeetsBox(s, sx - e, sy - e, sx + 1 + e, sy + 1 + e)) {
                    t = Touch::Maybe;
                }
            }
        }
    }
    return map;
}

void randomPath(std::mt19937& rng, RasterPath& p, double size) {
    std::uniform_real_distribution<double> coord(-2.0, size + 2.0);
    std::uniform_int_distribution<int> count(3, 8);
    std::uniform_int_distribution<int> coin(0, 3);
    const int subpaths = 1 + coin(rng) % 3;
    for (int k = 0; k < subpaths; ++k) {
        // Some coordinates land on the sample grid exactly.
        auto c = [&]() {
            double v = coord(rng);
            return coin(rng) == 0 ? std::round(v * 4) / 4 : v;
        };
        p.moveTo(c(), c());
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            if (coin(rng) == 0) {
                p.curveTo(c(), c(), c(), c(), c(), c());
            } else {
                p.lineTo(c(), c());
            }
        }
        p.close(false);
    }
}

}  // namespace

TEST(SpanScanner, RandomPathsMatchAPointSamplingReference) {
    std::mt19937 rng(20241212);
    const int width = 24, height = 24;
    int checkedSamples = 0;
    for (int iter = 0; iter < 60; ++iter) {
        RasterPath path;
        randomPath(rng, path, width);
        for (bool evenOdd : {false, true}) {
            SCOPED_TRACE(testing::Message() << "path " << iter << " even-odd " << evenOdd);
            FlattenedPath flat(path, kIdentity, 0.2, true);
            flat.aaScale();
            flat.sort();
            std::vector<RefSegment> segs;
            for (int i = 0; i < flat.getSegmentCount(); ++i) {
                const FlattenedSegment& s = flat.getSegments()[i];
                segs.push_back({s.startX, s.startY, s.endX, s.endY});
            }
            auto insideRule = [&](int w) { return evenOdd ? (w & 1) != 0 : w != 0; };
            const int sw = 4 * width, sh = 4 * height;
            const std::vector<Touch> touch = touchMap(segs, sw, sh);
            std::vector<char> ref(size_t(sw) * size_t(sh), 0);
            for (int sy = 0; sy < sh; ++sy) {
                for (int sx = 0; sx < sw; ++sx) {
                    if (touch[size_t(sy) * size_t(sw) + size_t(sx)] == Touch::None) {
                        ref[size_t(sy) * size_t(sw) + size_t(sx)] =
                            insideRule(referenceWinding(segs, sx + 0.5, sy + 0.5));
                    }
                }
            }

            // Anti-aliased rows into the supersampling buffer.
            SpanScanner aa(&flat, evenOdd, 0, 4 * height - 1);
            RasterBitmap buffer(4 * width, 4, 1, PixelMode::Bilevel, 0, 1);
            for (int y = 0; y < height; ++y) {
                int x0, x1;
                aa.renderAALine(&buffer, &x0, &x1, y);
                for (int k = 0; k < 4; ++k) {
                    for (int sx = 0; sx < 4 * width; ++sx) {
                        const int sy = 4 * y + k;
                        // The buffer is defined between the returned columns.
                        const bool ours = sx / 4 >= x0 && sx / 4 <= x1 && sampleSet(buffer, sx, k);
                        const Touch t = touch[size_t(sy) * size_t(sw) + size_t(sx)];
                        if (t == Touch::Surely) {
                            ASSERT_TRUE(ours) << "edge sample " << sx << "," << sy;
                        } else if (t == Touch::None) {
                            ASSERT_EQ(ours, ref[size_t(sy) * size_t(sw) + size_t(sx)] != 0)
                                << "sample " << sx << "," << sy;
                            ++checkedSamples;
                        }
                    }
                }
            }

            // The same path without anti-aliasing, through nextSpan and
            // testPoint, on the sample grid.
            SpanScanner plain(&flat, evenOdd, 0, 4 * height - 1);
            for (int sy = 0; sy < 4 * height; ++sy) {
                std::vector<char> row(size_t(4 * width), 0);
                int x0, x1;
                while (plain.nextSpan(sy, &x0, &x1)) {
                    for (int x = std::max(x0, 0); x <= std::min(x1, 4 * width - 1); ++x) row[size_t(x)] = 1;
                }
                for (int sx = 0; sx < 4 * width; ++sx) {
                    ASSERT_EQ(plain.testPoint(sx, sy), row[size_t(sx)] != 0) << sx << "," << sy;
                    const size_t at = size_t(sy) * size_t(sw) + size_t(sx);
                    if (touch[at] == Touch::Surely) {
                        ASSERT_TRUE(row[size_t(sx)]) << "edge sample " << sx << "," << sy;
                    } else if (touch[at] == Touch::None) {
                        ASSERT_EQ(row[size_t(sx)] != 0, ref[at] != 0) << "sample " << sx << "," << sy;
                    }
                }
            }
        }
    }
    // The comparison must have had interior and exterior samples to check.
    EXPECT_GT(checkedSamples, 60 * 1000);
}

// Rows whose crossings repeat the row above's (the inside of a path of many
// page-high rectangles) share them: the scanner makes the crossings of a
// few rows instead of every row's, and still answers every row as a
// scanner of that row alone does (which shares nothing), through spans,
// points, span tests, row masks and anti-aliased rows.
TEST(SpanScanner, RowsRepeatingTheRowAboveShareTheirCrossings) {
    const int width = 400, height = 160;
    RasterPath p;
    // 300 rectangles over the whole height, and a slanted triangle and a
    // short rectangle that break the repeats in some rows.
    for (int i = 0; i < 300; ++i) {
        const double x0 = 2 + (i * 37) % 350 + 0.25 * (i % 4);
        addRect(p, x0, 0, x0 + 3 + i % 40, height, i % 3 == 0);
    }
    p.moveTo(10, 50);
    p.lineTo(200, 60.5);
    p.lineTo(30, 90);
    p.close(false);
    addRect(p, 100.5, 120.25, 300, 130, true);
    for (bool evenOdd : {false, true}) {
        SCOPED_TRACE(evenOdd ? "even-odd" : "non-zero");
        FlattenedPath flat(p, kIdentity, 0.2, true);
        SpanScanner shared(&flat, evenOdd, 0, height - 1);
        int64_t naive = 0;
        for (int i = 0; i < flat.getSegmentCount(); ++i) {
            const FlattenedSegment& s = flat.getSegments()[i];
            naive += int64_t(std::floor(std::max(s.startY, s.endY))) -
                     int64_t(std::floor(std::min(s.startY, s.endY))) + 1;
        }
        EXPECT_LT(shared.madeCrossings() * 3, naive);
        std::vector<uint8_t> mask(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            SpanScanner alone(&flat, evenOdd, y, y);
            int a0, a1, b0, b1;
            bool more;
            do {
                more = alone.nextSpan(y, &a0, &a1);
                ASSERT_EQ(shared.nextSpan(y, &b0, &b1), more) << "row " << y;
                if (more) {
                    ASSERT_EQ(a0, b0) << "row " << y;
                    ASSERT_EQ(a1, b1) << "row " << y;
                }
            } while (more);
            std::fill(mask.begin(), mask.end(), 1);
            shared.clearOutside(y, 0, width - 1, 1, mask.data());
            for (int x = 0; x < width; x += 1) {
                ASSERT_EQ(shared.testPoint(x, y), alone.testPoint(x, y)) << x << "," << y;
                ASSERT_EQ(mask[size_t(x)] != 0, alone.testPoint(x, y)) << x << "," << y;
            }
            for (int x = 0; x + 7 < width; x += 5) {
                ASSERT_EQ(shared.testSpan(x, x + 7, y), alone.testSpan(x, x + 7, y)) << x << "," << y;
            }
        }
        // Anti-aliased rows: the same samples as scanners of their four
        // sample rows alone.
        RasterBitmap a(width, 4, 1, PixelMode::Bilevel, 0, 1), b(width, 4, 1, PixelMode::Bilevel, 0, 1);
        for (int y = 0; y < height / 4; ++y) {
            SpanScanner alone(&flat, evenOdd, 4 * y, 4 * y + 3);
            int ax0, ax1, bx0, bx1;
            alone.renderAALine(&a, &ax0, &ax1, y);
            shared.renderAALine(&b, &bx0, &bx1, y);
            ASSERT_EQ(ax0, bx0) << "row " << y;
            ASSERT_EQ(ax1, bx1) << "row " << y;
            for (int k = 0; k < 4; ++k) {
                for (int sx = 4 * ax0; sx <= 4 * ax1 + 3 && sx < width; ++sx) {
                    ASSERT_EQ(sampleSet(a, sx, k), sampleSet(b, sx, k)) << sx << "," << 4 * y + k;
                }
            }
        }
    }
}

// What a scanner makes and walks is known once it is planned: the counts
// match the crossings of its rows, and a path of more crossings than a
// scanner can number is oversized, makes none, and refuses every row
// rather than taking the memory.
TEST(SpanScanner, ScanCostIsKnownBeforeCrossingsAreMade) {
    RasterPath tri;
    tri.moveTo(0.5, 0.5);
    tri.lineTo(8.5, 0.5);
    tri.lineTo(0.5, 4.5);
    tri.close(false);
    FlattenedPath f(tri, kIdentity, 1.0, true);
    SpanScanner s(&f, false, 0, 10);
    EXPECT_EQ(s.madeCrossings(), s.getCrossingCount());
    EXPECT_EQ(s.walkedCrossings(0, 10), s.getCrossingCount());
    EXPECT_EQ(s.walkedCrossings(20, 30), 0);
    EXPECT_FALSE(s.isOversized());

    // 60,000 segments over 40,000 rows each: 2.4 x 10^9 crossings.
    RasterPath zigzag;
    zigzag.moveTo(0, 0);
    for (int i = 1; i <= 60000; ++i) zigzag.lineTo(i * 0.001, i % 2 ? 40000 : 0);
    FlattenedPath z(zigzag, kIdentity, 1.0, true);
    SpanScanner big(&z, false, 0, 40000, 1 << 16);
    EXPECT_TRUE(big.isOversized());
    EXPECT_GT(big.madeCrossings(), int64_t(INT32_MAX));
    EXPECT_EQ(big.getCrossingCount(), 0);
    EXPECT_THROW(big.testPoint(5, 5), MemoryException);
}
