// RasterClip: the clip region of a rasterizer state, a rectangle (kept in
// doubles, with its integer pixel bounds) intersected with any number of
// path clips. Each path clip is a sorted FlattenedPath (on the sample grid
// when anti-aliasing) with its fill rule and a SpanScanner over it. A clip
// path that flattens to an axis-parallel rectangle narrows the rectangle
// instead of adding a path clip.
#pragma once

#include <memory>
#include <vector>

#include "raster/RasterTypes.h"

class FlattenedPath;
class RasterBitmap;
class RasterPath;
class SpanScanner;

class RasterClip {
public:
    RasterClip(double x0, double y0, double x1, double y1, bool antialias);
    explicit RasterClip(const RasterClip& other);  // copy: new paths and scanners
    RasterClip& operator=(const RasterClip&) = delete;
    ~RasterClip();

    int clipToRect(double x0, double y0, double x1, double y1);
    // matrix: six doubles as in FlattenedPath.
    int clipToPath(const RasterPath& path, const double* matrix, double flatness, bool evenOdd);

    bool testPoint(int x, int y) const;
    // x0..x1, y0..y1: inclusive pixel bounds. Path clips are not consulted.
    ClipResult testRect(int x0, int y0, int x1, int y1) const;
    ClipResult testSpan(int x0, int x1, int y) const;
    // Clears the samples of the supersampling buffer's pixel row y that lie
    // outside the region; narrows x0..x1 to the rectangle.
    void clipAALine(RasterBitmap* buffer, int* x0, int* x1, int y) const;

    int getClipCount() const { return static_cast<int>(clips.size()); }

    bool antialias;
    double xMin, yMin, xMax, yMax;
    int pixelMinX, pixelMinY, pixelMaxX, pixelMaxY;

private:
    void setPixelBounds();
    void addPathClip(std::unique_ptr<FlattenedPath> path, bool evenOdd);

    // One path clip; the scanner reads the path, so it goes first.
    struct PathClip {
        std::unique_ptr<FlattenedPath> path;
        std::unique_ptr<SpanScanner> scanner;
        bool evenOdd;
        PathClip(std::unique_ptr<FlattenedPath> p, bool eo);
        PathClip(PathClip&&) noexcept;
        ~PathClip();
    };
    std::vector<PathClip> clips;
};
