/*
 * Holds the parts of a path that run less often than the inline builders: growth, the
 * point-by-point fallbacks, appending, emptying and shifting. The point and flag arrays share one
 * length and one capacity, so they grow and are freed together; hints have their own. A subpath is
 * open while subpathStart is below pathLength.
 */
#include "raster/scan/RasterPath.h"

#include <cstring>

#include "foundation/Memory.h"
#include "raster/RasterMath.h"

using namespace PathPointFlag;

RasterPath::~RasterPath() = default;

void RasterPath::grow(int n) {
    int64_t needed = int64_t(pathLength) + n;
    int capacity = growCapacity(pathCapacity, needed, 32);
    memReallocInto(points, capacity);
    memReallocInto(pointFlags, capacity);
    pathCapacity = capacity;
}

void RasterPath::addCurvesOneByOne(const RasterPoint* p, int curves) {
    moveTo(p[0].x, p[0].y);
    for (int c = 0; c < curves; ++c) {
        // Curve c starts after the start point and 3 points per earlier curve: c = 1 reads p[4] to
        // p[6].
        const RasterPoint* q = p + 1 + 3 * c;
        curveTo(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y);
    }
    close(false);
}

void RasterPath::addLinesOneByOne(const RasterPoint* p, int count, bool force) {
    if (count <= 0) return;
    moveTo(p[0].x, p[0].y);
    for (int k = 1; k < count; ++k) lineTo(p[k].x, p[k].y);
    close(force);
}

void RasterPath::growHints() {
    int capacity = growCapacity(hintCapacity, int64_t(hintCount) + 1, 8);
    memReallocInto(hints, capacity);
    hintCapacity = capacity;
}

void RasterPath::appendPath(const RasterPath& other) {
    const int base = pathLength;
    if (other.pathLength == 0) {
        // An open subpath here ends without being closed, even when nothing is appended.
        subpathStart = base + other.subpathStart;
        return;
    }
    reserve(other.pathLength);
    std::memcpy(points.get() + base, other.points.get(),
                sizeof(RasterPoint) * size_t(other.pathLength));
    std::memcpy(pointFlags.get() + base, other.pointFlags.get(), size_t(other.pathLength));
    pathLength += other.pathLength;
    // If the other path's last subpath is open, it stays open here and can be continued.
    subpathStart = base + other.subpathStart;
}

void RasterPath::clear(int64_t keepBytes) {
    pathLength = 0;
    subpathStart = 0;
    hintCount = 0;
    // With 16-byte points and a limit of 1048576, a capacity of 61680 (1048560 bytes) is kept and
    // 61681 is freed.
    if (int64_t(pathCapacity) * int64_t(sizeof(RasterPoint) + sizeof(uint8_t)) > keepBytes) {
        points.reset();
        pointFlags.reset();
        pathCapacity = 0;
    }
    if (int64_t(hintCapacity) * int64_t(sizeof(StrokeAdjustHint)) > keepBytes) {
        hints.reset();
        hintCapacity = 0;
    }
}

void RasterPath::translate(double dx, double dy) {
    for (int i = 0; i < pathLength; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
}

bool RasterPath::currentPoint(double* x, double* y) const {
    // Also false right after close; x and y are then left untouched.
    if (!hasCurrentPoint()) return false;
    *x = points[pathLength - 1].x;
    *y = points[pathLength - 1].y;
    return true;
}
