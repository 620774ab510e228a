// SpanScanner: scan conversion of a sorted FlattenedPath under the non-zero
// or even-odd rule. Every segment is turned into per-row crossings (the
// columns it touches in that row and its winding contribution) held in one
// flat array, bucketed by row once, with an index to each row's first
// crossing. The crossings answer point and span tests for clipping, deliver
// the spans of a plain fill, and render anti-aliased rows into the 1-bit
// supersampling buffer (4 x 4 samples per pixel).
//
// A scanner given a band size holds only the rows last asked for when the
// path has more crossings than that: each pixel row's crossings (four
// sample rows) are made when a row of it is asked for, so that a path of
// millions of edges (a stroke with a round cap or join at every one of a
// million segments) takes the memory of a row, not of the whole page. Each
// row gets the same crossings in the same order either way, so the pixels
// do not change. Rows asked for in turn cost each segment one visit per
// row it spans (and make a crossing there); rows asked for out of turn
// start the walk over the segments again from the first that may reach
// them: segments are found by their top row, and those reaching down more
// than kSeekRows rows are listed apart with their last rows, so that
// starting over costs the segments of a few rows above and the long ones
// that reach the rows, never the whole path (bandWalkWork tells what,
// before it is done).
//
// A path of closed convex loops all turning the same way (a stroke's
// outline: one loop per segment, cap and join), filled by the non-zero
// rule, covers in each row the union over its loops of the columns from
// each loop's first crossing to its last. Its anti-aliased rows are served
// from that one interval per loop and row, without sorting or winding; the
// crossings are made only when something else is asked for. Either way the
// samples, columns and charges are the same. A small such path (a thin
// stroke, a dot) is drawn whole into a tile of samples when its first row
// is asked for, each loop's intervals straight into the tile's rows; its
// rows are then copied out of the tile, with the columns they would have
// reported, instead of bucketing every interval by row and walking them
// again for each pixel row.
//
// Rows whose crossings are those of the row above (no edge starts or ends
// there and every edge crossing it is vertical: the inside of a path of
// many rectangles) share the crossings of the first such row instead of
// holding copies, when that saves many crossings; the spans of that row are
// then formed once and replayed for the rows that repeat it, so that a path
// of 100,000 page-high rectangles costs its edges once, not once per row.
//
// The crossings a scanner makes and walks are known once it is made, before
// any of them is: what scanning costs is charged first (madeCrossings,
// walkedCrossings, sortWork, segmentsToOrder), and a path of more crossings
// than a scanner can number is refused then (isOversized), without a block
// for them. No crossing is made, and no segment put in scan order, until a
// row is first asked for.
//
// The pixels (or samples) an edge passes through always belong to the
// filled area; the winding of a pixel is counted along the top edge line of
// its row.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/Memory.h"

class FlattenedPath;
class RasterBitmap;
struct ScanScratch;

struct SpanCrossing {
    int row;
    int fromX, toX;  // first and last column the segment touches in the row
    int winding;     // contribution to the pixels right of the crossing
};

// One closed loop of a path found to be a union of convex loops: its
// segments first..last and the rows rowTop..rowBottom it reaches within the
// scanner's rows (none when rowTop > rowBottom).
struct ScanLoop {
    int first, last;
    int rowTop, rowBottom;
};

// The rows top..bottom one segment crosses within the scanner's rows (none
// when top > bottom).
struct ScanSegmentRows {
    int top, bottom;
};

// What the loops of a tiled path (see above) reach in one pixel row: the
// least first and greatest last column of its intervals, and whether any
// interval is there.
struct ScanTileRow {
    int fromX, toX;
    bool any;
};

class SpanScanner {
public:
    // path: borrowed for the scanner's life, and sorted by the scanner
    // (FlattenedPath::sort, see segmentsToOrder) when it holds its rows a
    // band at a time, which walks the segments in scan order; the spans a row forms do not depend on
    // the order of its crossings. Rows outside clipMinY..clipMaxY are never
    // wanted and get no crossings.
    // bandCrossings: the crossings to hold at once (0: all of them).
    // kept: working blocks kept between scanners (borrowed for the
    // scanner's life; null: blocks of the scanner's own).
    SpanScanner(FlattenedPath* path, bool evenOdd, int clipMinY, int clipMaxY,
                int bandCrossings = 0, ScanScratch* kept = nullptr);
    ~SpanScanner();
    SpanScanner(const SpanScanner&) = delete;
    SpanScanner& operator=(const SpanScanner&) = delete;

    void getBounds(int* xMin, int* yMin, int* xMax, int* yMax) const;
    // The box divided by 4, rounded toward zero.
    void getBoundsAA(int* xMin, int* yMin, int* xMax, int* yMax) const;
    bool isRowClipped() const { return rowClipped; }
    bool isEmpty() const { return minY > maxY; }
    // More crossings than a scanner can number (past INT32_MAX): none are
    // made, and asking for a row throws MemoryException.
    bool isOversized() const { return oversized; }
    // The crossings made over all rows (each band once), and those walked
    // to answer rows lo..hi once each (a row that repeats the one above
    // walks no more than the spans it can hold).
    int64_t madeCrossings() const { return madeCount; }
    int64_t walkedCrossings(int lo, int hi) const;
    // The crossings the next rows asked for make before they are read,
    // beyond those walkedCrossings counts: a scanner held whole makes all
    // of them when its first row is asked for, and none after; one held a
    // band at a time makes the rows asked for, which walkedCrossings
    // counts.
    int64_t crossingsToMake() const {
        return bandLimit == 0 && heldFirst > heldLast && !oversized && !isEmpty() ? madeCount : 0;
    }
    // What sorting the crossings of rows lo..hi by column takes beyond what
    // their crossings are charged, in crossings (see kSortFreeLevels): a row
    // of n crossings, fewer than kCountingSortRow, is sorted by comparison
    // in about n log n steps; a longer one is counted into its columns, at
    // once or a digit of them at a time.
    int64_t sortWork(int lo, int hi) const;
    // A row of at most 2^kSortFreeLevels crossings sorts within what its
    // crossings are charged; a longer row sorted by comparison costs
    // kSortLevelWork crossings for each crossing and each doubling past
    // that, the steps of a comparison sort that a linear charge leaves
    // out. A row counted into its columns at once costs none (that sort is
    // linear), one counted a digit at a time kRadixPassWork for each
    // crossing and pass.
    static constexpr int kSortFreeLevels = 7;
    static constexpr double kSortLevelWork = 1.0 / 3;
    static constexpr double kRadixPassWork = 1.0 / 3;
    // The rest of what sorting the crossings of rows lo..hi by comparison
    // takes, in crossings: kResortLevelWork for each crossing and each of
    // the levels sortWork leaves free (up to kSortFreeLevels) of each row
    // of more than kInsertionSortRow crossings and fewer than
    // kCountingSortRow. A row's crossings come as its segments do (in scan
    // order when banded), in no order of columns: a comparison sort of
    // such a row mispredicts about every other step when its order is not
    // the row above's (crossings of short pieces, such as the loops of
    // thin dashes: rows of 17 to 128 crossings in random order took 15 to
    // 31 ns a crossing, some 4 ns a crossing and level), and far less when
    // it is (long pieces crossing many rows in the same order:
    // bench/budgetkinds.py's shortrows, about a third of that). The weight
    // lies between: the thin dashed curves of bench/budgetkinds.py spent a
    // quarter of their time sorting, the filled curves two fifths, each
    // more than they paid at a sixth, and shortrows stays within its
    // charge at a quarter.
    int64_t resortWork(int lo, int hi) const;
    static constexpr double kResortLevelWork = 1.0 / 4;
    // The whole of what sorting the crossings of rows lo..hi takes, in
    // crossings (sortWork and resortWork): what each sort of those rows
    // costs beyond their crossings. A row of a few dozen crossings sorted
    // by comparison takes several times what making them does, so every
    // sort pays it before it is done: a fill's and a clip held whole's
    // once, a clip held a band at a time's at each paint that consults it
    // (RasterClip::walkWork), since it makes and sorts its rows again, or
    // once a row when it keeps their order (keptOrderSortWork).
    int64_t comparisonSortWork(int lo, int hi) const { return sortWork(lo, hi) + resortWork(lo, hi); }
    // Rows of at most this many crossings are sorted by insertion, within
    // their crossings' charge.
    static constexpr int kInsertionSortRow = 16;
    // Whether rows are held a band at a time: rows asked for again once
    // their band has gone are made again.
    bool isBanded() const { return bandLimit > 0; }
    // For a scanner held a band at a time, of more crossings than a band
    // and at most kOrderKeptCrossings
    // crossings (a clip, whose rows each paint under it makes again):
    // keeps, a byte per crossing, the order that sorts each row sorted by
    // comparison, found the first time the row is made. A row is made in
    // the same order each time (its segments' scan order), so rows made
    // again are put in order in one pass instead of being sorted again:
    // what sorting the rows takes (comparisonSortWork) is then done once.
    // Returns whether the order is kept (call before any row is asked for).
    bool keepRowOrder();
    bool keepsRowOrder() const { return orderKept; }
    // For a scanner that keeps its rows' order: what sorting rows lo..hi
    // takes when they are next made (as comparisonSortWork, a step for
    // each row asked for), none for a row whose order is known.
    int64_t keptOrderSortWork(int lo, int hi) const;
    static constexpr int64_t kOrderKeptCrossings = int64_t(1) << 22;
    // For a scanner held a band at a time: the rows the consults that come
    // next ask for in turn end at hi (a paint's last row): the bands made
    // for them end there too, so that a paint makes no crossings of rows
    // it does not ask for. Until told, bands run as far as bandCrossings
    // allow.
    void expectRows(int hi) const { expectedLast = hi; }
    // For a scanner held a band at a time: the segments its walk visits,
    // beyond the crossings it makes, when rows lo..hi are next asked for in
    // turn (a pixel row at a time, the consults expecting rows up to hi):
    // the long ones above that reach the rows (and the list of long ones
    // above, read to find them: kLongEntriesPerVisit to a visit) and those
    // whose top lies in the kSeekRows rows above where the walk starts
    // over (none when lo follows the rows held), then for each band those
    // carried into it (at most a crossing each in its first row) and those
    // that start in it.
    int64_t bandWalkWork(int lo, int hi) const;
    // The segments a scanner held a band at a time puts in scan order
    // (FlattenedPath::sort) and lists for its walk before its first band
    // is made or its walk costed (bandWalkWork): the path's segments until
    // then, none once done and for a scanner that holds its rows whole.
    int64_t segmentsToOrder() const;
    // What the scanner has done so far: the crossings it made (each row
    // once, or again as bands are made again), the segments its banded
    // walk visited and the sorting of the rows it sorted (each row's as
    // comparisonSortWork counts it). The charges are held against them.
    int64_t crossingsMade() const { return madeSoFar; }
    int64_t segmentsVisited() const { return visitedSoFar; }
    int64_t sortingDone() const { return sortedSoFar; }
    // A segment reaching down this many rows from its top row or more is
    // listed apart for starting a banded walk over (see above).
    static constexpr int kSeekRows = 32;

    bool testPoint(int x, int y) const;
    // True when every pixel x0..x1 of row y is inside.
    bool testSpan(int x0, int x1, int y) const;
    // The next span of row y; rows are walked in turn, spans in order.
    bool nextSpan(int y, int* x0, int* x1);
    // Renders pixel row y into the supersampling buffer and returns the pixel
    // columns touched (x0 > x1 when none); the buffer holds the row's samples
    // between those columns, and is undefined outside them. rowSpanMost, when
    // given, gets the most spans apart any of the row's sample rows holds
    // within the buffer: its first, and each whose samples lie more than
    // kNearSpanSamples from the span before it (a loop's interval counting
    // as a span; a row copied from a tile counts one when it holds any).
    void renderAALine(RasterBitmap* buffer, int* x0, int* x1, int y, int* rowSpanMost = nullptr);
    // Spans this close to the one before (in samples: 64 pixels) are
    // painted in the stretch of memory it reached, which the processor
    // reads ahead: they are not apart.
    static constexpr int kNearSpanSamples = 256;
    // Counts a sample row's spans apart as they come: its first, and each
    // whose samples [s, e) lie more than kNearSpanSamples from the span
    // before it (spans come in column order, but for a loop's intervals).
    // renderAALine counts a fill's rows by it, RasterClip::clipAALine the
    // ranges a row keeps inside the clips.
    struct SpansApart {
        int count = 0;
        int lastStart = 0, lastEnd = 0;
        void add(int s, int e) {
            if (count == 0 || s - lastEnd > kNearSpanSamples || lastStart - e > kNearSpanSamples) ++count;
            lastStart = s;
            lastEnd = e;
        }
    };
    // For a path drawn into a tile (see above) for a buffer `width` samples
    // wide: pixel row y's four sample rows in the tile, byte b of sample row
    // k (b a byte of the buffer's rows) at (*rows)[k * *rowStride + b -
    // *firstByte], and the pixel columns renderAALine would return, without
    // copying them to a buffer. False when the path is not served from a
    // tile (renderAALine serves it).
    bool tileLine(int width, int y, const uint8_t** rows, int* rowStride, int* firstByte, int* x0,
                  int* x1);
    // Clears the samples of pixel row y, columns x0..x1, outside the path.
    void clipAALine(RasterBitmap* buffer, int* x0, int* x1, int y);
    // Of the sample ranges kept[2i] .. kept[2i + 1] - 1 (i < count, in
    // order and apart) in sample row sy, keeps in out what lies inside the
    // path, in the same form; returns how many ranges are left. out has
    // room for count + keepRoom(sy) ranges.
    int keepInside(int sy, const int* kept, int count, int* out) const;
    // The ranges keepInside may add in sample row sy (at most one for each
    // of the row's crossings).
    int keepRoom(int sy) const;
    // Asks the processor ahead for what the rows to come will read: the
    // crossings of rows next..next + 3 (those held, their index at hand)
    // and the row index of rows after..after + 3. A clip among many in
    // force reads a few bytes a row from blocks far apart, each a wait on
    // memory unless asked for before.
    void prefetchRows(int next, int after) const;
    // testPoint(step * x, y) for x = x0..x1 at once: clears inside[x - x0]
    // where it is false, in one walk of the row.
    void clearOutside(int y, int x0, int x1, int step, uint8_t* inside) const;

    // The crossings held (those of the current band when banded; made now
    // when none are).
    int getCrossingCount() const {
        holdCrossings();
        return heldCount;
    }
    const SpanCrossing* getCrossings() const {
        holdCrossings();
        return crossings.get();
    }
    // Whether anti-aliased rows are served from loop intervals (see above)
    // rather than from crossings.
    bool servesLoopIntervals() const { return loopIntervals != LoopIntervals::None; }
    // Whether they will be served from a tile the path is drawn into whole,
    // for a buffer `width` samples wide (see above).
    bool drawsIntoTile(int width) const;
    // Whether they are served from a tile the path was drawn into whole.
    bool servesTile() const { return loopIntervals == LoopIntervals::Tiled; }
    // Makes the crossings if none are held, so that every row is served
    // from them from now on (a test compares both ways with it).
    void holdCrossings() const;

private:
    void planCrossings();
    // Sets the row index to each row's crossings; returns their number.
    int64_t countRowCrossings() const;
    // Turns the row index's counts into each row's first crossing (a row
    // that repeats another has none of its own); returns the crossings
    // made.
    int64_t startRows() const;
    // Makes the row index of a union of loops, whose rows were only
    // counted, once crossings are asked for.
    void planRows() const;
    // Shares the crossings of rows that repeat the row above (see above)
    // when that saves many; counts holds each row's crossings.
    void shareRepeatedRows(const int* counts);
    // Makes the crossings of rows lo..hi (within minY..maxY) the ones held
    // (at once when they are).
    void holdRows(int lo, int hi) const {
        if (lo >= heldFirst && hi <= heldLast && !rowSource) return;
        makeRows(lo, hi);
    }
    void makeRows(int lo, int hi) const;
    // The room to make for `needed` crossings in a block of `capacity`
    // (fewer): at least a kRoomGrowth-th more than that, and at most the
    // scanner's crossings. A scanner held a band at a time makes its bands
    // again and again into one block, and sorts each long row in another;
    // the rows of a dense clip grow by a few hundred crossings down the
    // page, so that blocks of each band's (or row's) size exactly were
    // given back and taken anew at nearly every band, each a fresh block
    // of megabytes for the system to fault in (most of the time a paint
    // under such a clip took). Grown so, a block is taken a few times.
    int roomFor(int capacity, int needed) const {
        const int64_t grown = int64_t(capacity) + int64_t(capacity) / kRoomGrowth;
        return int(std::max<int64_t>(needed, std::min<int64_t>(grown, crossingCount)));
    }
    static constexpr int kRoomGrowth = 8;
    // Makes the loop intervals of every row (see above).
    void holdLoopIntervals() const;
    // Draws the loops whole into a tile for a buffer `width` samples wide,
    // when the path is small enough; false (and nothing made) otherwise.
    bool holdLoopTile(int width) const;
    // Makes the rows of a union of loops (Eligible, or tiled for another
    // width) for a buffer `width` samples wide: a tile when the path fits
    // one, else intervals bucketed by row.
    void holdLoopRows(int width) const;
    // The columns renderAALine reports for tile row p (from minY's pixel
    // row) in a buffer `width` samples wide.
    void tileRowReach(int p, int width, int* lo, int* hi) const;
    // Whether the path fits a tile for a buffer `width` samples wide, and
    // the tile's first sample column and bytes a row when it does.
    bool tileFits(int width, int* column, int* rowBytes) const;
    // A tile holds at most this many pixel rows, of this many bytes each.
    static constexpr int kTileMaxPixelRows = 128;
    static constexpr int kTileMaxRowBytes = 64;
    const SpanCrossing& crossingAt(int i) const { return crossings[i - heldBase]; }
    // Sorts one row's crossings by column.
    void sortRow(SpanCrossing* b, SpanCrossing* e) const;
    // What sorting a row of n crossings takes beyond their charge (see
    // sortWork), in crossings: none for a row sorted by counting, which
    // sortRow is sure to do when the path's columns are few enough. And
    // the levels that leaves free (resortWork).
    double rowSortWork(int n) const;
    double rowResortWork(int n) const;
    // The sum of rowWork over the crossings of each row lo..hi (none for a
    // row that repeats another), each row's ceiled, so that the work of
    // parts of the rows adds up to theirs; *total when they are all the
    // scanner's. Summed at each call, a step for each row asked for: what
    // a paint consults is charged a step a row besides.
    int64_t rowsSortWork(int lo, int hi, const int64_t* total, double (SpanScanner::*rowWork)(int) const) const;
    // Rows of at least this many crossings are sorted by counting: at once
    // within four times as many columns, else kRadixBits of the column at
    // a time.
    static constexpr int kCountingSortRow = 256;
    static constexpr int kRadixBits = 8;
    // Rows share crossings only when they would save at least this many.
    static constexpr int64_t kShareMinCrossings = 1 << 14;
    bool inside(int winding) const { return evenOdd ? (winding & 1) != 0 : winding != 0; }
    // The row whose crossings row y (minY..maxY) has.
    int sourceRow(int y) const { return rowSource ? minY + rowSource[y - minY] : y; }
    // The first crossing of row y (minY..maxY) and the one past its last.
    int rowFirst(int y) const { return rowIndex[sourceRow(y) - minY]; }
    int rowEnd(int y) const { return rowIndex[sourceRow(y) - minY + 1]; }
    // Forms one span from crossing *index of a row ending at `end`.
    [[gnu::always_inline]] inline void formSpan(int* index, int end, int* winding, int* x0, int* x1) const;
    // The spans of row y (minY..maxY, held) as pairs of first and last
    // column, formed once for each row whose crossings repeating rows
    // share. Only when rows share crossings.
    const int* sharedRowSpans(int y, int* count) const;

    FlattenedPath* scannedPath;
    bool evenOdd;
    int minX = 1, minY = 1, maxX = 0, maxY = 0;
    bool rowClipped = false;
    bool oversized = false;
    int64_t madeCount = 0;
    int crossingCount = 0;
    // What sorting every row takes (sortWork and resortWork), set when the
    // rows are planned.
    mutable int64_t sortTotal = 0;
    mutable int64_t resortTotal = 0;
    // Where the row index, crossings and fill positions came from and go
    // back to (null: none).
    ScanScratch* keptBlocks = nullptr;
    mutable MemArray<int> rowIndex;
    mutable int rowIndexCapacity = 0;
    // False while a union of loops has only counted its crossings.
    mutable bool rowsPlanned = true;
    // When rows share crossings: for each row, the row (from minY) whose
    // crossings it has, and the rows that have their own, in order.
    MemArray<int> rowSource;
    MemArray<int> ownRows;
    int ownRowCount = 0;
    // The spans of one shared row, kept for the rows that repeat it.
    mutable MemArray<int> spanCache;
    mutable int spanCacheCapacity = 0, spanCacheCount = 0, spanCacheRow = 0;
    mutable bool spanCacheValid = false;
    // The crossings held: rows heldFirst..heldLast, whose first crossing has
    // the index heldBase in the whole path's numbering (rowIndex).
    int bandLimit = 0;
    mutable MemArray<SpanCrossing> crossings;
    mutable int heldCapacity = 0, heldCount = 0, heldBase = 0;
    mutable int heldFirst = 1, heldLast = 0;
    // Where each row's next crossing goes while rows are made.
    mutable MemArray<int> fillPositions;
    mutable int fillCapacity = 0;
    // Banded: segments from nextSegment on start below the rows held; those
    // before it that reach below them are listed in carried.
    mutable MemArray<int> carried;
    mutable int carriedCount = 0, nextSegment = 0;
    // Banded: the segments (in scan order) that reach kSeekRows rows or more
    // below their top row within the scanner's rows, and the last row of
    // each there.
    mutable MemArray<int> longSegments;
    mutable MemArray<int> longBottoms;
    mutable int longCount = 0;
    // Long segments listed, passed over when starting a walk over, to a
    // segment's visit: a read of the list, not of the segment.
    static constexpr int kLongEntriesPerVisit = 8;
    // Whether the segments of a banded scanner are in scan order (and the
    // long ones listed).
    mutable bool segmentsOrdered = true;
    // Puts them so, once.
    void orderSegments() const;
    mutable int64_t madeSoFar = 0, visitedSoFar = 0, sortedSoFar = 0;
    // Adds a row of n crossings sorted to sortedSoFar.
    void countSorted(int n) const {
        if (n <= kInsertionSortRow) return;
        sortedSoFar += int64_t(std::ceil(rowSortWork(n))) + int64_t(std::ceil(rowResortWork(n)));
    }
    // The first segment whose top row is at least `row` (segments are in
    // scan order).
    int firstSegmentFrom(int64_t row) const;
    // Sets the banded walk to make rows from `first` on, out of turn.
    void seekSegments(int first) const;
    // What seekSegments(first) visits beyond the segments starting in row
    // first or below.
    int64_t seekWork(int first) const;
    // The last row a band may reach (bandStep): see expectRows.
    mutable int expectedLast = INT32_MAX;
    // What holdRows does for rows lo..hi (within the scanner's) with rows
    // heldF..heldL held and the consults to come expecting rows up to
    // `expected`: nothing when they are held, else make rows first..last,
    // starting the walk over the segments again (restart) or going on.
    struct BandStep {
        bool held, restart;
        int first, last;
    };
    BandStep bandStep(int lo, int hi, int heldF, int heldL, int expected) const;
    // The kept order (see keepRowOrder): for each crossing of a row sorted
    // by comparison, numbered as in rowIndex, the place in the row as made
    // of the crossing that goes there; and for each row, whether it is
    // known yet.
    bool orderKept = false;
    mutable MemArray<uint8_t> rowOrder;
    mutable MemArray<uint8_t> rowOrderKnown;
    // Sorts row `row`'s crossings b..e (made in their segments' order) by
    // column through its kept order, finding that the first time.
    void sortRowInKeptOrder(int row, SpanCrossing* b, SpanCrossing* e) const;
    // Room for sorting a row by counting its columns.
    mutable MemArray<SpanCrossing> sortScratch;
    mutable int sortScratchCapacity = 0;
    mutable MemArray<int> columnCounts;
    mutable int columnCountCapacity = 0;
    int cursorRow = 0, cursorIndex = 0, cursorWinding = 0;
    // A union of convex loops under the non-zero rule (see above): rows not
    // made yet, or served from the loop intervals held in the crossings'
    // block (each row's in order, the fill positions holding where each
    // row's end), until crossings are made.
    enum class LoopIntervals { None, Eligible, Held, Tiled };
    mutable LoopIntervals loopIntervals = LoopIntervals::None;
    // A tiled path's samples: four rows for each pixel row from minY's on,
    // tileRowBytes bytes each from sample column tileColumn (a multiple of
    // 8), and what each pixel row reaches; made for a buffer tileWidth
    // samples wide.
    mutable MemArray<uint8_t> tile;
    mutable int tileCapacity = 0;
    mutable MemArray<ScanTileRow> tileRows;
    mutable int tileRowCapacity = 0;
    mutable int tileColumn = 0, tileRowBytes = 0, tileWidth = 0;
    // The loops of such a path, listed while it is classified.
    MemArray<ScanLoop> loops;
    int loopCapacity = 0, loopCount = 0;
    // Each segment's rows, as counted when the scanner was made under the
    // non-zero rule (a path of at most kRowsKeptSegments segments), for
    // drawing the tile without finding them again; none otherwise.
    static constexpr int kRowsKeptSegments = 4096;
    MemArray<ScanSegmentRows> segmentRowsKept;
    int segmentRowsCapacity = 0;
    bool segmentRowsHeld = false;
};

// Clears samples s0..s1 - 1 of one row of a 1-bit buffer (most significant
// bit first), keeping the other bits of the end bytes.
void clearSampleRange(unsigned char* row, int s0, int s1);
// Sets samples s0..s1 - 1.
void setSampleRange(unsigned char* row, int s0, int s1);
