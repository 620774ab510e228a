#include "raster/scan/SpanScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "raster/scan/FlattenedPath.h"
#include "raster/RasterBitmap.h"
#include "raster/scan/RasterPath.h"
#include "raster/scan/ScanScratch.h"
#include "support/HeapWatch.h"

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

// renderAALine tells the most spans apart in any sample row of the pixel
// row: the first, and each whose samples begin more than kNearSpanSamples
// past the end of the one before; nearer ones are painted in the stretch
// of memory the one before reached. Served from crossings (even-odd) or
// from loop intervals (non-zero) alike.
TEST(SpanScanner, RenderedRowsTellTheirSpansApart) {
    const int near = SpanScanner::kNearSpanSamples - 8, apart = SpanScanner::kNearSpanSamples + 8;
    const struct {
        const char* name;
        std::vector<int> gaps;  // samples from one rectangle's end to the next's start
        int spans;
    } cases[] = {
        {"one", {}, 1},
        {"near", {near, near}, 1},
        {"apart", {apart, apart}, 3},
        {"near, then apart", {near, apart}, 2},
        {"apart, then near", {apart, near, near}, 2},
    };
    for (const auto& c : cases) {
        for (const bool evenOdd : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (evenOdd ? ", crossings" : ", loop intervals"));
            // Rectangles four samples wide over two pixel rows.
            RasterPath p;
            double x = 16;
            addRect(p, x, 0, x + 4, 8, true);
            for (const int gap : c.gaps) {
                x += 4 + gap;
                addRect(p, x, 0, x + 4, 8, true);
            }
            FlattenedPath flat(p, kIdentity, 0.1, true);
            SpanScanner s(&flat, evenOdd, 0, 7);
            RasterBitmap buffer(2048, 4, 1, PixelMode::Bilevel, 0, 1);
            for (int y = 0; y < 2; ++y) {
                int x0 = 0, x1 = 0, spans = -1;
                s.renderAALine(&buffer, &x0, &x1, y, &spans);
                EXPECT_EQ(spans, c.spans) << "row " << y;
            }
        }
    }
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

namespace {

// A zigzag of `pieces` pieces between random heights in rows 0..rows - 1,
// across `width` columns: rows of hundreds of crossings in no order.
void randomZigzag(RasterPath& p, int pieces, int rows, double width) {
    std::mt19937 random(7);
    p.moveTo(0, 0);
    for (int i = 1; i <= pieces; ++i) p.lineTo(width * i / pieces, double(random() % unsigned(rows)));
    p.close(false);
}

}  // namespace

// Nothing of a scanner's crossings is made or sorted before a row is asked
// for, so that what it will make and sort can be paid for first: a scanner
// whose rows are never asked for hands no block of crossings back to the
// kept blocks, while one asked for a row does.
TEST(SpanScanner, CrossingsAreMadeOnlyOnceARowIsAskedFor) {
    RasterPath zigzag;
    randomZigzag(zigzag, 200, 100, 100);
    FlattenedPath f(zigzag, kIdentity, 1.0, true);
    f.sort();
    ScanScratch kept;
    int64_t made = 0;
    {
        SpanScanner s(&f, true, 0, 99, 0, &kept);
        made = s.madeCrossings();
        EXPECT_GT(made, 2000);
        EXPECT_EQ(s.walkedCrossings(0, 99), made);
    }
    EXPECT_EQ(kept.crossings.bytes(), 0);
    {
        SpanScanner s(&f, true, 0, 99, 0, &kept);
        EXPECT_EQ(s.segmentsToOrder(), 0);
        s.testPoint(50, 50);
    }
    EXPECT_GE(kept.crossings.bytes(), made * int64_t(sizeof(SpanCrossing)));

    // Held a band at a time, the path is put in scan order (by the rows of
    // the segments' upper ends) only then too: until a row is asked for, it
    // is as it was flattened, and what ordering it takes is told.
    FlattenedPath g(zigzag, kIdentity, 1.0, true);
    const FlattenedPath flattened(g);
    const int n = g.getSegmentCount();
    SpanScanner banded(&g, true, 0, 99, 256);
    ASSERT_TRUE(banded.isBanded());
    EXPECT_EQ(banded.segmentsToOrder(), n);
    auto topRow = [](const FlattenedSegment& s) { return int(std::floor(std::min(s.startY, s.endY))); };
    auto tops = [&](const FlattenedPath& p) {
        std::vector<int> rows;
        for (int i = 0; i < p.getSegmentCount(); ++i) rows.push_back(topRow(p.getSegments()[i]));
        return rows;
    };
    EXPECT_EQ(tops(g), tops(flattened));
    ASSERT_FALSE(std::is_sorted(tops(g).begin(), tops(g).end()));
    banded.testPoint(50, 50);
    EXPECT_EQ(banded.segmentsToOrder(), 0);
    const std::vector<int> ordered = tops(g);
    EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end()));
}

// A curve is flattened within a window (the clip's pixels and one more each
// way): pieces wholly above or below it are left out, those wholly beside
// it drawn as their chords. Every sample inside the window is then what the
// whole flattening gives, under both rules, on the sample grid and the
// pixel grid, held whole or a band at a time (rows asked for in turn, then
// back up the window), and a curve that loops far past the window makes a
// small part of the pieces.
TEST(SpanScanner, CurvesFlattenedWithinAWindowScanAsWhole) {
    const int width = 40, height = 30;
    const FlattenWindow window{-1, -1, width + 1, height + 1};
    const struct {
        const char* name;
        double reach;  // how far past the window the control points go
        int curves;
        double mostShare;  // of the whole flattening's pieces
    } cases[] = {
        {"loops far past every side", 800, 12, 0.25},
        {"loops just past the sides", 6, 12, 1.0},
        {"within the window", 0, 12, 1.0},
    };
    std::mt19937 random(17);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uniform_real_distribution<double> x(-c.reach, width + c.reach), y(-c.reach, height + c.reach);
        RasterPath path;
        path.moveTo(width / 2.0, height / 2.0);
        for (int i = 0; i < c.curves; ++i) path.curveTo(x(random), y(random), x(random), y(random), x(random), y(random));
        path.close(false);
        for (const bool grid : {true, false}) {
            const int scale = grid ? 4 : 1;
            const int rows = scale * height;
            FlattenedPath whole(path, kIdentity, 0.25, true, nullptr, grid);
            FlattenedPath windowed(path, kIdentity, 0.25, true, nullptr, grid, INT32_MAX, nullptr, &window);
            EXPECT_LE(windowed.getSegmentCount(), whole.getSegmentCount() * c.mostShare);
            for (const bool evenOdd : {false, true}) {
                SCOPED_TRACE(testing::Message() << (grid ? "samples" : "pixels") << (evenOdd ? " even-odd" : " non-zero"));
                SpanScanner reference(&whole, evenOdd, 0, rows - 1);
                SpanScanner banded(&windowed, evenOdd, 0, rows - 1, 64);
                std::vector<int> order;
                for (int r = 0; r < rows; ++r) order.push_back(r);
                for (int r = rows - 1; r >= 0; r -= 7) order.push_back(r);
                for (const int r : order) {
                    for (int sx = 0; sx < scale * width; ++sx) {
                        ASSERT_EQ(banded.testPoint(sx, r), reference.testPoint(sx, r)) << sx << "," << r;
                    }
                }
            }
        }
    }
}

// A long path of lines (a stroke's outline under a fine dash, hundreds of
// thousands of pieces at each show) takes the block of its segments in one
// step, room for one a point, rather than growing it by doubling, each
// step holding the old block and the new at once: the heap's peak is about
// the segments and the points' working copy, not half as much again.
TEST(SpanScanner, ALongPathOfLinesTakesItsSegmentsInOneBlock) {
    constexpr int kPoints = 300000;
    RasterPath path;
    path.moveTo(0, 0);
    for (int i = 1; i < kPoints; ++i) path.lineTo(i % 2 ? 40 : 0, i * 0.0001);
    path.close(false);
    int segments = 0;
    const std::optional<size_t> growth = qvxtest::heapPeakGrowth([&] {
        FlattenedPath flat(path, kIdentity, 0.25, true);
        segments = flat.getSegmentCount();
    });
    ASSERT_TRUE(growth) << "needs the test build's allocator, which counts the heap's bytes";
    EXPECT_EQ(segments, kPoints);
    const double exact = double(kPoints) * double(sizeof(FlattenedSegment) + sizeof(RasterPoint));
    EXPECT_LT(double(*growth), 1.25 * exact);
}

// Sorting a row's crossings by column: a row of fewer than 256 is sorted
// by comparison, in about n log n steps, and costs kSortLevelWork
// crossings for each crossing and each doubling past 2^kSortFreeLevels; a
// longer one is counted into its columns, at once when they are few (free)
// or a byte of the column at a time (kRadixPassWork for each crossing and
// pass). That is known before any crossing is made and the same over any
// split of the rows. Whichever way, each row's crossings come out in
// column order, and its spans hold what the winding of the path says.
TEST(SpanScanner, LongRowsCostTheirSort) {
    const int rows = 400;
    const struct {
        int pieces;
        double width;
        const char* how;  // the long rows
    } cases[] = {
        {2000, 100.0, "counted at once"},
        {2000, 8000.0, "counted a byte at a time"},
        {400, 8000.0, "by comparison"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        RasterPath zigzag;
        randomZigzag(zigzag, c.pieces, rows, c.width);
        FlattenedPath f(zigzag, kIdentity, 1.0, true);
        f.sort();
        std::vector<RefSegment> segs;
        for (int i = 0; i < f.getSegmentCount(); ++i) {
            const FlattenedSegment& g = f.getSegments()[i];
            segs.push_back({g.startX, g.startY, g.endX, g.endY});
        }
        SpanScanner s(&f, false, 0, rows - 1);
        const int64_t planned = s.sortWork(0, rows - 1);
        EXPECT_EQ(s.sortWork(0, 149) + s.sortWork(150, 150) + s.sortWork(151, rows - 1), planned);
        EXPECT_EQ(s.sortWork(rows, rows + 10), 0);
        // What the rows made hold.
        std::vector<int> counts(rows, 0);
        const SpanCrossing* crossing = s.getCrossings();
        for (int i = 0; i < s.getCrossingCount(); ++i) {
            ++counts[size_t(crossing[i].row)];
            if (i > 0 && crossing[i].row == crossing[i - 1].row) {
                ASSERT_LE(crossing[i - 1].fromX, crossing[i].fromX) << "row " << crossing[i].row;
            }
        }
        int sx0, sy0, sx1, sy1;
        s.getBounds(&sx0, &sy0, &sx1, &sy1);
        const int columns = sx1 - sx0 + 1;
        if (c.width > 1000) {
            ASSERT_TRUE(columns > 256 && columns <= 65536);  // two passes a byte at a time
        }
        double expected = 0;
        int longRows = 0;
        for (const int n : counts) {
            if (n <= (1 << SpanScanner::kSortFreeLevels)) continue;
            ++longRows;
            if (n < 256) {
                expected += std::ceil(n * (std::log2(double(n)) - SpanScanner::kSortFreeLevels) *
                                      SpanScanner::kSortLevelWork);
            } else if (columns > 4 * n) {
                expected += std::ceil(n * 2 * SpanScanner::kRadixPassWork);
            }
        }
        EXPECT_EQ(planned, int64_t(expected));
        EXPECT_GT(longRows, rows / 2);
        if (c.width > 1000) {
            // The long rows pay for their sort.
            EXPECT_GT(planned, s.madeCrossings() / 20);
        } else {
            EXPECT_LT(planned, s.madeCrossings() / 10);
        }
        // Spans against the path's winding, at columns no crossing touches.
        for (int y = 0; y < rows; y += 8) {
            std::vector<char> in(size_t(columns), 0), touched(size_t(columns), 0);
            int x0, x1;
            while (s.nextSpan(y, &x0, &x1)) {
                for (int x = x0; x <= x1; ++x) in[size_t(x - sx0)] = 1;
            }
            for (int i = 0; i < s.getCrossingCount(); ++i) {
                if (crossing[i].row != y) continue;
                for (int x = crossing[i].fromX; x <= crossing[i].toX; ++x) touched[size_t(x - sx0)] = 1;
            }
            for (int x = sx0; x <= sx1; x += 13) {
                if (touched[size_t(x - sx0)]) continue;
                ASSERT_EQ(in[size_t(x - sx0)] != 0, referenceWinding(segs, x + 0.5, y) != 0) << x << "," << y;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Paths of convex loops all turning one way (a stroke's outline) filled by
// the non-zero rule serve their anti-aliased rows from one interval per loop
// and row. Generated unions of such loops must give, row for row, the same
// buffer bytes and columns as the crossings give them, and every other query
// must keep working; paths that are not such unions must not take that way.

namespace {

// A closed loop: a start point and pieces back to it, each a line or a
// curve (two control points and its end).
struct LoopPiece {
    bool curve;
    double c1x, c1y, c2x, c2y, x, y;
};
struct Loop {
    double x, y;
    std::vector<LoopPiece> pieces;

    void line(double px, double py) { pieces.push_back({false, 0, 0, 0, 0, px, py}); }
    void curve(double ax, double ay, double bx, double by, double px, double py) {
        pieces.push_back({true, ax, ay, bx, by, px, py});
    }
    // Twice the signed area of the polygon of its points and control points.
    double area() const {
        double a = 0, px = x, py = y;
        auto to = [&](double qx, double qy) {
            a += px * qy - qx * py;
            px = qx;
            py = qy;
        };
        for (const LoopPiece& p : pieces) {
            if (p.curve) {
                to(p.c1x, p.c1y);
                to(p.c2x, p.c2y);
            }
            to(p.x, p.y);
        }
        return a;
    }
    // The same loop run the other way.
    Loop reversed() const {
        Loop r{x, y, {}};
        for (size_t k = pieces.size(); k-- > 0;) {
            const LoopPiece& p = pieces[k];
            const double fx = k > 0 ? pieces[k - 1].x : x, fy = k > 0 ? pieces[k - 1].y : y;
            r.pieces.push_back({p.curve, p.c2x, p.c2y, p.c1x, p.c1y, fx, fy});
        }
        return r;
    }
    // Appended to a path; turned to run the way `sign` says unless it has
    // no area.
    void addTo(RasterPath& p, int sign) const {
        const double a = area();
        const Loop& l = (a > 0 && sign < 0) || (a < 0 && sign > 0) ? reversed() : *this;
        p.moveTo(l.x, l.y);
        for (const LoopPiece& q : l.pieces) {
            if (q.curve) {
                p.curveTo(q.c1x, q.c1y, q.c2x, q.c2y, q.x, q.y);
            } else {
                p.lineTo(q.x, q.y);
            }
        }
        p.close(false);
    }
};

Loop rectLoop(double x0, double y0, double x1, double y1) {
    Loop l{x0, y0, {}};
    l.line(x1, y0);
    l.line(x1, y1);
    l.line(x0, y1);
    l.line(x0, y0);
    return l;
}

// A circle of four curves, as stroke joins are drawn.
Loop circleLoop(double cx, double cy, double r) {
    const double k = r * 0.55228475;
    Loop l{cx + r, cy, {}};
    l.curve(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    l.curve(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    l.curve(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    l.curve(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    return l;
}

// A circle of n straight pieces.
Loop polygonLoop(double cx, double cy, double rx, double ry, int n, double phase) {
    Loop l{cx + rx * std::cos(phase), cy + ry * std::sin(phase), {}};
    for (int i = 1; i <= n; ++i) {
        const double t = phase + 2 * M_PI * i / n;
        l.line(i == n ? l.x : cx + rx * std::cos(t), i == n ? l.y : cy + ry * std::sin(t));
    }
    return l;
}

// The body of one stroke segment of half width r, with round caps drawn
// by curves when asked.
Loop strokeBody(double x0, double y0, double x1, double y1, double r, bool caps) {
    const double len = std::hypot(x1 - x0, y1 - y0);
    const double dx = (x1 - x0) / len, dy = (y1 - y0) / len;
    const double hx = r * dx, hy = r * dy, lx = -r * dy, ly = r * dx, k = 0.55228475;
    Loop l{x0 + lx, y0 + ly, {}};
    if (caps) {
        l.curve(x0 + lx - k * hx, y0 + ly - k * hy, x0 - hx + k * lx, y0 - hy + k * ly, x0 - hx, y0 - hy);
        l.curve(x0 - hx - k * lx, y0 - hy - k * ly, x0 - lx - k * hx, y0 - ly - k * hy, x0 - lx, y0 - ly);
    } else {
        l.line(x0 - lx, y0 - ly);
    }
    l.line(x1 - lx, y1 - ly);
    if (caps) {
        l.curve(x1 - lx + k * hx, y1 - ly + k * hy, x1 + hx - k * lx, y1 + hy - k * ly, x1 + hx, y1 + hy);
        l.curve(x1 + hx + k * lx, y1 + hy + k * ly, x1 + lx + k * hx, y1 + ly + k * hy, x1 + lx, y1 + ly);
    } else {
        l.line(x1 + lx, y1 + ly);
    }
    l.line(l.x, l.y);
    return l;
}

// Renders every pixel row a scanner can reach (and one beyond each end)
// through two scanners of the same path, into buffers that start with the
// same bytes, and expects the same bytes and columns from both.
void expectSameAARows(SpanScanner& tried, SpanScanner& reference, int width) {
    int sx0, sy0, sx1, sy1;
    reference.getBounds(&sx0, &sy0, &sx1, &sy1);
    RasterBitmap a(width, 4, 1, PixelMode::Bilevel, 0, 1), b(width, 4, 1, PixelMode::Bilevel, 0, 1);
    const size_t bytes = size_t(a.getRowStride()) * 4;
    for (size_t i = 0; i < bytes; ++i) a.getFirstRow()[i] = b.getFirstRow()[i] = uint8_t(0x5A ^ (i * 37));
    const int first = sy0 <= sy1 ? (sy0 >= 0 ? sy0 / 4 : -((-sy0 + 3) / 4)) - 1 : -1;
    const int last = sy0 <= sy1 ? (sy1 >= 0 ? sy1 / 4 : -((-sy1 + 3) / 4)) + 1 : 1;
    for (int y = first; y <= last; ++y) {
        int ax0 = 7, ax1 = 7, bx0 = 7, bx1 = 7;
        tried.renderAALine(&a, &ax0, &ax1, y);
        reference.renderAALine(&b, &bx0, &bx1, y);
        ASSERT_EQ(ax0, bx0) << "row " << y;
        ASSERT_EQ(ax1, bx1) << "row " << y;
        for (size_t i = 0; i < bytes; ++i) {
            ASSERT_EQ(a.getFirstRow()[i], b.getFirstRow()[i]) << "row " << y << " byte " << i;
        }
    }
}

// What tileLine gives for each row, where it serves one: the columns
// renderAALine gives, and between them the same samples, read from the tile.
void expectSameTileRows(SpanScanner& tried, SpanScanner& reference, int width) {
    int sx0, sy0, sx1, sy1;
    reference.getBounds(&sx0, &sy0, &sx1, &sy1);
    RasterBitmap b(width, 4, 1, PixelMode::Bilevel, 0, 1);
    const int first = sy0 <= sy1 ? (sy0 >= 0 ? sy0 / 4 : -((-sy0 + 3) / 4)) - 1 : -1;
    const int last = sy0 <= sy1 ? (sy1 >= 0 ? sy1 / 4 : -((-sy1 + 3) / 4)) + 1 : 1;
    for (int y = first; y <= last; ++y) {
        const uint8_t* rows = nullptr;
        int stride = 0, firstByte = 0, ax0 = 7, ax1 = 7, bx0 = 7, bx1 = 7;
        const bool served = tried.tileLine(width, y, &rows, &stride, &firstByte, &ax0, &ax1);
        reference.renderAALine(&b, &bx0, &bx1, y);
        if (!served) continue;
        ASSERT_TRUE(tried.servesTile()) << "row " << y;
        ASSERT_EQ(ax0, bx0) << "row " << y;
        ASSERT_EQ(ax1, bx1) << "row " << y;
        for (int k = 0; k < 4; ++k) {
            for (int byte = (4 * ax0) >> 3; ax0 <= ax1 && byte <= (4 * ax1 + 3) >> 3; ++byte) {
                ASSERT_EQ(rows[k * stride + byte - firstByte], b.getFirstRow()[k * b.getRowStride() + byte])
                    << "row " << y << " sample row " << k << " byte " << byte;
            }
        }
    }
}

}  // namespace

TEST(SpanScanner, UnionsOfConvexLoopsServeRowsFromLoopIntervals) {
    std::mt19937 rng(84);
    // Rows asked for: drawn whole into a tile (a small path) or from
    // intervals bucketed by row (a larger one). Every fourth buffer is
    // large enough for paths of the second kind.
    int tiled = 0, bucketed = 0;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto in = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
    // Some coordinates on the pixel or sample grid exactly: horizontal and
    // vertical edges through sample boundaries.
    auto snap = [&](double v) {
        const double c = unit(rng);
        return c < 0.2 ? std::round(v) : c < 0.4 ? std::round(v * 4) / 4 : v;
    };
    for (int iter = 0; iter < 400; ++iter) {
        const bool large = iter % 4 == 3;
        const int width = large ? 200 : 48, height = large ? 160 : 24;  // pixels
        RasterPath path;
        const int sign = iter % 2 ? 1 : -1;
        const int loops = 1 + int(unit(rng) * 12);
        for (int l = 0; l < loops; ++l) {
            // Loops reach past every side of the buffer.
            const double cx = snap(in(-6, width + 6)), cy = snap(in(-6, height + 6));
            switch (int(unit(rng) * 7)) {
                case 0:
                    rectLoop(cx, cy, snap(cx + in(0, 12)), snap(cy + in(0, 8))).addTo(path, sign);
                    break;
                case 1:
                    circleLoop(cx, cy, in(0.02, 6)).addTo(path, sign);
                    break;
                case 2:
                    polygonLoop(cx, cy, in(0.05, 8), in(0.05, 5), 3 + int(unit(rng) * 20), in(0, 6.3))
                        .addTo(path, sign);
                    break;
                case 3: {
                    // A thin stroke: segment bodies and round joins.
                    const double r = in(0.02, 0.8);
                    double x = cx, y = cy;
                    const bool caps = unit(rng) < 0.5;
                    for (int s = 0; s < 7; ++s) {
                        const double nx = x + in(-3, 3), ny = y + in(-3, 3);
                        if (nx == x && ny == y) continue;
                        strokeBody(x, y, nx, ny, r, caps).addTo(path, sign);
                        if (s < 6) circleLoop(nx, ny, r).addTo(path, sign);
                        x = nx;
                        y = ny;
                    }
                    break;
                }
                case 4: {
                    // Loops of no area: a point, a line out and back, a
                    // line through three points, a flat rectangle (on
                    // the sample grid: the middle point lies on the line
                    // exactly).
                    auto quarter = [](double v) { return std::round(v * 4) / 4; };
                    const double ex = quarter(cx + in(-5, 5)), ey = quarter(cy + in(-5, 5));
                    Loop z{quarter(cx), quarter(cy), {}};
                    const int kind = int(unit(rng) * 4);
                    if (kind == 0) {
                        z.line(z.x, z.y);
                    } else if (kind == 1) {
                        z.line(ex, ey);
                        z.line(z.x, z.y);
                    } else if (kind == 2) {
                        z.line((z.x + ex) / 2, (z.y + ey) / 2);
                        z.line(ex, ey);
                        z.line(z.x, z.y);
                    } else {
                        z = unit(rng) < 0.5 ? rectLoop(z.x, z.y, ex, z.y) : rectLoop(z.x, z.y, z.x, ey);
                    }
                    z.addTo(path, sign);
                    break;
                }
                case 5: {
                    // A triangle with a flat top or bottom.
                    Loop t{cx, cy, {}};
                    t.line(snap(cx + in(0.1, 10)), cy);
                    t.line(cx + in(-4, 4), snap(cy + in(-6, 6)));
                    t.line(cx, cy);
                    t.addTo(path, sign);
                    break;
                }
                default: {
                    // A long sliver across the buffer.
                    strokeBody(in(-10, 5), in(-4, height + 4), in(width - 5, width + 10), in(-4, height + 4),
                               in(0.01, 0.3), false)
                        .addTo(path, sign);
                    break;
                }
            }
        }
        // Rows clipped to the buffer's, or not clipped at all.
        const bool clipped = iter % 3 != 0;
        const int rowMin = clipped ? 0 : -100000, rowMax = clipped ? 4 * height - 1 : 100000;
        SCOPED_TRACE(testing::Message() << "path " << iter);
        FlattenedPath flat(path, kIdentity, 0.1, true, nullptr, true);
        SpanScanner loopsWay(&flat, false, rowMin, rowMax);
        SpanScanner crossingsWay(&flat, false, rowMin, rowMax);
        crossingsWay.holdCrossings();
        // (A path wholly outside the rows has none to serve.)
        ASSERT_EQ(loopsWay.servesLoopIntervals(), !loopsWay.isEmpty());
        ASSERT_FALSE(crossingsWay.servesLoopIntervals());
        expectSameAARows(loopsWay, crossingsWay, 4 * width);
        if (HasFatalFailure()) return;
        if (!loopsWay.isEmpty()) ++(loopsWay.servesTile() ? tiled : bucketed);
        // Read straight from the tile, rows agree too; the charge's
        // prediction of a tile holds.
        SpanScanner tileWay(&flat, false, rowMin, rowMax);
        const bool predicted = tileWay.drawsIntoTile(4 * width);
        ASSERT_EQ(predicted, loopsWay.servesTile());
        expectSameTileRows(tileWay, crossingsWay, 4 * width);
        if (HasFatalFailure()) return;
        ASSERT_EQ(tileWay.servesTile(), predicted);
        // Every other query is answered from the crossings, and rows drawn
        // after one agree as well.
        int sx0, sy0, sx1, sy1;
        crossingsWay.getBounds(&sx0, &sy0, &sx1, &sy1);
        for (int sy = sy0; sy <= sy1; sy += std::max(3, (sy1 - sy0) / 40)) {
            for (int sx = -8; sx < 4 * width + 8; ++sx) {
                ASSERT_EQ(loopsWay.testPoint(sx, sy), crossingsWay.testPoint(sx, sy)) << sx << "," << sy;
            }
            ASSERT_EQ(loopsWay.testSpan(0, 9, sy), crossingsWay.testSpan(0, 9, sy)) << sy;
        }
        EXPECT_FALSE(loopsWay.servesLoopIntervals());
        expectSameAARows(loopsWay, crossingsWay, 4 * width);
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(tiled, 50);
    EXPECT_GE(bucketed, 20);
}

TEST(SpanScanner, PathsThatAreNotUnionsOfConvexLoopsScanTheirCrossings) {
    // Each path leaves a sample inside the interval of its loops' crossings
    // of a row outside the fill; serving the row from the intervals would set
    // it.
    struct Case {
        const char* name;
        bool evenOdd;
        std::vector<std::vector<std::array<double, 2>>> loops;
        int clearX, clearY;  // a sample outside the fill
    };
    const Case cases[] = {
        {"a hole: the inner rectangle runs the other way", false,
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {3, 7}, {7, 7}, {7, 3}}}, 5, 5},
        {"a concave loop (a U)", false,
         {{{0, 0}, {3, 0}, {3, 7}, {7, 7}, {7, 0}, {10, 0}, {10, 10}, {0, 10}}}, 5, 3},
        {"two rectangles overlapping under even-odd", true,
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}}, 5, 5},
        {"a star of five points, turning one way twice round", false,
         {{{10, 0}, {15.9, 18}, {0.5, 6.9}, {19.5, 6.9}, {4.1, 18}}}, 10, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterPath path;
        for (const auto& loop : c.loops) {
            path.moveTo(loop[0][0], loop[0][1]);
            for (size_t k = 1; k < loop.size(); ++k) path.lineTo(loop[k][0], loop[k][1]);
            path.close(false);
        }
        FlattenedPath flat(path, kIdentity, 0.1, true, nullptr, true);
        SpanScanner scanner(&flat, c.evenOdd, 0, 4 * 24 - 1);
        EXPECT_FALSE(scanner.servesLoopIntervals());
        SpanScanner crossingsWay(&flat, c.evenOdd, 0, 4 * 24 - 1);
        crossingsWay.holdCrossings();
        expectSameAARows(scanner, crossingsWay, 4 * 24);
        // The sample stays clear, with samples set on its sample row on
        // both sides of it.
        RasterBitmap buffer(4 * 24, 4, 1, PixelMode::Bilevel, 0, 1);
        const int sx = 4 * c.clearX;
        int x0, x1;
        scanner.renderAALine(&buffer, &x0, &x1, c.clearY);
        ASSERT_LE(x0, c.clearX);
        ASSERT_GE(x1, c.clearX);
        EXPECT_FALSE(sampleSet(buffer, sx, 0));
        bool before = false, after = false;
        for (int x = 4 * x0; x < sx; ++x) before = before || sampleSet(buffer, x, 0);
        for (int x = sx + 1; x < 4 * x1 + 4; ++x) after = after || sampleSet(buffer, x, 0);
        EXPECT_TRUE(before);
        EXPECT_TRUE(after);
    }
}

namespace {

// A zigzag of `pieces` near-level pieces from the top of `rows` sample rows
// to the bottom, each across `width` columns, with a few pieces reaching
// down the whole height among them: rows of few crossings, most of them
// short, some long.
void levelZigzag(RasterPath& p, int pieces, int rows, double width) {
    p.moveTo(0, 0.5);
    for (int i = 1; i <= pieces; ++i) p.lineTo(i % 2 ? width : 0, 0.5 + (rows - 1.0) * i / pieces);
    for (int k = 1; k <= 3; ++k) {
        p.moveTo(width * k / 4, 0.5);
        p.lineTo(width * k / 4 + 1, rows - 0.5);
        p.lineTo(width * k / 4 + 2, 0.5);
        p.close(false);
    }
}

// Whether two scanners clip pixel row y of a sample bitmap alike: the same
// samples cleared, and the same columns left.
::testing::AssertionResult clipTheRowAlike(SpanScanner& want, SpanScanner& have,
                                           RasterBitmap* expected, RasterBitmap* got, int width, int y) {
    const int bytes = got->getRowStride() * 4;
    for (RasterBitmap* b : {expected, got}) std::fill_n(b->getFirstRow(), bytes, uint8_t(0xFF));
    int a0 = 0, a1 = width / 4 - 1, b0 = 0, b1 = width / 4 - 1;
    want.clipAALine(expected, &a0, &a1, y);
    have.clipAALine(got, &b0, &b1, y);
    if (!std::equal(got->getFirstRow(), got->getFirstRow() + bytes, expected->getFirstRow()))
        return ::testing::AssertionFailure() << "samples differ";
    if (b0 != a0 || b1 != a1)
        return ::testing::AssertionFailure() << "columns " << b0 << ".." << b1 << " against " << a0 << ".." << a1;
    return ::testing::AssertionSuccess();
}

// A path scanned by a scanner that holds all its rows and by one held a band
// of bandCrossings at a time, each over a flattening of its own (anti-aliased
// ones four sample rows a pixel row), and the sample bitmaps of a pixel row
// width wide on which their rows are compared.
struct WholeAndBanded {
    WholeAndBanded(const RasterPath& path, bool antialiased, int sampleRows, int bandCrossings,
                   int width)
        : whole(path, kIdentity, 1.0, true), banded(path, kIdentity, 1.0, true),
          expected(width, 4, 1, PixelMode::Bilevel, 0, 1), got(width, 4, 1, PixelMode::Bilevel, 0, 1),
          width(width) {
        for (FlattenedPath* p : {&whole, &banded}) antialiased ? p->aaScale() : p->sort();
        all.emplace(&whole, antialiased, 0, sampleRows - 1);
        band.emplace(&banded, antialiased, 0, sampleRows - 1, bandCrossings);
    }
    ::testing::AssertionResult rowAlike(int y) {
        return clipTheRowAlike(*all, *band, &expected, &got, width, y);
    }
    FlattenedPath whole, banded;
    std::optional<SpanScanner> all, band;
    RasterBitmap expected, got;
    int width;
};

}  // namespace

// A scanner held a band at a time (a clip of many crossings) answers rows
// asked for out of turn, as small paints all over the page ask for them, by
// starting its walk over the segments near those rows: it visits the long
// segments and those of a few rows above, never the whole path, and makes
// no rows past those the paint expects. What it visits and makes is known
// before, and the rows are those of the scanner that holds them all.
TEST(SpanScanner, BandedRowsAskedForOutOfTurnCostWhatIsChargedFirst) {
    const int rows = 4000, width = 400;
    RasterPath zigzag;
    levelZigzag(zigzag, 20000, rows, width);
    WholeAndBanded scanned(zigzag, false, rows, 256, width);
    SpanScanner& band = *scanned.band;
    ASSERT_TRUE(band.isBanded());
    std::mt19937 random(11);
    int64_t charged = 0, visited = 0, made = 0;
    int last = 0;
    for (int paint = 0; paint < 200; ++paint) {
        // Pixel rows y0..y1: a small paint anywhere, and now and then the
        // rows right after the last.
        const int y0 = paint % 4 == 3 && last < rows / 4 - 8 ? last + 1 : int(random() % unsigned(rows / 4 - 8));
        const int y1 = y0 + int(random() % 6);
        last = y1;
        SCOPED_TRACE(y0);
        band.expectRows(4 * y1 + 3);
        const int64_t walk = band.bandWalkWork(4 * y0, 4 * y1 + 3);
        const int64_t crossings = band.walkedCrossings(4 * y0, 4 * y1 + 3);
        // The walk starts near the rows: a few thousand visits at most, of
        // the path's 20,000 segments.
        EXPECT_LT(walk, crossings + 2000);
        const int64_t visitedBefore = band.segmentsVisited(), madeBefore = band.crossingsMade();
        for (int y = y0; y <= y1; ++y) ASSERT_TRUE(scanned.rowAlike(y)) << y;
        EXPECT_LE(band.segmentsVisited() - visitedBefore, walk);
        EXPECT_LE(band.crossingsMade() - madeBefore, crossings);
        charged += walk;
        visited += band.segmentsVisited() - visitedBefore;
        made += band.crossingsMade() - madeBefore;
    }
    EXPECT_GT(visited, charged / 4);
    EXPECT_GT(made, 0);
}

// A walk started over carries only the long segments that reach the rows
// asked for: a clip of curves split into many tall pieces, consulted by
// specks all over the page, found and dropped each piece above the specks
// again at every speck. Tall spikes fill the top of the page; rows below
// them, and rows among them, are made visiting what they cross and the
// few segments starting just above, as charged, and alike to the scanner
// that holds them all.
TEST(SpanScanner, AWalkStartedOverCarriesOnlyTheLongSegmentsReachingItsRows) {
    const int rows = 4000, width = 400, spikes = 5000;
    RasterPath path;
    levelZigzag(path, 200, rows, width);
    for (int i = 0; i < spikes; ++i) {
        const double x = (i * 7) % (width - 2), top = 0.5 + (i % 40) * 20;
        path.moveTo(x, top);
        path.lineTo(x + 0.5, top + 200);
        path.lineTo(x + 1, top);
        path.close(false);
    }
    WholeAndBanded scanned(path, false, rows, 256, width);
    SpanScanner& band = *scanned.band;
    ASSERT_TRUE(band.isBanded());
    // Pixel rows, of four sample rows each (rowAlike asks for the four):
    // below the spikes, among them, below, near their top, below.
    for (const int y0 : {750, 125, 875, 25, 625}) {
        SCOPED_TRACE(y0);
        const int y1 = y0 + 3;
        band.expectRows(4 * y1 + 3);
        const int64_t walk = band.bandWalkWork(4 * y0, 4 * y1 + 3);
        const int64_t crossings = band.walkedCrossings(4 * y0, 4 * y1 + 3);
        const int64_t visitedBefore = band.segmentsVisited();
        for (int y = y0; y <= y1; ++y) ASSERT_TRUE(scanned.rowAlike(y)) << y;
        const int64_t visited = band.segmentsVisited() - visitedBefore;
        EXPECT_LE(visited, walk);
        // Of the 10,000 spikes' sides, only those crossing the rows (and
        // the zigzag's few) are visited.
        EXPECT_LT(visited, crossings + 200);
    }
}

// A scanner held a band at a time that keeps its rows' order (a clip, whose
// rows every paint under it makes again) sorts a row of a few dozen
// crossings by comparison the first time it is made only, and puts it in
// that order when it is made again; rows of a few crossings (insertion) or
// hundreds (counting) are sorted each time. What each pass over the rows
// sorts is what keptOrderSortWork told before it, and the rows are those of
// a scanner that holds them all.
TEST(SpanScanner, KeptRowOrderSortsEachRowOnceAsCharged) {
    const struct {
        int pieces;         // crossings a sample row
        bool sortedOnce;    // by comparison: the order is kept
    } cases[] = {{64, true}, {12, false}, {300, false}};
    const int width = 400, pixelRows = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pieces);
        RasterPath zigzag;
        zigzag.moveTo(0, 0);
        for (int k = 1; k <= c.pieces; ++k) zigzag.lineTo(double(width) * k / c.pieces, k % 2 ? pixelRows : 0);
        zigzag.close(false);
        WholeAndBanded scanned(zigzag, true, 4 * pixelRows, 2048, width);
        SpanScanner& band = *scanned.band;
        ASSERT_TRUE(band.isBanded());
        ASSERT_TRUE(band.keepRowOrder());
        // The whole page twice, then a part of it out of turn.
        const std::pair<int, int> passes[] = {{0, pixelRows - 1}, {0, pixelRows - 1}, {20, 40}};
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass);
            const int y0 = passes[pass].first, y1 = passes[pass].second;
            band.expectRows(4 * y1 + 3);
            const int64_t charged = band.keptOrderSortWork(4 * y0, 4 * y1 + 3);
            const int64_t before = band.sortingDone();
            for (int y = y0; y <= y1; ++y) ASSERT_TRUE(scanned.rowAlike(y)) << y;
            EXPECT_EQ(band.sortingDone() - before, charged);
            if (c.pieces > SpanScanner::kInsertionSortRow) {
                EXPECT_EQ(charged == 0, c.sortedOnce && pass > 0);
            } else {
                EXPECT_EQ(charged, 0);
            }
        }
    }
}

// A scanner held a band at a time whose pixel rows each hold more crossings
// than a band, more the lower the row (a clip of a dense zigzag rising from
// the foot of the page to random heights), makes each band in the block of
// the bands before and sorts each long row in that of the rows before,
// grown a few times: walking its rows takes from the heap a small part of
// the crossings it makes, not a new block for nearly every band. Its rows
// are those of a scanner that holds them all.
TEST(SpanScanner, BandsOfGrowingRowsKeepTheirBlocks) {
    const int width = 400, pixelRows = 300, pieces = 3000;
    RasterPath zigzag;
    std::mt19937 random(3);
    zigzag.moveTo(0, pixelRows);
    for (int k = 1; k <= pieces; ++k) {
        const double top = 1 + double(random() % unsigned(pixelRows - 2));
        zigzag.lineTo(double(width / 4) * k / pieces, k % 2 ? top : pixelRows);
    }
    zigzag.close(false);
    WholeAndBanded scanned(zigzag, true, 4 * pixelRows, 2048, width);
    SpanScanner& band = *scanned.band;
    ASSERT_TRUE(band.isBanded());
    scanned.all->holdCrossings();
    // The lowest pixel row holds more than four bands.
    ASSERT_GT(band.walkedCrossings(4 * pixelRows - 4, 4 * pixelRows - 1), 4 * 2048);
    const std::optional<size_t> taken = qvxtest::heapBytesTaken([&] {
        band.expectRows(4 * pixelRows - 1);
        for (int y = 0; y < pixelRows; ++y) ASSERT_TRUE(scanned.rowAlike(y)) << y;
    });
    ASSERT_TRUE(taken) << "needs the test build's allocator, which counts the heap's bytes";
    EXPECT_EQ(band.crossingsMade(), band.madeCrossings());
    EXPECT_LT(double(*taken), 0.15 * double(band.crossingsMade()) * double(sizeof(SpanCrossing)));
}
