#include "raster/state/RasterClip.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "content/SharedRef.h"
#include "content/interp/PageWorkBudget.h"
#include "foundation/Memory.h"
#include "raster/scan/FlattenedPath.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterMath.h"
#include "raster/scan/RasterPath.h"
#include "raster/scan/ScanScratch.h"
#include "raster/scan/SpanScanner.h"

using namespace SegmentFlag;


// The working blocks kept from one path clip to the next: those of the
// paths and scanners, and clipAALine's sample ranges kept so far in each of
// a pixel row's four sample rows, with room to narrow them (eight lists of
// keptCapacity ints each).
struct RasterClip::Scratch : RefCounted<int> {
    ScanScratch blocks;
    MemArray<int> keptRanges;
    int keptCapacity = 0;
};

// One path clip, immutable once made and shared by every clip that holds
// it; it holds the path clips set before it. The scanner reads the path, so
// the path goes first; both give their blocks back to the scratch, so it
// goes before them.
struct RasterClip::PathClip : RefCounted<int> {
    RefPtr<Scratch> scratch;
    std::unique_ptr<FlattenedPath> path;
    std::unique_ptr<SpanScanner> scanner;
    bool evenOdd;
    RefPtr<PathClip> older;
    int count;  // path clips in the chain, this one included
    int64_t bytes;  // what the chain's paths and scanners may hold, this one included

    PathClip(RefPtr<Scratch> from, std::unique_ptr<FlattenedPath> p, std::unique_ptr<SpanScanner> s,
             bool eo, RefPtr<PathClip> before, int64_t ownBytes)
        : scratch(std::move(from)), path(std::move(p)), scanner(std::move(s)), evenOdd(eo),
          older(std::move(before)), count(older ? older->count + 1 : 1),
          bytes((older ? older->bytes : 0) + ownBytes) {}

    // A page may set a great many clip paths: the chain is released link by
    // link rather than by recursion, down to the first link that another
    // clip still holds.
    ~PathClip() {
        RefPtr<PathClip> next = std::move(older);
        while (next && next->getRefCount() == 1) {
            RefPtr<PathClip> after = std::move(next->older);
            next.reset();
            next = std::move(after);
        }
    }
};

RasterClip::RasterClip(double x0, double y0, double x1, double y1, bool aa)
    : antialias(aa),
      xMin(std::min(x0, x1)),
      yMin(std::min(y0, y1)),
      xMax(std::max(x0, x1)),
      yMax(std::max(y0, y1)),
      scratch(makeRef<Scratch>()) {
    setPixelBounds();
}

RasterClip::RasterClip(const RasterClip& other)
    : antialias(other.antialias),
      xMin(other.xMin),
      yMin(other.yMin),
      xMax(other.xMax),
      yMax(other.yMax),
      pixelMinX(other.pixelMinX),
      pixelMinY(other.pixelMinY),
      pixelMaxX(other.pixelMaxX),
      pixelMaxY(other.pixelMaxY),
      scratch(shareRef(other.scratch.get())),
      newest(shareRef(other.newest.get())) {}

RasterClip::~RasterClip() = default;

int64_t RasterClip::keptBytes() const {
    return scratch->blocks.keptBytes() + int64_t(8) * scratch->keptCapacity * int64_t(sizeof(int));
}

int RasterClip::getClipCount() const {
    return newest ? newest->count : 0;
}

void RasterClip::setPixelBounds() {
    pixelMinX = floorToInt(xMin);
    pixelMinY = floorToInt(yMin);
    pixelMaxX = ceilToInt(xMax) - 1;
    pixelMaxY = ceilToInt(yMax) - 1;
}

void RasterClip::setEmpty() {
    xMax = xMin - 1;
    yMax = yMin - 1;
    pixelMaxX = ceilToInt(xMax) - 1;
    pixelMaxY = ceilToInt(yMax) - 1;
}

int RasterClip::clipToRect(double x0, double y0, double x1, double y1) {
    const double xl = std::min(x0, x1), xh = std::max(x0, x1);
    const double yl = std::min(y0, y1), yh = std::max(y0, y1);
    if (xl > xMin) {
        xMin = xl;
        pixelMinX = floorToInt(xMin);
    }
    if (xh < xMax) {
        xMax = xh;
        pixelMaxX = ceilToInt(xMax) - 1;
    }
    if (yl > yMin) {
        yMin = yl;
        pixelMinY = floorToInt(yMin);
    }
    if (yh < yMax) {
        yMax = yh;
        pixelMaxY = ceilToInt(yMax) - 1;
    }
    return 0;
}

namespace {

bool isVertical(const FlattenedSegment& s) {
    return s.startX == s.endX;
}

bool isHorizontal(const FlattenedSegment& s) {
    return s.startY == s.endY;
}

bool joins(const FlattenedSegment& a, const FlattenedSegment& b) {
    return a.endX == b.startX && a.endY == b.startY;
}

// Four segments going round an axis-parallel rectangle, starting with a
// vertical or a horizontal side.
bool isRectangle(const FlattenedPath& path) {
    if (path.getSegmentCount() != 4) return false;
    const FlattenedSegment* s = path.getSegments();
    for (int i = 0; i < 4; ++i) {
        if (!joins(s[i], s[(i + 1) % 4])) return false;
    }
    if (isVertical(s[0]) && isHorizontal(s[1]) && isVertical(s[2]) && isHorizontal(s[3])) {
        return true;
    }
    return isHorizontal(s[0]) && isVertical(s[1]) && isHorizontal(s[2]) && isVertical(s[3]);
}

}  // namespace

int RasterClip::clipToPath(const RasterPath& path, const double* matrix, double flatness,
                           bool evenOdd, PageWorkBudget* budget) {
    // A clip the page cannot afford empties the region: nothing more is
    // drawn under it.
    auto refuse = [&] {
        setEmpty();
        if (budget) budget->giveUp();
        return -1;
    };
    const int64_t maxPieces = budget ? budget->affordablePieces() : PageWorkBudget::kMaxPathPieces;
    const FlattenWindow window = flattenWindow();
    // Declared before the path and scanner, which give their blocks back
    // to it when this call drops them.
    RefPtr<Scratch> blocks = shareRef(scratch.get());
    auto flat = std::make_unique<FlattenedPath>(path, matrix, flatness, true, nullptr, false, maxPieces,
                                                &blocks->blocks, &window);
    if (flat->isCut() || (budget && !budget->spendPieces(flat->getSegmentCount()))) return refuse();
    if (flat->getSegmentCount() == 0) {
        setEmpty();
        return 0;
    }
    if (isRectangle(*flat)) {
        const FlattenedSegment* s = flat->getSegments();
        clipToRect(s[0].startX, s[0].startY, s[2].startX, s[2].startY);
        return 0;
    }
    if (antialias) flat->aaScale();
    // The scanner is planned before its crossings are made: the page pays
    // for them first, and the clips in force keep within their memory.
    auto scanner = antialias ? std::make_unique<SpanScanner>(flat.get(), evenOdd, 4 * pixelMinY,
                                                             4 * pixelMaxY + 3, kClipBandCrossings,
                                                             &blocks->blocks)
                             : std::make_unique<SpanScanner>(flat.get(), evenOdd, pixelMinY,
                                                             pixelMaxY, kClipBandCrossings, &blocks->blocks);
    // The scanner's rows are planned now; its crossings are made as paints
    // consult them, and charged then (walkWork). A clip held whole sorts
    // its rows once, when first consulted, and one held a band at a time
    // puts its segments in scan order then: those are charged now.
    const bool ordered = scanner->keepRowOrder();
    int x0, y0, x1, y1;
    scanner->getBounds(&x0, &y0, &x1, &y1);
    const int64_t rows = scanner->isEmpty() ? 0 : int64_t(y1) - y0 + 2;
    const int64_t sorting = scanner->isBanded() ? 0 : scanner->comparisonSortWork(y0, y1);
    if (scanner->isOversized() ||
        (budget && (!budget->spendScan(rows, sorting) || !budget->spendSortedPieces(scanner->segmentsToOrder())))) {
        return refuse();
    }
    const int64_t held = std::min<int64_t>(scanner->madeCrossings(),
                                           int64_t(kClipBandCrossings) + flat->getSegmentCount());
    const int64_t ownBytes = int64_t(flat->getSegmentCount()) * int64_t(sizeof(FlattenedSegment) + 4) +
                             held * int64_t(sizeof(SpanCrossing)) + rows * 12 +
                             (ordered ? scanner->madeCrossings() + rows : 0);
    if ((newest ? newest->bytes : 0) + ownBytes > kMaxClipBytes) return refuse();
    narrowToScanner(*scanner);
    newest = makeRef<PathClip>(std::move(blocks), std::move(flat), std::move(scanner), evenOdd,
                               std::move(newest), ownBytes);
    return 0;
}

void RasterClip::narrowToScanner(const SpanScanner& scanner) {
    if (scanner.isEmpty()) {
        setEmpty();
        return;
    }
    int x0, y0, x1, y1;
    scanner.getBounds(&x0, &y0, &x1, &y1);
    // The scanner's box holds every sample (or pixel) it keeps: the
    // rectangle is narrowed to the box's edges, from the left of its
    // first column to the right of its last, so that it clears nothing
    // the path clip keeps.
    const double unit = antialias ? 0.25 : 1;
    clipToRect(double(x0) * unit, double(y0) * unit, (double(x1) + 1) * unit, (double(y1) + 1) * unit);
}

bool RasterClip::testPoint(int x, int y) const {
    if (x < pixelMinX || x > pixelMaxX || y < pixelMinY || y > pixelMaxY) return false;
    for (const PathClip* clip = newest.get(); clip; clip = clip->older.get()) {
        const bool in = antialias ? clip->scanner->testPoint(4 * x, 4 * y)
                                  : clip->scanner->testPoint(x, y);
        if (!in) return false;
    }
    return true;
}

ClipResult RasterClip::testRect(int x0, int y0, int x1, int y1) const {
    const double l = x0, t = y0, r = double(x1) + 1, b = double(y1) + 1;
    if (xMin > xMax || yMin > yMax) return ClipResult::AllOutside;  // empty region
    if (r <= xMin || l >= xMax || b <= yMin || t >= yMax) return ClipResult::AllOutside;
    if (xMin <= l && r <= xMax && yMin <= t && b <= yMax && !newest) {
        return ClipResult::AllInside;
    }
    return ClipResult::Partial;
}

void RasterClip::testPoints(int x0, int x1, int y, uint8_t* inside) const {
    if (x1 < x0) return;
    const int n = x1 - x0 + 1;
    if (y < pixelMinY || y > pixelMaxY) {
        std::memset(inside, 0, size_t(n));
        return;
    }
    // The rectangle, then each path clip at the samples testPoint reads.
    for (int i = 0; i < n; ++i) inside[i] = x0 + i >= pixelMinX && x0 + i <= pixelMaxX;
    for (const PathClip* clip = newest.get(); clip; clip = clip->older.get()) {
        if (antialias) {
            clip->scanner->clearOutside(4 * y, x0, x1, 4, inside);
        } else {
            clip->scanner->clearOutside(y, x0, x1, 1, inside);
        }
    }
}

int64_t RasterClip::walkWork(int y0, int y1) const {
    if (!newest || y1 < y0) return 0;
    const int64_t lo = antialias ? 4 * int64_t(y0) : y0;
    const int64_t hi = antialias ? 4 * int64_t(y1) + 3 : y1;
    const int64_t rows = hi - lo + 1;
    int64_t work = 0;
    for (const PathClip* clip = newest.get(); clip; clip = clip->older.get()) {
        const int a = int(std::clamp<int64_t>(lo, INT32_MIN, INT32_MAX));
        const int b = int(std::clamp<int64_t>(hi, INT32_MIN, INT32_MAX));
        // A clip held a band at a time makes the crossings of the rows each
        // paint consults again, and sorts them again (the whole of each
        // row's sort: comparisonSortWork) or, keeping their order, sorts
        // only the rows whose order it does not know yet and puts the
        // others in theirs in a pass (a step a crossing), and its walk over
        // the segments starts over when the paint's rows do not follow
        // those it holds.
        const SpanScanner& scanner = *clip->scanner;
        const int64_t walked = scanner.walkedCrossings(a, b);
        const int64_t sorting =
            scanner.keepsRowOrder()
                ? walked + kClipStepsPerCrossing * scanner.keptOrderSortWork(a, b)
                : kClipStepsPerCrossing * scanner.comparisonSortWork(a, b);
        // A clip held whole makes and sorts every crossing at the first
        // paint that consults it, whatever rows that paint asks for: that
        // paint pays kClipMakeSteps for each (the sorting of long rows
        // beyond that was paid when the clip was made), besides the
        // reading of those its rows hold.
        work += (scanner.isBanded() ? 2 * (walked + scanner.bandWalkWork(a, b)) + sorting
                                    : walked + kClipMakeSteps * scanner.crossingsToMake()) +
                kClipRowSteps * rows;
    }
    return work;
}

void RasterClip::expectRows(int y1) const {
    const int64_t hi = antialias ? 4 * int64_t(y1) + 3 : y1;
    const int row = int(std::clamp<int64_t>(hi, INT32_MIN, INT32_MAX));
    for (const PathClip* clip = newest.get(); clip; clip = clip->older.get()) clip->scanner->expectRows(row);
}

ClipResult RasterClip::testSpan(int x0, int x1, int y) const {
    const double l = x0, r = double(x1) + 1, t = y, b = double(y) + 1;
    if (xMin > xMax || yMin > yMax) return ClipResult::AllOutside;  // empty region
    if (r <= xMin || l >= xMax || b <= yMin || t >= yMax) return ClipResult::AllOutside;
    if (!(xMin <= l && r <= xMax && yMin <= t && b <= yMax)) return ClipResult::Partial;
    for (const PathClip* clip = newest.get(); clip; clip = clip->older.get()) {
        const bool in = antialias ? clip->scanner->testSpan(4 * x0, 4 * x1 + 3, 4 * y)
                                  : clip->scanner->testSpan(x0, x1, y);
        if (!in) return ClipResult::Partial;
    }
    return ClipResult::AllInside;
}

void RasterClip::clipAALine(RasterBitmap* buffer, int* x0, int* x1, int y, int* rowSpanMost) const {
    if (rowSpanMost) *rowSpanMost = 0;
    const int width = buffer->getWidth();
    const int stride = buffer->getRowStride();
    uint8_t* data = buffer->getFirstRow();
    // Left of the rectangle.
    int s0 = std::max(4 * *x0, 0);
    int s1 = std::min(floorToInt(4 * xMin), width);
    if (s0 < s1) {
        for (int k = 0; k < 4; ++k) clearSampleRange(data + k * stride, s0, s1);
        *x0 = floorToInt(xMin);
    }
    // Right of the rectangle.
    s0 = std::max(floorToInt(4 * xMax) + 1, 0);
    s1 = 4 * *x1 + 4;
    if (s0 < s1) {
        s1 = std::min(s1, width);
        for (int k = 0; k < 4; ++k) clearSampleRange(data + k * stride, s0, s1);
        *x1 = floorToInt(xMax);
    }
    if (!newest || *x0 > *x1) return;
    // Each sample row's ranges inside every path clip, narrowed clip by
    // clip (each clip's row read once, for the four sample rows together);
    // what lies outside them is cleared once at the end, not by each clip.
    const int from = std::max(4 * *x0, 0), limit = std::min(4 * (*x1 + 1), width);
    if (from >= limit) return;
    MemArray<int>& keptRanges = scratch->keptRanges;
    int& keptCapacity = scratch->keptCapacity;
    auto list = [&](int k, int side) { return keptRanges.get() + (2 * k + side) * int64_t(keptCapacity); };
    // Room for `ints` in every list, the lists kept.
    auto room = [&](int64_t ints) {
        if (ints <= keptCapacity) return;
        const int capacity = growCapacity(keptCapacity, ints, 64);
        if (capacity > INT32_MAX / 8) throw MemoryException();
        MemArray<int> grown(static_cast<int*>(memAllocArray(8 * capacity, int(sizeof(int)))));
        for (int l = 0; l < 8 && keptCapacity > 0; ++l) {
            std::memcpy(grown.get() + l * int64_t(capacity), keptRanges.get() + l * int64_t(keptCapacity),
                        sizeof(int) * size_t(keptCapacity));
        }
        keptRanges = std::move(grown);
        keptCapacity = capacity;
    };
    room(2);
    int count[4], side[4];
    for (int k = 0; k < 4; ++k) {
        list(k, 0)[0] = from;
        list(k, 0)[1] = limit;
        count[k] = 1;
        side[k] = 0;
    }
    // Each clip's next rows are asked for ahead: with many clips in force
    // their blocks do not stay in the caches from row to row.
    const bool ahead = newest->count > 1;
    for (const PathClip* clip = newest.get(); clip; clip = clip->older.get()) {
        const SpanScanner& scanner = *clip->scanner;
        if (ahead) scanner.prefetchRows(4 * y + 4, 4 * y + 8);
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            if (count[k] == 0) continue;
            room(2 * (int64_t(count[k]) + scanner.keepRoom(4 * y + k)));
            count[k] = scanner.keepInside(4 * y + k, list(k, side[k]), count[k], list(k, 1 - side[k]));
            side[k] = 1 - side[k];
            any = any || count[k] > 0;
        }
        // Once nothing is left, the rest have nothing to keep.
        if (!any) break;
    }
    int lo = INT_MAX, hi = -1;
    for (int k = 0; k < 4; ++k) {
        uint8_t* row = data + k * stride;
        const int* kept = list(k, side[k]);
        int pos = from;
        SpanScanner::SpansApart apart;
        for (int i = 0; i < count[k]; ++i) {
            clearSampleRange(row, pos, kept[2 * i]);
            pos = kept[2 * i + 1];
            if (kept[2 * i] < pos) apart.add(kept[2 * i], pos);
        }
        if (rowSpanMost) *rowSpanMost = std::max(*rowSpanMost, apart.count);
        clearSampleRange(row, pos, limit);
        if (count[k] > 0) {
            lo = std::min(lo, kept[0]);
            hi = std::max(hi, kept[2 * count[k] - 1]);
        }
    }
    // The columns left are those of the samples kept (none: x0 > x1).
    if (hi < 0) {
        *x1 = *x0 - 1;
    } else {
        *x0 = std::max(*x0, lo / 4);
        *x1 = std::min(*x1, (hi - 1) / 4);
    }
}
