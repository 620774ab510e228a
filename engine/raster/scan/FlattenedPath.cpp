#include "raster/scan/FlattenedPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/Memory.h"
#include "raster/RasterMath.h"
#include "raster/scan/RasterPath.h"
#include "raster/scan/ScanScratch.h"

using namespace PathPointFlag;
using namespace SegmentFlag;

namespace {


constexpr double kSnapWindow = 0.01;

// The flags of the points after the start of a closed subpath of four
// curves, as RasterPath::addClosedCurves makes them.
constexpr uint8_t kCircleFlags[12] = {
    curveControl, curveControl, 0, curveControl, curveControl, 0,
    curveControl, curveControl, 0, curveControl, curveControl, lastOfSubpath | closedSubpath};

FlattenedPath::SnapRule makeRule(bool vertical, double a, double b) {
    FlattenedPath::SnapRule r;
    r.vertical = vertical;
    r.lo = std::min(a, b);
    r.hi = std::max(a, b);
    r.mid = (r.lo + r.hi) * 0.5;
    double low = std::floor(r.lo + 0.5);
    double high = std::floor(r.hi + 0.5);
    if (high == low) high = low + 1;
    r.loTarget = low;
    r.hiTarget = high - kSnapWindow;
    r.midTarget = (low + r.hiTarget) * 0.5;
    return r;
}

// Takes n points through the matrix into device space, clamped as
// clampDeviceCoord clamps them (NaN to 0). Each point is read whole before
// it is written: out may be in itself. Both coordinates of a point are
// worked in one pair of lanes, with the same operations in the same order
// as the scalar form, so the results are the same to the bit.
void transformPoints(const RasterPoint* in, RasterPoint* out, int n, const double* m) {
#if defined(__SSE2__)
    const __m128d a = _mm_set_pd(m[1], m[0]);
    const __m128d c = _mm_set_pd(m[3], m[2]);
    const __m128d e = _mm_set_pd(m[5], m[4]);
    const __m128d hi = _mm_set1_pd(kDeviceCoordLimit);
    const __m128d lo = _mm_set1_pd(-kDeviceCoordLimit);
    for (int i = 0; i < n; ++i) {
        const __m128d x = _mm_set1_pd(in[i].x);
        const __m128d y = _mm_set1_pd(in[i].y);
        __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, x), _mm_mul_pd(c, y)), e);
        v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
        v = _mm_max_pd(_mm_min_pd(v, hi), lo);
        _mm_storeu_pd(&out[i].x, v);
    }
#else
    for (int i = 0; i < n; ++i) {
        const double x = in[i].x, y = in[i].y;
        out[i].x = clampDeviceCoord(m[0] * x + m[2] * y + m[4]);
        out[i].y = clampDeviceCoord(m[1] * x + m[3] * y + m[5]);
    }
#endif
}

// Whether both control points c1, c2 lie within the flatness (flat2 its
// square) of the midpoint of the chord p0..p3: a piece of curve drawn as its
// chord. Worked on x and y side by side with the scalar form's operations,
// in its order.
inline bool chordIsCloseEnough(const RasterPoint& p0, const RasterPoint& c1,
                               const RasterPoint& c2, const RasterPoint& p3, double flat2) {
#if defined(__SSE2__)
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d mid = _mm_mul_pd(_mm_add_pd(_mm_loadu_pd(&p0.x), _mm_loadu_pd(&p3.x)), half);
    const __m128d e1 = _mm_sub_pd(_mm_loadu_pd(&c1.x), mid);
    const __m128d e2 = _mm_sub_pd(_mm_loadu_pd(&c2.x), mid);
    const __m128d s1 = _mm_mul_pd(e1, e1);
    const __m128d s2 = _mm_mul_pd(e2, e2);
    // Lane 0 of each: the x square plus the y square.
    const __m128d d1 = _mm_add_sd(s1, _mm_unpackhi_pd(s1, s1));
    const __m128d d2 = _mm_add_sd(s2, _mm_unpackhi_pd(s2, s2));
    return (_mm_cvtsd_f64(d1) <= flat2) & (_mm_cvtsd_f64(d2) <= flat2);
#else
    const double mx = (p0.x + p3.x) * 0.5, my = (p0.y + p3.y) * 0.5;
    const double d1 = (c1.x - mx) * (c1.x - mx) + (c1.y - my) * (c1.y - my);
    const double d2 = (c2.x - mx) * (c2.x - mx) + (c2.y - my) * (c2.y - my);
    return (d1 <= flat2) & (d2 <= flat2);
#endif
}

// Fills s with the segment from..to, its coordinates times gridScale (4 on
// the sample grid: exact, the same values as scaling afterwards; the slope
// is the unscaled one, as aaScale keeps it).
inline void writeSegment(FlattenedSegment* s, const RasterPoint& from, const RasterPoint& to,
                         double gridScale) {
    const double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
#if defined(__SSE2__)
    const __m128d a = _mm_loadu_pd(&from.x);
    const __m128d b = _mm_loadu_pd(&to.x);
    const __m128d g = _mm_set1_pd(gridScale);
    _mm_storeu_pd(&s->startX, _mm_mul_pd(a, g));
    _mm_storeu_pd(&s->endX, _mm_mul_pd(b, g));
    // Bit 0 of the mask: x0 == x1, bit 1: y0 == y1.
    static constexpr unsigned kEqualEnds[4] = {0, verticalSegment, horizontalSegment,
                                               horizontalSegment | verticalSegment};
    const unsigned flags = kEqualEnds[_mm_movemask_pd(_mm_cmpeq_pd(a, b))] |
                           (y0 > y1 ? flippedSegment : 0u);
#else
    s->startX = x0 * gridScale;
    s->startY = y0 * gridScale;
    s->endX = x1 * gridScale;
    s->endY = y1 * gridScale;
    const unsigned flags = (y0 == y1 ? horizontalSegment : 0u) |
                           (x0 == x1 ? verticalSegment : 0u) | (y0 > y1 ? flippedSegment : 0u);
#endif
    s->segmentFlags = flags;
    s->slopeXPerY = 0;
    if (!(flags & (horizontalSegment | verticalSegment))) s->slopeXPerY = (x1 - x0) / (y1 - y0);
}

}  // namespace

void FlattenedPath::snapPoint(const SnapRule& rule, double* x, double* y) {
    double* v = rule.vertical ? x : y;
    if (*v > rule.lo - kSnapWindow && *v < rule.lo + kSnapWindow) {
        *v = rule.loTarget;
    } else if (*v > rule.mid - kSnapWindow && *v < rule.mid + kSnapWindow) {
        *v = rule.midTarget;
    } else if (*v > rule.hi - kSnapWindow && *v < rule.hi + kSnapWindow) {
        *v = rule.hiTarget;
    }
}

inline void FlattenedPath::addLine(double x0, double y0, double x1, double y1) {
    if (segmentCount >= segmentLimit) {
        cut = true;
        return;
    }
    reserve(1);
    FlattenedSegment& s = segments[segmentCount++];
    // Scaling by 4 is exact: the same values as scaling afterwards, and the
    // slope below is the unscaled one, as aaScale keeps it.
    s.startX = x0 * gridScale;
    s.startY = y0 * gridScale;
    s.endX = x1 * gridScale;
    s.endY = y1 * gridScale;
    const unsigned flags = (y0 == y1 ? horizontalSegment : 0u) |
                           (x0 == x1 ? verticalSegment : 0u) | (y0 > y1 ? flippedSegment : 0u);
    s.segmentFlags = flags;
    s.slopeXPerY = 0;
    if (!(flags & (horizontalSegment | verticalSegment))) s.slopeXPerY = (x1 - x0) / (y1 - y0);
}

bool FlattenedPath::makeRoom(FlattenedSegment** at, FlattenedSegment** room) {
    segmentCount = static_cast<int>(*at - segments.get());
    if (segmentCount >= segmentLimit) {
        cut = true;
        return false;
    }
    reserve(1);
    *at = segments.get() + segmentCount;
    *room = segments.get() + std::min<int64_t>(segmentCapacity, segmentLimit);
    return true;
}

FlattenedPath::FlattenedPath(const RasterPath& path, const double* m, double flatness,
                             bool closeSubpaths, RasterPoint* scratch, bool onSampleGrid,
                             int64_t maxSegments, ScanScratch* kept, const FlattenWindow* win)
    : gridScale(onSampleGrid ? 4.0 : 1.0),
      windowed(win != nullptr),
      window(win ? *win : FlattenWindow{}),
      segmentLimit(std::max<int64_t>(maxSegments, 0)),
      keptBlocks(kept) {
    if (keptBlocks) keptBlocks->segments.lease(segments, segmentCapacity);
    const int n = path.getLength();
    if (n == 0) return;
    pointCount = n;
    const RasterPoint* src = path.getPoints();
    const uint8_t* flags = path.getFlags();

    ScratchLease<RasterPoint> tmp(kept && !scratch ? &kept->points : nullptr);
    RasterPoint* pts = scratch ? scratch : tmp.room(n);
    transformPoints(src, pts, n, m);

    // Stroke adjustment: every hint must be a pair of vertical or of
    // horizontal edges, else none is applied. Hint indexes come from the
    // rasterizer's own builders; those out of range disable the step as well.
    const int hintCount = path.getHintCount();
    if (hintCount > 0) {
        ScratchLease<SnapRule> ruleBlock(kept ? &kept->rules : nullptr);
        SnapRule* rules = ruleBlock.room(hintCount);
        const StrokeAdjustHint* hints = path.getHints();
        bool usable = true;
        for (int h = 0; h < hintCount && usable; ++h) {
            const StrokeAdjustHint& hint = hints[h];
            if (hint.edge0 < 0 || hint.edge0 >= n - 1 || hint.edge1 < 0 || hint.edge1 >= n - 1) {
                usable = false;
                break;
            }
            const RasterPoint& e0 = pts[hint.edge0];
            const RasterPoint& e0b = pts[hint.edge0 + 1];
            const RasterPoint& e1 = pts[hint.edge1];
            const RasterPoint& e1b = pts[hint.edge1 + 1];
            if (e0.x == e0b.x && e1.x == e1b.x) {
                rules[h] = makeRule(true, e0.x, e1.x);
            } else if (e0.y == e0b.y && e1.y == e1b.y) {
                rules[h] = makeRule(false, e0.y, e1.y);
            } else {
                usable = false;
            }
        }
        if (usable) {
            for (int h = 0; h < hintCount; ++h) {
                int first = std::max(hints[h].firstPoint, 0);
                int last = std::min(hints[h].lastPoint, n - 1);
                for (int i = first; i <= last; ++i) snapPoint(rules[h], &pts[i].x, &pts[i].y);
            }
        }
    }

    // Room for the segments the path makes when its curves are flat as they
    // stand (each point but a subpath's first and a curve's control points
    // ends one, and each subpath may close with one more), taken in one
    // step: a large path (a stroke's outline under a fine dash, of hundreds
    // of thousands of pieces) is not grown by doubling, each step copying
    // all it holds into a block new to the process. A round join's circle
    // of thirteen points makes four, so an outline of them needs a quarter
    // of a segment a point, not one: the block is that much smaller, and
    // one kept from the last path serves more often. It is taken an eighth
    // larger, so that the next stroke of about the same size finds it large
    // enough. Curves split into more grow from there.
    if (std::min<int64_t>(n, segmentLimit) > segmentCapacity) {
        int64_t ends = 0, subpaths = 0;
        for (int i = 0; i < n; ++i) {
            ends += !(flags[i] & (firstOfSubpath | curveControl));
            subpaths += (flags[i] & firstOfSubpath) != 0;
        }
        const int64_t needed = std::min<int64_t>(ends + (closeSubpaths ? subpaths : 0), segmentLimit);
        if (needed > segmentCapacity) {
            const int64_t capacity = std::max<int64_t>(needed, std::min<int64_t>(needed + needed / 8, n));
            segments.reset(static_cast<FlattenedSegment*>(
                memAllocArray(static_cast<int>(capacity), static_cast<int>(sizeof(FlattenedSegment)))));
            segmentCapacity = static_cast<int>(capacity);
        }
    }
    const double flat2 = flatness * flatness;
    // The current point and the subpath's start are kept as pointers into
    // the points (the origin before the first subpath), and segments are
    // made from points in place: nothing but indexes and pointers lives
    // from one point to the next.
    const RasterPoint origin{0, 0};
    const RasterPoint* cur = &origin;
    const RasterPoint* start = &origin;
    // Segments are written through pointers held here, not through the
    // members (which every store of a segment would make the compiler read
    // again); the members are brought up to date around the calls that use
    // them.
    FlattenedSegment* at = segments.get() + segmentCount;
    FlattenedSegment* room = segments.get() + std::min<int64_t>(segmentCapacity, segmentLimit);
    const double scale = gridScale;
    int i = 0;
    while (i < n) {
        const uint8_t f = flags[i];
        if (f & firstOfSubpath) {
            cur = start = &pts[i];
            // A closed subpath of four curves, each flat as it stands (the
            // circle of a small round join or cap): its four chords and its
            // closing line in one step, as the steps below would make them.
            // Such subpaths alternate with the lines of a stroke's outline,
            // an order in which the steps' tests are poorly predicted.
            if (i + 13 <= n && room - at >= 5 && std::memcmp(flags + i + 1, kCircleFlags, 12) == 0) {
                const RasterPoint* p = &pts[i];
                const bool flat = chordIsCloseEnough(p[0], p[1], p[2], p[3], flat2) &
                                  chordIsCloseEnough(p[3], p[4], p[5], p[6], flat2) &
                                  chordIsCloseEnough(p[6], p[7], p[8], p[9], flat2) &
                                  chordIsCloseEnough(p[9], p[10], p[11], p[12], flat2);
                if (flat) {
                    writeSegment(at++, p[0], p[3], scale);
                    writeSegment(at++, p[3], p[6], scale);
                    writeSegment(at++, p[6], p[9], scale);
                    writeSegment(at++, p[9], p[12], scale);
                    cur = &p[12];
                    i += 13;
                    if (closeSubpaths && (cur->x != start->x || cur->y != start->y)) {
                        writeSegment(at++, *cur, *start, scale);
                    }
                    continue;
                }
            }
            ++i;
            continue;
        }
        const RasterPoint* end = &pts[i];
        bool chord = true;
        if ((f & curveControl) && i + 2 < n) {
            end = &pts[i + 2];
            // A curve flat as it stands (a small round join or cap) is its
            // chord: the test of flattenCurve's first piece, made here.
            chord = chordIsCloseEnough(*cur, pts[i], pts[i + 1], *end, flat2);
            if (!chord) {
                segmentCount = static_cast<int>(at - segments.get());
                pointsDone = i;
                flattenCurve(*cur, &pts[i], flatness);
                if (cut) break;
                at = segments.get() + segmentCount;
                room = segments.get() + std::min<int64_t>(segmentCapacity, segmentLimit);
            }
        }
        if (chord) {
            pointsDone = i;
            if (at == room && !makeRoom(&at, &room)) break;
            writeSegment(at++, *cur, *end, scale);
        }
        cur = end;
        i = static_cast<int>(end - pts) + 1;
        if (closeSubpaths && (flags[i - 1] & lastOfSubpath) &&
            (cur->x != start->x || cur->y != start->y)) {
            if (at == room && !makeRoom(&at, &room)) break;
            writeSegment(at++, *cur, *start, scale);
        }
    }
    if (!cut) segmentCount = static_cast<int>(at - segments.get());
}

FlattenedPath::FlattenedPath(const FlattenedPath& other)
    : gridScale(other.gridScale), segmentLimit(other.segmentLimit), cut(other.cut) {
    if (other.segmentCapacity > 0) {
        segments.reset(static_cast<FlattenedSegment*>(memAllocArray(
            other.segmentCapacity, static_cast<int>(sizeof(FlattenedSegment)))));
        std::memcpy(segments.get(), other.segments.get(),
                    sizeof(FlattenedSegment) * size_t(other.segmentCount));
    }
    segmentCount = other.segmentCount;
    segmentCapacity = other.segmentCapacity;
}

FlattenedPath::~FlattenedPath() {
    if (keptBlocks) keptBlocks->segments.giveBack(segments, segmentCapacity);
}

void FlattenedPath::grow(int n) {
    const int64_t needed = int64_t(segmentCount) + n;
    int capacity;
    if (pointsDone >= pointCount / 16 && pointsDone > 0 && segmentCount > 0) {
        const double whole = double(segmentCount) * double(pointCount) / double(pointsDone) * 1.125;
        const int64_t expected = std::max<int64_t>(int64_t(std::min(whole, double(segmentLimit))),
                                                   needed + segmentCapacity / 8);
        if (expected > INT32_MAX) throw MemoryException();
        capacity = static_cast<int>(expected);
    } else {
        capacity = growCapacity(segmentCapacity, needed, 32);
    }
    memReallocInto(segments, capacity);
    segmentCapacity = capacity;
}

// Midpoint subdivision over a fixed table of 1025 curve points (index 0 the
// start, 1024 the end). Each entry holds a point, the two control points of
// the piece that starts there and the index of the next split point. A piece
// is drawn as a line when both its control points lie within the flatness of
// its chord's midpoint, or when it cannot be split further. The caller
// draws a curve flat as it stands as its chord without coming here.
void FlattenedPath::flattenCurve(const RasterPoint& p0, const RasterPoint* c, double flatness) {
    if (cut) return;
    const double x0 = p0.x, y0 = p0.y, x1 = c[0].x, y1 = c[0].y;
    const double x2 = c[1].x, y2 = c[1].y, x3 = c[2].x, y3 = c[2].y;
    const double flat2 = flatness * flatness;
    constexpr int kMaxIndex = 1024;
    // within: the piece's control points all lie inside the window (so do
    // those of every piece it is split into), or there is none.
    struct Entry {
        double x, y, c1x, c1y, c2x, c2y;
        int next;
        bool within;
    };
    Entry table[kMaxIndex + 1];
    table[0] = {x0, y0, x1, y1, x2, y2, kMaxIndex, !windowed};
    table[kMaxIndex].x = x3;
    table[kMaxIndex].y = y3;
    int p1 = 0;
    while (p1 < kMaxIndex && !cut) {
        Entry& a = table[p1];
        const int p2 = a.next;
        const Entry& b = table[p2];
        const double mx = (a.x + b.x) * 0.5, my = (a.y + b.y) * 0.5;
        const double d1 = (a.c1x - mx) * (a.c1x - mx) + (a.c1y - my) * (a.c1y - my);
        const double d2 = (a.c2x - mx) * (a.c2x - mx) + (a.c2y - my) * (a.c2y - my);
        if (p2 - p1 == 1 || (d1 <= flat2 && d2 <= flat2)) {
            addLine(a.x, a.y, b.x, b.y);
            p1 = p2;
            continue;
        }
        // A piece that lies wholly outside the window, as its control
        // points bound it: above or below, it adds to no row inside and is
        // left out; beside, it adds to the rows inside what its chord adds
        // (both run from the piece's start to its end), touching only
        // columns outside.
        if (!a.within) {
            const double yLo = std::min(std::min(a.y, b.y), std::min(a.c1y, a.c2y));
            const double yHi = std::max(std::max(a.y, b.y), std::max(a.c1y, a.c2y));
            if (yHi < window.y0 || yLo > window.y1) {
                p1 = p2;
                continue;
            }
            const double xLo = std::min(std::min(a.x, b.x), std::min(a.c1x, a.c2x));
            const double xHi = std::max(std::max(a.x, b.x), std::max(a.c1x, a.c2x));
            if (xHi < window.x0 || xLo > window.x1) {
                addLine(a.x, a.y, b.x, b.y);
                p1 = p2;
                continue;
            }
            a.within = xLo >= window.x0 && xHi <= window.x1 && yLo >= window.y0 && yHi <= window.y1;
        }
        // de Casteljau split at t = 1/2.
        const double ax = (a.x + a.c1x) * 0.5, ay = (a.y + a.c1y) * 0.5;
        const double bx = (a.c1x + a.c2x) * 0.5, by = (a.c1y + a.c2y) * 0.5;
        const double cx = (a.c2x + b.x) * 0.5, cy = (a.c2y + b.y) * 0.5;
        const double abx = (ax + bx) * 0.5, aby = (ay + by) * 0.5;
        const double bcx = (bx + cx) * 0.5, bcy = (by + cy) * 0.5;
        const double mxs = (abx + bcx) * 0.5, mys = (aby + bcy) * 0.5;
        const int p3 = (p1 + p2) / 2;
        table[p3] = {mxs, mys, bcx, bcy, cx, cy, p2, a.within};
        a.c1x = ax;
        a.c1y = ay;
        a.c2x = abx;
        a.c2y = aby;
        a.next = p3;
    }
}

void FlattenedPath::aaScale() {
    for (int i = 0; i < segmentCount; ++i) {
        FlattenedSegment& s = segments[i];
        s.startX *= 4.0;
        s.startY *= 4.0;
        s.endX *= 4.0;
        s.endY *= 4.0;
    }
}

void FlattenedPath::sort(int firstRow, int lastRow) {
    const int n = segmentCount;
    if (n < 2) return;
    FlattenedSegment* seg = segments.get();
    // Each segment's place: its top row, those above firstRow as one row
    // and those below lastRow as another, from the least row on.
    const int64_t lo = std::max<int64_t>(int64_t(firstRow) - 1, -kIntCoordLimit);
    const int64_t hi = std::min<int64_t>(int64_t(lastRow) + 1, kIntCoordLimit);
    if (lo > hi) return;
    auto place = [lo, hi](const FlattenedSegment& s) {
        return uint32_t(std::clamp<int64_t>(floorToInt(std::min(s.startY, s.endY)), lo, hi) - lo);
    };
    if (n <= kInsertionSortSegments) {
        for (int i = 1; i < n; ++i) {
            const FlattenedSegment v = seg[i];
            const uint32_t at = place(v);
            int j = i;
            for (; j > 0 && place(seg[j - 1]) > at; --j) seg[j] = seg[j - 1];
            seg[j] = v;
        }
        return;
    }
    // Each segment's place, then where it goes: the segments are moved in
    // their own block, each swap putting one where it belongs (no second
    // block of segments is taken).
    MemArray<uint32_t> to(static_cast<uint32_t*>(memAllocArray(n, int(sizeof(uint32_t)))));
    uint32_t most = 0;
    for (int i = 0; i < n; ++i) {
        to[i] = place(seg[i]);
        most = std::max(most, to[i]);
    }
    if (int64_t(most) <= 4 * int64_t(n) + kCountedSortRows) {
        // Counted: each row's first place, then each segment's.
        const int rows = int(most) + 1;
        MemArray<int> first(static_cast<int*>(memAllocArray(int64_t(rows) + 1, int(sizeof(int)))));
        std::memset(first.get(), 0, sizeof(int) * (size_t(rows) + 1));
        for (int i = 0; i < n; ++i) ++first[int64_t(to[i]) + 1];
        for (int r = 1; r <= rows; ++r) first[r] += first[r - 1];
        for (int i = 0; i < n; ++i) to[i] = uint32_t(first[to[i]]++);
    } else {
        // Rows far apart for their number: the places with their indexes
        // sorted by comparison.
        MemArray<uint64_t> keys(static_cast<uint64_t*>(memAllocArray(n, int(sizeof(uint64_t)))));
        for (int i = 0; i < n; ++i) keys[i] = uint64_t(to[i]) << 32 | uint32_t(i);
        std::sort(keys.get(), keys.get() + n);
        for (int k = 0; k < n; ++k) to[uint32_t(keys[k])] = uint32_t(k);
    }
    for (int i = 0; i < n; ++i) {
        while (to[i] != uint32_t(i)) {
            const uint32_t d = to[i];
            std::swap(seg[i], seg[d]);
            std::swap(to[i], to[d]);
        }
    }
}
