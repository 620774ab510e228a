// RasterClip: the clip region of a rasterizer state, a rectangle (kept in
// doubles, with its integer pixel bounds) intersected with any number of
// path clips. Each path clip is a FlattenedPath (on the sample grid
// when anti-aliasing) with its fill rule and a SpanScanner over it. A clip
// path that flattens to an axis-parallel rectangle narrows the rectangle
// instead of adding a path clip; any other narrows it to the box of what
// its scanner keeps, so that a fill reaching past a small clip scans and
// renders the clip's rows and columns alone, not every row of its own for
// the clip to clear again.
//
// A path clip never changes once it is set, so the path clips are shared by
// reference count: each one links to those set before it, and a copy (the
// one every save of the graphics state makes) takes one more reference to
// the newest instead of copying paths and scanners. A clip set after the
// copy starts a new link of the copy's own. Memory thus grows with the clip
// paths a page sets, not with how deeply it nests its saves.
//
// A path clip costs what making it and walking it takes. Given the page's
// work budget, clipToPath flattens no more pieces than the page can afford
// and charges them, then charges the crossings its scanner makes before it
// makes them; a scanner holds a band of rows at a time, as a fill's does.
// What the clips in force cost each paint that consults them, row by row,
// is told by walkWork, for the painter to charge before it paints. An
// anti-aliased row is narrowed to the sample ranges inside every path
// clip, clip by clip, and what lies outside them is cleared once: a paint
// under a hundred clips does not clear its row a hundred times, and stops
// asking once nothing of the row is left. A clip
// the page cannot afford, or whose crossings would take the clips in force
// past kMaxClipBytes, empties the region: nothing more is drawn under it,
// and the page is drawn in part.
//
// The working blocks of the path clips' paths and scanners, and of
// clipAALine, are kept from one path clip to the next (ScanScratch), as a
// fill's are: a page that sets and drops thousands of clips, one after
// another, does not take and give back their memory each time.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Memory.h"
#include "foundation/RefCounted.h"
#include "raster/RasterTypes.h"
#include "raster/scan/FlattenedPath.h"

class PageWorkBudget;
class RasterBitmap;
class RasterPath;
class SpanScanner;

class RasterClip {
public:
    RasterClip(double x0, double y0, double x1, double y1, bool antialias);
    explicit RasterClip(const RasterClip& other);  // copy: shares the path clips
    RasterClip& operator=(const RasterClip&) = delete;
    ~RasterClip();

    // The crossings a path clip's scanner holds at once.
    static constexpr int kClipBandCrossings = 1 << 16;
    // The memory the crossings and row tables of the path clips in force
    // may take together.
    static constexpr int64_t kMaxClipBytes = int64_t(256) << 20;

    int clipToRect(double x0, double y0, double x1, double y1);
    // matrix: six doubles as in FlattenedPath. budget (may be null): what
    // the clip costs is charged to it first. Returns 0, or -1 when the
    // clip was refused (the region is then empty).
    int clipToPath(const RasterPath& path, const double* matrix, double flatness, bool evenOdd,
                   PageWorkBudget* budget = nullptr);

    // The box a path filled or clipped to under this region is flattened
    // within (FlattenWindow): the region's pixels, and one more each way.
    FlattenWindow flattenWindow() const {
        return {double(pixelMinX) - 1, double(pixelMinY) - 1, double(pixelMaxX) + 2,
                double(pixelMaxY) + 2};
    }

    bool testPoint(int x, int y) const;
    // x0..x1, y0..y1: inclusive pixel bounds. Path clips are not consulted.
    ClipResult testRect(int x0, int y0, int x1, int y1) const;
    ClipResult testSpan(int x0, int x1, int y) const;
    // testPoint(x, y) for x = x0..x1 (a span within the bitmap) at once:
    // inside[x - x0] is 1 where it is true, 0 where not.
    void testPoints(int x0, int x1, int y, uint8_t* inside) const;
    // What consulting the path clips for pixel rows y0..y1 once takes: the
    // crossings walked, those a clip held whole makes at its first consult,
    // those a clip held a band at a time makes and sorts again, and
    // kClipRowSteps for each clip and row.
    int64_t walkWork(int y0, int y1) const;
    // Tells the path clips that the consults to come (a paint's) ask for
    // pixel rows up to y1 in turn: a clip held a band at a time makes no
    // rows past it for them (walkWork counts on it).
    void expectRows(int y1) const;
    // The steps of walkWork a painter charges a crossing for (as a fill's
    // crossing is charged): reading a held crossing is a step, about half
    // of what making one takes; making one, or a crossing's worth of
    // sorting (SpanScanner::comparisonSortWork), is kClipStepsPerCrossing.
    static constexpr int64_t kClipStepsPerCrossing = 2;
    // The steps of walkWork for each crossing a clip held whole makes at
    // its first consult: made, and its row sorted by comparison (within
    // the crossings' charge, for rows of a few dozen: SpanScanner::
    // sortWork). A stroke's outline set as a clip and painted through once
    // (a stroke painted with a pattern) took about three times as long
    // to make and sort its crossings as to read them.
    static constexpr int64_t kClipMakeSteps = 3;
    // The steps of walkWork for each row (of samples, when anti-aliased)
    // and path clip a paint consults: clearing what lies outside the clip
    // in a row and finding its columns takes about as much as sorting two
    // crossings.
    static constexpr int64_t kClipRowSteps = 4;
    // Clears the samples of the supersampling buffer's pixel row y that lie
    // outside the region; narrows x0..x1 to the rectangle and to the
    // columns of the samples the path clips keep (x0 > x1 when none).
    // rowSpanMost, when given, gets the most ranges apart
    // (SpanScanner::SpansApart) that any of the four sample rows keeps
    // inside the path clips, 0 when there are none: a fill painted through
    // the clips reaches its row's memory at each such range, as it does at
    // its own spans apart.
    void clipAALine(RasterBitmap* buffer, int* x0, int* x1, int y, int* rowSpanMost = nullptr) const;

    int getClipCount() const;
    // What the working blocks kept for the next path clip hold, in bytes.
    int64_t keptBytes() const;

    bool antialias;
    double xMin, yMin, xMax, yMax;
    int pixelMinX, pixelMinY, pixelMaxX, pixelMaxY;

    // Whether this clip and other hold the very same path clips (not equal
    // copies of them): what a copy shares until either sets a clip path.
    bool sharesPathClipsWith(const RasterClip& other) const { return newest == other.newest; }

private:
    struct PathClip;

    void setPixelBounds();
    void setEmpty();
    // Narrows the rectangle to the box of what a path clip's scanner keeps.
    void narrowToScanner(const SpanScanner& scanner);

    // The kept working blocks: made with the region, shared by its copies
    // and held by each path clip that took blocks from them, so that they
    // outlive it.
    struct Scratch;
    RefPtr<Scratch> scratch;
    // The newest path clip, which links to the older ones; null when there
    // is none.
    RefPtr<PathClip> newest;
};
