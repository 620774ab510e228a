#include "raster/scan/SpanScanner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/Memory.h"
#include "raster/scan/FlattenedPath.h"
#include "raster/scan/ScanScratch.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterMath.h"

using namespace SegmentFlag;

namespace {

uint8_t startMask(int s) {
    return static_cast<uint8_t>(0xFF >> (s & 7));
}

uint8_t endMask(int sLast) {
    return static_cast<uint8_t>(0xFF << (7 - (sLast & 7)));
}

// The lesser and greater of two ints, chosen without a branch: in the
// scanner's inner loops either is as likely (which end of a segment's row
// lies left, which of a loop's edges reaches farther), so a guessed branch
// would be wrong about half the time.
[[gnu::always_inline]] inline int lesserOf(int a, int b) {
    return __builtin_expect_with_probability(b < a, 1, 0.5) ? b : a;
}
[[gnu::always_inline]] inline int greaterOf(int a, int b) {
    return __builtin_expect_with_probability(a < b, 1, 0.5) ? b : a;
}

// floorToInt, by truncation within the integer range.
inline int floorCoord(double v) {
    // Most coordinates lie on the page: their floor is their truncation.
    if (v >= 0 && v < kIntCoordLimit) return static_cast<int>(v);
    if (v > -kIntCoordLimit && v < kIntCoordLimit) {
        const int t = static_cast<int>(v);
        return t - (static_cast<double>(t) > v ? 1 : 0);
    }
    return floorToInt(v);
}

// The rows a segment crosses within minY..maxY; false when none.
[[gnu::always_inline]] inline bool segmentRows(const FlattenedSegment& s, int minY, int maxY, int* r0,
                                              int* r1) {
    if (s.segmentFlags & horizontalSegment) {
        int y = floorCoord(s.startY);
        if (y < minY || y > maxY) return false;
        *r0 = *r1 = y;
        return true;
    }
    // The upper end is the end the flipped flag names (end above start):
    // the lesser y, taken without a branch on the flag.
#if defined(__SSE2__)
    const __m128d startY = _mm_set_sd(s.startY), endY = _mm_set_sd(s.endY);
    const double top = _mm_cvtsd_f64(_mm_min_sd(endY, startY));
    const double bottom = _mm_cvtsd_f64(_mm_max_sd(startY, endY));
#else
    const double top = std::min(s.startY, s.endY);
    const double bottom = std::max(s.endY, s.startY);
#endif
    *r0 = std::max(floorCoord(top), minY);
    *r1 = std::min(floorCoord(bottom), maxY);
    return *r0 <= *r1;
}

// The row of a segment's upper end: the key of its place in scan order
// (FlattenedPath::sort), floored.
[[gnu::always_inline]] inline int topRowOf(const FlattenedSegment& s) {
    return floorCoord(std::min(s.startY, s.endY));
}

// Where a slanted segment crosses the top line of row y, within its own
// columns xLow..xHigh. From the start point each time: no rounding error
// builds up. Clamped to the segment's columns, NaN (an infinite slope at
// its start row) to the lower end: one compare each way.
[[gnu::always_inline]] inline double segmentX(const FlattenedSegment& s, int y, double xLow, double xHigh) {
    double x = s.startX + (y - s.startY) * s.slopeXPerY;
    x = x > xLow ? x : xLow;
    x = x < xHigh ? x : xHigh;
    return x;
}

// The columns a segment touches in each of its rows r0..r1 (from
// segmentRows): emit(row, from, to), from <= to. The crossings and the
// loop intervals both take their columns from here, so that they agree
// column for column.
template <class Emit>
void segmentColumns(const FlattenedSegment& s, int r0, int r1, Emit&& emit) {
    if (s.segmentFlags & horizontalSegment) {
        const int xa = floorToInt(s.startX), xb = floorToInt(s.endX);
        emit(r0, std::min(xa, xb), std::max(xa, xb));
        return;
    }
    if (s.segmentFlags & verticalSegment) {
        const int x = floorToInt(s.startX);
        for (int y = r0; y <= r1; ++y) emit(y, x, x);
        return;
    }
    const double xLow = std::min(s.startX, s.endX);
    const double xHigh = std::max(s.startX, s.endX);
    auto emitRows = [&](auto floorOf) {
        auto xAt = [&](int y) { return floorOf(segmentX(s, y, xLow, xHigh)); };
        // The column moves one way down the segment (each step of the
        // column's computation keeps the order of y), so a row's first and
        // last columns are those of its top and bottom lines, in the
        // slope's order: taken as the lesser and greater, without a branch
        // on the slope's sign.
        int xa = xAt(r0);
        for (int y = r0; y <= r1; ++y) {
            const int xb = xAt(y + 1);
            // The greater is the other of the two (by exclusive or: the
            // compiler would otherwise swap the pair under a branch).
            const int lo = lesserOf(xa, xb);
            emit(y, lo, xa ^ xb ^ lo);
            xa = xb;
        }
    };
    // Columns within the integer range floor by truncation, as floorToInt
    // would give them; those of no negative column are the truncation
    // itself.
    if (xLow >= 0 && xHigh < kIntCoordLimit) {
        emitRows([](double x) { return static_cast<int>(x); });
    } else if (xLow > -kIntCoordLimit && xHigh < kIntCoordLimit) {
        emitRows([](double x) {
            const int t = static_cast<int>(x);
            return t - (static_cast<double>(t) > x ? 1 : 0);
        });
    } else {
        emitRows([](double x) { return floorToInt(x); });
    }
}

// The least and greatest x a loop reaches in one of its rows, kept as the
// least x and the least of -x, so that one lane-wise minimum widens both.
// The columns are their floors (a floor keeps the order of what it
// floors, so the floor of the least is the least of the floors that
// segmentColumns gives).
#if defined(__SSE2__)
using RowReach = __m128d;
// Reaches nothing: +inf in both lanes.
[[gnu::always_inline]] inline RowReach noReach() {
    return _mm_set1_pd(HUGE_VAL);
}
[[gnu::always_inline]] inline RowReach reachOf(double a, double b) {
    return _mm_set_pd(-std::max(a, b), std::min(a, b));
}
[[gnu::always_inline]] inline RowReach reachAt(double x) {
    return _mm_xor_pd(_mm_set1_pd(x), _mm_set_pd(-0.0, 0.0));
}
[[gnu::always_inline]] inline RowReach widen(RowReach r, RowReach by) {
    return _mm_min_pd(r, by);
}
[[gnu::always_inline]] inline double reachLow(RowReach r) {
    return _mm_cvtsd_f64(r);
}
[[gnu::always_inline]] inline double reachHigh(RowReach r) {
    return -_mm_cvtsd_f64(_mm_unpackhi_pd(r, r));
}
#else
struct RowReach {
    double low, negHigh;
};
[[gnu::always_inline]] inline RowReach noReach() {
    return {HUGE_VAL, HUGE_VAL};
}
[[gnu::always_inline]] inline RowReach reachOf(double a, double b) {
    return {std::min(a, b), -std::max(a, b)};
}
[[gnu::always_inline]] inline RowReach reachAt(double x) {
    return {x, -x};
}
[[gnu::always_inline]] inline RowReach widen(RowReach r, RowReach by) {
    return {std::min(r.low, by.low), std::min(r.negHigh, by.negHigh)};
}
[[gnu::always_inline]] inline double reachLow(RowReach r) {
    return r.low;
}
[[gnu::always_inline]] inline double reachHigh(RowReach r) {
    return -r.negHigh;
}
#endif

// Widens rows r0..r1 of `rows` (rows[0] is row `first`) by what a segment
// reaches in each: the x that segmentColumns floors, before the floor.
[[gnu::always_inline]] inline void widenBySegment(const FlattenedSegment& s, int r0, int r1, RowReach* rows,
                                                 int first) {
    if (s.segmentFlags & horizontalSegment) {
        rows[r0 - first] = widen(rows[r0 - first], reachOf(s.startX, s.endX));
        return;
    }
    if (s.segmentFlags & verticalSegment) {
        const RowReach at = reachAt(s.startX);
        for (int y = r0; y <= r1; ++y) rows[y - first] = widen(rows[y - first], at);
        return;
    }
    const double xLow = std::min(s.startX, s.endX);
    const double xHigh = std::max(s.startX, s.endX);
    RowReach top = reachAt(segmentX(s, r0, xLow, xHigh));
    for (int y = r0; y <= r1; ++y) {
        const RowReach bottom = reachAt(segmentX(s, y + 1, xLow, xHigh));
        rows[y - first] = widen(rows[y - first], widen(top, bottom));
        top = bottom;
    }
}

// setSampleRange, inline for the loops that set many short runs.
[[gnu::always_inline]] inline void setSamples(unsigned char* row, int s0, int s1) {
    if (s0 >= s1) return;
    const int b0 = s0 >> 3, b1 = (s1 - 1) >> 3;
    if (b0 == b1) {
        row[b0] |= startMask(s0) & endMask(s1 - 1);
        return;
    }
    row[b0] |= startMask(s0);
    if (b1 - b0 > 1) std::memset(row + b0 + 1, 0xFF, size_t(b1 - b0 - 1));
    row[b1] |= endMask(s1 - 1);
}

// The bytes past a tile's last row, so that a row's span can be set with
// one 8-byte write from its first byte (setSamplesPadded).
constexpr int kTilePadBytes = 8;

// setSamples for a row followed by at least 7 bytes it may write over
// unchanged (the tile's rows and their padding): a span that ends within
// 8 bytes of its first byte, as nearly all of a small path's do, is set by
// OR-ing its bits into those 8 bytes at once, with no branch on where it
// ends. Sample 0 is a byte's highest bit, so the bits are laid out with
// the first byte's highest as the word's highest, then stored byte-swapped.
[[gnu::always_inline]] inline void setSamplesPadded(unsigned char* row, int s0, int s1) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const int b0 = s0 >> 3;
    // Samples from byte b0's first to past the span's last: 1..64 fit.
    const int reach = s1 - (b0 << 3);
    if (reach <= 64) {
        const uint64_t all = ~uint64_t(0);
        const uint64_t bits = (all >> (s0 & 7)) & ~((all >> 1) >> (reach - 1));
        uint64_t word;
        std::memcpy(&word, row + b0, sizeof word);
        word |= __builtin_bswap64(bits);
        std::memcpy(row + b0, &word, sizeof word);
        return;
    }
#endif
    setSamples(row, s0, s1);
}

// Whether the segments form closed loops that are each convex or of no
// area, the convex ones all turning the same way. Such a path filled by
// the non-zero rule covers in each row exactly the union, over its loops,
// of the columns from each loop's first crossing to its last: a convex
// loop's crossings of a row and its inside columns on the row's top line
// form one run, the inside of every loop has the same winding (so
// overlapping loops never cancel), and a loop of no area adds its own
// crossings only. A loop is convex here when it turns one way at every
// corner (cross products of one sign, no turning back) and changes
// vertical direction at most twice; anything doubtful is not.
//
// Each loop is listed in loops (room for n) as it is checked: its segments
// and the rows of its highest and lowest points within minY..maxY (its
// segments join end to start, so the rows of each segment from segmentRows
// make up that run); *loopCount is how many, when the verdict is true.
bool unionOfConvexLoops(const FlattenedSegment* seg, int n, int minY, int maxY, ScanLoop* loops,
                        int* loopCount) {
    int orientation = 0;
    int count = 0;
    for (int i = 0; i < n;) {
        // The loop runs from segment i to the first that ends where it
        // starts; a path that runs out before one does is no union of loops.
        const double closeX = seg[i].startX, closeY = seg[i].startY;
        double yTop = seg[i].startY, yBottom = seg[i].startY;
        bool left = false, right = false, turnsBack = false;
        double firstDx = 0, firstDy = 0, lastDx = 0, lastDy = 0;
        bool moved = false;
        int firstSign = 0, lastSign = 0, changes = 0;
        auto turn = [&](double dx, double dy) {
            const double cross = lastDx * dy - lastDy * dx;
            if (cross > 0) {
                left = true;
            } else if (cross < 0) {
                right = true;
            } else if (lastDx * dx + lastDy * dy < 0) {
                turnsBack = true;
            }
        };
        auto visit = [&](const FlattenedSegment& s) {
            yTop = std::min(yTop, s.endY);
            yBottom = std::max(yBottom, s.endY);
            const double dx = s.endX - s.startX, dy = s.endY - s.startY;
            if (dx == 0 && dy == 0) return;
            if (moved) {
                turn(dx, dy);
            } else {
                firstDx = dx;
                firstDy = dy;
                moved = true;
            }
            lastDx = dx;
            lastDy = dy;
            // Counted without branching on the sign, which follows the
            // loop's turns.
            const int sign = int(dy > 0) - int(dy < 0);
            if (sign == 0) return;
            changes += int(firstSign != 0) & int(sign != lastSign);
            firstSign = firstSign != 0 ? firstSign : sign;
            lastSign = sign;
        };
        int j = i;
        for (;; ++j) {
            if (j == n) return false;
            const FlattenedSegment& s = seg[j];
            if (j > i && (s.startX != seg[j - 1].endX || s.startY != seg[j - 1].endY)) return false;
            visit(s);
            if (s.endX == closeX && s.endY == closeY) break;
        }
        if (moved) turn(firstDx, firstDy);
        if (firstSign != lastSign) ++changes;
        if (changes > 2 || (left && right)) return false;
        if (left || right) {
            const int o = left ? 1 : -1;
            if (turnsBack || (orientation != 0 && o != orientation)) return false;
            orientation = o;
        }
        loops[count++] = {i, j, std::max(floorCoord(yTop), minY), std::min(floorCoord(yBottom), maxY)};
        i = j + 1;
    }
    *loopCount = count;
    return true;
}

// clearSampleRange, inline for the clip's loop over its spans.
[[gnu::always_inline]] inline void clearSamples(unsigned char* row, int s0, int s1) {
    if (s0 >= s1) return;
    const int b0 = s0 >> 3, b1 = (s1 - 1) >> 3;
    if (b0 == b1) {
        row[b0] &= static_cast<uint8_t>(~(startMask(s0) & endMask(s1 - 1)));
        return;
    }
    row[b0] &= static_cast<uint8_t>(~startMask(s0));
    if (b1 - b0 > 1) std::memset(row + b0 + 1, 0, size_t(b1 - b0 - 1));
    row[b1] &= static_cast<uint8_t>(~endMask(s1 - 1));
}

}  // namespace

inline void SpanScanner::formSpan(int* index, int end, int* winding, int* x0, int* x1) const {
    int i = *index;
    int w = *winding;
    const SpanCrossing& c = crossingAt(i++);
    int a = c.fromX, b = c.toX;
    w += c.winding;
    while (i < end && (crossingAt(i).fromX <= b || inside(w))) {
        if (crossingAt(i).toX > b) b = crossingAt(i).toX;
        w += crossingAt(i).winding;
        ++i;
    }
    *index = i;
    *winding = w;
    *x0 = a;
    *x1 = b;
}

void setSampleRange(unsigned char* row, int s0, int s1) {
    setSamples(row, s0, s1);
}

void clearSampleRange(unsigned char* row, int s0, int s1) {
    clearSamples(row, s0, s1);
}

SpanScanner::SpanScanner(FlattenedPath* path, bool evenOddRule, int clipMinY, int clipMaxY,
                         int bandCrossings, ScanScratch* kept)
    : scannedPath(path), evenOdd(evenOddRule), keptBlocks(kept), bandLimit(std::max(bandCrossings, 0)) {
    if (keptBlocks) {
        keptBlocks->rowIndex.lease(rowIndex, rowIndexCapacity);
        keptBlocks->crossings.lease(crossings, heldCapacity);
        keptBlocks->fillPositions.lease(fillPositions, fillCapacity);
        keptBlocks->loops.lease(loops, loopCapacity);
        keptBlocks->tile.lease(tile, tileCapacity);
        keptBlocks->tileRows.lease(tileRows, tileRowCapacity);
        keptBlocks->segmentRows.lease(segmentRowsKept, segmentRowsCapacity);
    }
    const int n = path->getSegmentCount();
    const FlattenedSegment* seg = path->getSegments();
    // Under the non-zero rule the crossings within the clip's rows are
    // counted in the same pass (see below): each segment's rows clipped to
    // those are its rows within the path's.
    int64_t total = 0;
    if (n > 0) {
        // A segment's upper end is the lesser of its two ends' y (the
        // flipped flag says which), so the path's box is the least and
        // greatest of all end points.
        double xLo = seg[0].startX, xHi = seg[0].startX, yHi = -kDeviceCoordLimit * 4;
        double yTop = kDeviceCoordLimit * 4;
        ScanSegmentRows* kept = nullptr;
        if (!evenOdd && n <= kRowsKeptSegments) {
            if (n > segmentRowsCapacity) {
                segmentRowsKept.reset(static_cast<ScanSegmentRows*>(
                    memAllocArray(kRowsKeptSegments, static_cast<int>(sizeof(ScanSegmentRows)))));
                segmentRowsCapacity = kRowsKeptSegments;
            }
            kept = segmentRowsKept.get();
            segmentRowsHeld = true;
        }
        auto bound = [&](auto counted) {
#if defined(__SSE2__)
            __m128d lo = _mm_loadu_pd(&seg[0].startX), hi = lo;
#endif
            for (int i = 0; i < n; ++i) {
                const FlattenedSegment& s = seg[i];
#if defined(__SSE2__)
                const __m128d a = _mm_loadu_pd(&s.startX), b = _mm_loadu_pd(&s.endX);
                lo = _mm_min_pd(_mm_min_pd(a, b), lo);
                hi = _mm_max_pd(_mm_max_pd(a, b), hi);
#else
                const bool flipped = (s.segmentFlags & flippedSegment) != 0;
                xLo = std::min(xLo, std::min(s.startX, s.endX));
                xHi = std::max(xHi, std::max(s.startX, s.endX));
                yHi = std::max(yHi, flipped ? s.startY : s.endY);
                yTop = std::min(yTop, flipped ? s.endY : s.startY);
#endif
                if constexpr (decltype(counted)::value) {
                    int r0, r1;
                    if (segmentRows(s, clipMinY, clipMaxY, &r0, &r1)) {
                        total += int64_t(r1) - r0 + 1;
                    } else {
                        r0 = 1;
                        r1 = 0;
                    }
                    if (kept) kept[i] = {r0, r1};
                }
            }
#if defined(__SSE2__)
            xLo = _mm_cvtsd_f64(lo);
            yTop = std::min(yTop, _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo)));
            xHi = _mm_cvtsd_f64(hi);
            yHi = std::max(yHi, _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi)));
#endif
        };
        if (evenOdd) {
            bound(std::false_type());
        } else {
            bound(std::true_type());
        }
        minX = floorToInt(xLo);
        maxX = floorToInt(xHi);
        minY = floorToInt(yTop);
        maxY = floorToInt(yHi);
    }
    if (minY < clipMinY) {
        minY = clipMinY;
        rowClipped = true;
    }
    if (maxY > clipMaxY) {
        maxY = clipMaxY;
        rowClipped = true;
    }
    // A path under the non-zero rule of fewer crossings than rows ever
    // share, or a band holds, is first tried as a union of convex loops:
    // served from loop intervals, it needs only the number of its
    // crossings, and its row index is made only if crossings are asked for.
    bool loopsTried = false;
    if (minY <= maxY && !evenOdd) {
        if (total < kShareMinCrossings && (bandLimit == 0 || total <= bandLimit)) {
            loopsTried = true;
            if (n > loopCapacity) {
                loops.reset(static_cast<ScanLoop*>(memAllocArray(n, static_cast<int>(sizeof(ScanLoop)))));
                loopCapacity = n;
            }
            if (unionOfConvexLoops(seg, n, minY, maxY, loops.get(), &loopCount)) {
                crossingCount = static_cast<int>(total);
                madeCount = total;
                bandLimit = 0;
                rowsPlanned = false;
                loopIntervals = LoopIntervals::Eligible;
                cursorRow = minY - 1;
                return;
            }
        }
    }
    if (minY <= maxY) {
        planCrossings();
        // Nothing is made yet, so that what the scanner will make can be
        // paid for first: every row is made when a row is first asked for,
        // and an oversized scanner makes none. A scanner held a band at a
        // time makes a band when a row of it is first asked for (a clip
        // that paints consult only low on the page never makes its top
        // rows). A union of convex loops under the non-zero rule makes its
        // rows when first asked for: anti-aliased rows from loop
        // intervals, anything else from crossings.
        if (!oversized && bandLimit == 0) {
            loopIntervals = LoopIntervals::None;
            if (!evenOdd && !rowSource && !loopsTried) {
                // Room for a loop per segment, the most there can be.
                if (n > loopCapacity) {
                    loops.reset(static_cast<ScanLoop*>(memAllocArray(n, static_cast<int>(sizeof(ScanLoop)))));
                    loopCapacity = n;
                }
                if (unionOfConvexLoops(path->getSegments(), n, minY, maxY, loops.get(), &loopCount)) {
                    loopIntervals = LoopIntervals::Eligible;
                }
            }
        }
    }
    cursorRow = minY - 1;
}

SpanScanner::~SpanScanner() {
    if (keptBlocks) {
        keptBlocks->rowIndex.giveBack(rowIndex, rowIndexCapacity);
        keptBlocks->crossings.giveBack(crossings, heldCapacity);
        keptBlocks->fillPositions.giveBack(fillPositions, fillCapacity);
        keptBlocks->loops.giveBack(loops, loopCapacity);
        keptBlocks->tile.giveBack(tile, tileCapacity);
        keptBlocks->tileRows.giveBack(tileRows, tileRowCapacity);
        keptBlocks->segmentRows.giveBack(segmentRowsKept, segmentRowsCapacity);
    }
}

// Each row's crossings are counted in one pass over the segments (as
// differences, one entry per segment), rows that repeat the row above are
// found, and the counts become each row's first index: what the scanner
// will make and walk is then known, and nothing of it is made yet.
void SpanScanner::planCrossings() {
    const int64_t total = countRowCrossings();
    if (total >= kShareMinCrossings && maxY - minY + 1 > 2) shareRepeatedRows(rowIndex.get());
    const int64_t start = startRows();
    madeCount = start;
    if (start > INT32_MAX) {
        oversized = true;
        return;
    }
    crossingCount = static_cast<int>(start);
    if (bandLimit == 0 || crossingCount <= bandLimit) {
        bandLimit = 0;
    } else {
        // Bands walk the segments in scan order, put so when the first
        // band is made or its walk costed (orderSegments): what that takes
        // is paid for first (segmentsToOrder). The rows kept for each
        // segment will no longer match them.
        segmentsOrdered = false;
        segmentRowsHeld = false;
    }
}

int64_t SpanScanner::segmentsToOrder() const {
    return segmentsOrdered ? 0 : scannedPath->getSegmentCount();
}

void SpanScanner::orderSegments() const {
    if (segmentsOrdered || bandLimit == 0) return;
    segmentsOrdered = true;
    // The order of the rows a walk may start from (kSeekRows above the
    // first) on.
    scannedPath->sort(minY - kSeekRows, maxY);
    const int n = scannedPath->getSegmentCount();
    carried.reset(static_cast<int*>(memAllocArray(n, static_cast<int>(sizeof(int)))));
    // The long segments, for starting the walk over (seekSegments).
    const FlattenedSegment* seg = scannedPath->getSegments();
    longSegments.reset(static_cast<int*>(memAllocArray(n, static_cast<int>(sizeof(int)))));
    longBottoms.reset(static_cast<int*>(memAllocArray(n, static_cast<int>(sizeof(int)))));
    longCount = 0;
    for (int i = 0; i < n; ++i) {
        int r0, r1;
        if (segmentRows(seg[i], minY, maxY, &r0, &r1) && int64_t(r1) - topRowOf(seg[i]) >= kSeekRows) {
            longSegments[longCount] = i;
            longBottoms[longCount++] = r1;
        }
    }
}

int SpanScanner::firstSegmentFrom(int64_t row) const {
    const FlattenedSegment* seg = scannedPath->getSegments();
    const FlattenedSegment* end = seg + scannedPath->getSegmentCount();
    return int(std::partition_point(seg, end, [row](const FlattenedSegment& s) { return topRowOf(s) < row; }) -
               seg);
}

// A segment whose top row lies more than kSeekRows rows above `first` and
// that is not listed long ends above `first`: the walk starts at the first
// segment past those, with the long ones before it that reach `first`
// carried (found by their bottom rows, listed with them: the segments
// themselves are not read, and a band makes a long segment's crossing only
// in rows it reaches).
void SpanScanner::seekSegments(int first) const {
    const int start = firstSegmentFrom(int64_t(first) - kSeekRows);
    carriedCount = 0;
    for (int k = 0; k < longCount && longSegments[k] < start; ++k) {
        if (longBottoms[k] >= first) carried[carriedCount++] = longSegments[k];
    }
    nextSegment = start;
}

int64_t SpanScanner::seekWork(int first) const {
    const int start = firstSegmentFrom(int64_t(first) - kSeekRows);
    const int64_t longAbove = std::lower_bound(longSegments.get(), longSegments.get() + longCount, start) -
                              longSegments.get();
    int64_t reaching = 0;
    for (int64_t k = 0; k < longAbove; ++k) reaching += longBottoms[k] >= first;
    return reaching + longAbove / kLongEntriesPerVisit + (firstSegmentFrom(first) - start);
}

SpanScanner::BandStep SpanScanner::bandStep(int lo, int hi, int heldF, int heldL, int expected) const {
    // A repeating row reads the crossings of the row it repeats.
    const int first = sourceRow(lo);
    const bool any = heldF <= heldL;
    if (any && first >= heldF && hi <= heldL) return {true, false, first, heldL};
    if (bandLimit == 0) return {false, false, minY, maxY};
    // As many rows as fit the band from first on, ending on a pixel row's
    // last sample row, within the rows expected, and at least through hi's
    // pixel row (a pixel row's sample rows are asked for together, or in
    // turn).
    const int* top = rowIndex.get() + (first - minY);
    const int* rowEnd = rowIndex.get() + (maxY - minY + 2);
    const int* end = std::upper_bound(top + 1, rowEnd, int64_t(*top) + bandLimit);
    int last = minY + int(end - rowIndex.get()) - 2;
    last -= (((last + 1) % 4) + 4) % 4;
    if (expected >= first) last = std::min(last, expected | 3);
    last = std::min(std::max(last, hi | 3), maxY);
    // Going back (or skipping) starts the walk over the segments again.
    return {false, !any || first != heldL + 1, first, last};
}

int64_t SpanScanner::bandWalkWork(int lo, int hi) const {
    lo = std::max(lo, minY);
    hi = std::min(hi, maxY);
    if (bandLimit == 0 || oversized || lo > hi) return 0;
    planRows();
    orderSegments();
    // The bands holdRows will make, a pixel row asked for at a time.
    int heldF = heldFirst, heldL = heldLast;
    int64_t visits = 0;
    for (int64_t r = lo; r <= hi; r = int64_t(heldL) + 1) {
        const int row = int(r);
        const BandStep step = bandStep(row, std::min(row | 3, maxY), heldF, heldL, hi);
        if (step.held) continue;
        visits += step.restart ? seekWork(step.first) : rowEnd(step.first) - rowFirst(step.first);
        visits += firstSegmentFrom(int64_t(step.last) + 1) - firstSegmentFrom(step.first);
        heldF = step.first;
        heldL = step.last;
    }
    return visits;
}

int64_t SpanScanner::countRowCrossings() const {
    const int64_t rows = int64_t(maxY) - minY + 1;
    if (rows + 2 > INT32_MAX) throw MemoryException();
    const int rowCount = static_cast<int>(rows);
    if (rowCount + 1 > rowIndexCapacity) {
        rowIndex.reset(static_cast<int*>(memAllocArray(rowCount + 1, static_cast<int>(sizeof(int)))));
        rowIndexCapacity = rowCount + 1;
    }
    std::memset(rowIndex.get(), 0, sizeof(int) * size_t(rowCount + 1));

    const int n = scannedPath->getSegmentCount();
    const FlattenedSegment* seg = scannedPath->getSegments();
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        int r0, r1;
        if (!segmentRows(seg[i], minY, maxY, &r0, &r1)) continue;
        rowIndex[r0 - minY] += 1;
        rowIndex[r1 - minY + 1] -= 1;
        total += int64_t(r1) - r0 + 1;
    }
    // Differences to per-row counts (each at most the segment count).
    int running = 0;
    for (int r = 0; r < rowCount; ++r) {
        running += rowIndex[r];
        rowIndex[r] = running;
    }
    return total;
}

int64_t SpanScanner::startRows() const {
    const int rowCount = maxY - minY + 1;
    int64_t start = 0;
    double sorting = 0, resorting = 0;
    for (int r = 0; r < rowCount; ++r) {
        const int count = rowSource && rowSource[r] != r ? 0 : rowIndex[r];
        rowIndex[r] = static_cast<int>(std::min<int64_t>(start, INT32_MAX));
        start += count;
        if (count > kInsertionSortRow) {
            sorting += std::ceil(rowSortWork(count));
            resorting += std::ceil(rowResortWork(count));
        }
    }
    rowIndex[rowCount] = static_cast<int>(std::min<int64_t>(start, INT32_MAX));
    sortTotal = static_cast<int64_t>(std::min(sorting, 1.0e18));
    resortTotal = static_cast<int64_t>(std::min(resorting, 1.0e18));
    return start;
}

double SpanScanner::rowSortWork(int n) const {
    if (n <= (1 << kSortFreeLevels)) return 0;
    if (n >= kCountingSortRow) {
        // sortRow counts a row into its columns when they are at most four
        // times its crossings (sure when the path's are), else a digit of
        // them at a time: a pass for each kRadixBits of the path's columns
        // at most.
        const int64_t columns = int64_t(maxX) - minX + 1;
        if (columns <= 4 * int64_t(n)) return 0;
        int passes = 0;
        for (uint64_t last = uint64_t(columns - 1); last != 0; last >>= kRadixBits) ++passes;
        return double(n) * passes * kRadixPassWork;
    }
    return double(n) * (std::log2(double(n)) - kSortFreeLevels) * kSortLevelWork;
}

double SpanScanner::rowResortWork(int n) const {
    // Only rows sorted by comparison (see sortRow).
    if (n <= kInsertionSortRow || n >= kCountingSortRow) return 0;
    return double(n) * std::min<double>(std::log2(double(n)), kSortFreeLevels) * kResortLevelWork;
}

int64_t SpanScanner::rowsSortWork(int lo, int hi, const int64_t* total,
                                  double (SpanScanner::*rowWork)(int) const) const {
    lo = std::max(lo, minY);
    hi = std::min(hi, maxY);
    if (lo > hi || oversized) return 0;
    planRows();
    if (*total == 0 || (lo == minY && hi == maxY)) return *total;
    double sum = 0;
    for (int r = lo - minY; r <= hi - minY; ++r) {
        const int count = rowIndex[r + 1] - rowIndex[r];
        if (count > kInsertionSortRow) sum += std::ceil((this->*rowWork)(count));
    }
    return static_cast<int64_t>(std::min(sum, 1.0e18));
}

int64_t SpanScanner::sortWork(int lo, int hi) const {
    return rowsSortWork(lo, hi, &sortTotal, &SpanScanner::rowSortWork);
}

int64_t SpanScanner::resortWork(int lo, int hi) const {
    return rowsSortWork(lo, hi, &resortTotal, &SpanScanner::rowResortWork);
}

void SpanScanner::planRows() const {
    if (rowsPlanned) return;
    countRowCrossings();
    startRows();
    rowsPlanned = true;
}

// A row repeats the row above when no segment starts or ends in either and
// every segment crossing them is vertical: a vertical segment crosses the
// rows strictly inside its own alike (its first and last rows, and the row
// after each, may differ), a horizontal one only its row, and a slanted one
// moves in every row it crosses.
void SpanScanner::shareRepeatedRows(const int* counts) {
    const int rowCount = maxY - minY + 1;
    MemArray<int> marks(static_cast<int*>(memAllocArray(rowCount + 1, static_cast<int>(sizeof(int)))));
    std::memset(marks.get(), 0, sizeof(int) * size_t(rowCount + 1));
    // Marks rows a..b (from minY), kept within the scanner.
    auto markRows = [&](int a, int b) {
        a = std::max(a, 0);
        b = std::min(b, rowCount - 1);
        if (a > b) return;
        marks[a] += 1;
        marks[b + 1] -= 1;
    };
    const int n = scannedPath->getSegmentCount();
    const FlattenedSegment* seg = scannedPath->getSegments();
    for (int i = 0; i < n; ++i) {
        int r0, r1;
        if (!segmentRows(seg[i], minY, maxY, &r0, &r1)) continue;
        r0 -= minY;
        r1 -= minY;
        if (seg[i].segmentFlags & horizontalSegment) {
            markRows(r0, r0 + 1);
        } else if (seg[i].segmentFlags & verticalSegment) {
            markRows(r0, r0 + 1);
            markRows(r1, r1 + 1);
        } else {
            markRows(r0, r1 + 1);
        }
    }
    // Rows that repeat the row above (marked 1 from here on), and the
    // crossings they save.
    int64_t saved = 0;
    int own = 0, marked = 0;
    for (int r = 0; r < rowCount; ++r) {
        marked += marks[r];
        const bool repeats = r > 0 && marked == 0;
        marks[r] = repeats ? 1 : 0;
        if (repeats) {
            saved += counts[r];
        } else {
            ++own;
        }
    }
    if (saved < kShareMinCrossings) return;
    rowSource.reset(static_cast<int*>(memAllocArray(rowCount, static_cast<int>(sizeof(int)))));
    ownRows.reset(static_cast<int*>(memAllocArray(own, static_cast<int>(sizeof(int)))));
    ownRowCount = 0;
    for (int r = 0; r < rowCount; ++r) {
        if (marks[r]) {
            rowSource[r] = rowSource[r - 1];
        } else {
            rowSource[r] = r;
            ownRows[ownRowCount++] = r;
        }
    }
}

int64_t SpanScanner::walkedCrossings(int lo, int hi) const {
    lo = std::max(lo, minY);
    hi = std::min(hi, maxY);
    if (lo > hi) return 0;
    if (oversized || (!rowSource && lo == minY && hi == maxY)) return madeCount;
    planRows();
    if (!rowSource) return int64_t(rowIndex[hi - minY + 1]) - rowIndex[lo - minY];
    // A repeating row replays spans, at most one for every two columns.
    const int64_t spanBound = (int64_t(maxX) - minX) / 2 + 2;
    int64_t walked = 0;
    for (int y = lo; y <= hi; ++y) {
        const int64_t count = int64_t(rowEnd(y)) - rowFirst(y);
        walked += sourceRow(y) == y ? count : std::min(count, spanBound);
    }
    return walked;
}

void SpanScanner::makeRows(int lo, int hi) const {
    lo = std::max(lo, minY);
    hi = std::min(hi, maxY);
    if (lo > hi) return;
    planRows();
    const BandStep step = bandStep(lo, hi, heldFirst, heldLast, expectedLast);
    if (step.held) return;
    if (oversized) throw MemoryException();
    // The crossings take the loop intervals' blocks: rows are served from
    // crossings from now on.
    loopIntervals = LoopIntervals::None;
    const int first = step.first, last = step.last;
    orderSegments();
    if (step.restart) seekSegments(first);
    const int base = rowIndex[first - minY];
    const int count = rowIndex[last - minY + 1] - base;
    if (count > heldCapacity) {
        // A scanner held whole makes its crossings once.
        const int room = bandLimit > 0 ? roomFor(heldCapacity, count) : count;
        crossings.reset(static_cast<SpanCrossing*>(
            memAllocArray(room, static_cast<int>(sizeof(SpanCrossing)))));
        heldCapacity = room;
    }
    heldFirst = first;
    heldLast = last;
    heldBase = base;
    heldCount = count;
    spanCacheValid = false;
    madeSoFar += count;
    // A banded walk goes on through rows of no crossings too.
    if (count == 0 && bandLimit == 0) return;

    const int rowCount = last - first + 1;
    // Fill pointers: a scratch copy of the rows' start indexes.
    if (rowCount > fillCapacity) {
        fillPositions.reset(static_cast<int*>(memAllocArray(rowCount, static_cast<int>(sizeof(int)))));
        fillCapacity = rowCount;
    }
    int* fill = fillPositions.get();
    for (int r = 0; r < rowCount; ++r) fill[r] = rowIndex[first - minY + r] - base;
    const FlattenedSegment* seg = scannedPath->getSegments();
    // One crossing of a row: the columns from..to and the winding it adds.
    auto add = [&](int row, int from, int to, int winding) {
        SpanCrossing& c = crossings[fill[row - first]++];
        c.row = row;
        c.fromX = from;
        c.toX = to;
        c.winding = winding;
    };
    auto addSegment = [&](const FlattenedSegment& s, int r0, int r1) {
        if (s.segmentFlags & horizontalSegment) {
            segmentColumns(s, r0, r1, [&](int row, int from, int to) { add(row, from, to, 0); });
            return;
        }
        // A segment adds its winding to the rows whose top line it crosses:
        // from its upper end on, before its lower end. Every row strictly
        // between r0 and r1 is one of them; r0 and r1 are tested, their
        // crossings set once the segment's rows are made.
        const bool flipped = (s.segmentFlags & flippedSegment) != 0;
        const double top = flipped ? s.endY : s.startY;
        const double bottom = flipped ? s.startY : s.endY;
        const int w = evenOdd ? 1 : (flipped ? 1 : -1);
        auto windingAt = [&](int row) { return top <= row && row < bottom ? w : 0; };
        if ((s.segmentFlags & verticalSegment) && rowSource) {
            // Only the rows with crossings of their own: those a vertical
            // segment starts or ends in, and the rows where others do.
            const int x = floorToInt(s.startX);
            const int* own = std::lower_bound(ownRows.get(), ownRows.get() + ownRowCount, r0 - minY);
            for (; own < ownRows.get() + ownRowCount && *own <= r1 - minY; ++own) {
                add(minY + *own, x, x, windingAt(minY + *own));
            }
            return;
        }
        segmentColumns(s, r0, r1, [&](int row, int from, int to) { add(row, from, to, w); });
        // Each row got one crossing of the segment, the last it got.
        crossings[fill[r0 - first] - 1].winding = windingAt(r0);
        crossings[fill[r1 - first] - 1].winding = windingAt(r1);
    };
    if (bandLimit == 0) {
        const int n = scannedPath->getSegmentCount();
        for (int i = 0; i < n; ++i) {
            int r0, r1;
            if (segmentRows(seg[i], first, last, &r0, &r1)) addSegment(seg[i], r0, r1);
        }
    } else {
        // The segments are in scan order: those that start in or above the
        // band are the ones carried over and the next ones up to the first
        // that starts below it. Each row's crossings come in the order of
        // their segments, as when the whole path is held.
        const int n = scannedPath->getSegmentCount();
        int kept = 0;
        auto visit = [&](int i) {
            int r0, r1;
            if (segmentRows(seg[i], first, last, &r0, &r1)) addSegment(seg[i], r0, r1);
            int s0, s1;
            if (segmentRows(seg[i], last + 1, maxY, &s0, &s1)) carried[kept++] = i;
        };
        const int from = nextSegment;
        for (int k = 0; k < carriedCount; ++k) visit(carried[k]);
        while (nextSegment < n && topRowOf(seg[nextSegment]) <= last) visit(nextSegment++);
        visitedSoFar += carriedCount + (nextSegment - from);
        carriedCount = kept;
    }

    for (int r = 0; r < rowCount; ++r) {
        SpanCrossing* b = crossings.get() + (rowIndex[first - minY + r] - base);
        SpanCrossing* e = crossings.get() + (rowIndex[first - minY + r + 1] - base);
        if (orderKept) {
            sortRowInKeptOrder(first + r, b, e);
        } else {
            sortRow(b, e);
        }
    }
}

bool SpanScanner::keepRowOrder() {
    if (orderKept) return true;
    // Rows that fit one band are seldom made again.
    if (bandLimit == 0 || oversized || isEmpty() || madeCount <= bandLimit || madeCount > kOrderKeptCrossings) {
        return false;
    }
    const int rows = maxY - minY + 1;
    rowOrder.reset(static_cast<uint8_t*>(memAllocArray(static_cast<int>(std::max<int64_t>(madeCount, 1)), 1)));
    rowOrderKnown.reset(static_cast<uint8_t*>(memAllocArray(rows, 1)));
    std::memset(rowOrderKnown.get(), 0, size_t(rows));
    orderKept = true;
    return true;
}

int64_t SpanScanner::keptOrderSortWork(int lo, int hi) const {
    lo = std::max(lo, minY);
    hi = std::min(hi, maxY);
    if (!orderKept || lo > hi) return 0;
    planRows();
    double sum = 0;
    for (int r = lo - minY; r <= hi - minY; ++r) {
        const int count = rowIndex[r + 1] - rowIndex[r];
        if (count > kInsertionSortRow && !rowOrderKnown[r]) {
            sum += std::ceil(rowSortWork(count)) + std::ceil(rowResortWork(count));
        }
    }
    return static_cast<int64_t>(std::min(sum, 1.0e18));
}

void SpanScanner::sortRowInKeptOrder(int row, SpanCrossing* b, SpanCrossing* e) const {
    const int n = int(e - b);
    // Rows sorted by insertion or counting take no more than a pass.
    if (n <= kInsertionSortRow || n >= kCountingSortRow) {
        sortRow(b, e);
        return;
    }
    uint8_t* order = rowOrder.get() + rowIndex[row - minY];
    if (!rowOrderKnown[row - minY]) {
        // By column, then by place as made (fewer than 256): keys of eight
        // bytes sort faster than the crossings themselves.
        int lo = b->fromX;
        for (const SpanCrossing* p = b + 1; p < e; ++p) lo = std::min(lo, p->fromX);
        uint64_t keys[kCountingSortRow];
        for (int i = 0; i < n; ++i) keys[i] = (uint64_t(int64_t(b[i].fromX) - lo) << 8) | uint64_t(i);
        std::sort(keys, keys + n);
        for (int k = 0; k < n; ++k) order[k] = uint8_t(keys[k] & 0xff);
        countSorted(n);
        rowOrderKnown[row - minY] = 1;
    }
    SpanCrossing made[kCountingSortRow];
    std::memcpy(made, b, sizeof(SpanCrossing) * size_t(n));
    for (int k = 0; k < n; ++k) b[k] = made[order[k]];
}

// By column. The spans a row forms, and what testPoint and testSpan find,
// do not depend on the order of crossings of one column, so any sort will
// do: a row of thousands of crossings within a narrow range of columns (a
// path of a million pieces) is sorted by counting its columns.
void SpanScanner::sortRow(SpanCrossing* b, SpanCrossing* e) const {
    const int n = int(e - b);
    if (n < 2) return;
    countSorted(n);
    if (n <= kInsertionSortRow) {
        for (SpanCrossing* p = b + 1; p < e; ++p) {
            SpanCrossing v = *p;
            SpanCrossing* q = p;
            while (q > b && (q - 1)->fromX > v.fromX) {
                *q = *(q - 1);
                --q;
            }
            *q = v;
        }
        return;
    }
    int lo = b->fromX, hi = b->fromX;
    for (const SpanCrossing* p = b + 1; p < e; ++p) {
        lo = std::min(lo, p->fromX);
        hi = std::max(hi, p->fromX);
    }
    const int64_t range = int64_t(hi) - lo + 1;
    if (n < kCountingSortRow) {
        std::sort(b, e, [](const SpanCrossing& l, const SpanCrossing& r) { return l.fromX < r.fromX; });
        return;
    }
    if (n > sortScratchCapacity) {
        const int room = roomFor(sortScratchCapacity, n);
        sortScratch.reset(
            static_cast<SpanCrossing*>(memAllocArray(room, static_cast<int>(sizeof(SpanCrossing)))));
        sortScratchCapacity = room;
    }
    if (range > 4 * int64_t(n)) {
        // Columns spread wide: counted kRadixBits of the column at a time,
        // lowest first, each pass stable (a radix sort). A comparison sort
        // of a long row is mostly mispredicted branches, several times
        // what these passes take.
        constexpr int kDigits = 1 << kRadixBits;
        const uint32_t last = static_cast<uint32_t>(range - 1);
        SpanCrossing* from = b;
        SpanCrossing* to = sortScratch.get();
        for (int shift = 0; shift < 32 && (last >> shift) != 0; shift += kRadixBits) {
            int start[kDigits + 1] = {};
            auto digit = [lo, shift](const SpanCrossing& c) {
                return (static_cast<uint32_t>(int64_t(c.fromX) - lo) >> shift) & (kDigits - 1);
            };
            for (const SpanCrossing* p = from; p < from + n; ++p) ++start[digit(*p) + 1];
            for (int d = 1; d <= kDigits; ++d) start[d] += start[d - 1];
            for (const SpanCrossing* p = from; p < from + n; ++p) to[start[digit(*p)]++] = *p;
            std::swap(from, to);
        }
        if (from != b) std::memcpy(b, from, sizeof(SpanCrossing) * size_t(n));
        return;
    }
    const int columns = static_cast<int>(range);
    if (columns + 1 > columnCountCapacity) {
        columnCounts.reset(static_cast<int*>(memAllocArray(columns + 1, static_cast<int>(sizeof(int)))));
        columnCountCapacity = columns + 1;
    }
    int* count = columnCounts.get();
    std::memset(count, 0, sizeof(int) * size_t(columns + 1));
    for (const SpanCrossing* p = b; p < e; ++p) ++count[p->fromX - lo + 1];
    for (int c = 1; c <= columns; ++c) count[c] += count[c - 1];
    SpanCrossing* out = sortScratch.get();
    for (const SpanCrossing* p = b; p < e; ++p) out[count[p->fromX - lo]++] = *p;
    std::memcpy(b, out, sizeof(SpanCrossing) * size_t(n));
}

void SpanScanner::getBounds(int* xMin, int* yMin, int* xMax, int* yMax) const {
    *xMin = minX;
    *yMin = minY;
    *xMax = maxX;
    *yMax = maxY;
}

void SpanScanner::getBoundsAA(int* xMin, int* yMin, int* xMax, int* yMax) const {
    *xMin = minX / 4;
    *yMin = minY / 4;
    *xMax = maxX / 4;
    *yMax = maxY / 4;
}

bool SpanScanner::testPoint(int x, int y) const {
    if (y < minY || y > maxY) return false;
    holdRows(y, y);
    int w = 0;
    for (int i = rowFirst(y), end = rowEnd(y); i < end; ++i) {
        const SpanCrossing& c = crossingAt(i);
        if (c.fromX > x) break;
        if (x <= c.toX) return true;
        w += c.winding;
    }
    return inside(w);
}

bool SpanScanner::testSpan(int x0, int x1, int y) const {
    if (y < minY || y > maxY) return false;
    holdRows(y, y);
    int i = rowFirst(y);
    const int end = rowEnd(y);
    int w = 0;
    while (i < end && crossingAt(i).toX < x0) w += crossingAt(i++).winding;
    int covered = x0 - 1;
    while (covered < x1) {
        if (i >= end) return false;
        const SpanCrossing& c = crossingAt(i);
        if (c.fromX > covered + 1 && !inside(w)) return false;
        covered = std::max(covered, c.toX);
        w += c.winding;
        ++i;
    }
    return true;
}


const int* SpanScanner::sharedRowSpans(int y, int* count) const {
    const int source = sourceRow(y);
    if (!spanCacheValid || spanCacheRow != source) {
        spanCacheCount = 0;
        int i = rowFirst(y), w = 0;
        const int end = rowEnd(y);
        while (i < end) {
            int a, b;
            formSpan(&i, end, &w, &a, &b);
            if (2 * (spanCacheCount + 1) > spanCacheCapacity) {
                const int capacity = growCapacity(spanCacheCapacity, 2 * int64_t(spanCacheCount + 1), 64);
                memReallocInto(spanCache, capacity);
                spanCacheCapacity = capacity;
            }
            spanCache[2 * spanCacheCount] = a;
            spanCache[2 * spanCacheCount + 1] = b;
            ++spanCacheCount;
        }
        spanCacheRow = source;
        spanCacheValid = true;
    }
    *count = spanCacheCount;
    return spanCache.get();
}

bool SpanScanner::nextSpan(int y, int* x0, int* x1) {
    if (y < minY || y > maxY) return false;
    holdRows(y, y);
    if (y != cursorRow) {
        cursorRow = y;
        cursorIndex = rowFirst(y);
        cursorWinding = 0;
    }
    const int end = rowEnd(y);
    if (cursorIndex >= end) return false;
    formSpan(&cursorIndex, end, &cursorWinding, x0, x1);
    return true;
}

// One interval per loop and row, bucketed by row: the loops' rows (listed
// when the path was found to be a union of convex loops) are counted first
// (the fill positions become each row's first interval), then each loop
// starts its intervals empty and widens them by the columns its segments
// touch. A loop has a crossing in every row it has an interval in, so
// there are at most as many intervals as crossings, and they go in the
// crossings' block.
void SpanScanner::holdLoopIntervals() const {
    const int rowCount = maxY - minY + 1;
    if (rowCount + 1 > fillCapacity) {
        fillPositions.reset(static_cast<int*>(memAllocArray(rowCount + 1, static_cast<int>(sizeof(int)))));
        fillCapacity = rowCount + 1;
    }
    int* fill = fillPositions.get();
    std::memset(fill, 0, sizeof(int) * size_t(rowCount + 1));
    const FlattenedSegment* seg = scannedPath->getSegments();
    const ScanLoop* loop = loops.get();
    int64_t total = 0;
    for (int l = 0; l < loopCount; ++l) {
        const int a = loop[l].rowTop, b = loop[l].rowBottom;
        if (a > b) continue;
        fill[a - minY] += 1;
        fill[b - minY + 1] -= 1;
        total += int64_t(b) - a + 1;
    }
    if (total > crossingCount) {
        // Not a union of loops after all: crossings it is.
        loopIntervals = LoopIntervals::None;
        return;
    }
    int running = 0, start = 0;
    for (int r = 0; r < rowCount; ++r) {
        running += fill[r];
        fill[r] = start;
        start += running;
    }
    if (total > heldCapacity) {
        crossings.reset(static_cast<SpanCrossing*>(
            memAllocArray(static_cast<int>(total), static_cast<int>(sizeof(SpanCrossing)))));
        heldCapacity = static_cast<int>(total);
    }
    for (int l = 0; l < loopCount; ++l) {
        const int a = loop[l].rowTop, b = loop[l].rowBottom;
        if (a > b) continue;
        for (int r = a; r <= b; ++r) crossings[fill[r - minY]] = {r, INT_MAX, INT_MIN, 0};
        for (int k = loop[l].first; k <= loop[l].last; ++k) {
            int r0, r1;
            if (!segmentRows(seg[k], minY, maxY, &r0, &r1)) continue;
            segmentColumns(seg[k], r0, r1, [&](int row, int from, int to) {
                SpanCrossing& c = crossings[fill[row - minY]];
                c.fromX = std::min(c.fromX, from);
                c.toX = std::max(c.toX, to);
            });
        }
        // The next loop's intervals of these rows go after this one's.
        for (int r = a; r <= b; ++r) fill[r - minY] += 1;
    }
    // Each row's fill position is now the end of its intervals.
    loopIntervals = LoopIntervals::Held;
}

bool SpanScanner::tileFits(int width, int* column, int* rowBytes) const {
    if (width <= 0 || minY > maxY) return false;
    const int pixelRows = (maxY >> 2) - (minY >> 2) + 1;
    *column = std::clamp(minX, 0, width - 1) & ~7;
    const int past = std::clamp(maxX + 1, 1, width);
    *rowBytes = ((past - 1) >> 3) - (*column >> 3) + 1;
    return pixelRows <= kTileMaxPixelRows && *rowBytes <= kTileMaxRowBytes;
}

bool SpanScanner::drawsIntoTile(int width) const {
    int column, rowBytes;
    return (loopIntervals == LoopIntervals::Eligible || loopIntervals == LoopIntervals::Tiled) &&
           tileFits(width, &column, &rowBytes);
}

// The loops' intervals are made one loop at a time, in the crossings'
// block, and set straight into the tile's rows; each pixel row keeps the
// reach of its intervals, from which renderAALine finds what walking them
// would have (the columns to clear and those to report), so that its rows
// come out the same.
bool SpanScanner::holdLoopTile(int width) const {
    int column, rowBytes;
    if (!tileFits(width, &column, &rowBytes)) return false;
    const int pixelTop = minY >> 2;
    const int pixelRows = (maxY >> 2) - pixelTop + 1;
    const ScanLoop* loop = loops.get();
    int64_t total = 0;
    for (int l = 0; l < loopCount; ++l) {
        const int a = loop[l].rowTop, b = loop[l].rowBottom;
        if (a > b) continue;
        total += int64_t(b) - a + 1;
    }
    // Not a union of loops after all: crossings it is (holdLoopIntervals
    // finds the same).
    if (total > crossingCount) return false;
    const int bytes = 4 * pixelRows * rowBytes + kTilePadBytes;
    if (bytes > tileCapacity) {
        tile.reset(static_cast<uint8_t*>(memAllocArray(bytes, 1)));
        tileCapacity = bytes;
    }
    if (pixelRows > tileRowCapacity) {
        tileRows.reset(static_cast<ScanTileRow*>(
            memAllocArray(pixelRows, static_cast<int>(sizeof(ScanTileRow)))));
        tileRowCapacity = pixelRows;
    }
    uint8_t* samples = tile.get();
    ScanTileRow* reach = tileRows.get();
    std::memset(samples, 0, size_t(bytes));
    for (int p = 0; p < pixelRows; ++p) reach[p] = {INT_MAX, INT_MIN, false};
    const FlattenedSegment* seg = scannedPath->getSegments();
    // A loop's reach in each of its rows (they lie within the tile's).
    RowReach local[4 * kTileMaxPixelRows];
    const RowReach none = noReach();
    // Every x of the path lies in 0..kIntCoordLimit: its floor is its
    // truncation (as segmentColumns finds it for such segments).
    const bool truncates = minX >= 0 && maxX < kIntCoordLimit;
    const int sampleTop = 4 * pixelTop;
    // The rows the scanner found for each segment within the clip's are
    // those within minY..maxY: the path's own rows lie within them.
    const ScanSegmentRows* rowsKept = segmentRowsHeld ? segmentRowsKept.get() : nullptr;
    for (int l = 0; l < loopCount; ++l) {
        const int a = loop[l].rowTop, b = loop[l].rowBottom;
        if (a > b) continue;
        for (int r = 0; r <= b - a; ++r) local[r] = none;
        for (int k = loop[l].first; k <= loop[l].last; ++k) {
            int r0, r1;
            if (rowsKept) {
                r0 = rowsKept[k].top;
                r1 = rowsKept[k].bottom;
                if (r0 > r1) continue;
            } else if (!segmentRows(seg[k], minY, maxY, &r0, &r1)) {
                continue;
            }
            widenBySegment(seg[k], r0, r1, local, a);
        }
        // Each sample row widens its pixel row's reach: one row at a time,
        // with no inner loop over a pixel row's (one to four) rows whose end
        // would be guessed wrong.
        uint8_t* row = samples + (a - sampleTop) * rowBytes;
        for (int r = a; r <= b; ++r, row += rowBytes) {
            // A loop's segments cross each of its rows (they run from its
            // top to its bottom and back): a row left at `none` is only a
            // guard.
            const double low = reachLow(local[r - a]), high = reachHigh(local[r - a]);
            int from = INT_MAX, to = INT_MIN;
            if (low <= high) {
                from = truncates ? static_cast<int>(low) : floorToInt(low);
                to = truncates ? static_cast<int>(high) : floorToInt(high);
            }
            ScanTileRow& t = reach[(r >> 2) - pixelTop];
            t.any = true;
            t.fromX = lesserOf(t.fromX, from);
            t.toX = greaterOf(t.toX, to);
            const int s0 = greaterOf(from, 0);
            const int s1 = lesserOf(to + 1, width);
            if (s0 < s1) setSamplesPadded(row, s0 - column, s1 - column);
        }
    }
    tileColumn = column;
    tileRowBytes = rowBytes;
    tileWidth = width;
    loopIntervals = LoopIntervals::Tiled;
    return true;
}

void SpanScanner::holdLoopRows(int width) const {
    if (loopIntervals == LoopIntervals::Tiled && tileWidth != width) loopIntervals = LoopIntervals::Eligible;
    if (loopIntervals == LoopIntervals::Eligible && !holdLoopTile(width)) holdLoopIntervals();
}

// The least of the intervals' first columns within the buffer, and the
// greatest past their last (as renderAALine's setSpan finds them).
void SpanScanner::tileRowReach(int p, int width, int* lo, int* hi) const {
    const ScanTileRow& t = tileRows[p];
    *lo = static_cast<int>(std::min<int64_t>(width, std::max(t.fromX, 0)));
    *hi = static_cast<int>(std::max<int64_t>(-1, std::min<int64_t>(int64_t(t.toX) + 1, width)));
}

bool SpanScanner::tileLine(int width, int y, const uint8_t** rows, int* rowStride, int* firstByte,
                           int* x0, int* x1) {
    const int64_t top = std::max<int64_t>(4 * int64_t(y), minY);
    const int64_t bottom = std::min<int64_t>(4 * int64_t(y) + 3, maxY);
    if (top > bottom) return false;
    holdLoopRows(width);
    if (loopIntervals != LoopIntervals::Tiled) return false;
    const int p = y - (minY >> 2);
    int lo, hi;
    tileRowReach(p, width, &lo, &hi);
    *rows = tile.get() + 4 * p * tileRowBytes;
    *rowStride = tileRowBytes;
    *firstByte = tileColumn >> 3;
    cursorRow = minY - 1;
    *x0 = lo / 4;
    *x1 = (hi - 1) / 4;
    return true;
}

// Only the bytes this row's spans reach are cleared: callers read the
// buffer between the returned columns only, and clearing the whole width for
// every row would cost more than painting a narrow shape.
//
// A union of convex loops is served from its loop intervals: a row's
// samples are the union of its intervals, which is what its spans cover,
// and their first and last columns are those of its crossings.
void SpanScanner::renderAALine(RasterBitmap* buffer, int* x0, int* x1, int y, int* rowSpanMost) {
    const int width = buffer->getWidth();
    const int stride = buffer->getRowStride();
    uint8_t* data = buffer->getFirstRow();
    int lo = width, hi = -1;
    // The spans set apart in the sample row being rendered, and the most
    // of any sample row.
    SpansApart rowSpans;
    int mostSpans = 0;
    auto endRow = [&] {
        mostSpans = std::max(mostSpans, rowSpans.count);
        rowSpans = SpansApart{};
    };
    const int64_t top = std::max<int64_t>(4 * int64_t(y), minY);
    const int64_t bottom = std::min<int64_t>(4 * int64_t(y) + 3, maxY);
    // The bytes of the four sample rows from column `from` to `to`.
    auto clearRows = [&](int from, int to) {
        // At least one sample: a row whose spans all lie left of the
        // buffer still reports column 0.
        const int s0 = std::clamp(from, 0, width - 1), s1 = std::clamp(to + 1, 1, width);
        if (s0 < s1) {
            for (int k = 0; k < 4; ++k) {
                std::memset(data + k * stride + (s0 >> 3), 0, size_t(((s1 - 1) >> 3) - (s0 >> 3) + 1));
            }
        }
    };
    auto setSpan = [&](uint8_t* row, int a, int b) {
        const int s = std::max(a, 0);
        const int e = std::min(b + 1, width);
        setSampleRange(row, s, e);
        lo = std::min(lo, s);
        hi = std::max(hi, e);
        if (s < e) rowSpans.add(s, e);
    };
    if (top <= bottom) holdLoopRows(width);
    if (top <= bottom && loopIntervals == LoopIntervals::Tiled) {
        // The tile's four rows of this pixel row, over the bytes the
        // intervals' columns reach (zero where no interval sets them).
        const int p = y - (minY >> 2);
        const ScanTileRow& t = tileRows[p];
        tileRowReach(p, width, &lo, &hi);
        if (t.any) {
            const int s0 = std::clamp(t.fromX, 0, width - 1), s1 = std::clamp(t.toX + 1, 1, width);
            if (s0 < s1) {
                const int b0 = s0 >> 3, count = ((s1 - 1) >> 3) - b0 + 1;
                const uint8_t* from = tile.get() + 4 * p * tileRowBytes + (b0 - (tileColumn >> 3));
                for (int k = 0; k < 4; ++k) {
                    std::memcpy(data + k * stride + b0, from + k * tileRowBytes, size_t(count));
                }
                mostSpans = 1;
            }
        }
    } else if (top <= bottom && loopIntervals == LoopIntervals::Held) {
        // The intervals of rows top..bottom follow one another in the
        // block: their columns reach from the least first column to the
        // greatest last.
        const int* loopEnds = fillPositions.get();
        const SpanCrossing* held = crossings.get();
        const int first = top == minY ? 0 : loopEnds[top - minY - 1];
        if (first < loopEnds[bottom - minY]) {
            int from = held[first].fromX, to = held[first].toX;
            for (int i = first + 1, end = loopEnds[bottom - minY]; i < end; ++i) {
                from = std::min(from, held[i].fromX);
                to = std::max(to, held[i].toX);
            }
            clearRows(from, to);
        }
        int i = first;
        for (int64_t sy = top; sy <= bottom; ++sy) {
            uint8_t* row = data + (sy - 4 * int64_t(y)) * stride;
            for (const int end = loopEnds[sy - minY]; i < end; ++i) setSpan(row, held[i].fromX, held[i].toX);
            endRow();
        }
    } else if (top <= bottom) {
        holdRows(int(top), int(bottom));
        // The spans of the four sample rows lie within their crossings'
        // columns: clear those bytes first.
        bool any = false;
        int from = 0, to = 0;
        auto reach = [&](int a, int b) {
            from = any ? std::min(from, a) : a;
            to = any ? std::max(to, b) : b;
            any = true;
        };
        for (int64_t sy = top; sy <= bottom; ++sy) {
            const int first = rowFirst(int(sy)), end = rowEnd(int(sy));
            if (first == end) continue;
            if (rowSource) {
                // A row's spans reach from its first crossing's column to
                // its crossings' last.
                int count;
                const int* spans = sharedRowSpans(int(sy), &count);
                reach(spans[0], spans[2 * count - 1]);
                continue;
            }
            for (int i = first; i < end; ++i) reach(crossingAt(i).fromX, crossingAt(i).toX);
        }
        if (any) clearRows(from, to);
        for (int64_t sy = top; sy <= bottom; ++sy) {
            uint8_t* row = data + (sy - 4 * int64_t(y)) * stride;
            if (rowSource) {
                int count;
                const int* spans = sharedRowSpans(int(sy), &count);
                for (int k = 0; k < count; ++k) setSpan(row, spans[2 * k], spans[2 * k + 1]);
                endRow();
                continue;
            }
            int i = rowFirst(int(sy));
            const int end = rowEnd(int(sy));
            int w = 0;
            while (i < end) {
                int a, b;
                formSpan(&i, end, &w, &a, &b);
                setSpan(row, a, b);
            }
            endRow();
        }
    }
    cursorRow = minY - 1;
    *x0 = lo / 4;
    *x1 = (hi - 1) / 4;
    if (rowSpanMost) *rowSpanMost = mostSpans;
}

void SpanScanner::holdCrossings() const {
    if (minY <= maxY && !oversized && heldFirst > heldLast) holdRows(minY, bandLimit == 0 ? maxY : minY);
}

void SpanScanner::clipAALine(RasterBitmap* buffer, int* x0, int* x1, int y) {
    const int width = buffer->getWidth();
    const int stride = buffer->getRowStride();
    uint8_t* data = buffer->getFirstRow();
    const int limit = std::min(4 * (*x1 + 1), width);
    holdRows(4 * y, 4 * y + 3);
    for (int k = 0; k < 4; ++k) {
        const int sy = 4 * y + k;
        uint8_t* row = data + k * stride;
        int pos = std::max(4 * *x0, 0);
        if (minY <= maxY && sy >= minY && sy <= maxY) {
            if (rowSource) {
                int count;
                const int* spans = sharedRowSpans(sy, &count);
                for (int s = 0; s < count && pos < limit; ++s) {
                    clearSamples(row, pos, std::min(spans[2 * s], limit));
                    if (spans[2 * s + 1] + 1 > pos) pos = spans[2 * s + 1] + 1;
                }
            } else {
                int i = rowFirst(sy);
                const int end = rowEnd(sy);
                int w = 0;
                while (i < end && pos < limit) {
                    int a, b;
                    formSpan(&i, end, &w, &a, &b);
                    clearSamples(row, pos, std::min(a, limit));
                    if (b + 1 > pos) pos = b + 1;
                }
            }
        }
        clearSamples(row, pos, limit);
    }
    cursorRow = minY - 1;
}

int SpanScanner::keepRoom(int sy) const {
    if (minY > maxY || sy < minY || sy > maxY) return 0;
    holdRows(sy, sy);
    return rowEnd(sy) - rowFirst(sy);
}

int SpanScanner::keepInside(int sy, const int* kept, int count, int* out) const {
    if (count == 0 || minY > maxY || sy < minY || sy > maxY) return 0;
    holdRows(sy, sy);
    const int past = kept[2 * count - 1];
    int n = 0, k = 0;
    // The path's spans come in order and apart: each keeps its part of the
    // ranges it meets.
    auto take = [&](int a, int b) {
        const int hi = b + 1;
        while (k < count && kept[2 * k + 1] <= a) ++k;
        for (int j = k; j < count && kept[2 * j] < hi; ++j) {
            const int from = std::max(a, kept[2 * j]), to = std::min(hi, kept[2 * j + 1]);
            if (from < to) {
                out[2 * n] = from;
                out[2 * n + 1] = to;
                ++n;
            }
        }
    };
    if (rowSource) {
        int spans;
        const int* span = sharedRowSpans(sy, &spans);
        for (int s = 0; s < spans && span[2 * s] < past; ++s) take(span[2 * s], span[2 * s + 1]);
    } else {
        int i = rowFirst(sy), w = 0;
        const int end = rowEnd(sy);
        while (i < end && crossingAt(i).fromX < past) {
            int a, b;
            formSpan(&i, end, &w, &a, &b);
            take(a, b);
        }
    }
    return n;
}

void SpanScanner::prefetchRows(int next, int after) const {
    if (!rowsPlanned || oversized || minY > maxY) return;
    if (after >= minY && after <= maxY) {
        if (rowSource) __builtin_prefetch(&rowSource[after - minY]);
        __builtin_prefetch(&rowIndex[(rowSource ? minY + rowSource[after - minY] : after) - minY]);
    }
    const int lo = std::max(next, minY), hi = std::min(next + 3, maxY);
    if (lo > hi || rowSource) return;
    if (heldFirst > heldLast || lo < heldFirst || hi > heldLast) return;
    // A few cache lines of the rows' crossings at most: past those the
    // processor's own prefetching follows the walk.
    const char* from = reinterpret_cast<const char*>(&crossingAt(rowIndex[lo - minY]));
    const char* to = reinterpret_cast<const char*>(&crossingAt(rowIndex[hi - minY + 1]));
    to = std::min(to, from + 256);
    for (const char* p = from; p < to; p += 64) __builtin_prefetch(p);
}

void SpanScanner::clearOutside(int y, int x0, int x1, int step, uint8_t* inside) const {
    if (x1 < x0) return;
    const int n = x1 - x0 + 1;
    if (y < minY || y > maxY) {
        std::memset(inside, 0, size_t(n));
        return;
    }
    holdRows(y, y);
    // Pixel i stands for sample step * (x0 + i): those before a span's first
    // column are outside, those up to its last inside.
    int64_t i = 0;
    auto through = [&](int64_t column) {  // the pixels whose sample is at most column
        const int64_t x = column >= 0 ? column / step : -((-column + step - 1) / step);
        return std::clamp<int64_t>(x - x0 + 1, 0, n);
    };
    auto span = [&](int a, int b) {
        const int64_t before = through(int64_t(a) - 1);
        if (before > i) {
            std::memset(inside + i, 0, size_t(before - i));
            i = before;
        }
        i = std::max(i, through(b));
    };
    if (rowSource) {
        int count;
        const int* spans = sharedRowSpans(y, &count);
        for (int s = 0; s < count && i < n; ++s) span(spans[2 * s], spans[2 * s + 1]);
    } else {
        int k = rowFirst(y), w = 0;
        const int end = rowEnd(y);
        while (k < end && i < n) {
            int a, b;
            formSpan(&k, end, &w, &a, &b);
            span(a, b);
        }
    }
    if (i < n) std::memset(inside + i, 0, size_t(n - i));
}
