#include "raster/scan/FlattenedPath.h"
#include "raster/scan/RasterPath.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "raster/RasterMath.h"

using namespace PathPointFlag;
using namespace SegmentFlag;

namespace {

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

std::vector<int> flagsOf(const RasterPath& p) {
    return std::vector<int>(p.getFlags(), p.getFlags() + p.getLength());
}

}  // namespace

TEST(RasterPath, OperationsAndResults) {
    RasterPath p;
    double x, y;
    EXPECT_FALSE(p.currentPoint(&x, &y));
    EXPECT_EQ(p.lineTo(1, 1), RasterResult::NoCurrentPoint);
    EXPECT_EQ(p.curveTo(1, 1, 2, 2, 3, 3), RasterResult::NoCurrentPoint);
    EXPECT_EQ(p.close(false), RasterResult::NoCurrentPoint);
    EXPECT_EQ(p.moveTo(0, 0), RasterResult::Done);
    EXPECT_EQ(p.moveTo(5, 5), RasterResult::SinglePointSubpath);
    EXPECT_EQ(p.getLength(), 1);
    EXPECT_EQ(p.lineTo(10, 0), RasterResult::Done);
    EXPECT_EQ(p.curveTo(10, 5, 5, 10, 0, 10), RasterResult::Done);
    EXPECT_TRUE(p.currentPoint(&x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 10);
    // The final point differs from the first: close adds a line back.
    EXPECT_EQ(p.close(false), RasterResult::Done);
    EXPECT_EQ(flagsOf(p), (std::vector<int>{firstOfSubpath | closedSubpath, 0, curveControl,
                                            curveControl, 0, lastOfSubpath | closedSubpath}));
    EXPECT_FALSE(p.currentPoint(&x, &y));
    EXPECT_EQ(p.lineTo(1, 1), RasterResult::NoCurrentPoint);

    // Closing where the subpath already ends at its start adds no point
    // unless forced; a lone move-to point gains an equal second point.
    RasterPath q;
    q.moveTo(0, 0);
    q.lineTo(4, 0);
    q.lineTo(0, 0);
    q.close(false);
    EXPECT_EQ(q.getLength(), 3);
    q.moveTo(1, 1);
    q.lineTo(2, 2);
    q.lineTo(1, 1);
    q.close(true);
    EXPECT_EQ(q.getLength(), 7);
    q.moveTo(9, 9);
    q.close(false);
    EXPECT_EQ(q.getLength(), 9);
    EXPECT_EQ(q.getFlags()[7], firstOfSubpath | closedSubpath);
    EXPECT_EQ(q.getFlags()[8], lastOfSubpath | closedSubpath);
    EXPECT_EQ(q.getPoints()[8].x, 9);

    // Appending takes over the other path's open subpath; translate moves all.
    RasterPath r;
    r.moveTo(0, 0);
    r.lineTo(1, 0);
    RasterPath s;
    s.moveTo(5, 5);
    r.appendPath(s);
    EXPECT_EQ(r.getLength(), 3);
    EXPECT_EQ(r.moveTo(6, 6), RasterResult::SinglePointSubpath);
    r.translate(1, 2);
    EXPECT_TRUE(r.currentPoint(&x, &y));
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 7);

    // Growth past the first 32 slots keeps every point.
    RasterPath big;
    big.moveTo(0, 0);
    for (int i = 1; i < 100; ++i) big.lineTo(i, i);
    EXPECT_EQ(big.getLength(), 100);
    EXPECT_EQ(big.getPoints()[99].y, 99);
}

// A closed run of curves or of lines added in one step is the same path as
// the one built by moveTo, curveTo or lineTo and close: after nothing, after
// a closed subpath, after an open one, after a lone point (whose moveTo is
// refused), and with an end away from the start or NaN (a closing line
// added).
TEST(RasterPath, ClosedRunsInOneStepAreThoseBuiltOneByOne) {
    const RasterPoint circle[13] = {{3, 1},  {3, 2.1},  {2.1, 3},  {1, 3},  {-0.1, 3},
                                    {-1, 2.1}, {-1, 1}, {-1, -0.1}, {-0.1, -1}, {1, -1},
                                    {2.1, -1}, {3, -0.1}, {3, 1}};
    RasterPoint open[13], unknown[13];
    for (int k = 0; k < 13; ++k) open[k] = unknown[k] = circle[k];
    open[12] = {3, 1.5};
    unknown[0].y = NAN;
    unknown[12].y = NAN;
    struct Before {
        const char* name;
        void (*build)(RasterPath* p);
    };
    const Before befores[] = {
        {"nothing", [](RasterPath*) {}},
        {"a closed subpath",
         [](RasterPath* p) {
             p->moveTo(0, 0);
             p->lineTo(5, 0);
             p->close(true);
         }},
        {"an open subpath",
         [](RasterPath* p) {
             p->moveTo(0, 0);
             p->lineTo(5, 0);
         }},
        {"a lone point", [](RasterPath* p) { p->moveTo(7, 7); }},
    };
    const RasterPoint* runs[] = {circle, open, unknown};
    auto expectSame = [](RasterPath& got, RasterPath& want, const std::string& what) {
        // The next subpath starts alike too.
        got.moveTo(20, 20);
        want.moveTo(20, 20);
        got.lineTo(21, 20);
        want.lineTo(21, 20);
        ASSERT_EQ(got.getLength(), want.getLength()) << what;
        EXPECT_EQ(flagsOf(got), flagsOf(want)) << what;
        EXPECT_EQ(std::memcmp(got.getPoints(), want.getPoints(),
                              sizeof(RasterPoint) * size_t(got.getLength())),
                  0)
            << what;
    };
    for (const Before& b : befores) {
        for (const RasterPoint* run : runs) {
            for (const int curves : {4, 1}) {
                RasterPath got, want;
                b.build(&got);
                b.build(&want);
                got.addClosedCurves(run, curves);
                want.moveTo(run[0].x, run[0].y);
                for (int c = 0; c < curves; ++c) {
                    const RasterPoint* q = run + 1 + 3 * c;
                    want.curveTo(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y);
                }
                want.close(false);
                expectSame(got, want, std::string(b.name) + " curves " + std::to_string(curves));
            }
            // The same points as lines: a run ending at its start (13 of
            // them) or away from it, closed with and without force.
            for (const int count : {13, 4, 1}) {
                for (const bool force : {false, true}) {
                    RasterPath got, want;
                    b.build(&got);
                    b.build(&want);
                    got.addClosedLines(run, count, force);
                    want.moveTo(run[0].x, run[0].y);
                    for (int k = 1; k < count; ++k) want.lineTo(run[k].x, run[k].y);
                    want.close(force);
                    expectSame(got, want,
                               std::string(b.name) + " lines " + std::to_string(count) +
                                   (force ? " forced" : ""));
                }
            }
        }
    }
}

TEST(FlattenedPath, LinesFlagsAndClosing) {
    RasterPath p;
    p.moveTo(0, 0);
    p.lineTo(10, 0);   // horizontal
    p.lineTo(10, 10);  // vertical
    p.lineTo(4, 2);    // flipped, slope 6/8
    p.moveTo(7, 7);
    p.lineTo(7, 7);  // zero length: horizontal and vertical
    {
        FlattenedPath fill(p, kIdentity, 1.0, true);
        ASSERT_EQ(fill.getSegmentCount(), 5);
        const FlattenedSegment* s = fill.getSegments();
        EXPECT_EQ(s[0].segmentFlags, horizontalSegment);
        EXPECT_EQ(s[1].segmentFlags, verticalSegment);
        EXPECT_EQ(s[2].segmentFlags, flippedSegment);
        EXPECT_DOUBLE_EQ(s[2].slopeXPerY, 0.75);
        // The closing line of the first subpath.
        EXPECT_EQ(s[3].startX, 4);
        EXPECT_EQ(s[3].endX, 0);
        EXPECT_EQ(s[4].segmentFlags, horizontalSegment | verticalSegment);
    }
    FlattenedPath stroke(p, kIdentity, 1.0, false);
    EXPECT_EQ(stroke.getSegmentCount(), 4);
    RasterPath lone;
    lone.moveTo(3, 3);
    EXPECT_EQ(FlattenedPath(lone, kIdentity, 1.0, true).getSegmentCount(), 0);

    // The matrix maps x' = a x + c y + e, y' = b x + d y + f; aaScale
    // multiplies the coordinates by 4; sort orders by the upper end.
    const double m[6] = {2, 0, 1, 3, 5, 7};
    RasterPath t;
    t.moveTo(1, 2);
    t.lineTo(1, 0);
    FlattenedPath ft(t, m, 1.0, false);
    ft.aaScale();
    ft.sort();
    const FlattenedSegment& seg = ft.getSegments()[0];
    EXPECT_EQ(seg.startX, 4 * 9.0);
    EXPECT_EQ(seg.startY, 4 * 13.0);
    EXPECT_EQ(seg.endX, 4 * 7.0);
    EXPECT_EQ(seg.endY, 4 * 7.0);
    EXPECT_DOUBLE_EQ(seg.slopeXPerY, 1.0 / 3.0);

    FlattenedPath copy(stroke);
    EXPECT_EQ(copy.getSegmentCount(), stroke.getSegmentCount());
    EXPECT_EQ(copy.getSegments()[2].endY, 2);
}

TEST(FlattenedPath, SortPutsSegmentsInScanOrder) {
    RasterPath p;
    p.moveTo(5, 9);
    p.lineTo(1, 3);
    p.lineTo(8, 3);
    p.lineTo(0, 1);
    FlattenedPath f(p, kIdentity, 1.0, true);
    f.sort();
    const FlattenedSegment* s = f.getSegments();
    std::vector<std::pair<double, double>> keys;
    for (int i = 0; i < f.getSegmentCount(); ++i) {
        const bool flip = s[i].segmentFlags & flippedSegment;
        keys.push_back({flip ? s[i].endY : s[i].startY, flip ? s[i].endX : s[i].startX});
    }
    EXPECT_EQ(keys, (std::vector<std::pair<double, double>>{{1, 0}, {1, 0}, {3, 1}, {3, 1}}));
}

TEST(FlattenedPath, CurveFlattening) {
    struct Case {
        double x1, y1, x2, y2;  // control points of a curve from (0,0) to (100,0)
        double flatness;
        int minLines, maxLines;
    };
    const Case cases[] = {
        {50.0, 0.5, 50.0, -0.5, 1.0, 1, 1},   // controls within the flatness of the chord's midpoint
        {33, 0, 66, 0, 1.0, 2, 1024},         // straight, but the controls are far from the midpoint
        {0, 100, 100, 100, 0.5, 16, 128},     // an arch
        {0, 100, 100, 100, 1e-9, 1024, 1024}, // never flat enough: the table's limit
        {0, 1e300, 100, -1e300, 1.0, 1, 1024},  // absurd control points still end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " flatness " << c.flatness);
        RasterPath p;
        p.moveTo(0, 0);
        p.curveTo(c.x1, c.y1, c.x2, c.y2, 100, 0);
        FlattenedPath f(p, kIdentity, c.flatness, false);
        EXPECT_GE(f.getSegmentCount(), c.minLines);
        EXPECT_LE(f.getSegmentCount(), c.maxLines);
        // The lines run from the start to the end without gaps.
        const FlattenedSegment* s = f.getSegments();
        EXPECT_EQ(s[0].startX, 0);
        EXPECT_EQ(s[f.getSegmentCount() - 1].endX, 100);
        for (int i = 1; i < f.getSegmentCount(); ++i) {
            EXPECT_EQ(s[i].startX, s[i - 1].endX);
            EXPECT_EQ(s[i].startY, s[i - 1].endY);
        }
    }

    // The points of the arch lie on the cubic (up to the flatness).
    RasterPath p;
    p.moveTo(0, 0);
    p.curveTo(0, 100, 100, 100, 100, 0);
    FlattenedPath f(p, kIdentity, 0.25, false);
    for (int i = 0; i < f.getSegmentCount(); ++i) {
        const double x = f.getSegments()[i].endX, y = f.getSegments()[i].endY;
        // x(t) = 300 t^2 - 200 t^3 + ... solve roughly by bisection.
        double lo = 0, hi = 1;
        for (int k = 0; k < 60; ++k) {
            double t = (lo + hi) / 2;
            double xt = 3 * (1 - t) * t * t * 100 + t * t * t * 100;
            (xt < x ? lo : hi) = t;
        }
        const double t = lo;
        const double yt = 3 * (1 - t) * (1 - t) * t * 100 + 3 * (1 - t) * t * t * 100;
        EXPECT_NEAR(y, yt, 1e-4);
    }
}

// A path whose curves split into many pieces takes a block near its size:
// it grows from the room its points would take flat, and once part of it is
// flattened, to what the whole will take at that rate. Doubled all the way
// it would end in a block of up to twice its size, which for a clip of
// several hundred thousand pieces passes the size the allocator maps on
// its own, new to the process at every clip.
TEST(FlattenedPath, ABlockGrownForCurvesThatSplitStaysNearThePathsSize) {
    struct Case {
        const char* name;
        int shapes;
        bool flatPart;  // a line before each curve, flat as it stands
    };
    const Case cases[] = {{"curves", 3000, false}, {"curves and lines", 3000, true}, {"a few", 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterPath p;
        for (int i = 0; i < c.shapes; ++i) {
            const double x = (i % 60) * 10, y = (i / 60) * 10;
            p.moveTo(x, y);
            if (c.flatPart) p.lineTo(x + 1, y);
            p.curveTo(x + 3, y + 40, x + 9, y - 40, x + 9, y);
            p.close(false);
        }
        FlattenedPath f(p, kIdentity, 0.25, true);
        const int64_t used = int64_t(f.getSegmentCount()) * int64_t(sizeof(FlattenedSegment));
        const size_t block = malloc_usable_size(const_cast<FlattenedSegment*>(f.getSegments()));
        // Each curve splits into many pieces.
        EXPECT_GT(f.getSegmentCount(), c.shapes * 12) << block;
        EXPECT_LE(double(block), 1.25 * double(used) + 64 * sizeof(FlattenedSegment));
    }
}

TEST(FlattenedPath, StrokeAdjustSnapsHintedEdges) {
    // A thin vertical bar from x = 10.2 to 10.4 with a point on its middle:
    // the edges snap to 10 and 10.99, the middle to 10.495.
    RasterPath p;
    p.moveTo(10.2, 0);
    p.lineTo(10.2, 5);
    p.lineTo(10.3, 5);
    p.lineTo(10.4, 5);
    p.lineTo(10.4, 0);
    p.close(false);
    p.addStrokeAdjustHint(0, 3, 0, 5);
    FlattenedPath f(p, kIdentity, 1.0, true);
    ASSERT_EQ(f.getSegmentCount(), 5);
    const FlattenedSegment* s = f.getSegments();
    EXPECT_DOUBLE_EQ(s[0].startX, 10.0);
    EXPECT_DOUBLE_EQ(s[1].endX, 10.495);
    EXPECT_DOUBLE_EQ(s[2].endX, 10.99);
    EXPECT_DOUBLE_EQ(s[3].endX, 10.99);

    // Table of snaps of one rule built from the edges lo and hi.
    struct Snap {
        double lo, hi, value, expected;
    };
    const Snap snaps[] = {
        {10.2, 10.4, 10.2, 10.0},   {10.2, 10.4, 10.4, 10.99},  {10.2, 10.4, 10.3, 10.495},
        {10.2, 10.4, 10.25, 10.25}, {2.6, 7.4, 2.605, 3.0},     {2.6, 7.4, 7.395, 6.99},
        {2.6, 7.4, 5.0, 5.0 - 0.005}, {2.6, 7.4, 2.62, 2.62},   {7.4, 2.6, 2.6, 3.0},
    };
    for (const Snap& c : snaps) {
        RasterPath h;
        h.moveTo(c.lo, 0);
        h.lineTo(c.lo, 1);
        h.lineTo(c.value, 1);
        h.moveTo(c.hi, 0);
        h.lineTo(c.hi, 1);
        h.addStrokeAdjustHint(0, 3, 2, 2);
        FlattenedPath hf(h, kIdentity, 1.0, false);
        EXPECT_NEAR(hf.getSegments()[1].endX, c.expected, 1e-12)
            << c.lo << ".." << c.hi << " value " << c.value;
    }

    // One hint that is neither vertical nor horizontal disables all hints.
    RasterPath q;
    q.moveTo(10.2, 0);
    q.lineTo(10.2, 5);
    q.lineTo(10.4, 5);
    q.lineTo(10.4, 0);
    q.lineTo(11, 3);
    q.addStrokeAdjustHint(0, 2, 0, 3);
    q.addStrokeAdjustHint(1, 3, 0, 3);
    FlattenedPath qf(q, kIdentity, 1.0, false);
    EXPECT_DOUBLE_EQ(qf.getSegments()[0].startX, 10.2);

    // Hint indexes out of the path are refused the same way, not read.
    RasterPath r;
    r.moveTo(10.2, 0);
    r.lineTo(10.2, 5);
    r.addStrokeAdjustHint(0, 7, 0, 1);
    FlattenedPath rf(r, kIdentity, 1.0, false);
    EXPECT_DOUBLE_EQ(rf.getSegments()[0].startX, 10.2);
}

TEST(FlattenedPath, ClampsAbsurdDeviceCoordinates) {
    RasterPath p;
    p.moveTo(0, 0);
    p.lineTo(1e300, -1e300);
    p.lineTo(NAN, 5);
    p.lineTo(INFINITY, -INFINITY);
    FlattenedPath f(p, kIdentity, 1.0, true);
    for (int i = 0; i < f.getSegmentCount(); ++i) {
        const FlattenedSegment& s = f.getSegments()[i];
        for (double v : {s.startX, s.startY, s.endX, s.endY}) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_LE(std::fabs(v), 67108864.0);
        }
    }
}

// A fill that uses its path up works in the path's own points, and one on the
// sample grid stores its segments there as it makes them: both give exactly
// the segments of a separate copy scaled afterwards, for lines, curves,
// closing lines and snapped stroke-adjustment edges under a rotating matrix.
TEST(FlattenedPath, WorkingInThePathsOwnPointsGivesTheSameSegments) {
    auto build = [](RasterPath* p) {
        p->moveTo(10.2, 0);
        p->lineTo(10.2, 5);
        p->lineTo(10.4, 5);
        p->lineTo(10.4, 0);
        p->close(false);
        p->addStrokeAdjustHint(0, 2, 0, 4);
        p->moveTo(3, 7);
        p->curveTo(9, 30, 25, -4, 31.5, 12.25);
        p->lineTo(0.125, 19);
    };
    const double matrices[][6] = {{1, 0, 0, 1, 0, 0}, {0.8, 0.6, -0.6, 0.8, 13.7, -2.1},
                                  {2.5, 0, 0, -2.5, 0.3, 400}};
    auto same = [](const FlattenedPath& a, const FlattenedPath& b) {
        if (a.getSegmentCount() != b.getSegmentCount()) return false;
        for (int i = 0; i < a.getSegmentCount(); ++i) {
            const FlattenedSegment& s = a.getSegments()[i];
            const FlattenedSegment& t = b.getSegments()[i];
            // Exact: the scanner's pixels follow from these values.
            if (s.startX != t.startX || s.startY != t.startY || s.endX != t.endX ||
                s.endY != t.endY || s.slopeXPerY != t.slopeXPerY ||
                s.segmentFlags != t.segmentFlags) {
                return false;
            }
        }
        return true;
    };
    for (const auto& m : matrices) {
        for (const bool grid : {false, true}) {
            SCOPED_TRACE(testing::Message() << "matrix " << m[0] << " " << m[1] << " grid " << grid);
            RasterPath kept;
            build(&kept);
            FlattenedPath expected(kept, m, 0.1, true);
            if (grid) expected.aaScale();
            RasterPath usedUp;
            build(&usedUp);
            FlattenedPath inPlace(usedUp, m, 0.1, true, usedUp.mutablePoints(), grid);
            EXPECT_GT(expected.getSegmentCount(), 8);
            EXPECT_TRUE(same(expected, inPlace));
        }
    }
}

// A small circle (a round join's or cap's four curves, each flat as it
// stands) gives the segments of the closed polygon through its curves' ends,
// to the bit: after a line (made in one step then) or alone, under matrices
// that turn it, on the sample grid, and cut part way by the most segments
// allowed.
TEST(FlattenedPath, SmallCircleGivesTheChordsOfItsCurves) {
    const double x = 20.3, y = 7.1, r = 0.1, k = r * 0.55228475;
    const RasterPoint circle[13] = {
        {x + r, y},     {x + r, y + k}, {x + k, y + r}, {x, y + r},     {x - k, y + r},
        {x - r, y + k}, {x - r, y},     {x - r, y - k}, {x - k, y - r}, {x, y - r},
        {x + k, y - r}, {x + r, y - k}, {x + r, y}};
    const double matrices[][6] = {{2.0833, 0, 0, -2.0833, 0.5, 1650},
                                  {0.8, 0.6, -0.6, 0.8, 13.7, -2.1}};
    for (const auto& m : matrices) {
        for (const bool lineFirst : {false, true}) {
            for (const bool grid : {false, true}) {
                for (const int64_t most : {int64_t(INT32_MAX), int64_t(3)}) {
                    SCOPED_TRACE(testing::Message() << "matrix " << m[1] << " line " << lineFirst
                                                    << " grid " << grid << " most " << most);
                    RasterPath curves, chords;
                    if (lineFirst) {
                        curves.moveTo(0, 0);
                        curves.lineTo(5, 3);
                        chords.moveTo(0, 0);
                        chords.lineTo(5, 3);
                    }
                    curves.addClosedCurves(circle, 4);
                    chords.moveTo(circle[0].x, circle[0].y);
                    for (int c = 3; c < 13; c += 3) chords.lineTo(circle[c].x, circle[c].y);
                    chords.close(false);
                    FlattenedPath got(curves, m, 1.0, true, nullptr, grid, most);
                    FlattenedPath want(chords, m, 1.0, true, nullptr, grid, most);
                    EXPECT_EQ(got.isCut(), want.isCut());
                    ASSERT_EQ(got.getSegmentCount(), want.getSegmentCount());
                    EXPECT_EQ(got.getSegmentCount(), most < 5 ? 3 : lineFirst ? 6 : 4);
                    for (int i = 0; i < got.getSegmentCount(); ++i) {
                        const FlattenedSegment& s = got.getSegments()[i];
                        const FlattenedSegment& t = want.getSegments()[i];
                        EXPECT_TRUE(s.startX == t.startX && s.startY == t.startY &&
                                    s.endX == t.endX && s.endY == t.endY &&
                                    s.slopeXPerY == t.slopeXPerY &&
                                    s.segmentFlags == t.segmentFlags)
                            << "segment " << i;
                    }
                }
            }
        }
    }
}

// Points go into device space exactly as the scalar formula takes them, to
// the bit: signed zeros, values at and past the clamp, infinities and NaN
// (which becomes 0), under matrices that mix both coordinates.
TEST(FlattenedPath, TransformsEveryPointAsTheScalarFormulaDoes) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pts[][2] = {{0, 0},          {-0.0, -0.0},     {1.5, -2.25},  {67108864.0, -67108864.0},
                             {6.7e7, -6.7e7}, {6.8e7, 1e300},   {inf, -inf},   {nan, 3},
                             {3, nan},        {1e-310, -1e-310}, {409.0, 20.5}, {-0.0, 7}};
    const double matrices[][6] = {{1, 0, 0, 1, 0, 0},
                                  {2.0833333333333335, 0, 0, -2.0833333333333335, 0, 1650},
                                  {0.8, 0.6, -0.6, 0.8, 13.7, -2.1},
                                  {-1, 0, 0, -1, -0.0, 0},
                                  {1e300, 1e-300, -1e300, 3, nan, 0}};
    auto bits = [](double v) {
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    for (const auto& m : matrices) {
        RasterPath p;
        for (const auto& q : pts) {
            if (p.getLength() == 0) {
                p.moveTo(q[0], q[1]);
            } else {
                p.lineTo(q[0], q[1]);
            }
        }
        FlattenedPath f(p, m, 1.0, false);
        ASSERT_EQ(f.getSegmentCount(), p.getLength() - 1);
        for (int i = 0; i < f.getSegmentCount(); ++i) {
            const FlattenedSegment& s = f.getSegments()[i];
            const double* a = pts[i];
            const double* b = pts[i + 1];
            EXPECT_EQ(bits(s.startX), bits(clampDeviceCoord(m[0] * a[0] + m[2] * a[1] + m[4]))) << i;
            EXPECT_EQ(bits(s.startY), bits(clampDeviceCoord(m[1] * a[0] + m[3] * a[1] + m[5]))) << i;
            EXPECT_EQ(bits(s.endX), bits(clampDeviceCoord(m[0] * b[0] + m[2] * b[1] + m[4]))) << i;
            EXPECT_EQ(bits(s.endY), bits(clampDeviceCoord(m[1] * b[0] + m[3] * b[1] + m[5]))) << i;
        }
    }
}
