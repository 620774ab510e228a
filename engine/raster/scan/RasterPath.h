// RasterPath: a path built point by point, in whatever space its caller
// works in: the device's page paths, glyph outlines, dash pieces and stroke
// outlines. Points and their flag bytes live in two parallel flat arrays;
// stroke-adjustment hints name pairs of parallel edges that FlattenedPath
// snaps to the pixel grid.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"
#include "raster/RasterTypes.h"

// Bits of a point's flag byte.
namespace PathPointFlag {
constexpr uint8_t firstOfSubpath = 0x01;
constexpr uint8_t lastOfSubpath = 0x02;
constexpr uint8_t closedSubpath = 0x04;  // on the first and last point of a closed subpath
constexpr uint8_t curveControl = 0x08;   // a control point of a cubic Bezier curve
}  // namespace PathPointFlag

// The most a block kept from one path to the next (a path's points, a
// fill's working blocks) may hold: a larger one is freed after use, so that
// one huge path does not keep its memory for the rest of the page.
constexpr int64_t kKeptBlockBytes = int64_t(1) << 20;

struct RasterPoint {
    double x, y;
};

// Points edge0, edge0 + 1 and edge1, edge1 + 1 form two parallel edges;
// points firstPoint..lastPoint are moved by the hint.
struct StrokeAdjustHint {
    int edge0, edge1;
    int firstPoint, lastPoint;
};

class RasterPath {
public:
    RasterPath() = default;
    ~RasterPath();
    RasterPath(const RasterPath&) = delete;
    RasterPath& operator=(const RasterPath&) = delete;

    RasterResult moveTo(double x, double y);
    RasterResult lineTo(double x, double y);
    RasterResult curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    RasterResult close(bool force);
    // Adds the closed subpath of curves cubic curves through points: the
    // start, then each curve's two control points and end. The same as
    // moveTo, curveTo for each curve and close(false), in one step when the
    // path has no open subpath and the last end is the start.
    void addClosedCurves(const RasterPoint* points, int curves);
    // Adds the closed subpath of lines through count points: the same as
    // moveTo the first, lineTo each of the others and close(force), in one
    // step when the path has no open subpath.
    void addClosedLines(const RasterPoint* points, int count, bool force);
    void addStrokeAdjustHint(int edge0, int edge1, int firstPoint, int lastPoint) {
        if (hintCount == hintCapacity) growHints();
        hints[hintCount++] = {edge0, edge1, firstPoint, lastPoint};
    }
    // Appends the other path's points and flags (not its hints).
    void appendPath(const RasterPath& other);
    void translate(double dx, double dy);
    // Empties the path for reuse. Its blocks are kept for the points to
    // come, unless one holds more than keepBytes: then it is freed.
    void clear(int64_t keepBytes);
    // The bytes of the blocks the path holds.
    int64_t heldBytes() const {
        return int64_t(pathCapacity) * int64_t(sizeof(RasterPoint) + sizeof(uint8_t)) +
               int64_t(hintCapacity) * int64_t(sizeof(StrokeAdjustHint));
    }
    bool currentPoint(double* x, double* y) const;
    bool hasCurrentPoint() const { return subpathStart < pathLength; }

    int getLength() const { return pathLength; }
    const RasterPoint* getPoints() const { return points.get(); }
    // The points, to be overwritten by a user that uses the path up (a fill
    // that takes them into device space where they lie).
    RasterPoint* mutablePoints() { return points.get(); }
    const uint8_t* getFlags() const { return pointFlags.get(); }
    int getHintCount() const { return hintCount; }
    const StrokeAdjustHint* getHints() const { return hints.get(); }

private:
    // Room for n more points (grown out of line when full).
    void reserve(int n) {
        if (int64_t(pathLength) + n > pathCapacity) grow(n);
    }
    void grow(int n);
    // Room for one more hint.
    void growHints();
    // addClosedCurves through moveTo, curveTo and close.
    void addCurvesOneByOne(const RasterPoint* points, int curves);
    // addClosedLines through moveTo, lineTo and close.
    void addLinesOneByOne(const RasterPoint* points, int count, bool force);
    void appendPoint(double x, double y, uint8_t flags) {
        points[pathLength] = {x, y};
        pointFlags[pathLength] = flags;
        ++pathLength;
    }

    MemArray<RasterPoint> points;
    MemArray<uint8_t> pointFlags;
    int pathLength = 0;
    int pathCapacity = 0;
    int subpathStart = 0;
    MemArray<StrokeAdjustHint> hints;
    int hintCount = 0;
    int hintCapacity = 0;
};

// The builders are inline: outlines of many small strokes call them for
// every point.
inline RasterResult RasterPath::moveTo(double x, double y) {
    if (subpathStart == pathLength - 1) return RasterResult::SinglePointSubpath;
    reserve(1);
    subpathStart = pathLength;
    appendPoint(x, y, PathPointFlag::firstOfSubpath | PathPointFlag::lastOfSubpath);
    return RasterResult::Done;
}

inline RasterResult RasterPath::lineTo(double x, double y) {
    if (!hasCurrentPoint()) return RasterResult::NoCurrentPoint;
    reserve(1);
    pointFlags[pathLength - 1] &= static_cast<uint8_t>(~PathPointFlag::lastOfSubpath);
    appendPoint(x, y, PathPointFlag::lastOfSubpath);
    return RasterResult::Done;
}

inline RasterResult RasterPath::curveTo(double x1, double y1, double x2, double y2,
                                        double x3, double y3) {
    if (!hasCurrentPoint()) return RasterResult::NoCurrentPoint;
    reserve(3);
    pointFlags[pathLength - 1] &= static_cast<uint8_t>(~PathPointFlag::lastOfSubpath);
    appendPoint(x1, y1, PathPointFlag::curveControl);
    appendPoint(x2, y2, PathPointFlag::curveControl);
    appendPoint(x3, y3, PathPointFlag::lastOfSubpath);
    return RasterResult::Done;
}

inline RasterResult RasterPath::close(bool force) {
    if (!hasCurrentPoint()) return RasterResult::NoCurrentPoint;
    const RasterPoint first = points[subpathStart];
    const RasterPoint last = points[pathLength - 1];
    if (force || subpathStart == pathLength - 1 || first.x != last.x || first.y != last.y) {
        lineTo(first.x, first.y);
    }
    pointFlags[subpathStart] |= PathPointFlag::closedSubpath;
    pointFlags[pathLength - 1] |= PathPointFlag::closedSubpath;
    subpathStart = pathLength;
    return RasterResult::Done;
}

inline void RasterPath::addClosedCurves(const RasterPoint* p, int curves) {
    const int count = 1 + 3 * curves;
    if (curves <= 0 || subpathStart != pathLength || p[count - 1].x != p[0].x ||
        p[count - 1].y != p[0].y) {
        addCurvesOneByOne(p, curves);
        return;
    }
    reserve(count);
    RasterPoint* out = points.get() + pathLength;
    uint8_t* flags = pointFlags.get() + pathLength;
    // Unrolled: a caller's constant number of curves (a circle's four) makes
    // straight stores of its points, without a loop to mispredict the end of.
#pragma GCC unroll 13
    for (int k = 0; k < count; ++k) out[k] = p[k];
    flags[0] = PathPointFlag::firstOfSubpath | PathPointFlag::closedSubpath;
#pragma GCC unroll 4
    for (int c = 0; c < curves; ++c) {
        flags[3 * c + 1] = PathPointFlag::curveControl;
        flags[3 * c + 2] = PathPointFlag::curveControl;
        flags[3 * c + 3] = 0;
    }
    flags[count - 1] = PathPointFlag::lastOfSubpath | PathPointFlag::closedSubpath;
    pathLength += count;
    subpathStart = pathLength;
}

inline void RasterPath::addClosedLines(const RasterPoint* p, int count, bool force) {
    if (count < 2 || subpathStart != pathLength) {
        addLinesOneByOne(p, count, force);
        return;
    }
    // close adds the start again unless the last point is the start.
    const bool back = force || p[count - 1].x != p[0].x || p[count - 1].y != p[0].y;
    reserve(count + 1);
    RasterPoint* out = points.get() + pathLength;
    uint8_t* flags = pointFlags.get() + pathLength;
    for (int k = 0; k < count; ++k) {
        out[k] = p[k];
        flags[k] = 0;
    }
    out[count] = p[0];
    const int length = count + int(back);
    flags[0] = PathPointFlag::firstOfSubpath | PathPointFlag::closedSubpath;
    flags[length - 1] = PathPointFlag::lastOfSubpath | PathPointFlag::closedSubpath;
    pathLength += length;
    subpathStart = pathLength;
}
