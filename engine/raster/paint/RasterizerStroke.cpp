// Strokes: curves to lines in device-space flatness, dashing, hairlines,
// and the outline builder whose non-zero fill is the stroke (caps, joins and
// stroke-adjustment hints).
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "raster/scan/FlattenedPath.h"
#include "raster/RasterBitmap.h"
#include "raster/state/RasterClip.h"
#include "raster/RasterMath.h"
#include "foundation/ScopeGuard.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"
#include "raster/paint/Rasterizer.h"

using namespace PathPointFlag;

namespace {

// Control-point distance of a quarter circle drawn as one cubic curve, as a
// fraction of the radius.
constexpr double kQuarterCircle = 0.55228475;

uint8_t strokeAlphaByte(double a) {
    if (!(a > 0)) return 0;
    if (a >= 1) return 255;
    return static_cast<uint8_t>(std::floor(a * 255.0 + 0.5));
}

void addCircle(RasterPath* p, double x, double y, double r) {
    const double k = r * kQuarterCircle;
    const RasterPoint circle[13] = {
        {x + r, y},                                  //
        {x + r, y + k}, {x + k, y + r}, {x, y + r},  //
        {x - k, y + r}, {x - r, y + k}, {x - r, y},  //
        {x - r, y - k}, {x - k, y - r}, {x, y - r},  //
        {x + k, y - r}, {x + r, y - k}, {x + r, y},
    };
    p->addClosedCurves(circle, 4);
}

// What scanning a stroke's outline takes at the least, in crossings of
// device rows within top..bottom (sample rows, four to a pixel row, when
// anti-aliased): the two sides of each segment of its centre line cross
// the rows the segment crosses, and a round join or cap (a circle of the
// stroke's device radius) the rows of its diameter twice; and how many
// points its outline takes: a segment's quadrilateral with its caps, and a
// join (a circle when round).
struct StrokeCost {
    int64_t crossings = 0;
    int64_t outlinePoints = 0;
};

StrokeCost strokeCost(const RasterPath& path, const double* m, double top, double bottom,
                      double radius, bool roundJoins, bool roundCaps, int sampleRows) {
    const int n = path.getLength();
    const RasterPoint* pts = path.getPoints();
    const uint8_t* flags = path.getFlags();
    const double diameter = std::min(2 * radius, bottom - top);
    double rows = 0;
    double lastY = 0;
    int64_t segments = 0, subpaths = 0;
    for (int i = 0; i < n; ++i) {
        const double y = m[1] * pts[i].x + m[3] * pts[i].y + m[5];
        if (flags[i] & firstOfSubpath) {
            ++subpaths;
            if (roundCaps && diameter > 0) rows += 4 * diameter;
        } else {
            ++segments;
            const double lo = std::max(std::min(lastY, y), top);
            const double hi = std::min(std::max(lastY, y), bottom);
            if (hi > lo) rows += 2 * (hi - lo);
            if (roundJoins && diameter > 0) rows += 2 * diameter;
        }
        lastY = y;
    }
    StrokeCost cost;
    const double crossings = rows * sampleRows;
    cost.crossings = crossings < 4.0e18 ? int64_t(crossings) : INT64_MAX;
    cost.outlinePoints = segments * (roundJoins ? 24 : 15) + subpaths * 14;
    return cost;
}

// Whether path, made of lines only, is what curvesToLines would make of it:
// the same points with the same flags. That holds for every line built
// through moveTo, lineTo and close; one pieced together otherwise (a subpath
// without its start, a lone point followed by another subpath, a closed end
// away from its start) is rebuilt by curvesToLines.
bool isPlainLine(const RasterPath& path) {
    const int n = path.getLength();
    const RasterPoint* pts = path.getPoints();
    const uint8_t* flags = path.getFlags();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t f = flags[i];
        const bool end = i == n - 1 || (flags[i + 1] & firstOfSubpath);
        uint8_t expected = end ? lastOfSubpath : 0;
        if (f & firstOfSubpath) {
            // A lone point's subpath admits no other after it.
            if (i > 0 && (flags[i - 1] & firstOfSubpath)) return false;
            start = i;
            expected |= firstOfSubpath | (end ? 0 : (f & closedSubpath));
        } else {
            if (i == 0) return false;
            if (end && (f & closedSubpath) != (flags[start] & closedSubpath)) return false;
            if (f & closedSubpath) {
                // Closed at its end, onto its start exactly.
                if (!end || pts[i].x != pts[start].x || pts[i].y != pts[start].y) return false;
                expected |= closedSubpath;
            }
        }
        if (f != expected) return false;
    }
    return n > 0;
}

}  // namespace

// The scale of the current matrix: the square of the longer of its two
// diagonals' half lengths.
double Rasterizer::matrixScale() const {
    const double* m = state->matrix;
    const double d1 = (m[0] + m[2]) * (m[0] + m[2]) + (m[3] + m[1]) * (m[3] + m[1]);
    const double d2 = (m[0] - m[2]) * (m[0] - m[2]) + (m[1] - m[3]) * (m[1] - m[3]);
    return 0.5 * std::max(d1, d2);
}

const RasterPath* Rasterizer::prepareStrokeLine(const RasterPath& path,
                                                std::unique_ptr<RasterPath>* made,
                                                const StrokeWindow* window) {
    // Curves become lines only as far as the page can afford them. A path
    // of lines that curvesToLines would give back point for point serves as
    // it is, with the same charge.
    const int64_t maxPieces = workBudget ? workBudget->affordablePieces() : PageWorkBudget::kMaxPathPieces;
    const RasterPath* p = &path;
    bool cut = false;
    if (isPlainLine(path)) {
        cut = int64_t(path.getLength()) - 1 > maxPieces;
    } else {
        // Undashed, the line is flattened only within the window: beyond
        // it a curve paints nothing, however finely it would be cut, and
        // its chord leaves what is drawn as it was (a dash pattern needs
        // the true lengths).
        made->reset(flattenLine(path, state->matrix, state->flatness, maxPieces, &cut,
                                state->lineDashCount > 0 ? nullptr : window));
        p = made->get();
    }
    if (cut || (workBudget && !workBudget->spendPieces(p->getLength() - PageWorkBudget::kFreePieces))) {
        if (workBudget) workBudget->giveUp();
        made->reset();
        return nullptr;
    }
    if (state->lineDashCount > 0) {
        // The dash's pieces are a line of their own, made only as far as
        // the page can afford them and paid for before the outline is
        // built from them: a fine pattern along a long line makes far more
        // of them than the line has.
        const int64_t maxDashPoints =
            workBudget ? workBudget->affordablePieces() : PageWorkBudget::kMaxPathPieces;
        std::unique_ptr<RasterPath> dashed(dashLine(*p, window, maxDashPoints, &cut));
        if (*made) keepLinePath(std::move(*made));
        *made = std::move(dashed);
        p = made->get();
        if (cut || (workBudget && !workBudget->spendPieces(p->getLength() - PageWorkBudget::kFreePieces))) {
            if (workBudget) workBudget->giveUp();
            made->reset();
            return nullptr;
        }
    }
    return p;
}

bool Rasterizer::payForOutline(const RasterPath& line, double deviceWidth) {
    const RasterClip* clip = state->clip.get();
    const StrokeCost cost =
        strokeCost(line, state->matrix, clip->pixelMinY, double(clip->pixelMaxY) + 1,
                   std::fabs(deviceWidth) / 2, state->lineJoin == 1, state->lineCap == 1,
                   antialiasVectors ? 4 : 1);
    const int64_t maxPoints = workBudget ? workBudget->affordablePieces() : PageWorkBudget::kMaxPathPieces;
    if (cost.outlinePoints > maxPoints || (workBudget && !workBudget->affordsCrossings(cost.crossings))) {
        if (workBudget) workBudget->giveUp();
        return false;
    }
    // Building the outline and setting up its fill are paid for here,
    // before it is built: the fill pays for flattening and scanning it,
    // but not when it finds the outline outside the clip (a stroke just
    // off the clip, within its window's margin), when the building was all
    // the work there was. A short stroke's outline is mostly set-up, a few
    // points at a time: it is paid for from its first point.
    return PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::StrokeOutlinePoints,
                                      cost.outlinePoints + PageWorkBudget::kStrokeSetUpPoints);
}

RasterResult Rasterizer::stroke(const RasterPath& path) {
    if (path.getLength() == 0) return RasterResult::PathEmpty;
    const double s = matrixScale();
    const double w = state->lineWidth;
    const bool thin = s > 0 && s * w * w < minLineWidth * minLineWidth;
    const bool outlined = thin || (bitmap->getMode() == PixelMode::Bilevel ? s > 2 : w != 0);
    // The outline's width in user units (a hairline's is none).
    const double width = thin ? minLineWidth / std::sqrt(s) : outlined ? w : 0;
    const StrokeWindow window = strokeWindow(width);
    // A stroke paints no farther from its line than the window's margin: a
    // path wholly beyond it (a glyph's outline stroked outside the clip)
    // paints nothing, and its line is neither flattened, dashed nor
    // outlined.
    double bx0, by0, bx1, by1;
    if (deviceBox(path, &bx0, &by0, &bx1, &by1) && window.beyond(bx0, by0, bx1, by1)) {
        return RasterResult::Done;
    }
    std::unique_ptr<RasterPath> made;
    const RasterPath* p = prepareStrokeLine(path, &made, &window);
    if (!p) return RasterResult::Done;
    if (p->getLength() == 0) return RasterResult::PathEmpty;
    // An outline is built whole before it is scanned: one whose centre line
    // and round joins and caps alone cross more rows than the page can
    // afford, or whose points it cannot afford to flatten or build, is not
    // built at all.
    if (outlined && !payForOutline(*p, thin ? minLineWidth : std::sqrt(s) * w)) {
        return RasterResult::Done;
    }
    if (outlined) {
        strokeOutline(*p, std::move(made), width);
    } else {
        strokeHairline(*p);
        if (made) keepLinePath(std::move(made));
    }
    return RasterResult::Done;
}

Rasterizer::StrokeWindow Rasterizer::strokeWindow(double width) const {
    StrokeWindow window;
    const double* m = state->matrix;
    std::copy(m, m + 6, window.matrix);
    // How far from its centre line a stroke paints, in device pixels: half
    // its width times the most the matrix stretches a length (at most the
    // root of the sum of its squares), as far again as a miter or square
    // cap reaches out, and two pixels for anti-aliasing and the snapping
    // of stroke adjustment.
    const double stretch = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]);
    double reach = 1;
    if (state->lineJoin == 0) reach = std::max(reach, state->miterLimit);
    if (state->lineCap == 2) reach = std::max(reach, std::sqrt(2.0));
    const double margin = std::fabs(width) / 2 * reach * stretch + 2;
    const RasterClip* clip = state->clip.get();
    window.x0 = clip->pixelMinX - margin;
    window.y0 = clip->pixelMinY - margin;
    window.x1 = clip->pixelMaxX + 1 + margin;
    window.y1 = clip->pixelMaxY + 1 + margin;
    return window;
}

bool Rasterizer::StrokeWindow::span(double ux0, double uy0, double ux1, double uy1, double* t0,
                                     double* t1) const {
    const double* m = matrix;
    const double ax = m[0] * ux0 + m[2] * uy0 + m[4], ay = m[1] * ux0 + m[3] * uy0 + m[5];
    const double bx = m[0] * ux1 + m[2] * uy1 + m[4], by = m[1] * ux1 + m[3] * uy1 + m[5];
    if (!(std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by))) {
        return true;
    }
    if (std::min(ax, bx) >= x0 && std::max(ax, bx) <= x1 && std::min(ay, by) >= y0 &&
        std::max(ay, by) <= y1) {
        return true;
    }
    // The part of the segment within the box, by its parameter (Liang and
    // Barsky's clipping of a line to a rectangle).
    double lo = 0, hi = 1;
    auto edge = [&lo, &hi](double p, double q) {
        if (p == 0) {
            if (q < 0) hi = -1;
            return;
        }
        const double r = q / p;
        if (p < 0) {
            lo = std::max(lo, r);
        } else {
            hi = std::min(hi, r);
        }
    };
    const double dx = bx - ax, dy = by - ay;
    edge(-dx, ax - x0);
    edge(dx, x1 - ax);
    edge(-dy, ay - y0);
    edge(dy, y1 - ay);
    *t0 = lo;
    *t1 = hi;
    return false;
}

RasterPath* Rasterizer::curvesToLines(const RasterPath& path, const double* matrix,
                                      double flatness, int64_t maxPoints, bool* cut) {
    return flattenLine(path, matrix, flatness, maxPoints, cut, nullptr);
}

RasterPath* Rasterizer::flattenLine(const RasterPath& path, const double* matrix, double flatness,
                                    int64_t maxPoints, bool* cut, const StrokeWindow* window) {
    std::unique_ptr<RasterPath> out(new RasterPath());
    const int n = path.getLength();
    const RasterPoint* pts = path.getPoints();
    const uint8_t* flags = path.getFlags();
    const double f2 = flatness * flatness;
    if (cut) *cut = false;
    int i = 0;
    while (i < n) {
        if (out->getLength() > maxPoints) {
            // The rest is left out: the caller refuses the path.
            if (cut) *cut = true;
            break;
        }
        int last;
        if (flags[i] & firstOfSubpath) {
            out->moveTo(pts[i].x, pts[i].y);
            ++i;
            continue;
        }
        if ((flags[i] & curveControl) && i >= 1 && i + 2 < n) {
            const double q[8] = {pts[i - 1].x, pts[i - 1].y, pts[i].x,     pts[i].y,
                                 pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y};
            subdivideCurve(q, matrix, f2, out.get(), window);
            last = i + 2;
        } else {
            out->lineTo(pts[i].x, pts[i].y);
            last = i;
        }
        if (flags[last] & closedSubpath) out->close(false);
        i = last + 1;
    }
    return out.release();
}

// Midpoint subdivision of one cubic, tested in device space: a piece is a
// line when both its inner control points lie within the flatness of its
// chord's midpoint, or when all four of its points lie beyond one side of
// the window (the piece lies within their hull, and so does its chord: the
// stroke of either, its joins and caps paint nothing inside). A fixed table
// of 1025 entries bounds it to 1024 lines.
void Rasterizer::subdivideCurve(const double* q, const double* m, double f2, RasterPath* out,
                                const StrokeWindow* window) {
    constexpr int kMax = 1024;
    struct Piece {
        double x, y, c1x, c1y, c2x, c2y;
    };
    static thread_local Piece table[kMax + 1];
    static thread_local int next[kMax + 1];
    table[0] = {q[0], q[1], q[2], q[3], q[4], q[5]};
    table[kMax].x = q[6];
    table[kMax].y = q[7];
    next[0] = kMax;
    auto tx = [m](double x, double y) { return m[0] * x + m[2] * y + m[4]; };
    auto ty = [m](double x, double y) { return m[1] * x + m[3] * y + m[5]; };
    int i = 0;
    while (i < kMax) {
        const int j = next[i];
        Piece& a = table[i];
        const Piece& b = table[j];
        const double mx = (a.x + b.x) * 0.5, my = (a.y + b.y) * 0.5;
        const double dmx = tx(mx, my), dmy = ty(mx, my);
        const double e1x = tx(a.c1x, a.c1y) - dmx, e1y = ty(a.c1x, a.c1y) - dmy;
        const double e2x = tx(a.c2x, a.c2y) - dmx, e2y = ty(a.c2x, a.c2y) - dmy;
        const double e1 = e1x * e1x + e1y * e1y, e2 = e2x * e2x + e2y * e2y;
        bool beyond = false;
        if (window && j - i > 1 && (e1 > f2 || e2 > f2)) {
            const double xs[4] = {tx(a.x, a.y), e1x + dmx, e2x + dmx, tx(b.x, b.y)};
            const double ys[4] = {ty(a.x, a.y), e1y + dmy, e2y + dmy, ty(b.x, b.y)};
            const auto [xLo, xHi] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
            const auto [yLo, yHi] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
            beyond = window->beyond(xLo, yLo, xHi, yHi);
        }
        if (j - i > 1 && (e1 > f2 || e2 > f2) && !beyond) {
            const double ax = (a.x + a.c1x) * 0.5, ay = (a.y + a.c1y) * 0.5;
            const double bx = (a.c1x + a.c2x) * 0.5, by = (a.c1y + a.c2y) * 0.5;
            const double cx = (a.c2x + b.x) * 0.5, cy = (a.c2y + b.y) * 0.5;
            const double abx = (ax + bx) * 0.5, aby = (ay + by) * 0.5;
            const double bcx = (bx + cx) * 0.5, bcy = (by + cy) * 0.5;
            const int mid = (i + j) / 2;
            table[mid] = {(abx + bcx) * 0.5, (aby + bcy) * 0.5, bcx, bcy, cx, cy};
            a.c1x = ax;
            a.c1y = ay;
            a.c2x = abx;
            a.c2y = aby;
            next[i] = mid;
            next[mid] = j;
            continue;
        }
        out->lineTo(b.x, b.y);
        i = j;
    }
}

RasterPath* Rasterizer::applyDashPattern(const RasterPath& path) {
    return dashLine(path, nullptr, INT64_MAX, nullptr);
}

// Cuts the path into the dash pattern's "on" pieces (user units). A pattern
// with a negative or non-finite entry, or one that would cut the path into
// more than kMaxDashPieces pieces, leaves the path solid. Segments of the
// line that the window leaves out only move the pattern on: their pieces
// are not made.
std::unique_ptr<RasterPath> Rasterizer::takeLinePath() {
    return keptLinePath ? std::move(keptLinePath) : std::make_unique<RasterPath>();
}

void Rasterizer::keepLinePath(std::unique_ptr<RasterPath> path) {
    path->clear(keptBlockBytes);
    keptLinePath = std::move(path);
}

RasterPath* Rasterizer::dashLine(const RasterPath& path, const StrokeWindow* window,
                                 int64_t maxPoints, bool* cut) {
    std::unique_ptr<RasterPath> out = takeLinePath();
    if (cut) *cut = false;
    const int count = state->lineDashCount;
    const double* dash = state->lineDash.get();
    double total = 0;
    bool sane = true;
    for (int i = 0; i < count; ++i) {
        if (!(dash[i] >= 0) || !std::isfinite(dash[i])) sane = false;
        total += dash[i];
    }
    if (count <= 0 || total == 0) return out.release();
    const int n = path.getLength();
    const RasterPoint* pts = path.getPoints();
    const uint8_t* flags = path.getFlags();
    // Walking the pattern along the line measures each of its pieces and
    // moves the pattern on by it, drawn or not: paid for here, before any
    // of it is done, by every stroke that dashes its line. A page that
    // cannot afford it refuses the line.
    if (!PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::DashWalkPieces,
                                    int64_t(n) - PageWorkBudget::kFreePieces)) {
        if (cut) *cut = true;
        return out.release();
    }
    if (sane && std::isfinite(total)) {
        // The bound on the pieces needs no more than the root of the sum of
        // squares: the walk below measures each segment once, exactly.
        double length = 0;
        for (int k = 0; k + 1 < n; ++k) {
            if (flags[k] & lastOfSubpath) continue;
            const double dx = pts[k + 1].x - pts[k].x, dy = pts[k + 1].y - pts[k].y;
            length += std::sqrt(dx * dx + dy * dy);
        }
        const double pieces = length / total * count + n;
        if (!(pieces <= double(kMaxDashPieces))) sane = false;
    } else {
        sane = false;
    }
    if (!sane) {
        if (int64_t(n) > maxPoints) {
            if (cut) *cut = true;
        } else {
            out->appendPath(path);
        }
        return out.release();
    }
    // The pattern comes back to where it was after this length (twice its
    // total when its entries are odd in number: each entry turns it on or
    // off).
    const double period = count % 2 ? 2 * total : total;

    double ph = state->lineDashPhase - std::floor(state->lineDashPhase / total) * total;
    if (!std::isfinite(ph)) ph = 0;
    bool startOn = true;
    int startIndex = 0;
    if (ph > 0) {
        // Rounding can leave ph equal to the total: stop at the last entry.
        while (startIndex < count - 1 && ph >= dash[startIndex]) {
            ph -= dash[startIndex];
            startOn = !startOn;
            ++startIndex;
        }
    }

    // The entries over one period (each entry twice when they are odd in
    // number, on then off), and where each starts, over two periods: the
    // pattern's place after a length is found by search, not entry by
    // entry (a segment beyond the window, the most of a fine pattern along
    // a long line, may pass all of its entries).
    const int64_t periodEntries = count % 2 ? 2 * int64_t(count) : count;
    std::vector<double> starts(size_t(2 * periodEntries + 1));
    std::vector<int> entries(size_t(2 * periodEntries));
    for (int64_t k = 0; k < 2 * periodEntries; ++k) {
        entries[k] = int(k % count);
        starts[k + 1] = starts[k] + dash[entries[k]];
    }

    bool on = startOn;
    int index = startIndex;
    double remaining = 0;
    bool needMove = true;
    // Moves the pattern on by len without making pieces: whole periods at
    // once, then to the entry where the rest ends, as walk would.
    auto advance = [&](double len) {
        if (len > period) len -= std::floor(len / period) * period;
        if (!(len > 0)) return;
        if (remaining >= len) {
            remaining -= len;
            if (remaining > 0) return;
        } else {
            // The entries after this one, from the start of the next: the
            // first whose end reaches the rest of len holds it (the one
            // after, when it ends there exactly). An entry's place in the
            // period tells whether it is on (the pattern starts on).
            const int64_t place = (on == !(index & 1) ? index : index + int64_t(count)) + 1;
            const double target = starts[place] + (len - remaining);
            const double* const first = starts.data() + place + 1;
            const int64_t k = std::lower_bound(first, first + periodEntries - 1, target) - starts.data() - 1;
            index = entries[k];
            on = !(k & 1);
            if (starts[k + 1] > target) {
                remaining = starts[k + 1] - target;
                return;
            }
        }
        on = !on;
        index = index + 1 == count ? 0 : index + 1;
        remaining = dash[index];
    };
    // Makes the pieces of the line from (x0, y0) to (x1, y1).
    auto walk = [&](double x0, double y0, double x1, double y1) {
        double len = std::hypot(x1 - x0, y1 - y0);
        while (len > 0) {
            if (remaining >= len) {
                if (on) {
                    if (needMove) {
                        out->moveTo(x0, y0);
                        needMove = false;
                    }
                    out->lineTo(x1, y1);
                }
                remaining -= len;
                len = 0;
                if (remaining > 0) break;
            } else {
                const double t = remaining / len;
                const double sx = x0 + t * (x1 - x0), sy = y0 + t * (y1 - y0);
                if (on) {
                    if (needMove) {
                        out->moveTo(x0, y0);
                        needMove = false;
                    }
                    out->lineTo(sx, sy);
                }
                x0 = sx;
                y0 = sy;
                len -= remaining;
            }
            on = !on;
            index = index + 1 == count ? 0 : index + 1;
            remaining = dash[index];
            needMove = true;
        }
    };
    int i = 0;
    while (i < n) {
        int j = i;
        while (j < n - 1 && !(flags[j] & lastOfSubpath)) ++j;
        on = startOn;
        index = startIndex;
        remaining = dash[startIndex] - ph;
        needMove = true;
        for (int k = i; k < j; ++k) {
            if (out->getLength() > maxPoints) {
                // The rest is left out: the caller refuses the line.
                if (cut) *cut = true;
                return out.release();
            }
            const double x0 = pts[k].x, y0 = pts[k].y;
            const double x1 = pts[k + 1].x, y1 = pts[k + 1].y;
            double t0 = 0, t1 = 1;
            if (!window || window->span(x0, y0, x1, y1, &t0, &t1)) {
                walk(x0, y0, x1, y1);
                continue;
            }
            // Only the part of the segment within the window is walked; the
            // rest moves the pattern on, and a piece cut by the window's
            // edge ends or starts there, where it paints nothing. An end
            // of the segment within the window is no cut: a piece that
            // runs on across it into the next or from the last segment
            // keeps its join there.
            const double len = std::hypot(x1 - x0, y1 - y0);
            if (t0 > t1) {
                advance(len);
                needMove = true;
                continue;
            }
            if (t0 > 0) {
                advance(t0 * len);
                needMove = true;
            }
            walk(x0 + t0 * (x1 - x0), y0 + t0 * (y1 - y0), x0 + t1 * (x1 - x0), y0 + t1 * (y1 - y0));
            if (t1 < 1) {
                advance((1 - t1) * len);
                needMove = true;
            }
        }
        i = j + 1;
    }
    if (out->getLength() > maxPoints && cut) *cut = true;
    return out.release();
}

void Rasterizer::strokeHairline(const RasterPath& path) {
    FlattenedPath flat(path, state->matrix, state->flatness, false);
    PaintPipe pipe;
    initPipe(&pipe, 0, 0, state->strokePattern.get(), nullptr, strokeAlphaByte(state->strokeAlpha), false,
             false);
    const RasterClip* clip = state->clip.get();
    const int n = flat.getSegmentCount();
    // The rows the segments step through, within the clip's, and the
    // segments themselves are charged before they are painted, at a
    // fraction of a scanned row each (a row of a hairline is one span),
    // more on a bitmap past the caches: a line of many pieces each
    // crossing the page is left out when the page cannot afford it.
    if (workBudget) {
        int64_t rows = int64_t(n) * kHairlineSegmentRows;
        for (int k = 0; k < n; ++k) {
            const FlattenedSegment& s = flat.getSegments()[k];
            const int64_t top = std::max(floorToInt(std::min(s.startY, s.endY)), clip->pixelMinY);
            const int64_t bottom = std::min(floorToInt(std::max(s.startY, s.endY)), clip->pixelMaxY);
            if (bottom >= top) rows += bottom - top + 1;
        }
        if (!workBudget->spendSteppedRows(rows, kHairlineRowWeight * farRowGrowth())) return;
    }
    // The pixels each segment paints (its longer side).
    int64_t touched = 0;
    for (int k = 0; k < n; ++k) {
        const FlattenedSegment& s = flat.getSegments()[k];
        double x0 = s.startX, y0 = s.startY, x1 = s.endX, y1 = s.endY;
        if (y1 < y0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        int x0i = floorToInt(x0), y0i = floorToInt(y0), x1i = floorToInt(x1), y1i = floorToInt(y1);
        const ClipResult r = clip->testRect(std::min(x0i, x1i), y0i, std::max(x0i, x1i), y1i);
        if (r == ClipResult::AllOutside) continue;
        const bool inside = r == ClipResult::AllInside;
        if (!inside && !affordClipRows(y0i, y1i)) break;
        if (y0i == y1i) {
            touched += std::abs(int64_t(x1i) - x0i) + 1;
            drawSpan(&pipe, std::min(x0i, x1i), std::max(x0i, x1i), y0i, inside);
            continue;
        }
        auto xAt = [&s](int y) { return floorToInt((y - s.startY) * s.slopeXPerY + s.startX); };
        if (y0i < clip->pixelMinY) {
            y0i = clip->pixelMinY;
            x0i = xAt(y0i);
        }
        if (y1i > clip->pixelMaxY) {
            y1i = clip->pixelMaxY;
            x1i = xAt(y1i);
        }
        const bool leftToRight = x0i <= x1i;
        touched += std::max<int64_t>(int64_t(y1i) - y0i, std::abs(int64_t(x1i) - x0i)) + 1;
        // Columns recomputed per row can stray a pixel past the box tested
        // above by rounding: painting stays within the clip's columns.
        auto span = [&](int a, int b, int y) {
            if (inside) {
                drawSpan(&pipe, std::max(a, clip->pixelMinX), std::min(b, clip->pixelMaxX), y, true);
            } else {
                drawSpan(&pipe, a, b, y, false);
            }
        };
        int xa = x0i;
        for (int y = y0i; y <= y1i; ++y) {
            const int xb = y < y1i ? xAt(y + 1) : (leftToRight ? x1i + 1 : x1i - 1);
            if (xa == xb) {
                span(xa, xa, y);
            } else if (leftToRight) {
                span(xa, xb - 1, y);
            } else {
                span(xb + 1, xa, y);
            }
            xa = xb;
        }
    }
    spendPixels(touched, pipeWeight(pipe));
}

void Rasterizer::strokeOutline(const RasterPath& line, std::unique_ptr<RasterPath> made,
                               double width) {
    // The outline is built in a path kept from one stroke to the next (its
    // blocks freed after one larger than keptOutlineBytes), so that many
    // small strokes do not allocate one each, nor large ones fault in
    // megabytes of new memory each.
    if (!strokeOutlinePath) strokeOutlinePath = std::make_unique<RasterPath>();
    RasterPath& outline = *strokeOutlinePath;
    const int64_t limit = keptOutlineBytes;
    const ScopeGuard emptied([&outline, limit] { outline.clear(limit); });
    outline.clear(limit);
    appendStrokeOutline(line, width, &outline);
    // A line made for the stroke is done with once its outline is built: a
    // stroke of millions of pieces holds one of them at a time.
    if (made) keepLinePath(std::move(made));
    // The stroke's operators paid for the free pieces of its line: every
    // piece of its outline is paid for.
    fillPathWith(outline, false, state->strokePattern.get(), state->strokeAlpha, 0, true);
}

RasterPath* Rasterizer::buildStrokePath(const RasterPath& input, double width, bool prepare) {
    std::unique_ptr<RasterPath> prepared;
    const RasterPath* path = &input;
    if (prepare) {
        // An outline the page cannot afford is none: an empty path.
        path = prepareStrokeLine(input, &prepared, nullptr);
        if (!path || !payForOutline(*path, std::sqrt(matrixScale()) * width)) {
            return new RasterPath();
        }
    }
    std::unique_ptr<RasterPath> out(new RasterPath());
    appendStrokeOutline(*path, width, out.get());
    return out.release();
}

void Rasterizer::appendStrokeOutline(const RasterPath& line, double width, RasterPath* out) {
    const RasterPath* path = &line;
    const int n = path->getLength();
    const RasterPoint* pts = path->getPoints();
    const uint8_t* flags = path->getFlags();
    const double r = width / 2;
    const double k = kQuarterCircle;
    const int cap = state->lineCap;
    const int join = state->lineJoin;
    const bool adjust = state->strokeAdjust != 0;
    const bool force = adjust;

    int i = 0;
    while (i < n) {
        int j = i;
        while (j < n - 1 && !(flags[j] & lastOfSubpath)) ++j;
        const bool closed = (flags[j] & closedSubpath) != 0;
        // Segments join distinct points (runs of equal points merged).
        int segCount = 0;
        for (int q = i + 1; q <= j; ++q) {
            if (pts[q].x != pts[q - 1].x || pts[q].y != pts[q - 1].y) ++segCount;
        }
        if (segCount == 0) {
            if (cap == 1) addCircle(out, pts[i].x, pts[i].y, r);
            i = j + 1;
            continue;
        }
        int F = 0, A0 = 0, B0 = 0;
        int Ap = 0, Bp = 0, Jp = 0, App = 0, Bpp = 0, Jpp = 0;
        int q = i + 1;
        // The direction of a segment, found for the join before it, serves
        // the segment itself; the first one serves a closed subpath's last
        // join.
        double nextDx = 0, nextDy = 0, firstDx = 0, firstDy = 0;
        for (int s = 0; s < segCount; ++s) {
            while (pts[q].x == pts[q - 1].x && pts[q].y == pts[q - 1].y) ++q;
            const RasterPoint P0 = pts[q - 1], P1 = pts[q];
            ++q;
            const bool last = s == segCount - 1;
            double dx = nextDx, dy = nextDy;
            if (s == 0) {
                const double len = std::hypot(P1.x - P0.x, P1.y - P0.y);
                dx = firstDx = (P1.x - P0.x) / len;
                dy = firstDy = (P1.y - P0.y) / len;
            }
            const double hx = r * dx, hy = r * dy;
            const double lx = -r * dy, ly = r * dx;

            if (s == 0) F = out->getLength();
            const bool startCap = s == 0 && !closed, endCap = last && !closed;
            int A, B;
            if (!startCap && !endCap && !out->hasCurrentPoint()) {
                // A segment without a cap: its quadrilateral in one step.
                const RasterPoint quad[4] = {{P0.x + lx, P0.y + ly},
                                             {P0.x - lx, P0.y - ly},
                                             {P1.x - lx, P1.y - ly},
                                             {P1.x + lx, P1.y + ly}};
                A = out->getLength() + 1;
                B = A + 2;
                out->addClosedLines(quad, 4, force);
            } else {
                out->moveTo(P0.x + lx, P0.y + ly);
                if (startCap) {
                    if (cap == 1) {
                        out->curveTo(P0.x + lx - k * hx, P0.y + ly - k * hy, P0.x - hx + k * lx,
                                     P0.y - hy + k * ly, P0.x - hx, P0.y - hy);
                        out->curveTo(P0.x - hx - k * lx, P0.y - hy - k * ly, P0.x - lx - k * hx,
                                     P0.y - ly - k * hy, P0.x - lx, P0.y - ly);
                    } else if (cap == 2) {
                        out->lineTo(P0.x + lx - hx, P0.y + ly - hy);
                        out->lineTo(P0.x - lx - hx, P0.y - ly - hy);
                        out->lineTo(P0.x - lx, P0.y - ly);
                    } else {
                        out->lineTo(P0.x - lx, P0.y - ly);
                    }
                } else {
                    out->lineTo(P0.x - lx, P0.y - ly);
                }
                A = out->getLength() - 1;
                out->lineTo(P1.x - lx, P1.y - ly);
                if (endCap) {
                    if (cap == 1) {
                        out->curveTo(P1.x - lx + k * hx, P1.y - ly + k * hy, P1.x + hx - k * lx,
                                     P1.y + hy - k * ly, P1.x + hx, P1.y + hy);
                        out->curveTo(P1.x + hx + k * lx, P1.y + hy + k * ly, P1.x + lx + k * hx,
                                     P1.y + ly + k * hy, P1.x + lx, P1.y + ly);
                    } else if (cap == 2) {
                        out->lineTo(P1.x - lx + hx, P1.y - ly + hy);
                        out->lineTo(P1.x + lx + hx, P1.y + ly + hy);
                        out->lineTo(P1.x + lx, P1.y + ly);
                    } else {
                        out->lineTo(P1.x + lx, P1.y + ly);
                    }
                } else {
                    out->lineTo(P1.x + lx, P1.y + ly);
                }
                B = out->getLength() - 1;
                out->close(force);
            }
            const int J = out->getLength();

            if (!last || closed) {
                double dx2 = firstDx, dy2 = firstDy;
                if (!last) {
                    int qq = q;
                    while (pts[qq].x == pts[qq - 1].x && pts[qq].y == pts[qq - 1].y) ++qq;
                    const RasterPoint N0 = pts[qq - 1], N1 = pts[qq];
                    const double nlen = std::hypot(N1.x - N0.x, N1.y - N0.y);
                    dx2 = nextDx = (N1.x - N0.x) / nlen;
                    dy2 = nextDy = (N1.y - N0.y) / nlen;
                }
                if (join == 1) {
                    addCircle(out, P1.x, P1.y, r);
                } else {
                    const double lx2 = -r * dy2, ly2 = r * dx2;
                    const double cross = dx * dy2 - dy * dx2;
                    const double dot = -(dx * dx2 + dy * dy2);
                    double miter2, m;
                    if (dot > 0.9999) {
                        miter2 = (state->miterLimit + 1) * (state->miterLimit + 1);
                        m = 0;
                    } else {
                        miter2 = 2 / (1 - dot);
                        if (miter2 < 1) miter2 = 1;
                        m = std::sqrt(miter2 - 1);
                    }
                    const bool miter = join == 0 && std::sqrt(miter2) <= state->miterLimit;
                    out->moveTo(P1.x, P1.y);
                    if (cross < 0) {
                        out->lineTo(P1.x + lx2, P1.y + ly2);
                        if (miter) out->lineTo(P1.x + lx + m * hx, P1.y + ly + m * hy);
                        out->lineTo(P1.x + lx, P1.y + ly);
                    } else {
                        out->lineTo(P1.x - lx, P1.y - ly);
                        if (miter) out->lineTo(P1.x - lx + m * hx, P1.y - ly + m * hy);
                        out->lineTo(P1.x - lx2, P1.y - ly2);
                    }
                    out->close(false);
                }
            }

            if (adjust) {
                if (s == 0) {
                    A0 = A;
                    B0 = B;
                    if (!closed && cap == 0) {
                        out->addStrokeAdjustHint(F, A + 1, F, F + 1);
                        if (last) out->addStrokeAdjustHint(F, A + 1, A + 1, A + 2);
                    } else if (!closed && cap == 2) {
                        if (last) {
                            out->addStrokeAdjustHint(F + 1, A + 2, F + 1, F + 2);
                            out->addStrokeAdjustHint(F + 1, A + 2, A + 2, A + 3);
                        } else {
                            out->addStrokeAdjustHint(F + 1, A + 1, F + 1, F + 2);
                        }
                    }
                } else if (s == 1) {
                    out->addStrokeAdjustHint(Ap, Bp, F, A);
                    out->addStrokeAdjustHint(Ap, Bp, B + 1, B + 1);
                } else {
                    out->addStrokeAdjustHint(Ap, Bp, App + 1, Bpp);
                    out->addStrokeAdjustHint(Ap, Bp, Jpp, A);
                    out->addStrokeAdjustHint(Ap, Bp, B + 1, B + 1);
                }
                if (last) {
                    const int count = out->getLength();
                    if (s >= 2) {
                        out->addStrokeAdjustHint(A, B, Ap + 1, Bp);
                        out->addStrokeAdjustHint(A, B, Jp, count - 1);
                    } else {
                        out->addStrokeAdjustHint(A, B, F, count - 1);
                    }
                    if (closed) {
                        out->addStrokeAdjustHint(A, B, F, A0);
                        out->addStrokeAdjustHint(A, B, B0 + 1, B0 + 1);
                        out->addStrokeAdjustHint(A0, B0, A + 1, B);
                        out->addStrokeAdjustHint(A0, B0, J, count - 1);
                    } else if (s > 0 && cap == 0) {
                        out->addStrokeAdjustHint(A - 1, A + 1, A + 1, A + 2);
                    } else if (s > 0 && cap == 2) {
                        out->addStrokeAdjustHint(A - 1, A + 2, A + 2, A + 3);
                    }
                }
            }
            App = Ap;
            Bpp = Bp;
            Jpp = Jp;
            Ap = A;
            Bp = B;
            Jp = J;
        }
        i = j + 1;
    }
}
