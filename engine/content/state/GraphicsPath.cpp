#include "content/state/GraphicsPath.h"

#include <cstring>

#include "foundation/Memory.h"

namespace {
constexpr int kInitialCapacity = 16;
}

// ---- GraphicsSubpath ----

GraphicsSubpath::GraphicsSubpath(double x, double y) {
    grow(kInitialCapacity);
    pointX[0] = x;
    pointY[0] = y;
    isControlPoint[0] = 0;
    pointCount = 1;
}

GraphicsSubpath::~GraphicsSubpath() {
    memFree(pointX);
    memFree(pointY);
    memFree(isControlPoint);
}

// Sets the capacity to newCapacity (above the current one).
void GraphicsSubpath::grow(int newCapacity) {
    pointX = static_cast<double*>(memReallocArray(pointX, newCapacity, sizeof(double)));
    pointY = static_cast<double*>(memReallocArray(pointY, newCapacity, sizeof(double)));
    isControlPoint = static_cast<int*>(memReallocArray(isControlPoint, newCapacity, sizeof(int)));
    pointCapacity = newCapacity;
}

GraphicsSubpath* GraphicsSubpath::copy() const {
    GraphicsSubpath* s = new GraphicsSubpath();
    s->grow(pointCapacity);
    std::memcpy(s->pointX, pointX, sizeof(double) * static_cast<size_t>(pointCount));
    std::memcpy(s->pointY, pointY, sizeof(double) * static_cast<size_t>(pointCount));
    std::memcpy(s->isControlPoint, isControlPoint, sizeof(int) * static_cast<size_t>(pointCount));
    s->pointCount = pointCount;
    s->closed = closed;
    return s;
}

void GraphicsSubpath::lineTo(double x, double y) {
    if (pointCount == pointCapacity) grow(2 * pointCapacity);
    pointX[pointCount] = x;
    pointY[pointCount] = y;
    isControlPoint[pointCount] = 0;
    ++pointCount;
}

void GraphicsSubpath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (pointCapacity < pointCount + 3) grow(2 * pointCapacity);
    const double xs[3] = {x1, x2, x3};
    const double ys[3] = {y1, y2, y3};
    for (int i = 0; i < 3; ++i) {
        pointX[pointCount] = xs[i];
        pointY[pointCount] = ys[i];
        isControlPoint[pointCount] = i < 2;
        ++pointCount;
    }
}

void GraphicsSubpath::close() {
    if (pointX[pointCount - 1] != pointX[0] || pointY[pointCount - 1] != pointY[0]) {
        lineTo(pointX[0], pointY[0]);
    }
    closed = true;
}

// ---- GraphicsPath ----

GraphicsPath::GraphicsPath() {
    subpaths = static_cast<GraphicsSubpath**>(memAllocArray(kInitialCapacity, sizeof(GraphicsSubpath*)));
    subpathCapacity = kInitialCapacity;
}

GraphicsPath::~GraphicsPath() {
    for (int i = 0; i < subpathCount; ++i) delete subpaths[i];
    memFree(subpaths);
}

GraphicsPath* GraphicsPath::copy() const {
    GraphicsPath* p = new GraphicsPath();
    p->hasPendingMove = hasPendingMove;
    p->pendingX = pendingX;
    p->pendingY = pendingY;
    p->subpaths = static_cast<GraphicsSubpath**>(
        memReallocArray(p->subpaths, subpathCapacity, sizeof(GraphicsSubpath*)));
    p->subpathCapacity = subpathCapacity;
    for (int i = 0; i < subpathCount; ++i) {
        p->subpaths[i] = subpaths[i]->copy();
        p->subpathCount = i + 1;
    }
    return p;
}

void GraphicsPath::moveTo(double x, double y) {
    hasPendingMove = true;
    pendingX = x;
    pendingY = y;
}

void GraphicsPath::appendSubpath(GraphicsSubpath* subpath) {
    if (subpathCount == subpathCapacity) {
        subpaths = static_cast<GraphicsSubpath**>(
            memReallocArray(subpaths, 2 * subpathCapacity, sizeof(GraphicsSubpath*)));
        subpathCapacity *= 2;
    }
    subpaths[subpathCount++] = subpath;
}

void GraphicsPath::openSubpathIfNeeded() {
    if (hasPendingMove) {
        appendSubpath(new GraphicsSubpath(pendingX, pendingY));
        hasPendingMove = false;
    } else if (subpathCount > 0 && subpaths[subpathCount - 1]->isClosed()) {
        const GraphicsSubpath* last = subpaths[subpathCount - 1];
        appendSubpath(new GraphicsSubpath(last->getLastX(), last->getLastY()));
    }
}

void GraphicsPath::lineTo(double x, double y) {
    if (!hasCurrentPoint()) return;
    openSubpathIfNeeded();
    subpaths[subpathCount - 1]->lineTo(x, y);
}

void GraphicsPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!hasCurrentPoint()) return;
    openSubpathIfNeeded();
    subpaths[subpathCount - 1]->curveTo(x1, y1, x2, y2, x3, y3);
}

void GraphicsPath::closePath() {
    if (!hasCurrentPoint()) return;
    if (hasPendingMove) {
        appendSubpath(new GraphicsSubpath(pendingX, pendingY));
        hasPendingMove = false;
    }
    subpaths[subpathCount - 1]->close();
}
