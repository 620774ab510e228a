#include "content/state/GraphicsPath.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/Memory.h"

namespace {
constexpr int kInitialCapacity = 16;
// Points a subpath starts with room for: a rectangle's five (most subpaths
// are lines, rectangles or one curve). A path may hold millions of small
// subpaths, so room for more would cost far more than the growing does.
constexpr int kInitialSubpathPoints = 5;
// What clear() keeps for the next path: this many subpaths, with room for
// this many points in all (some 4.5 megabytes). A long subpath drawn again
// and again (a curve or a clip of thousands of pieces in a form drawn at
// every use) finds its room kept instead of growing it anew from nothing at
// each draw; a longer one gives its memory back.
constexpr size_t kKeptSubpaths = 16;
constexpr int64_t kKeptPoints = 1 << 18;
}

// ---- GraphicsSubpath ----

GraphicsSubpath::GraphicsSubpath(double x, double y) {
    grow(kInitialSubpathPoints);
    append(x, y, false);
}

GraphicsSubpath::~GraphicsSubpath() = default;

// Sets the capacity to newCapacity (above the current one).
void GraphicsSubpath::grow(int newCapacity) {
    const int entry = static_cast<int>(sizeof(Point) + 1);
    MemArray<unsigned char> grown(static_cast<unsigned char*>(memAllocArray(newCapacity, entry)));
    if (pointCount > 0) {
        std::memcpy(grown.get(), block.get(), sizeof(Point) * size_t(pointCount));
        std::memcpy(grown.get() + sizeof(Point) * size_t(newCapacity), controlFlags(),
                    size_t(pointCount));
    }
    block = std::move(grown);
    pointCapacity = newCapacity;
}

GraphicsSubpath* GraphicsSubpath::copy() const {
    std::unique_ptr<GraphicsSubpath> s(new GraphicsSubpath());
    // Room for its points only: a kept subpath started over may have far
    // more room than it uses.
    s->grow(std::max(pointCount, kInitialSubpathPoints));
    std::memcpy(s->points(), points(), sizeof(Point) * static_cast<size_t>(pointCount));
    std::memcpy(s->controlFlags(), controlFlags(), static_cast<size_t>(pointCount));
    s->pointCount = pointCount;
    s->closed = closed;
    return s.release();
}

void GraphicsSubpath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (pointCapacity < pointCount + 3) grow(2 * pointCapacity);
    append(x1, y1, true);
    append(x2, y2, true);
    append(x3, y3, false);
}

void GraphicsSubpath::close() {
    if (getLastX() != getX(0) || getLastY() != getY(0)) lineTo(getX(0), getY(0));
    closed = true;
}

void GraphicsSubpath::restart(double x, double y) {
    pointCount = 0;
    closed = false;
    append(x, y, false);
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

void GraphicsPath::clear() {
    hasPendingMove = false;
    pendingX = 0;
    pendingY = 0;
    const size_t kept = spare.size();
    for (auto& s : subpaths) {
        const int room = s->getPointCapacity();
        if (spare.size() < kKeptSubpaths && sparePoints + room <= kKeptPoints) {
            sparePoints += room;
            spare.push_back(std::move(s));
        }
    }
    // newSubpath takes the last spare: the next path's first subpath gets
    // the room of this path's first.
    std::reverse(spare.begin() + static_cast<std::ptrdiff_t>(kept), spare.end());
    subpaths.clear();
    subpathCount = 0;
    if (subpathCapacity > kInitialCapacity) {
        std::vector<std::unique_ptr<GraphicsSubpath>>().swap(subpaths);
        subpaths.reserve(kInitialCapacity);
        subpathCapacity = kInitialCapacity;
    }
}

void GraphicsPath::takeSpareSubpaths(GraphicsPath* from) {
    if (!from || from == this) return;
    for (auto& s : from->spare) {
        const int room = s->getPointCapacity();
        if (spare.size() < kKeptSubpaths && sparePoints + room <= kKeptPoints) {
            sparePoints += room;
            spare.push_back(std::move(s));
        }
    }
    from->spare.clear();
    from->sparePoints = 0;
}

std::unique_ptr<GraphicsSubpath> GraphicsPath::newSubpath(double x, double y) {
    if (spare.empty()) return std::make_unique<GraphicsSubpath>(x, y);
    std::unique_ptr<GraphicsSubpath> s = std::move(spare.back());
    spare.pop_back();
    sparePoints -= s->getPointCapacity();
    s->restart(x, y);
    return s;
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
        appendSubpath(newSubpath(pendingX, pendingY));
        hasPendingMove = false;
    } else if (subpathCount > 0 && subpaths[static_cast<size_t>(subpathCount) - 1]->isClosed()) {
        const GraphicsSubpath* last = subpaths[static_cast<size_t>(subpathCount) - 1].get();
        appendSubpath(newSubpath(last->getLastX(), last->getLastY()));
    }
}

void GraphicsPath::lineToNewSubpath(double x, double y) {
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
        appendSubpath(newSubpath(pendingX, pendingY));
        hasPendingMove = false;
    }
    subpaths[static_cast<size_t>(subpathCount) - 1]->close();
}
