// SpanScanner: scan conversion of a sorted FlattenedPath under the non-zero
// or even-odd rule. Every segment is turned into per-row crossings (the
// columns it touches in that row and its winding contribution) held in one
// flat array, bucketed by row once, with an index to each row's first
// crossing. The crossings answer point and span tests for clipping, deliver
// the spans of a plain fill, and render anti-aliased rows into the 1-bit
// supersampling buffer (4 x 4 samples per pixel).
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
    SpanScanner(const FlattenedPath* path, bool evenOdd, int clipMinY, int clipMaxY);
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

    int getCrossingCount() const { return crossingCount; }
    const SpanCrossing* getCrossings() const { return crossings.get(); }

private:
    void buildCrossings();
    bool inside(int winding) const { return evenOdd ? (winding & 1) != 0 : winding != 0; }
    // Index of the first crossing of row y (0 above the box, the count below).
    int rowBegin(int y) const;
    // Forms one span from crossing *index of a row ending at `end`.
    void formSpan(int* index, int end, int* winding, int* x0, int* x1) const;

    const FlattenedPath* scannedPath;
    bool evenOdd;
    int minX = 1, minY = 1, maxX = 0, maxY = 0;
    bool rowClipped = false;
    MemArray<SpanCrossing> crossings;
    int crossingCount = 0;
    MemArray<int> rowIndex;
    int cursorRow = 0, cursorIndex = 0, cursorWinding = 0;
};

// Clears samples s0..s1 - 1 of one row of a 1-bit buffer (most significant
// bit first), keeping the other bits of the end bytes.
void clearSampleRange(unsigned char* row, int s0, int s1);
// Sets samples s0..s1 - 1.
void setSampleRange(unsigned char* row, int s0, int s1);
