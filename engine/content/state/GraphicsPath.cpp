#include "content/state/GraphicsPath.h"

#include <climits>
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

GraphicsSubpath::~GraphicsSubpath() = default;

// Sets the capacity to newCapacity (above the current one).
void GraphicsSubpath::grow(int newCapacity) {
    memReallocInto(pointX, newCapacity);
    memReallocInto(pointY, newCapacity);
    memReallocInto(isControlPoint, newCapacity);
    pointCapacity = newCapacity;
}

GraphicsSubpath* GraphicsSubpath::copy() const {
    std::unique_ptr<GraphicsSubpath> s(new GraphicsSubpath());
    s->grow(pointCapacity);
    std::memcpy(s->pointX.get(), pointX.get(), sizeof(double) * static_cast<size_t>(pointCount));
    std::memcpy(s->pointY.get(), pointY.get(), sizeof(double) * static_cast<size_t>(pointCount));
    std::memcpy(s->isControlPoint.get(), isControlPoint.get(),
                sizeof(int) * static_cast<size_t>(pointCount));
    s->pointCount = pointCount;
    s->closed = closed;
    return s.release();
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
    subpaths.reserve(kInitialCapacity);
    subpathCapacity = kInitialCapacity;
}

GraphicsPath::~GraphicsPath() = default;

GraphicsPath* GraphicsPath::copy() const {
    auto p = std::make_unique<GraphicsPath>();
    p->hasPendingMove = hasPendingMove;
    p->pendingX = pendingX;
    p->pendingY = pendingY;
    p->subpaths.reserve(static_cast<size_t>(subpathCapacity));
    p->subpathCapacity = subpathCapacity;
    for (int i = 0; i < subpathCount; ++i) {
        p->subpaths.emplace_back(subpaths[static_cast<size_t>(i)]->copy());
        p->subpathCount = i + 1;
    }
    return p.release();
}

void GraphicsPath::moveTo(double x, double y) {
    hasPendingMove = true;
    pendingX = x;
    pendingY = y;
}

void GraphicsPath::appendSubpath(std::unique_ptr<GraphicsSubpath> subpath) {
    if (subpathCount == subpathCapacity) {
        if (subpathCapacity > INT_MAX / 2) throw MemoryException();
        subpaths.reserve(2 * static_cast<size_t>(subpathCapacity));
        subpathCapacity *= 2;
    }
    subpaths.push_back(std::move(subpath));
    ++subpathCount;
}

void GraphicsPath::openSubpathIfNeeded() {
    if (hasPendingMove) {
        appendSubpath(std::make_unique<GraphicsSubpath>(pendingX, pendingY));
        hasPendingMove = false;
    } else if (subpathCount > 0 && subpaths[static_cast<size_t>(subpathCount) - 1]->isClosed()) {
        const GraphicsSubpath* last = subpaths[static_cast<size_t>(subpathCount) - 1].get();
        appendSubpath(std::make_unique<GraphicsSubpath>(last->getLastX(), last->getLastY()));
    }
}

void GraphicsPath::lineTo(double x, double y) {
    if (!hasCurrentPoint()) return;
    openSubpathIfNeeded();
    subpaths[static_cast<size_t>(subpathCount) - 1]->lineTo(x, y);
}

void GraphicsPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!hasCurrentPoint()) return;
    openSubpathIfNeeded();
    subpaths[static_cast<size_t>(subpathCount) - 1]->curveTo(x1, y1, x2, y2, x3, y3);
}

void GraphicsPath::closePath() {
    if (!hasCurrentPoint()) return;
    if (hasPendingMove) {
        appendSubpath(std::make_unique<GraphicsSubpath>(pendingX, pendingY));
        hasPendingMove = false;
    }
    subpaths[static_cast<size_t>(subpathCount) - 1]->close();
}
