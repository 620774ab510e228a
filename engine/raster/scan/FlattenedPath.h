// FlattenedPath: a RasterPath in device space made of straight segments
// only: transformed by a matrix, curves subdivided to a flatness, stroke-
// adjustment hints snapped to the pixel grid, each segment's slope and
// direction precomputed. Sorting puts the segments in scan order for
// SpanScanner; aaScale moves them onto the 4 x 4 sample grid.
//
// Transformed coordinates are clamped to +-kDeviceCoordLimit (NaN to 0), so
// that a page asking for absurd coordinates still scan-converts safely.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"

class RasterPath;
struct RasterPoint;
struct ScanScratch;

namespace SegmentFlag {
constexpr unsigned horizontalSegment = 0x01;  // startY == endY
constexpr unsigned verticalSegment = 0x02;    // startX == endX
constexpr unsigned flippedSegment = 0x04;     // startY > endY: the end point is the upper end
}  // namespace SegmentFlag

// The device box (pixels, x0 <= x1, y0 <= y1) within which a fill or clip
// can show anything: what a path does outside it is seen only through the
// winding its segments add to the rows and columns inside.
struct FlattenWindow {
    double x0, y0, x1, y1;
};

struct FlattenedSegment {
    double startX, startY;
    double endX, endY;
    double slopeXPerY;  // 0 for horizontal and vertical segments
    unsigned segmentFlags;
};

class FlattenedPath {
public:
    // matrix: a, b, c, d, e, f with x' = a x + c y + e, y' = b x + d y + f.
    // closeSubpaths: add the closing line of every subpath (fills, clips).
    // scratch: room for the path's points in device space, which may be the
    // path's own points when the path is not needed afterwards (a stroke's
    // outline); null: a block of the constructor's own.
    // onSampleGrid: the segments are stored as aaScale leaves them, without
    // a second pass over them.
    // maxSegments: the most segments to make; a path that would make more
    // stops there and is cut (what the page can afford to flatten, and the
    // memory one path may take).
    // kept: working blocks kept between paths (borrowed for the path's life;
    // null: blocks of the path's own).
    // window: when given, a piece of a curve whose control points all lie
    // above or below it is left out, and one whose control points all lie
    // left or right of it (but not above or below) is drawn as its chord,
    // unsplit: the rows inside get the same winding from it, and the
    // columns it touches lie outside. A curve that loops far past the page
    // then costs the pieces it makes near the page, not those it makes
    // everywhere.
    FlattenedPath(const RasterPath& path, const double* matrix, double flatness,
                  bool closeSubpaths, RasterPoint* scratch = nullptr, bool onSampleGrid = false,
                  int64_t maxSegments = INT32_MAX, ScanScratch* kept = nullptr,
                  const FlattenWindow* window = nullptr);
    FlattenedPath(const FlattenedPath& other);
    FlattenedPath& operator=(const FlattenedPath&) = delete;
    ~FlattenedPath();

    // Multiplies every coordinate by 4 (slopes and flags unchanged).
    void aaScale();
    // Scan order: by the row of the upper end (its y floored), those above
    // firstRow before the rest and those below lastRow after them, in path
    // order within a row: all that a scanner's walk over rows firstRow..
    // lastRow needs (it sorts each row's crossings itself). Sorted by
    // counting rows, in time linear in the segments and the rows.
    void sort(int firstRow = INT32_MIN, int lastRow = INT32_MAX);

    int getSegmentCount() const { return segmentCount; }
    // Whether the path stopped at maxSegments, its rest left out.
    bool isCut() const { return cut; }
    const FlattenedSegment* getSegments() const { return segments.get(); }

    // The snapping rule of one stroke-adjustment hint: values strictly inside
    // a window of +-0.01 around lo, mid or hi move to that window's target.
    struct SnapRule {
        bool vertical;
        double lo, mid, hi;
        double loTarget, midTarget, hiTarget;
    };
    static void snapPoint(const SnapRule& rule, double* x, double* y);

private:
    void addLine(double x0, double y0, double x1, double y1);
    // Room for a segment at *at, the next one after the segments before it,
    // growing the block (*at and *room, the end of the room for them, are
    // moved with it); false at the limit, the path cut.
    bool makeRoom(FlattenedSegment** at, FlattenedSegment** room);
    // The curve from p0 through control points c[0], c[1] to c[2].
    void flattenCurve(const RasterPoint& p0, const RasterPoint* c, double flatness);
    // Room for n more segments.
    void reserve(int n) {
        if (int64_t(segmentCount) + n > segmentCapacity) grow(n);
    }
    // Grows the block for n more segments: doubled until a sixteenth of
    // the path's points is flattened, then to what the whole path will
    // take at the rate so far (an eighth over). A path whose curves split
    // into many pieces is then neither copied into a larger block at each
    // doubling nor given a block of up to twice its size: one past the
    // size the allocator maps on its own (kMemMappedBlockBytes) is new to
    // the process, faulted in page by page, at every path.
    void grow(int n);
    // Paths of at most this many segments are sorted by insertion; longer
    // ones by counting their rows, unless these are more than four times
    // their segments and kCountedSortRows.
    static constexpr int kInsertionSortSegments = 32;
    static constexpr int64_t kCountedSortRows = 4096;

    // What addLine multiplies coordinates by (4 on the sample grid).
    double gridScale = 1;
    // The window given, if any.
    bool windowed = false;
    FlattenWindow window{};
    int64_t segmentLimit = INT32_MAX;
    bool cut = false;
    // Where the segments' block came from and goes back to (null: none).
    ScanScratch* keptBlocks = nullptr;
    MemArray<FlattenedSegment> segments;
    int segmentCount = 0;
    int segmentCapacity = 0;
    // The path's points, and those flattened before the one at hand.
    int pointCount = 0;
    int pointsDone = 0;
};
