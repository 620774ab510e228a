/*
 * Keeps the drawing parameters in force while a page is drawn, and maps between user space and
 * device space. States form a stack linked through savedState: save() puts a copy on top that owns
 * the state below, and restore() deletes the top and hands back the one below, so callers must go
 * on with the returned pointer. The path belongs to the stack as a whole and moves along with its
 * top. Matrix changes feed the bounds code, which turns paths and rectangles into device boxes
 * that narrow one rectangular clip.
 */
#include "content/state/GraphicsState.h"

#include <cmath>
#include <cstring>

#include "content/color/DeviceColorSpaces.h"
#include "document/PdfObject.h"
#include "foundation/Memory.h"

namespace {

// The blend-mode names in table order; the first equal row wins.
const struct {
    const char* name;
    BlendMode mode;
} kBlendModeNames[] = {
    {"Normal", BlendMode::Normal},         {"Compatible", BlendMode::Normal},
    {"Multiply", BlendMode::Multiply},     {"Screen", BlendMode::Screen},
    {"Overlay", BlendMode::Overlay},       {"Darken", BlendMode::Darken},
    {"Lighten", BlendMode::Lighten},       {"ColorDodge", BlendMode::ColorDodge},
    {"ColorBurn", BlendMode::ColorBurn},   {"HardLight", BlendMode::HardLight},
    {"SoftLight", BlendMode::SoftLight},   {"Difference", BlendMode::Difference},
    {"Exclusion", BlendMode::Exclusion},   {"Hue", BlendMode::Hue},
    {"Saturation", BlendMode::Saturation}, {"Color", BlendMode::Color},
    {"Luminosity", BlendMode::Luminosity},
};

// Leaves mode untouched when no row matches, so the caller decides what an unknown name means.
bool lookupBlendMode(const PdfObject& name, BlendMode* mode) {
    for (const auto& row : kBlendModeNames) {
        if (name.isName(row.name)) {
            *mode = row.mode;
            return true;
        }
    }
    return false;
}

// Entries held to this size keep the products of two of them near 1e20, far from overflowing a
// double.
constexpr double kMatrixLimit = 1e10;

}  // namespace

// The factor is 1/72, so kx and ky are device pixels per user unit: 2 at a resolution of 144. Each
// branch picks the translation that brings the rotated page box to the device origin. upsideDown
// flips device y, which puts the edge shown at the top at y = 0.
GraphicsState::GraphicsState(double resX, double resY, const PdfRect& box, int rot, bool upsideDown)
    : resolutionX(resX), resolutionY(resY), matrix(), pageBox(box), rotation(rot) {
    const double kx = resolutionX * 0.013888888888888888;
    const double ky = resolutionY * 0.013888888888888888;
    const double x1 = box.x1, y1 = box.y1, x2 = box.x2, y2 = box.y2;
    const bool u = upsideDown;
    double* m = matrix;
    // A quarter turn swaps the sides: a 612 by 792 box at resolution 72 becomes 792 wide and 612
    // high. Without upsideDown, (x, y) then lands on (y, 612 - x) when the box starts at 0, 0.
    if (rotation == 90) {
        m[0] = 0;
        m[1] = u ? ky : -ky;
        m[2] = kx;
        m[3] = 0;
        m[4] = -kx * y1;
        m[5] = u ? -ky * x1 : ky * x2;
        deviceWidth = kx * (y2 - y1);
        deviceHeight = ky * (x2 - x1);
    } else if (rotation == 180) {
        m[0] = -kx;
        m[1] = 0;
        m[2] = 0;
        m[3] = u ? ky : -ky;
        m[4] = kx * x2;
        m[5] = u ? -ky * y1 : ky * y2;
        deviceWidth = kx * (x2 - x1);
        deviceHeight = ky * (y2 - y1);
    } else if (rotation == 270) {
        m[0] = 0;
        m[1] = u ? -ky : ky;
        m[2] = -kx;
        m[3] = 0;
        m[4] = kx * y2;
        m[5] = u ? ky * x2 : -ky * x1;
        deviceWidth = kx * (y2 - y1);
        deviceHeight = ky * (x2 - x1);
    } else {
        // Also taken for a rotation that is not exactly 90, 180 or 270, such as -90 or 450;
        // callers must normalise the angle first.
        m[0] = kx;
        m[1] = 0;
        m[2] = 0;
        m[3] = u ? -ky : ky;
        m[4] = -kx * x1;
        m[5] = u ? ky * y2 : -ky * y1;
        deviceWidth = kx * (x2 - x1);
        deviceHeight = ky * (y2 - y1);
    }
    fillColorSpace = makeRef<DeviceGrayColorSpace>();
    strokeColorSpace = makeRef<DeviceGrayColorSpace>();
    path = std::make_unique<GraphicsPath>();
    // The clip starts out reaching to the far edges of the page, and narrowClip can only shrink it
    // from there.
    clipXMax = deviceWidth;
    clipYMax = deviceHeight;
}

GraphicsState::~GraphicsState() {
    // The states saved below go one by one rather than by recursion, so that
    // a long chain cannot exhaust the stack.
    std::unique_ptr<GraphicsState> below = std::move(savedState);
    while (below) below = std::move(below->savedState);
}

// Starts from a default state and carries the fields over by hand, so a new field must be added
// here or save() will lose it. Colour spaces, patterns and transfer functions are shared by
// reference, while the dash array is duplicated. savedState is left out: the copy stands alone
// until save() links it.
GraphicsState* GraphicsState::copy(bool copyPath) const {
    std::unique_ptr<GraphicsState> s(new GraphicsState());
    s->resolutionX = resolutionX;
    s->resolutionY = resolutionY;
    std::memcpy(s->matrix, matrix, sizeof matrix);
    s->pageBox = pageBox;
    s->deviceWidth = deviceWidth;
    s->deviceHeight = deviceHeight;
    s->rotation = rotation;
    s->fillColorSpace = shareRef(fillColorSpace.get());
    s->strokeColorSpace = shareRef(strokeColorSpace.get());
    s->fillColor = fillColor;
    s->strokeColor = strokeColor;
    s->fillPattern = shareRef(fillPattern.get());
    s->strokePattern = shareRef(strokePattern.get());
    s->blendMode = blendMode;
    s->fillOpacity = fillOpacity;
    s->strokeOpacity = strokeOpacity;
    s->fillOverprint = fillOverprint;
    s->strokeOverprint = strokeOverprint;
    s->overprintMode = overprintMode;
    for (int i = 0; i < 4; ++i) s->transferFunctions[i] = shareRef(transferFunctions[i].get());
    s->lineWidth = lineWidth;
    if (lineDashCount > 0) {
        s->lineDash.reset(static_cast<double*>(memAllocArray(lineDashCount, sizeof(double))));
        std::memcpy(s->lineDash.get(), lineDash.get(),
                    sizeof(double) * static_cast<size_t>(lineDashCount));
    }
    s->lineDashCount = lineDashCount;
    s->lineDashPhase = lineDashPhase;
    s->flatness = flatness;
    s->lineJoin = lineJoin;
    s->lineCap = lineCap;
    s->miterLimit = miterLimit;
    s->strokeAdjust = strokeAdjust;
    s->font = font;
    s->fontSize = fontSize;
    std::memcpy(s->textMatrix, textMatrix, sizeof textMatrix);
    s->charSpacing = charSpacing;
    s->wordSpacing = wordSpacing;
    s->horizScaling = horizScaling;
    s->leading = leading;
    s->textRise = textRise;
    s->textRender = textRender;
    s->currentX = currentX;
    s->currentY = currentY;
    s->lineStartX = lineStartX;
    s->lineStartY = lineStartY;
    s->clipXMin = clipXMin;
    s->clipYMin = clipYMin;
    s->clipXMax = clipXMax;
    s->clipYMax = clipYMax;
    if (copyPath && path) s->path.reset(path->copy());
    return s.release();
}

// This state must be a heap object whose holder gives up ownership, since the new top takes it
// over. Copying comes first, so if an allocation throws, this state still has its path.
GraphicsState* GraphicsState::save() {
    GraphicsState* top = copy(false);
    // Moving the path avoids duplicating its points; the state below has none until restore()
    // returns it.
    top->path = std::move(path);
    top->savedState.reset(this);  // the new state owns this one from now on
    return top;
}

// The path, the current text position and the line start pass down to the state below, so they
// survive the restore; all else reverts. With nothing saved, the state stays as it is and is
// returned itself.
GraphicsState* GraphicsState::restore() {
    if (!savedState) return this;
    // Released before the delete at the end, which would otherwise destroy the state being
    // returned.
    GraphicsState* below = savedState.release();
    below->path = std::move(path);
    below->currentX = currentX;
    below->currentY = currentY;
    below->lineStartX = lineStartX;
    below->lineStartY = lineStartY;
    // This state held the one below, and whoever held this state now holds
    // the one below: this state's life ends here, as save() began it.
    delete this;
    return below;
}

void GraphicsState::clampMatrix() {
    for (double& v : matrix) {
        if (v > kMatrixLimit) {
            v = kMatrixLimit;
        } else if (!(v >= -kMatrixLimit)) {
            v = -kMatrixLimit;
        }
    }
}

void GraphicsState::setMatrix(double a, double b, double c, double d, double e, double f) {
    matrix[0] = a;
    matrix[1] = b;
    matrix[2] = c;
    matrix[3] = d;
    matrix[4] = e;
    matrix[5] = f;
    clampMatrix();
}

// The new matrix applies first, then the old one. On a matrix of scale 2 and offset 10, adding a
// translation of 5 in x gives an offset of 5 * 2 + 10 = 20. The result is built aside because each
// row needs the old entries.
void GraphicsState::concatMatrix(double a, double b, double c, double d, double e, double f) {
    const double* m = matrix;
    const double r[6] = {a * m[0] + b * m[2],        a * m[1] + b * m[3],
                         c * m[0] + d * m[2],        c * m[1] + d * m[3],
                         e * m[0] + f * m[2] + m[4], e * m[1] + f * m[3] + m[5]};
    std::memcpy(matrix, r, sizeof matrix);
    clampMatrix();
}

// The clip is kept in device space, so it must move by the same amount to stay over the same
// content.
void GraphicsState::shiftMatrix(double tx, double ty) {
    matrix[4] += tx;
    matrix[5] += ty;
    clipXMin += tx;
    clipXMax += tx;
    clipYMin += ty;
    clipYMax += ty;
}

// A determinant can be nonzero yet so small that its reciprocal overflows; such a matrix counts as
// singular too.
bool GraphicsState::isInvertible() const {
    const double det = matrix[0] * matrix[3] - matrix[1] * matrix[2];
    return det != 0 && std::isfinite(det) && std::isfinite(1 / det);
}

// Expects an array of four and moves the references out of it.
void GraphicsState::setTransferFunctions(RefPtr<PdfFunction>* functions) {
    for (int i = 0; i < 4; ++i) transferFunctions[i] = std::move(functions[i]);
}

// Takes over the array, which must hold at least count values, since copy() reads that many.
void GraphicsState::setLineDash(MemArray<double> dash, int count, double phase) {
    lineDash = std::move(dash);
    lineDashCount = count;
    lineDashPhase = phase;
}

// A state made by copy(false) has no path, hence the second branch. Otherwise the object is
// reused, with the subpath room it keeps.
void GraphicsState::clearPath() {
    if (path) {
        path->clear();
    } else {
        path = std::make_unique<GraphicsPath>();
    }
}

// Intersects the clip with the box. Disjoint boxes leave a minimum above its maximum, an empty
// clip: 0..100 narrowed by 200..300 becomes 200..100.
void GraphicsState::narrowClip(double xMin, double yMin, double xMax, double yMax) {
    if (xMin > clipXMin) clipXMin = xMin;
    if (yMin > clipYMin) clipYMin = yMin;
    if (xMax < clipXMax) clipXMax = xMax;
    if (yMax < clipYMax) clipYMax = yMax;
}

// Bezier control points count as well. A curve lies within the hull of its points, so the box may
// be larger than the curve but does not cut it. A path without subpaths gives all zeros.
void GraphicsState::pathDeviceBounds(double* xMin, double* yMin, double* xMax, double* yMax) const {
    bool first = true;
    *xMin = *yMin = *xMax = *yMax = 0;
    for (int i = 0; path && i < path->getSubpathCount(); ++i) {
        const GraphicsSubpath* sub = path->getSubpath(i);
        for (int j = 0; j < sub->getPointCount(); ++j) {
            double x, y;
            transform(sub->getX(j), sub->getY(j), &x, &y);
            if (first) {
                *xMin = *xMax = x;
                *yMin = *yMax = y;
                first = false;
                continue;
            }
            if (x < *xMin) *xMin = x;
            if (x > *xMax) *xMax = x;
            if (y < *yMin) *yMin = y;
            if (y > *yMax) *yMax = y;
        }
    }
}

void GraphicsState::clipToPathBounds() {
    double xMin, yMin, xMax, yMax;
    pathDeviceBounds(&xMin, &yMin, &xMax, &yMax);
    narrowClip(xMin, yMin, xMax, yMax);
}

// Pads the path's box by half the line width in device units: width 4 at scale 3 gives 6. The
// larger of two matrix entries is used because a quarter turn leaves the diagonal ones at 0.
void GraphicsState::clipToStrokeBounds() {
    double xMin, yMin, xMax, yMax;
    pathDeviceBounds(&xMin, &yMin, &xMax, &yMax);
    const double xPad = lineWidth * std::fmax(std::fabs(matrix[0]), std::fabs(matrix[2])) * 0.5;
    const double yPad = lineWidth * std::fmax(std::fabs(matrix[1]), std::fabs(matrix[3])) * 0.5;
    narrowClip(xMin - xPad, yMin - yPad, xMax + xPad, yMax + yPad);
}

// All four corners are mapped, since rotation or skew can make any of them the extreme; the
// corners may come in any order.
void GraphicsState::clipToUserRect(double x0, double y0, double x1, double y1) {
    const double xs[4] = {x0, x0, x1, x1};
    const double ys[4] = {y0, y1, y0, y1};
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    for (int i = 0; i < 4; ++i) {
        double x, y;
        transform(xs[i], ys[i], &x, &y);
        if (i == 0 || x < xMin) xMin = x;
        if (i == 0 || x > xMax) xMax = x;
        if (i == 0 || y < yMin) yMin = y;
        if (i == 0 || y > yMax) yMax = y;
    }
    narrowClip(xMin, yMin, xMax, yMax);
}

void GraphicsState::getUserClipBox(double* xMin, double* yMin, double* xMax, double* yMax) const {
    // A singular matrix has no inverse: the box is empty rather than made of
    // infinities and NaN.
    if (!isInvertible()) {
        *xMin = *yMin = 0;
        *xMax = *yMax = -1;
        return;
    }
    // Despite its name, det is the reciprocal of the determinant, and i0 to i5 form the inverse
    // matrix. With scale 2 and offset 10 in x, a clip of 0..100 maps back to -5..45. Under
    // rotation the result encloses the clip and can be larger than it.
    const double* m = matrix;
    const double det = 1 / (m[0] * m[3] - m[1] * m[2]);
    const double i0 = m[3] * det, i1 = -m[1] * det, i2 = -m[2] * det, i3 = m[0] * det;
    const double i4 = (m[2] * m[5] - m[3] * m[4]) * det, i5 = (m[1] * m[4] - m[0] * m[5]) * det;
    const double xs[4] = {clipXMin, clipXMin, clipXMax, clipXMax};
    const double ys[4] = {clipYMin, clipYMax, clipYMin, clipYMax};
    for (int k = 0; k < 4; ++k) {
        const double x = i0 * xs[k] + i2 * ys[k] + i4;
        const double y = i1 * xs[k] + i3 * ys[k] + i5;
        if (k == 0 || x < *xMin) *xMin = x;
        if (k == 0 || x > *xMax) *xMax = x;
        if (k == 0 || y < *yMin) *yMin = y;
        if (k == 0 || y > *yMax) *yMax = y;
    }
}

// The device length of a vertical text vector one font size long: size 10 under a text scale of 2
// and a matrix scale of 3 gives 60. Translations play no part.
double GraphicsState::getTransformedFontSize() const {
    const double* m = matrix;
    const double* t = textMatrix;
    const double x = (m[0] * t[2] + m[2] * t[3]) * fontSize;
    const double y = (m[1] * t[2] + m[3] * t[3]) * fontSize;
    return std::sqrt(x * x + y * y);
}

// Text matrix first, then the current matrix, scaled by the font size. The first pair is the
// device image of the text x axis, the second that of the y axis.
void GraphicsState::getFontTransformMatrix(double* m11, double* m12, double* m21, double* m22) const {
    const double* m = matrix;
    const double* t = textMatrix;
    *m11 = (t[0] * m[0] + t[1] * m[2]) * fontSize;
    *m12 = (t[0] * m[1] + t[1] * m[3]) * fontSize;
    *m21 = (t[2] * m[0] + t[3] * m[2]) * fontSize;
    *m22 = (t[2] * m[1] + t[3] * m[3]) * fontSize;
}

// Turns a text-space step into user space through the linear part of the text matrix: a dx of 5 at
// text scale 2 moves currentX by 10.
void GraphicsState::advanceInTextSpace(double dx, double dy) {
    currentX += dx * textMatrix[0] + dy * textMatrix[2];
    currentY += dx * textMatrix[1] + dy * textMatrix[3];
}

void GraphicsState::advanceInUserSpace(double dx, double dy) {
    currentX += dx;
    currentY += dy;
}

// An unknown single name fails, but an array is a list of preferences: the first known name wins,
// and an empty or wholly unknown list gives Normal. A non-name item fails only when it comes
// before a match, as the items after one are not read.
bool GraphicsState::parseBlendMode(PdfObject* object, BlendMode* mode) {
    if (object->isName()) return lookupBlendMode(*object, mode);
    if (!object->isArray()) return false;
    PdfArray* arr = object->getArray();
    for (int i = 0; i < arr->getLength(); ++i) {
        PdfObject item;
        arr->get(i, &item);
        if (!item.isName()) return false;
        if (lookupBlendMode(item, mode)) return true;
    }
    *mode = BlendMode::Normal;
    return true;
}
