// SpanScanner: scan conversion of a sorted FlattenedPath under the non-zero
// or even-odd rule. Every segment is turned into per-row crossings (the
// columns it touches in that row and its winding contribution) held in one
// flat array, bucketed by row once, with an index to each row's first
// crossing. The crossings answer point and span tests for clipping, deliver
// the spans of a plain fill, and render anti-aliased rows into the 1-bit
// supersampling buffer (4 x 4 samples per pixel).
//
// A scanner given a band size holds at most about that many crossings at a
// time when the path has more: the rows are cut into bands of whole pixel
// rows (four sample rows) and each band's crossings are made when a row of
// it is first asked for, so that a path of millions of edges (a stroke with
// a round cap or join at every one of a million segments) takes the memory
// of one band of rows, not of the whole page. Each row gets the same
// crossings in the same order either way, so the pixels do not change;
// rows asked for in turn cost each segment one visit per band it spans.
//
// The pixels (or samples) an edge passes through always belong to the
// filled area; the winding of a pixel is counted along the top edge line of
// its row.
#pragma once

#include "foundation/Memory.h"

class FlattenedPath;
class RasterBitmap;

struct SpanCrossing {
    int row;
    int fromX, toX;  // first and last column the segment touches in the row
    int winding;     // contribution to the pixels right of the crossing
};

class SpanScanner {
public:
    // path: sorted, borrowed for the scanner's life. Rows outside
    // clipMinY..clipMaxY are never wanted and get no crossings.
    // bandCrossings: the crossings to hold at once (0: all of them).
    SpanScanner(const FlattenedPath* path, bool evenOdd, int clipMinY, int clipMaxY,
                int bandCrossings = 0);
    ~SpanScanner();
    SpanScanner(const SpanScanner&) = delete;
    SpanScanner& operator=(const SpanScanner&) = delete;

    void getBounds(int* xMin, int* yMin, int* xMax, int* yMax) const;
    // The box divided by 4, rounded toward zero.
    void getBoundsAA(int* xMin, int* yMin, int* xMax, int* yMax) const;
    bool isRowClipped() const { return rowClipped; }
    bool isEmpty() const { return minY > maxY; }

    bool testPoint(int x, int y) const;
    // True when every pixel x0..x1 of row y is inside.
    bool testSpan(int x0, int x1, int y) const;
    // The next span of row y; rows are walked in turn, spans in order.
    bool nextSpan(int y, int* x0, int* x1);
    // Renders pixel row y into the supersampling buffer and returns the pixel
    // columns touched (x0 > x1 when none); the buffer holds the row's samples
    // between those columns, and is undefined outside them.
    void renderAALine(RasterBitmap* buffer, int* x0, int* x1, int y);
    // Clears the samples of pixel row y, columns x0..x1, outside the path.
    void clipAALine(RasterBitmap* buffer, int* x0, int* x1, int y);

    // The crossings held (those of the current band when banded).
    int getCrossingCount() const { return heldCount; }
    // The crossings a scanner of path over rows clipMinY..clipMaxY would
    // have, counted without making any: what scanning it costs, known
    // before it is paid (past INT32_MAX the scanner itself is refused).
    static int64_t countCrossings(const FlattenedPath* path, int clipMinY, int clipMaxY);
    const SpanCrossing* getCrossings() const { return crossings.get(); }

private:
    void buildCrossings();
    // Makes the crossings of rows lo..hi (within minY..maxY) the ones held.
    void holdRows(int lo, int hi) const;
    const SpanCrossing& crossingAt(int i) const { return crossings[i - heldBase]; }
    // Sorts one row's crossings by column.
    void sortRow(SpanCrossing* b, SpanCrossing* e) const;
    // Rows of at least this many crossings, within four times as many
    // columns, are sorted by counting.
    static constexpr int kCountingSortRow = 256;
    bool inside(int winding) const { return evenOdd ? (winding & 1) != 0 : winding != 0; }
    // Index of the first crossing of row y (0 above the box, the count below).
    int rowBegin(int y) const;
    // Forms one span from crossing *index of a row ending at `end`.
    void formSpan(int* index, int end, int* winding, int* x0, int* x1) const;

    const FlattenedPath* scannedPath;
    bool evenOdd;
    int minX = 1, minY = 1, maxX = 0, maxY = 0;
    bool rowClipped = false;
    int crossingCount = 0;
    MemArray<int> rowIndex;
    // The crossings held: rows heldFirst..heldLast, whose first crossing has
    // the index heldBase in the whole path's numbering (rowIndex).
    int bandLimit = 0;
    mutable MemArray<SpanCrossing> crossings;
    mutable int heldCapacity = 0, heldCount = 0, heldBase = 0;
    mutable int heldFirst = 1, heldLast = 0;
    // Banded: segments from nextSegment on start below the rows held; those
    // before it that reach below them are listed in carried.
    mutable MemArray<int> carried;
    mutable int carriedCount = 0, nextSegment = 0;
    // Room for sorting a row by counting its columns.
    mutable MemArray<SpanCrossing> sortScratch;
    mutable int sortScratchCapacity = 0;
    mutable MemArray<int> columnCounts;
    mutable int columnCountCapacity = 0;
    int cursorRow = 0, cursorIndex = 0, cursorWinding = 0;
};

// Clears samples s0..s1 - 1 of one row of a 1-bit buffer (most significant
// bit first), keeping the other bits of the end bytes.
void clearSampleRange(unsigned char* row, int s0, int s1);
// Sets samples s0..s1 - 1.
void setSampleRange(unsigned char* row, int s0, int s1);
