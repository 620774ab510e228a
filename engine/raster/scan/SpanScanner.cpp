#include "raster/scan/SpanScanner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/Memory.h"
#include "raster/scan/FlattenedPath.h"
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

// The rows a segment crosses within minY..maxY; false when none.
bool segmentRows(const FlattenedSegment& s, int minY, int maxY, int* r0, int* r1) {
    if (s.segmentFlags & horizontalSegment) {
        int y = floorToInt(s.startY);
        if (y < minY || y > maxY) return false;
        *r0 = *r1 = y;
        return true;
    }
    const bool flipped = (s.segmentFlags & flippedSegment) != 0;
    const double top = flipped ? s.endY : s.startY;
    const double bottom = flipped ? s.startY : s.endY;
    *r0 = std::max(floorToInt(top), minY);
    *r1 = std::min(floorToInt(bottom), maxY);
    return *r0 <= *r1;
}

}  // namespace

void setSampleRange(unsigned char* row, int s0, int s1) {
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

void clearSampleRange(unsigned char* row, int s0, int s1) {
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

SpanScanner::SpanScanner(const FlattenedPath* path, bool evenOddRule, int clipMinY,
                         int clipMaxY, int bandCrossings)
    : scannedPath(path), evenOdd(evenOddRule), bandLimit(std::max(bandCrossings, 0)) {
    const int n = path->getSegmentCount();
    const FlattenedSegment* seg = path->getSegments();
    if (n > 0) {
        double xLo = seg[0].startX, xHi = seg[0].startX, yHi = -kDeviceCoordLimit * 4;
        for (int i = 0; i < n; ++i) {
            const FlattenedSegment& s = seg[i];
            xLo = std::min(xLo, std::min(s.startX, s.endX));
            xHi = std::max(xHi, std::max(s.startX, s.endX));
            yHi = std::max(yHi, (s.segmentFlags & flippedSegment) ? s.startY : s.endY);
        }
        const double yTop = (seg[0].segmentFlags & flippedSegment) ? seg[0].endY : seg[0].startY;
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
    if (minY <= maxY) buildCrossings();
    cursorRow = minY - 1;
}

SpanScanner::~SpanScanner() = default;

int64_t SpanScanner::countCrossings(const FlattenedPath* path, int clipMinY, int clipMaxY) {
    const int n = path->getSegmentCount();
    const FlattenedSegment* seg = path->getSegments();
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        int r0, r1;
        if (segmentRows(seg[i], clipMinY, clipMaxY, &r0, &r1)) total += int64_t(r1) - r0 + 1;
    }
    return total;
}

// Crossings are bucketed by row in two passes over the segments: the first
// counts each row's crossings (as differences, one entry per segment), the
// second writes every crossing straight into its row's slice. Each row is
// then sorted by column on its own, which keeps the work linear in the
// number of crossings for ordinary paths.
void SpanScanner::buildCrossings() {
    const int64_t rows = int64_t(maxY) - minY + 1;
    if (rows + 1 > INT32_MAX) throw MemoryException();
    const int rowCount = static_cast<int>(rows);
    rowIndex.reset(static_cast<int*>(memAllocArray(rowCount + 1, static_cast<int>(sizeof(int)))));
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
    if (total > INT32_MAX) throw MemoryException();
    crossingCount = static_cast<int>(total);

    // Differences to per-row counts, then counts to start indexes.
    int running = 0, start = 0;
    for (int r = 0; r < rowCount; ++r) {
        running += rowIndex[r];
        rowIndex[r] = start;
        start += running;
    }
    rowIndex[rowCount] = start;

    if (bandLimit == 0 || crossingCount <= bandLimit) {
        bandLimit = 0;
        holdRows(minY, maxY);
    } else {
        carried.reset(static_cast<int*>(memAllocArray(n, static_cast<int>(sizeof(int)))));
        holdRows(minY, minY);
    }
}

void SpanScanner::holdRows(int lo, int hi) const {
    lo = std::max(lo, minY);
    hi = std::min(hi, maxY);
    if (lo > hi || (lo >= heldFirst && hi <= heldLast)) return;
    int first = lo, last = maxY;
    if (bandLimit > 0) {
        // As many rows as fit the band from lo on, ending on a pixel row's
        // last sample row, and at least lo..hi.
        const int* top = rowIndex.get() + (lo - minY);
        const int* rowEnd = rowIndex.get() + (maxY - minY + 2);
        const int* end = std::upper_bound(top + 1, rowEnd, int64_t(*top) + bandLimit);
        last = minY + int(end - rowIndex.get()) - 2;
        const int past = last + 1;
        last -= ((past % 4) + 4) % 4;
        last = std::max(last, hi);
        // Going back (or skipping) starts the walk over the segments again.
        if (first != heldLast + 1) {
            carriedCount = 0;
            nextSegment = 0;
        }
    }
    const int base = rowIndex[first - minY];
    const int count = rowIndex[last - minY + 1] - base;
    if (count > heldCapacity) {
        crossings.reset(static_cast<SpanCrossing*>(
            memAllocArray(count, static_cast<int>(sizeof(SpanCrossing)))));
        heldCapacity = count;
    }
    heldFirst = first;
    heldLast = last;
    heldBase = base;
    heldCount = count;
    if (count == 0) return;

    const int rowCount = last - first + 1;
    // Fill pointers: a scratch copy of the rows' start indexes.
    const MemArray<int> fill(static_cast<int*>(memAllocArray(rowCount, static_cast<int>(sizeof(int)))));
    for (int r = 0; r < rowCount; ++r) fill[r] = rowIndex[first - minY + r] - base;
    const FlattenedSegment* seg = scannedPath->getSegments();
    auto add = [&](const FlattenedSegment& s, int row, int xa, int xb) {
        SpanCrossing& c = crossings[fill[row - first]++];
        c.row = row;
        c.fromX = std::min(xa, xb);
        c.toX = std::max(xa, xb);
        c.winding = 0;
        if (!(s.segmentFlags & horizontalSegment)) {
            const bool flipped = (s.segmentFlags & flippedSegment) != 0;
            const double top = flipped ? s.endY : s.startY;
            const double bottom = flipped ? s.startY : s.endY;
            if (top <= row && row < bottom) c.winding = evenOdd ? 1 : (flipped ? 1 : -1);
        }
    };
    auto addSegment = [&](const FlattenedSegment& s, int r0, int r1) {
        if (s.segmentFlags & horizontalSegment) {
            add(s, r0, floorToInt(s.startX), floorToInt(s.endX));
        } else if (s.segmentFlags & verticalSegment) {
            const int x = floorToInt(s.startX);
            for (int y = r0; y <= r1; ++y) add(s, y, x, x);
        } else {
            const double xLow = std::min(s.startX, s.endX);
            const double xHigh = std::max(s.startX, s.endX);
            auto xAt = [&](int y) {
                // From the start point each time: no rounding error builds up.
                double x = s.startX + (y - s.startY) * s.slopeXPerY;
                if (!(x >= xLow)) x = xLow;
                if (x > xHigh) x = xHigh;
                return floorToInt(x);
            };
            int xa = xAt(r0);
            for (int y = r0; y <= r1; ++y) {
                const int xb = xAt(y + 1);
                add(s, y, xa, xb);
                xa = xb;
            }
        }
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
        for (int k = 0; k < carriedCount; ++k) visit(carried[k]);
        while (nextSegment < n) {
            int s0, s1;
            if (!segmentRows(seg[nextSegment], minY, maxY, &s0, &s1)) {
                ++nextSegment;
                continue;
            }
            if (s0 > last) break;
            visit(nextSegment++);
        }
        carriedCount = kept;
    }

    for (int r = 0; r < rowCount; ++r) {
        SpanCrossing* b = crossings.get() + (rowIndex[first - minY + r] - base);
        SpanCrossing* e = crossings.get() + (rowIndex[first - minY + r + 1] - base);
        sortRow(b, e);
    }
}

// By column. The spans a row forms, and what testPoint and testSpan find,
// do not depend on the order of crossings of one column, so any sort will
// do: a row of thousands of crossings within a narrow range of columns (a
// path of a million pieces) is sorted by counting its columns.
void SpanScanner::sortRow(SpanCrossing* b, SpanCrossing* e) const {
    const int n = int(e - b);
    if (n < 2) return;
    if (n <= 16) {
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
    if (n < kCountingSortRow || range > 4 * int64_t(n) || range >= INT_MAX) {
        std::sort(b, e, [](const SpanCrossing& l, const SpanCrossing& r) { return l.fromX < r.fromX; });
        return;
    }
    if (n > sortScratchCapacity) {
        sortScratch.reset(
            static_cast<SpanCrossing*>(memAllocArray(n, static_cast<int>(sizeof(SpanCrossing)))));
        sortScratchCapacity = n;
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

int SpanScanner::rowBegin(int y) const {
    if (y < minY) return 0;
    if (y > maxY) return crossingCount;
    return rowIndex[y - minY];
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
    for (int i = rowIndex[y - minY], end = rowIndex[y - minY + 1]; i < end; ++i) {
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
    int i = rowIndex[y - minY];
    const int end = rowIndex[y - minY + 1];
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

void SpanScanner::formSpan(int* index, int end, int* winding, int* x0, int* x1) const {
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

bool SpanScanner::nextSpan(int y, int* x0, int* x1) {
    if (y < minY || y > maxY) return false;
    holdRows(y, y);
    if (y != cursorRow) {
        cursorRow = y;
        cursorIndex = rowIndex[y - minY];
        cursorWinding = 0;
    }
    const int end = rowIndex[y - minY + 1];
    if (cursorIndex >= end) return false;
    formSpan(&cursorIndex, end, &cursorWinding, x0, x1);
    return true;
}

// Only the bytes this row's spans reach are cleared: callers read the
// buffer between the returned columns only, and clearing the whole width for
// every row would cost more than painting a narrow shape.
void SpanScanner::renderAALine(RasterBitmap* buffer, int* x0, int* x1, int y) {
    const int width = buffer->getWidth();
    const int stride = buffer->getRowStride();
    uint8_t* data = buffer->getFirstRow();
    int lo = width, hi = -1;
    if (minY <= maxY) {
        holdRows(4 * y, 4 * y + 3);
        // The spans of the four sample rows lie within their crossings'
        // columns: clear those bytes first.
        const int first = rowBegin(4 * y), end = rowBegin(4 * y + 4);
        if (first < end) {
            int from = crossingAt(first).fromX, to = crossingAt(first).toX;
            for (int i = first + 1; i < end; ++i) {
                from = std::min(from, crossingAt(i).fromX);
                to = std::max(to, crossingAt(i).toX);
            }
            // At least one sample: a row whose spans all lie left of the
            // buffer still reports column 0.
            const int s0 = std::clamp(from, 0, width - 1), s1 = std::clamp(to + 1, 1, width);
            if (s0 < s1) {
                for (int k = 0; k < 4; ++k) {
                    std::memset(data + k * stride + (s0 >> 3), 0, size_t(((s1 - 1) >> 3) - (s0 >> 3) + 1));
                }
            }
        }
        for (int k = 0; k < 4; ++k) {
            const int sy = 4 * y + k;
            int i = rowBegin(sy);
            const int rowEnd = rowBegin(sy + 1);
            int w = 0;
            uint8_t* row = data + k * stride;
            while (i < rowEnd) {
                int a, b;
                formSpan(&i, rowEnd, &w, &a, &b);
                const int s = std::max(a, 0);
                const int e = std::min(b + 1, width);
                setSampleRange(row, s, e);
                lo = std::min(lo, s);
                hi = std::max(hi, e);
            }
        }
    }
    cursorRow = minY - 1;
    *x0 = lo / 4;
    *x1 = (hi - 1) / 4;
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
            int i = rowBegin(sy);
            const int end = rowBegin(sy + 1);
            int w = 0;
            while (i < end && pos < limit) {
                int a, b;
                formSpan(&i, end, &w, &a, &b);
                clearSampleRange(row, pos, std::min(a, limit));
                if (b + 1 > pos) pos = b + 1;
            }
        }
        clearSampleRange(row, pos, limit);
    }
    cursorRow = minY - 1;
}
