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

RasterResult RasterPath::moveTo(double x, double y) {
    if (subpathStart == pathLength - 1) return RasterResult::SinglePointSubpath;
    reserve(1);
    subpathStart = pathLength;
    appendPoint(x, y, firstOfSubpath | lastOfSubpath);
    return RasterResult::Done;
}

RasterResult RasterPath::lineTo(double x, double y) {
    if (!hasCurrentPoint()) return RasterResult::NoCurrentPoint;
    reserve(1);
    pointFlags[pathLength - 1] &= static_cast<uint8_t>(~lastOfSubpath);
    appendPoint(x, y, lastOfSubpath);
    return RasterResult::Done;
}

RasterResult RasterPath::curveTo(double x1, double y1, double x2, double y2, double x3,
                                 double y3) {
    if (!hasCurrentPoint()) return RasterResult::NoCurrentPoint;
    reserve(3);
    pointFlags[pathLength - 1] &= static_cast<uint8_t>(~lastOfSubpath);
    appendPoint(x1, y1, curveControl);
    appendPoint(x2, y2, curveControl);
    appendPoint(x3, y3, lastOfSubpath);
    return RasterResult::Done;
}

RasterResult RasterPath::close(bool force) {
    if (!hasCurrentPoint()) return RasterResult::NoCurrentPoint;
    const RasterPoint first = points[subpathStart];
    const RasterPoint last = points[pathLength - 1];
    if (force || subpathStart == pathLength - 1 || first.x != last.x || first.y != last.y) {
        lineTo(first.x, first.y);
    }
    pointFlags[subpathStart] |= closedSubpath;
    pointFlags[pathLength - 1] |= closedSubpath;
    subpathStart = pathLength;
    return RasterResult::Done;
}

void RasterPath::addStrokeAdjustHint(int edge0, int edge1, int firstPoint, int lastPoint) {
    if (hintCount == hintCapacity) {
        int capacity = growCapacity(hintCapacity, int64_t(hintCount) + 1, 8);
        memReallocInto(hints, capacity);
        hintCapacity = capacity;
    }
    hints[hintCount++] = {edge0, edge1, firstPoint, lastPoint};
}

void RasterPath::appendPath(const RasterPath& other) {
    const int base = pathLength;
    if (other.pathLength == 0) {
        subpathStart = base + other.subpathStart;
        return;
    }
    reserve(other.pathLength);
    std::memcpy(points.get() + base, other.points.get(),
                sizeof(RasterPoint) * size_t(other.pathLength));
    std::memcpy(pointFlags.get() + base, other.pointFlags.get(), size_t(other.pathLength));
    pathLength += other.pathLength;
    subpathStart = base + other.subpathStart;
}

void RasterPath::clear(int64_t keepBytes) {
    pathLength = 0;
    subpathStart = 0;
    hintCount = 0;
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
    if (!hasCurrentPoint()) return false;
    *x = points[pathLength - 1].x;
    *y = points[pathLength - 1].y;
    return true;
}
