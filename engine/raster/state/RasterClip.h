// RasterClip: the clip region of a rasterizer state, a rectangle (kept in
// doubles, with its integer pixel bounds) intersected with any number of
// path clips. Each path clip is a sorted FlattenedPath (on the sample grid
// when anti-aliasing) with its fill rule and a SpanScanner over it. A clip
// path that flattens to an axis-parallel rectangle narrows the rectangle
// instead of adding a path clip.
#pragma once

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

    int getClipCount() const { return clipCount; }

    bool antialias;
    double xMin, yMin, xMax, yMax;
    int pixelMinX, pixelMinY, pixelMaxX, pixelMaxY;

private:
    void grow(int n);
    void setPixelBounds();

    FlattenedPath** clipPaths = nullptr;
    unsigned char* clipEvenOdd = nullptr;
    SpanScanner** clipScanners = nullptr;
    int clipCount = 0;
    int clipCapacity = 0;
};
