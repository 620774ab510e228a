// GraphicsPath and GraphicsSubpath: the path the path operators build, in
// user space. A subpath is a first point followed by line segments (one
// on-curve point each) and cubic Bezier segments (two control points and an
// on-curve point). A moveto only records a pending point; the next segment
// opens a subpath there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Memory.h"

class GraphicsSubpath {
public:
    GraphicsSubpath(double x, double y);
    ~GraphicsSubpath();
    GraphicsSubpath(const GraphicsSubpath&) = delete;
    GraphicsSubpath& operator=(const GraphicsSubpath&) = delete;

    // A new subpath with the same points, flags and closed state, with room
    // for its points.
    GraphicsSubpath* copy() const;

    void lineTo(double x, double y) {
        if (pointCount == pointCapacity) grow(2 * pointCapacity);
        append(x, y, false);
    }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Appends the first point unless the last equals it, then marks the
    // subpath closed.
    void close();
    // Starts the subpath over at (x, y), open, keeping its block.
    void restart(double x, double y);

    int getPointCount() const { return pointCount; }
    int getPointCapacity() const { return pointCapacity; }
    double getX(int i) const { return points()[i].x; }
    double getY(int i) const { return points()[i].y; }
    bool isControl(int i) const { return controlFlags()[i] != 0; }
    bool isClosed() const { return closed; }
    double getLastX() const { return getX(pointCount - 1); }
    double getLastY() const { return getY(pointCount - 1); }

private:
    struct Point {
        double x, y;
    };
    GraphicsSubpath() = default;
    void grow(int needed);
    void append(double x, double y, bool control) {
        points()[pointCount] = {x, y};
        controlFlags()[pointCount] = control ? 1 : 0;
        ++pointCount;
    }
    Point* points() const { return reinterpret_cast<Point*>(block.get()); }
    unsigned char* controlFlags() const {
        return block.get() + size_t(pointCapacity) * sizeof(Point);
    }

    // One block per subpath (a path may hold millions of small ones): the
    // points, then a control flag for each.
    MemArray<unsigned char> block;
    int pointCount = 0;
    int pointCapacity = 0;
    bool closed = false;
};

class GraphicsPath {
public:
    GraphicsPath();
    ~GraphicsPath();
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;

    // A new deep copy (the same slots for subpaths, the pending move and
    // every subpath).
    GraphicsPath* copy() const;
    // Empties the path for the next one. The first few subpaths are kept to
    // be started over, up to a bound on their points' room in all, so that
    // a page of millions of small paths does not allocate and free them for
    // each, nor a long path drawn again and again grow its room anew; a
    // path of many subpaths, or of longer ones, gives their memory back.
    void clear();
    // Takes the subpaths `from` keeps for its next path, as many as this
    // path's bound leaves room for, so that their room outlives `from` (a
    // form's path, made afresh at every draw, hands it back to the page's).
    void takeSpareSubpaths(GraphicsPath* from);

    void moveTo(double x, double y);
    // lineTo, curveTo and closePath need hasCurrentPoint(); without one they
    // do nothing.
    void lineTo(double x, double y) {
        // The common case in place: a segment more for the open last subpath.
        if (!hasPendingMove && subpathCount > 0) {
            GraphicsSubpath* last = subpaths[static_cast<size_t>(subpathCount) - 1].get();
            if (!last->isClosed()) {
                last->lineTo(x, y);
                return;
            }
        }
        lineToNewSubpath(x, y);
    }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void closePath();

    bool hasCurrentPoint() const { return subpathCount > 0 || hasPendingMove; }
    bool hasSubpaths() const { return subpathCount > 0; }
    int getSubpathCount() const { return subpathCount; }
    int getSubpathCapacity() const { return subpathCapacity; }
    GraphicsSubpath* getSubpath(int i) const { return subpaths[static_cast<size_t>(i)].get(); }

private:
    // Opens a subpath for the next segment when a move is pending or the
    // last subpath is closed.
    void openSubpathIfNeeded();
    // lineTo when a subpath is to be opened first (or there is no current
    // point).
    void lineToNewSubpath(double x, double y);
    void appendSubpath(std::unique_ptr<GraphicsSubpath> subpath);
    // A subpath starting at (x, y): a kept one started over, or a new one.
    std::unique_ptr<GraphicsSubpath> newSubpath(double x, double y);

    bool hasPendingMove = false;
    double pendingX = 0;
    double pendingY = 0;
    std::vector<std::unique_ptr<GraphicsSubpath>> subpaths;  // subpathCount of them
    int subpathCount = 0;
    int subpathCapacity = 0;  // slots set aside: 16, doubled when full
    // Subpaths kept by clear() for newSubpath, and their points' room in all.
    std::vector<std::unique_ptr<GraphicsSubpath>> spare;
    int64_t sparePoints = 0;
};
