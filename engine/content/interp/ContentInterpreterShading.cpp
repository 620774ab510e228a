// Shading fills (ISO 32000-1, 8.7.4.5) and the "sh" operator. A device
// that paints shadings of types 1 to 3 itself gets them whole; otherwise,
// and always for the meshes, the shading is approximated by flat-coloured
// pieces (rectangles, bands, rings, triangles, patch outlines) filled with
// the non-zero rule, subdividing until neighbouring colours are within
// 1/256 of each other or a depth limit is reached.
#include <cmath>
#include <cstdint>
#include <vector>

#include "content/interp/ContentInterpreter.h"
#include "content/interp/ResourceScope.h"
#include "content/shading/Shading.h"
#include "content/state/GraphicsState.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// Colours closer than this in every component (16.16 units, 1/256 of full
// scale) need no further subdivision.
constexpr int64_t kCloseColorDelta = 256;

bool colorsClose(const ColorValue& a, const ColorValue& b, int nComps) {
    for (int k = 0; k < nComps; ++k) {
        const int64_t d =
            static_cast<int64_t>(a.components[k]) - static_cast<int64_t>(b.components[k]);
        if (d > kCloseColorDelta || d < -kCloseColorDelta) return false;
    }
    return true;
}

ColorValue averageColor(const ColorValue& a, const ColorValue& b) {
    ColorValue r;
    for (int k = 0; k < kMaxColorComponents; ++k) {
        r.components[k] = static_cast<ColorComponent>(
            (static_cast<int64_t>(a.components[k]) + static_cast<int64_t>(b.components[k])) / 2);
    }
    return r;
}

int componentCount(const Shading* shading) {
    const int n = shading->getColorSpace()->getComponentCount();
    return n < 0 ? 0 : n > kMaxColorComponents ? kMaxColorComponents : n;
}

// The colours of an axial or radial shading at the points that cut its
// parameter range [sMin, sMax] into `parts` equal parts, and the test that
// decides whether a run of parts may be painted in one colour.
//
// The bisection of the fills looks at colours on this grid only, so two
// rules keep it from painting over what the colour function does between
// the ends of a band: a band is flat only when every grid colour inside it
// is close to its start (a stitching function that repeats its pieces, or
// a sampled stripe, returns to the same colour at both ends of a band that
// spans it), and the grid has at least 256 parts and is fine enough that
// one part is at most about a device pixel along the shading (so that a
// sharp step or a narrow stripe of a finely sampled function is painted
// where it is rather than as a band of an average colour), up to 8192
// parts.
class ShadingGrid {
public:
    static constexpr int kMinParts = 256;
    static constexpr int kMaxParts = 8192;

    // The parts of a grid over a range that reaches deviceLength in device
    // space: its colours are paid for (partsFor + 1 of them) before it is
    // made.
    static int partsFor(double deviceLength) {
        int parts = kMinParts;
        while (parts < kMaxParts && parts < deviceLength) parts *= 2;
        return parts;
    }

    template <typename ColorAt>
    ShadingGrid(double sMin, double sMax, int parts, int nComps, ColorAt colorAt)
        : nComps(nComps), sMin(sMin), sMax(sMax), parts(parts) {
        components.resize(static_cast<size_t>(parts + 1) * static_cast<size_t>(nComps));
        for (int k = 0; k <= parts; ++k) {
            ColorValue color;
            colorAt(param(k), &color);
            for (int c = 0; c < nComps; ++c) {
                components[static_cast<size_t>(k) * nComps + c] = color.components[c];
            }
        }
    }

    int getParts() const { return parts; }
    double param(int k) const {
        return k == parts ? sMax : sMin + (static_cast<double>(k) / parts) * (sMax - sMin);
    }
    ColorValue colorAt(int k) const {
        ColorValue color;
        for (int c = 0; c < nComps; ++c) {
            color.components[c] = components[static_cast<size_t>(k) * nComps + c];
        }
        return color;
    }
    // The parts from i to j may be painted in one colour: every grid colour
    // after i up to j is close to the colour at i.
    bool isFlat(int i, int j) const {
        const ColorComponent* start = &components[static_cast<size_t>(i) * nComps];
        for (int k = i + 1; k <= j; ++k) {
            const ColorComponent* at = &components[static_cast<size_t>(k) * nComps];
            for (int c = 0; c < nComps; ++c) {
                const int64_t d = static_cast<int64_t>(at[c]) - static_cast<int64_t>(start[c]);
                if (d > kCloseColorDelta || d < -kCloseColorDelta) return false;
            }
        }
        return true;
    }

private:
    int nComps;
    double sMin, sMax;
    int parts;
    std::vector<ColorComponent> components;  // (parts + 1) x nComps
};

// The functions of a shading of any type (null for an unknown type).
const ShadingFunctions* functionsOf(Shading* shading) {
    switch (shading->getShadingType()) {
        case 1: return &static_cast<FunctionShading*>(shading)->getFunctions();
        case 2: return &static_cast<AxialShading*>(shading)->getFunctions();
        case 3: return &static_cast<RadialShading*>(shading)->getFunctions();
        case 4:
        case 5: return &static_cast<TriangleMeshShading*>(shading)->getFunctions();
        case 6:
        case 7: return &static_cast<PatchMeshShading*>(shading)->getFunctions();
        default: return nullptr;
    }
}

// The length in device space of the user-space vector (x, y).
double deviceLength(const double* m, double x, double y) {
    const double dx = m[0] * x + m[2] * y, dy = m[1] * x + m[3] * y;
    return std::sqrt(dx * dx + dy * dy);
}

// The deepest subdivision that keeps count pieces, each cut into 4^(depth -
// start) parts, within kMaxMeshPieces (never below start).
int meshDepthLimit(int64_t count, int start) {
    int limit = kMaxShadingDepth;
    while (limit > start && count * (int64_t(1) << (2 * (limit - start))) > kMaxMeshPieces) {
        --limit;
    }
    return limit;
}

// The cosines and sines of a run of angles, worked out once for a shading
// whose circles all take the same angles (its rings differ in centre and
// radius only): a point is then the centre plus the radius times them, the
// same sums as at each circle, without a cosine and a sine for every point.
class AngleTable {
public:
    template <typename AngleAt>
    void make(int count, AngleAt angleAt) {
        cosines.resize(static_cast<size_t>(count));
        sines.resize(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            const double phi = angleAt(k);
            cosines[k] = std::cos(phi);
            sines[k] = std::sin(phi);
        }
    }
    int size() const { return static_cast<int>(cosines.size()); }
    double cosAt(int k) const { return cosines[k]; }
    double sinAt(int k) const { return sines[k]; }

private:
    std::vector<double> cosines, sines;
};

}  // namespace

// ---- Pieces ----

void ContentInterpreter::pieceMoveTo(double x, double y) {
    state->currentX = x;
    state->currentY = y;
    state->getPath()->moveTo(x, y);
}

void ContentInterpreter::pieceLineTo(double x, double y) {
    state->currentX = x;
    state->currentY = y;
    state->getPath()->lineTo(x, y);
}

void ContentInterpreter::pieceCurveTo(double x1, double y1, double x2, double y2, double x3,
                                      double y3) {
    state->currentX = x3;
    state->currentY = y3;
    state->getPath()->curveTo(x1, y1, x2, y2, x3, y3);
}

void ContentInterpreter::pieceClose() {
    state->getPath()->closePath();
    moveCurrentPointToPathEnd();
}

void ContentInterpreter::setPieceColor(const ColorValue& color) {
    state->fillColor = color;
    device->onFillColorChange(state.get());
}

bool ContentInterpreter::beginPiece(int64_t points) {
    // Every piece of every kind of shading is paid for here, before its
    // points are worked out: a piece, and the points of its path beyond a
    // simple shape's. Once the work is spent no more pieces are built.
    if (!spendWork(PageWorkBudget::kShadingPieceWork)) return false;
    if (points <= PageWorkBudget::kFreeShadingPiecePoints) return true;
    if (PageWorkBudget::payForLoad(budget.get(), PageWorkBudget::Load::ShadingPiecePoints,
                                   points - PageWorkBudget::kFreeShadingPiecePoints)) {
        return true;
    }
    reportStop();
    return false;
}

void ContentInterpreter::fillPiece() {
    device->fill(state.get());
    state->clearPath();
}

bool ContentInterpreter::spendShadingColors(int64_t count) {
    if (budget->spendFunctionEvaluations(count, shadingSteps)) return true;
    reportStop();
    return false;
}

void ContentInterpreter::rectanglePath(double x0, double y0, double x1, double y1) {
    pieceMoveTo(x0, y0);
    pieceLineTo(x1, y0);
    pieceLineTo(x1, y1);
    pieceLineTo(x0, y1);
    pieceClose();
}

// ---- "sh" ----

// Clips to the shading's own box, if it has one, and makes the shading's
// colour space the fill colour space.
void ContentInterpreter::prepareShadingFill(Shading* shading) {
    if (shading->getHasBBox()) {
        const double* bbox = shading->getBBox();
        rectanglePath(bbox[0], bbox[1], bbox[2], bbox[3]);
        state->clipToPathBounds();
        device->clip(state.get());
        state->clearPath();
    }
    state->setFillColorSpace(shading->getColorSpace()->copy());
    device->onFillColorSpaceChange(state.get());
}

void ContentInterpreter::handleShadingPaint(PdfObject* args, int) {
    if (!contentVisible) return;
    // A shading is parsed at each use, its functions and mesh data paid for
    // as they are read: a page that cannot pay gets none, and has stopped.
    Shading* found = resources->findShading(args[0].getName(), streamPosition(), budget.get());
    if (!found) {
        if (budget->workSpent()) reportStop();
        return;
    }
    RefPtr<Shading> shading(found);
    GraphicsState* saved = openStateFrame();
    prepareShadingFill(shading.get());
    runShadingFill(shading.get());
    closeStateFrame(saved);
}

void ContentInterpreter::runShadingFill(Shading* shading) {
    // What one colour of the shading costs: its functions' steps.
    const int64_t outerSteps = shadingSteps;
    const ShadingFunctions* functions = functionsOf(shading);
    shadingSteps = functions ? functions->evaluationSteps() : 1;
    device->setShadingActive(1);
    switch (shading->getShadingType()) {
        case 1: shadeFunction(static_cast<FunctionShading*>(shading)); break;
        case 2: shadeAxial(static_cast<AxialShading*>(shading)); break;
        case 3: shadeRadial(static_cast<RadialShading*>(shading)); break;
        case 4:
        case 5: shadeGouraud(static_cast<TriangleMeshShading*>(shading)); break;
        case 6:
        case 7: shadePatchMesh(static_cast<PatchMeshShading*>(shading)); break;
        default: break;
    }
    device->setShadingActive(0);
    shadingSteps = outerSteps;
}

// ---- Type 1 ----

void ContentInterpreter::shadeFunction(FunctionShading* shading) {
    if (device->fillsShadings() && device->fillFunctionShading(state.get(), shading)) return;
    const double x0 = shading->getX0(), y0 = shading->getY0();
    const double x1 = shading->getX1(), y1 = shading->getY1();
    if (!spendShadingColors(4)) return;
    ColorValue colors[4];
    shading->getColor(x0, y0, &colors[0]);
    shading->getColor(x0, y1, &colors[1]);
    shading->getColor(x1, y0, &colors[2]);
    shading->getColor(x1, y1, &colors[3]);
    shadeFunctionRect(shading, x0, y0, x1, y1, colors, 0);
}

// colors: at (x0, y0), (x0, y1), (x1, y0), (x1, y1).
void ContentInterpreter::shadeFunctionRect(FunctionShading* shading, double x0, double y0,
                                           double x1, double y1, const ColorValue* colors,
                                           int depth) {
    if (budget->workSpent()) return;
    const int nComps = componentCount(shading);
    const bool flat = colorsClose(colors[0], colors[1], nComps) &&
                      colorsClose(colors[1], colors[2], nComps) &&
                      colorsClose(colors[2], colors[3], nComps) &&
                      colorsClose(colors[3], colors[0], nComps);
    const double xM = (x0 + x1) * 0.5, yM = (y0 + y1) * 0.5;
    if ((flat && depth > 0) || depth >= kMaxShadingDepth) {
        if (!spendShadingColors(1) || !beginPiece(4)) return;
        ColorValue color;
        shading->getColor(xM, yM, &color);
        setPieceColor(color);
        const double* m = shading->getMatrix();
        const double xs[4] = {x0, x1, x1, x0};
        const double ys[4] = {y0, y0, y1, y1};
        for (int k = 0; k < 4; ++k) {
            const double x = m[0] * xs[k] + m[2] * ys[k] + m[4];
            const double y = m[1] * xs[k] + m[3] * ys[k] + m[5];
            if (k == 0) {
                pieceMoveTo(x, y);
            } else {
                pieceLineTo(x, y);
            }
        }
        pieceClose();
        fillPiece();
        return;
    }
    if (!spendShadingColors(5)) return;
    ColorValue x0yM, x1yM, xMy0, xMy1, xMyM;
    shading->getColor(x0, yM, &x0yM);
    shading->getColor(x1, yM, &x1yM);
    shading->getColor(xM, y0, &xMy0);
    shading->getColor(xM, y1, &xMy1);
    shading->getColor(xM, yM, &xMyM);
    const ColorValue q0[4] = {colors[0], x0yM, xMy0, xMyM};
    const ColorValue q1[4] = {x0yM, colors[1], xMyM, xMy1};
    const ColorValue q2[4] = {xMy0, xMyM, colors[2], x1yM};
    const ColorValue q3[4] = {xMyM, xMy1, x1yM, colors[3]};
    shadeFunctionRect(shading, x0, y0, xM, yM, q0, depth + 1);
    shadeFunctionRect(shading, x0, yM, xM, y1, q1, depth + 1);
    shadeFunctionRect(shading, xM, y0, x1, yM, q2, depth + 1);
    shadeFunctionRect(shading, xM, yM, x1, y1, q3, depth + 1);
}

// ---- Type 2 ----

void ContentInterpreter::shadeAxial(AxialShading* shading) {
    if (device->fillsShadings() && device->fillAxialShading(state.get(), shading)) return;
    const int nComps = componentCount(shading);
    double xMin, yMin, xMax, yMax;
    state->getUserClipBox(&xMin, &yMin, &xMax, &yMax);
    const double x0 = shading->x0, y0 = shading->y0;
    const double dx = shading->x1 - x0, dy = shading->y1 - y0;
    const bool degenerate = std::fabs(dx) < 0.01 && std::fabs(dy) < 0.01;
    const bool horizontal = std::fabs(dy) < std::fabs(dx);

    double sMin = 0, sMax = 0;
    if (!degenerate) {
        const double mul = 1 / (dx * dx + dy * dy);
        const double xs[4] = {xMin, xMin, xMax, xMax};
        const double ys[4] = {yMin, yMax, yMin, yMax};
        for (int k = 0; k < 4; ++k) {
            const double s = ((xs[k] - x0) * dx + (ys[k] - y0) * dy) * mul;
            if (k == 0 || s < sMin) sMin = s;
            if (k == 0 || s > sMax) sMax = s;
        }
        if (sMin < 0 && !shading->extend0) sMin = 0;
        if (sMax > 1 && !shading->extend1) sMax = 1;
    }

    auto colorAt = [&](double s, ColorValue* color) {
        double t;
        if (s < 0) {
            t = shading->t0;
        } else if (s > 1) {
            t = shading->t1;
        } else {
            t = shading->t0 + (shading->t1 - shading->t0) * s;
        }
        shading->getColor(t, color);
    };
    // The band edge at s across the clip box: from a to b.
    auto edgeAt = [&](double s, double* ax, double* ay, double* bx, double* by) {
        const double tx = x0 + s * dx, ty = y0 + s * dy;
        double rMin = 0, rMax = 0;
        if (degenerate) {
            rMin = rMax = 0;
        } else if (horizontal) {
            rMin = (yMin - ty) / dx;
            rMax = (yMax - ty) / dx;
        } else {
            rMin = -(xMin - tx) / dy;
            rMax = -(xMax - tx) / dy;
        }
        if (rMin > rMax) {
            const double r = rMin;
            rMin = rMax;
            rMax = r;
        }
        *ax = tx - rMin * dy;
        *ay = ty + rMin * dx;
        *bx = tx - rMax * dy;
        *by = ty + rMax * dx;
    };

    // Bisection over the grid: next[i] is the end of the piece that starts
    // at part i. Pieces wider than a quarter of the range are split without
    // looking at colours, so the range is always cut into at least 4 bands.
    const int parts =
        ShadingGrid::partsFor(deviceLength(state->matrix, dx, dy) * std::fabs(sMax - sMin));
    if (!spendShadingColors(parts + 1)) return;
    const ShadingGrid grid(sMin, sMax, parts, nComps, colorAt);
    std::vector<int> next(static_cast<size_t>(parts) + 1, 0);
    next[0] = parts;
    double a0x, a0y, b0x, b0y;
    edgeAt(sMin, &a0x, &a0y, &b0x, &b0y);
    int i = 0;
    while (i < parts) {
        int j = next[i];
        while (j > i + 1) {
            if (j - i <= parts / 4 && grid.isFlat(i, j)) break;
            const int k = (i + j) / 2;
            next[i] = k;
            next[k] = j;
            j = k;
        }
        if (!beginPiece(4)) return;
        setPieceColor(averageColor(grid.colorAt(i), grid.colorAt(j)));
        double a1x, a1y, b1x, b1y;
        edgeAt(grid.param(j), &a1x, &a1y, &b1x, &b1y);
        pieceMoveTo(a0x, a0y);
        pieceLineTo(b0x, b0y);
        pieceLineTo(b1x, b1y);
        pieceLineTo(a1x, a1y);
        pieceClose();
        fillPiece();
        a0x = a1x;
        a0y = a1y;
        b0x = b1x;
        b0y = b1y;
        i = j;
    }
}

// ---- Type 3 ----

void ContentInterpreter::shadeRadial(RadialShading* shading) {
    if (device->fillsShadings() && device->fillRadialShading(state.get(), shading)) return;
    const int nComps = componentCount(shading);
    const double x0 = shading->x0, y0 = shading->y0, r0 = shading->r0;
    const double x1 = shading->x1, y1 = shading->y1, r1 = shading->r1;
    const double dx = x1 - x0, dy = y1 - y0, dr = r1 - r0;
    const double h = std::sqrt(dx * dx + dy * dy);
    const bool enclosed = h == 0 || std::fabs(dr) >= h;
    double theta = 0, alpha = 0;
    if (!enclosed) {
        alpha = std::atan2(dy, dx);
        if (dr != 0) theta = std::asin(dr / h);
    }
    double xMin, yMin, xMax, yMax;
    state->getUserClipBox(&xMin, &yMin, &xMax, &yMax);
    // The rings cover [0, 1]; the extensions of circles that are not
    // enclosed are painted whole before and after them (below).
    const double sMin = 0, sMax = 1;

    // Points per circle: enough chords to keep a circle of the given
    // device radius within 0.1 device unit of its polygon, 3 to 200.
    const double* cm = state->matrix;
    double scale = std::fabs(cm[0]);
    for (int k = 1; k < 4; ++k) scale = std::fmax(scale, std::fabs(cm[k]));
    auto pointsFor = [&](double radius) {
        const double m = scale * radius;
        if (!(m >= 1)) return 3;
        const double q = kPi / std::acos(1 - 0.1 / m);
        if (!(q < 200)) return 200;
        return q > 3 ? static_cast<int>(q) : 3;
    };
    const int n = pointsFor(std::fmax(r0, r1));

    auto colorAt = [&](double s, ColorValue* color) {
        double t = shading->t0 + s * (shading->t1 - shading->t0);
        if (t < shading->t0) {
            t = shading->t0;
        } else if (t > shading->t1) {
            t = shading->t1;
        }
        shading->getColor(t, color);
    };
    // One colour at an end of the range, for an extension: false once the
    // work is spent.
    auto endColor = [&](double t) {
        if (!spendShadingColors(1)) return false;
        ColorValue color;
        shading->getColor(t, &color);
        setPieceColor(color);
        return true;
    };
    // A table of angles, paid for before its cosines and sines are worked
    // out.
    auto makeAngles = [&](AngleTable* table, int count, auto angleAt) {
        if (!PageWorkBudget::payForLoad(budget.get(), PageWorkBudget::Load::ShadingAngles, count)) {
            reportStop();
            return false;
        }
        table->make(count, angleAt);
        return true;
    };
    // The angles of a closed polygon of count points on a circle, growing
    // (direction 1) or falling (-1) from 0.
    auto circleAngles = [&](AngleTable* table, int count, int direction) {
        return makeAngles(table, count, [&](int k) { return direction * kTwoPi * k / count; });
    };
    struct Circle {
        double x, y, r;
    };
    auto circleAt = [&](double s) { return Circle{x0 + s * dx, y0 + s * dy, r0 + s * dr}; };
    // The polygon of the angles' points on c, closed (it starts at angle 0).
    auto circlePath = [&](const Circle& c, const AngleTable& angles) {
        pieceMoveTo(c.x + c.r, c.y);
        for (int k = 1; k < angles.size(); ++k) {
            pieceLineTo(c.x + c.r * angles.cosAt(k), c.y + c.r * angles.sinAt(k));
        }
        pieceClose();
    };
    auto onCircle = [&](const Circle& c, const AngleTable& angles, int k, bool move) {
        const double x = c.x + c.r * angles.cosAt(k), y = c.y + c.r * angles.sinAt(k);
        if (move) {
            pieceMoveTo(x, y);
        } else {
            pieceLineTo(x, y);
        }
    };

    // The union of the discs of circles a and b (neither inside the other),
    // which is the area that the circles between them cover: both discs and
    // the quadrilateral between their outer tangent points, all traced
    // counter-clockwise so that the non-zero rule paints their union.
    // False once the work is spent.
    auto discHull = [&](const Circle& ca, const Circle& cb) {
        const int count = pointsFor(std::fmax(std::fabs(ca.r), std::fabs(cb.r)));
        AngleTable circle, tangents;
        const double up = alpha + theta + kHalfPi, down = alpha - theta - kHalfPi;
        if (!beginPiece(2 * int64_t(count) + 4) || !circleAngles(&circle, count, 1) ||
            !makeAngles(&tangents, 2, [&](int k) { return k == 0 ? down : up; })) {
            return false;
        }
        circlePath(ca, circle);
        circlePath(cb, circle);
        onCircle(ca, tangents, 0, true);
        onCircle(cb, tangents, 0, false);
        onCircle(cb, tangents, 1, false);
        onCircle(ca, tangents, 1, false);
        pieceClose();
        return true;
    };

    // Circles that are not enclosed extend, where the Extend flags say so,
    // until their radius reaches 0 or they have left the clip box: before
    // s = 0 in the colour at t0 (painted first, under the rings), after
    // s = 1 in the colour at t1 (painted last, over them). A point takes the
    // colour of the last circle through it, and every point inside a disc
    // beyond s = 1 has a circle through it later still, so each extension
    // paints the union of its discs. Its far end is where the circles' back
    // edge (front edge, going backwards) has passed every corner of the clip
    // box along the centres' direction: circles beyond it miss the box.
    double sBefore = 0, sAfter = 1;
    if (!enclosed) {
        const double ux = dx / h, uy = dy / h;
        const double xs[4] = {xMin, xMin, xMax, xMax}, ys[4] = {yMin, yMax, yMin, yMax};
        double nearest = 0, farthest = 0;
        for (int k = 0; k < 4; ++k) {
            const double along = (xs[k] - x0) * ux + (ys[k] - y0) * uy;
            if (k == 0 || along < nearest) nearest = along;
            if (k == 0 || along > farthest) farthest = along;
        }
        // Not enclosed means h > |dr|: both edges move at a positive rate.
        constexpr double kFarthest = 1e6;
        if (shading->extend0) {
            sBefore = std::fmax((nearest - r0) / (h + dr), -kFarthest);
            if (dr > 0) sBefore = std::fmax(sBefore, -r0 / dr);
        }
        if (shading->extend1) {
            sAfter = std::fmin((farthest + r0) / (h - dr), kFarthest);
            if (dr < 0) sAfter = std::fmin(sAfter, -r0 / dr);
        }
    }
    if (sBefore < 0) {
        if (!endColor(shading->t0) || !discHull(circleAt(sBefore), circleAt(0))) return;
        fillPiece();
    }

    // Rings over the grid: each ring is as wide as the colours allow, found
    // by halving from the end of the range; the last ring is always the last
    // part. Every ring takes the same angles on its two circles: an
    // enclosed ring the circle's forwards on its outer edge and backwards
    // on its inner one; a ring of circles that are not enclosed, two
    // closed halves, each running along one circle between the outer
    // tangent points and back along the other.
    const int parts = ShadingGrid::partsFor((h + std::fabs(dr)) * scale * (sMax - sMin));
    if (!spendShadingColors(parts + 1)) return;
    const ShadingGrid grid(sMin, sMax, parts, nComps, colorAt);
    const double phi0 = alpha + theta + kHalfPi;
    const double phiA = alpha - theta - kHalfPi;
    AngleTable forwards, backwards;
    AngleTable halfB, halfA, otherHalfB, otherHalfA;
    if (enclosed) {
        if (!circleAngles(&forwards, n, 1) || !circleAngles(&backwards, n, -1)) return;
    } else if (!makeAngles(&halfB, n, [&](int k) {
                   return phi0 - (static_cast<double>(k) / n) * (2 * theta + kPi);
               }) ||
               !makeAngles(&halfA, n, [&](int k) {
                   return phiA + (static_cast<double>(k) / n) * (2 * theta - kPi);
               }) ||
               !makeAngles(&otherHalfB, n, [&](int k) {
                   return phi0 + (static_cast<double>(k) / n) * (kPi - 2 * theta);
               }) ||
               !makeAngles(&otherHalfA, n, [&](int k) {
                   return phiA + (static_cast<double>(k) / n) * (2 * theta + kPi);
               })) {
        return;
    }
    const int64_t ringPoints = enclosed ? 2 * int64_t(n) : 4 * int64_t(n) + 2;
    int ia = 0;
    Circle a = circleAt(sMin);
    while (ia < parts) {
        int ib = parts;
        while (ib - ia > 1) {
            if (ib < parts && grid.isFlat(ia, ib)) break;
            ib = (ia + ib) / 2;
        }
        if (!beginPiece(ringPoints)) return;
        const double sb = grid.param(ib);
        const Circle b = circleAt(sb);
        setPieceColor(averageColor(grid.colorAt(ia), grid.colorAt(ib)));
        if (enclosed) {
            circlePath(a, forwards);
            circlePath(b, backwards);
        } else {
            // Each half starts on a at phi0, the first angle of both halves
            // along b.
            onCircle(a, halfB, 0, true);
            for (int k = 0; k < n; ++k) onCircle(b, halfB, k, false);
            for (int k = 0; k < n; ++k) onCircle(a, halfA, k, false);
            pieceClose();
            onCircle(a, halfB, 0, true);
            for (int k = 0; k < n; ++k) onCircle(b, otherHalfB, k, false);
            for (int k = 0; k < n; ++k) onCircle(a, otherHalfA, k, false);
            pieceClose();
        }
        fillPiece();
        ia = ib;
        a = b;
    }

    if (!enclosed) {
        if (sAfter > 1) {
            if (!endColor(shading->t1) || !discHull(circleAt(1), circleAt(sAfter))) return;
            fillPiece();
        }
        return;
    }
    const Circle start{x0, y0, r0}, end{x1, y1, r1};
    if (shading->extend0 && r0 <= r1) {
        if (!endColor(shading->t0) || !beginPiece(n)) return;
        circlePath(start, forwards);
        fillPiece();
    } else if (shading->extend1 && r1 < r0) {
        if (!endColor(shading->t1) || !beginPiece(n)) return;
        circlePath(end, forwards);
        fillPiece();
    }
    const Circle* outside = nullptr;
    double outsideT = 0;
    if (shading->extend0 && r0 > r1) {
        outside = &start;
        outsideT = shading->t0;
    } else if (shading->extend1 && r1 >= r0) {
        outside = &end;
        outsideT = shading->t1;
    }
    if (outside) {
        if (!endColor(outsideT) || !beginPiece(int64_t(n) + 4)) return;
        pieceMoveTo(xMin, yMin);
        pieceLineTo(xMin, yMax);
        pieceLineTo(xMax, yMax);
        pieceLineTo(xMax, yMin);
        pieceClose();
        circlePath(*outside, forwards);
        fillPiece();
    }
}

// ---- Types 4 and 5 ----

void ContentInterpreter::shadeGouraud(TriangleMeshShading* shading) {
    const int nComps = componentCount(shading);
    const int count = shading->getTriangleCount();
    const int outerLimit = shadingDepthLimit;
    shadingDepthLimit = meshDepthLimit(count, 0);
    const int64_t colorsPerTriangle = shading->getFunctions().getCount() > 0 ? 3 : 0;
    for (int i = 0; i < count; ++i) {
        if (!spendShadingColors(colorsPerTriangle)) break;
        double x[3], y[3];
        ColorValue colors[3];
        shading->getTriangle(i, x, y, colors);
        shadeGouraudTriangle(x[0], y[0], colors[0], x[1], y[1], colors[1], x[2], y[2], colors[2],
                             nComps, 0);
    }
    shadingDepthLimit = outerLimit;
}

void ContentInterpreter::shadeGouraudTriangle(double x0, double y0, const ColorValue& color0,
                                              double x1, double y1, const ColorValue& color1,
                                              double x2, double y2, const ColorValue& color2,
                                              int nComps, int depth) {
    if (budget->workSpent()) return;
    const bool flat = colorsClose(color0, color1, nComps) && colorsClose(color1, color2, nComps);
    if (flat || depth >= shadingDepthLimit) {
        if (!beginPiece(3)) return;
        setPieceColor(color0);
        pieceMoveTo(x0, y0);
        pieceLineTo(x1, y1);
        pieceLineTo(x2, y2);
        pieceClose();
        fillPiece();
        return;
    }
    const double x01 = (x0 + x1) * 0.5, y01 = (y0 + y1) * 0.5;
    const double x12 = (x1 + x2) * 0.5, y12 = (y1 + y2) * 0.5;
    const double x20 = (x2 + x0) * 0.5, y20 = (y2 + y0) * 0.5;
    const ColorValue c01 = averageColor(color0, color1);
    const ColorValue c12 = averageColor(color1, color2);
    const ColorValue c20 = averageColor(color2, color0);
    shadeGouraudTriangle(x0, y0, color0, x01, y01, c01, x20, y20, c20, nComps, depth + 1);
    shadeGouraudTriangle(x01, y01, c01, x1, y1, color1, x12, y12, c12, nComps, depth + 1);
    shadeGouraudTriangle(x01, y01, c01, x12, y12, c12, x20, y20, c20, nComps, depth + 1);
    shadeGouraudTriangle(x20, y20, c20, x12, y12, c12, x2, y2, color2, nComps, depth + 1);
}

// ---- Types 6 and 7 ----

void ContentInterpreter::shadePatchMesh(PatchMeshShading* shading) {
    const int nComps = componentCount(shading);
    const int count = shading->getPatchCount();
    const int start = count > 128 ? 3 : count > 64 ? 2 : count > 16 ? 1 : 0;
    const int outerLimit = shadingDepthLimit;
    shadingDepthLimit = meshDepthLimit(count, start);
    const ShadingFunctions& functions = shading->getFunctions();
    for (int i = 0; i < count; ++i) {
        if (!spendShadingColors(functions.getCount() > 0 ? 4 : 0)) break;
        if (functions.getCount() > 0) {
            ShadingPatch patch = shading->getPatch(i);
            for (int u = 0; u < 2; ++u) {
                for (int v = 0; v < 2; ++v) {
                    const double in[kMaxFunctionValues] = {patch.color[u][v].components[0] *
                                                           1.52587890625e-05};
                    functions.evaluate(in, &patch.color[u][v]);
                }
            }
            shadePatch(patch, nComps, start);
        } else {
            shadePatch(shading->getPatch(i), nComps, start);
        }
    }
    shadingDepthLimit = outerLimit;
}

void ContentInterpreter::shadePatch(const ShadingPatch& patch, int nComps, int depth) {
    if (budget->workSpent()) return;
    const ColorValue& c00 = patch.color[0][0];
    const ColorValue& c01 = patch.color[0][1];
    const ColorValue& c11 = patch.color[1][1];
    const ColorValue& c10 = patch.color[1][0];
    const bool flat = colorsClose(c00, c01, nComps) && colorsClose(c01, c11, nComps) &&
                      colorsClose(c11, c10, nComps) && colorsClose(c10, c00, nComps);
    if (flat || depth >= shadingDepthLimit) {
        // Four curves: their ends and control points.
        if (!beginPiece(13)) return;
        const auto& x = patch.x;
        const auto& y = patch.y;
        setPieceColor(c00);
        pieceMoveTo(x[0][0], y[0][0]);
        pieceCurveTo(x[0][1], y[0][1], x[0][2], y[0][2], x[0][3], y[0][3]);
        pieceCurveTo(x[1][3], y[1][3], x[2][3], y[2][3], x[3][3], y[3][3]);
        pieceCurveTo(x[3][2], y[3][2], x[3][1], y[3][1], x[3][0], y[3][0]);
        pieceCurveTo(x[2][0], y[2][0], x[1][0], y[1][0], x[0][0], y[0][0]);
        pieceClose();
        fillPiece();
        return;
    }

    // de Casteljau at 0.5: each row of four is halved into the first and
    // second half along j, then each column of the halves along i.
    // sub[iHalf][jHalf] is the sub-patch of those halves.
    ShadingPatch sub[2][2];
    auto halve = [](const double* p, double* first, double* second) {
        const double m01 = (p[0] + p[1]) * 0.5, m12 = (p[1] + p[2]) * 0.5;
        const double m23 = (p[2] + p[3]) * 0.5;
        const double m012 = (m01 + m12) * 0.5, m123 = (m12 + m23) * 0.5;
        const double mid = (m012 + m123) * 0.5;
        first[0] = p[0];
        first[1] = m01;
        first[2] = m012;
        first[3] = mid;
        second[0] = mid;
        second[1] = m123;
        second[2] = m23;
        second[3] = p[3];
    };
    for (int coord = 0; coord < 2; ++coord) {
        const double(*net)[4] = coord == 0 ? patch.x : patch.y;
        double rows[2][4][4];  // [jHalf][i][j]
        for (int i = 0; i < 4; ++i) halve(net[i], rows[0][i], rows[1][i]);
        for (int jh = 0; jh < 2; ++jh) {
            for (int j = 0; j < 4; ++j) {
                const double column[4] = {rows[jh][0][j], rows[jh][1][j], rows[jh][2][j],
                                          rows[jh][3][j]};
                double first[4], second[4];
                halve(column, first, second);
                for (int i = 0; i < 4; ++i) {
                    (coord == 0 ? sub[0][jh].x : sub[0][jh].y)[i][j] = first[i];
                    (coord == 0 ? sub[1][jh].x : sub[1][jh].y)[i][j] = second[i];
                }
            }
        }
    }
    const ColorValue e0 = averageColor(c00, c01);  // along i = 0
    const ColorValue e1 = averageColor(c01, c11);  // along j = 3
    const ColorValue e2 = averageColor(c10, c11);  // along i = 3
    const ColorValue e3 = averageColor(c00, c10);  // along j = 0
    const ColorValue centre = averageColor(e3, e1);
    sub[0][0].color[0][0] = c00;
    sub[0][0].color[0][1] = e0;
    sub[0][0].color[1][0] = e3;
    sub[0][0].color[1][1] = centre;
    sub[1][0].color[0][0] = e3;
    sub[1][0].color[0][1] = centre;
    sub[1][0].color[1][0] = c10;
    sub[1][0].color[1][1] = e2;
    sub[0][1].color[0][0] = e0;
    sub[0][1].color[0][1] = c01;
    sub[0][1].color[1][0] = centre;
    sub[0][1].color[1][1] = e1;
    sub[1][1].color[0][0] = centre;
    sub[1][1].color[0][1] = e1;
    sub[1][1].color[1][0] = e2;
    sub[1][1].color[1][1] = c11;
    shadePatch(sub[0][0], nComps, depth + 1);
    shadePatch(sub[1][0], nComps, depth + 1);
    shadePatch(sub[0][1], nComps, depth + 1);
    shadePatch(sub[1][1], nComps, depth + 1);
}
