// Painting with a Pattern colour (ISO 32000-1, 8.7.3): fills, strokes, the
// text clip and image masks painted with tiling patterns (cell by cell, by
// the device or by running the cell as a form) or with shading patterns
// (the shading clipped to the area to paint).
//
// Every change a pattern paint makes to the graphics state happens on a
// detached copy opened by openStateFrame and disappears when the frame
// closes; the caller's path survives for the stroke part of "B" and "b".
#include <cmath>
#include <cstdint>

#include "content/color/DeviceColorSpaces.h"
#include "content/color/PatternColorSpace.h"
#include "content/interp/ContentInterpreter.h"
#include "content/pattern/Pattern.h"
#include "content/shading/Shading.h"
#include "content/state/GraphicsState.h"
#include "foundation/EngineError.h"

namespace {

// The inverse of [a b c d e f]; no test of the determinant (a singular
// matrix gives infinite or undefined values, which callers handle).
void invertMatrix(const double* c, double* i) {
    const double det = c[0] * c[3] - c[1] * c[2];
    i[0] = c[3] / det;
    i[1] = -c[1] / det;
    i[2] = -c[2] / det;
    i[3] = c[0] / det;
    i[4] = (c[2] * c[5] - c[3] * c[4]) / det;
    i[5] = (c[1] * c[4] - c[0] * c[5]) / det;
}

bool isInvertibleMatrix(const double* m) {
    const double det = m[0] * m[3] - m[1] * m[2];
    return det != 0 && std::isfinite(det) && std::isfinite(1 / det);
}

// A cell index from a quotient: an infinite or undefined quotient (a step of
// 0) gives 0, and finite values beyond the index range saturate, so that
// neither the conversion nor the cell count can overflow.
int64_t cellIndex(double quotient) {
    if (!std::isfinite(quotient)) return 0;
    if (quotient > kMaxTilingCellIndex) return kMaxTilingCellIndex;
    if (quotient < -kMaxTilingCellIndex) return -kMaxTilingCellIndex;
    return static_cast<int64_t>(quotient);
}

}  // namespace

void ContentInterpreter::fillWithPattern(bool evenOdd) {
    if (!device->wantsNonTextContent()) return;
    Pattern* pattern = state->fillPattern.get();
    if (!pattern) return;
    paintPattern(pattern, false, evenOdd, false, "Unknown pattern type ({0:d}) in fill");
}

void ContentInterpreter::strokeWithPattern() {
    if (!device->wantsNonTextContent()) return;
    Pattern* pattern = state->strokePattern.get();
    if (!pattern) return;
    paintPattern(pattern, true, false, false, "Unknown pattern type ({0:d}) in stroke");
}

void ContentInterpreter::fillTextClipWithPattern() {
    if (!device->wantsNonTextContent()) return;
    Pattern* pattern = state->fillPattern.get();
    if (!pattern) return;
    paintPattern(pattern, false, false, true, "Unknown pattern type ({0:d}) in fill");
}

void ContentInterpreter::fillImageMaskWithPattern(PdfObject* reference, Stream* stream, int width,
                                                  int height, bool invert, bool inlineImage) {
    pushState();
    device->setSoftMaskFromStencil(state.get(), reference, stream, width, height, invert, inlineImage);
    state->clearPath();
    rectanglePath(0, 0, 1, 1);
    fillWithPattern(true);
    popState();
}

void ContentInterpreter::paintPattern(Pattern* pattern, bool stroke, bool evenOdd, bool textClip,
                                      const char* unknownTypeMessage) {
    const int type = pattern->getPatternType();
    if (type != 1 && type != 2) {
        engineError(ErrorKind::SyntaxError, streamPosition(), unknownTypeMessage, type);
        return;
    }
    // Pattern cells that paint with patterns again nest through these
    // calls; beyond the bound the inner paint is left out.
    if (patternDepth >= kMaxPatternDepth) {
        report("Patterns nested too deeply");
        return;
    }
    // The set-up below (a state frame, the clip to the area, colour
    // spaces) is paid here, for every pattern and device, before it is
    // done: a paint that then finds nothing of its area in the clip has
    // still cost it.
    if (!spendWork(PageWorkBudget::kPatternPaintWork)) return;
    // The pattern stays alive while it paints even if its cell replaces the
    // state's pattern.
    RefPtr<Pattern> keep(pattern->copy());
    ++patternDepth;
    if (type == 1) {
        paintTilingPattern(static_cast<TilingPattern*>(pattern), stroke, evenOdd, textClip);
    } else {
        paintShadingPattern(static_cast<ShadingPattern*>(pattern), stroke, evenOdd, textClip);
    }
    --patternDepth;
}

void ContentInterpreter::patternMatrices(const double* p, double* P, double* M) const {
    concatMatrices(p, anchorMatrix, P);
    double i[6];
    invertMatrix(state->matrix, i);
    concatMatrices(P, i, M);
}

void ContentInterpreter::clipToPatternArea(bool stroke, bool evenOdd, bool textClip) {
    if (stroke) {
        state->clipToStrokeBounds();
        device->clipToStrokeOutline(state.get());
    } else if (!textClip) {
        state->clipToPathBounds();
        if (evenOdd) {
            device->clipEvenOdd(state.get());
        } else {
            device->clip(state.get());
        }
    }
}

void ContentInterpreter::paintTilingPattern(TilingPattern* pattern, bool stroke, bool evenOdd,
                                            bool textClip) {
    ColorSpace* patternSpace = stroke ? state->strokeColorSpace.get() : state->fillColorSpace.get();
    double P[6], M[6], Q[6];
    patternMatrices(pattern->getMatrix(), P, M);
    invertMatrix(P, Q);
    // A singular pattern matrix or current matrix maps every cell onto a
    // line or a point: nothing of it can appear, and the inverses above
    // hold no usable values.
    if (!isInvertibleMatrix(P) || !state->isInvertible()) return;

    GraphicsState* saved = openStateFrame();
    state->setFillPattern(nullptr);
    state->setStrokePattern(nullptr);
    // The cells have colours of their own, also where they fill a glyph
    // that is a shape only.
    const bool outerShapeOnly = shapeOnly;
    shapeOnly = false;

    ColorSpace* underlying = nullptr;
    if (pattern->getPaintType() == 2 && patternSpace &&
        patternSpace->getMode() == ColorSpaceMode::Pattern) {
        underlying = static_cast<PatternColorSpace*>(patternSpace)->getUnderlying();
    }
    if (underlying) {
        state->setFillColorSpace(underlying->copy());
        device->onFillColorSpaceChange(state.get());
        state->setStrokeColorSpace(underlying->copy());
        device->onStrokeColorSpaceChange(state.get());
        state->strokeColor = state->fillColor;
        device->onFillColorChange(state.get());
        device->onStrokeColorChange(state.get());
    } else {
        state->setFillColorSpace(makeRef<DeviceGrayColorSpace>());
        device->onFillColorSpaceChange(state.get());
        state->setStrokeColorSpace(makeRef<DeviceGrayColorSpace>());
        device->onStrokeColorSpaceChange(state.get());
    }

    if (!stroke) {
        state->lineWidth = 0;
        device->onLineWidthChange(state.get());
    }
    clipToPatternArea(stroke, evenOdd, textClip);
    state->clearPath();

    if (state->clipXMin <= state->clipXMax && state->clipYMin <= state->clipYMax) {
        // The clip box in pattern space.
        const double xs[4] = {state->clipXMin, state->clipXMin, state->clipXMax, state->clipXMax};
        const double ys[4] = {state->clipYMin, state->clipYMax, state->clipYMin, state->clipYMax};
        double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
        for (int k = 0; k < 4; ++k) {
            const double x = Q[0] * xs[k] + Q[2] * ys[k] + Q[4];
            const double y = Q[1] * xs[k] + Q[3] * ys[k] + Q[5];
            if (k == 0 || x < xMin) xMin = x;
            if (k == 0 || x > xMax) xMax = x;
            if (k == 0 || y < yMin) yMin = y;
            if (k == 0 || y > yMax) yMax = y;
        }
        const double* bbox = pattern->getBBox();
        const double sx = std::fabs(pattern->getXStep()), sy = std::fabs(pattern->getYStep());
        const int64_t xi0 = cellIndex(std::ceil((xMin - bbox[2]) / sx));
        const int64_t xi1 = cellIndex(std::floor((xMax - bbox[0]) / sx)) + 1;
        const int64_t yi0 = cellIndex(std::ceil((yMin - bbox[3]) / sy));
        const int64_t yi1 = cellIndex(std::floor((yMax - bbox[1]) / sy)) + 1;
        const int64_t cells = xi1 > xi0 && yi1 > yi0 ? (xi1 - xi0) * (yi1 - yi0) : 0;

        PdfObject* content = const_cast<PdfObject*>(pattern->getContentStream());
        const PdfObject* resourceValue = pattern->getResources();
        PdfDict* resourceDict =
            resourceValue->isDict() ? const_cast<PdfObject*>(resourceValue)->getDict() : nullptr;

        if (cells > 0 && device->fillsTilingPatterns()) {
            // The device tiles the visible area itself and bounds its own
            // work (by the pixels it draws, or the tiles it writes), so a
            // fine pattern over a large area is not cut short here.
            device->fillTilingPattern(state.get(), this, content, pattern->getPaintType(), resourceDict,
                                      M, bbox, static_cast<int>(xi0), static_cast<int>(yi0),
                                      static_cast<int>(xi1), static_cast<int>(yi1), sx, sy);
        } else if (cells > kMaxTilingCells) {
            report("Too many tiling pattern cells");
        } else if (cells > kMaxTilingCellBudget - tilingCellsUsed) {
            report("Too many tiling pattern cells on the page");
        } else if (cells > 0) {
            tilingCellsUsed += cells;
            for (int64_t yi = yi0; yi < yi1; ++yi) {
                for (int64_t xi = xi0; xi < xi1; ++xi) {
                    const double tx = static_cast<double>(xi) * sx;
                    const double ty = static_cast<double>(yi) * sy;
                    const double cell[6] = {M[0], M[1], M[2], M[3],
                                            tx * M[0] + ty * M[2] + M[4],
                                            tx * M[1] + ty * M[3] + M[5]};
                    runForm(content, resourceDict, cell, bbox);
                }
            }
        }
    }
    shapeOnly = outerShapeOnly;
    closeStateFrame(saved);
}

void ContentInterpreter::paintShadingPattern(ShadingPattern* pattern, bool stroke, bool evenOdd,
                                             bool textClip) {
    Shading* shading = pattern->getShading();
    double P[6], M[6];
    patternMatrices(pattern->getMatrix(), P, M);
    // As for tiling: under a singular matrix the shading covers no area,
    // and M holds no usable values.
    if (!isInvertibleMatrix(P) || !state->isInvertible()) return;

    GraphicsState* saved = openStateFrame();
    clipToPatternArea(stroke, evenOdd, textClip);
    state->clearPath();

    state->concatMatrix(M[0], M[1], M[2], M[3], M[4], M[5]);
    device->onMatrixChange(state.get(), M[0], M[1], M[2], M[3], M[4], M[5]);

    prepareShadingFill(shading);

    if (shading->getHasBackground()) {
        state->fillColor = shading->getBackground();
        device->onFillColorChange(state.get());
        double xMin, yMin, xMax, yMax;
        state->getUserClipBox(&xMin, &yMin, &xMax, &yMax);
        rectanglePath(xMin, yMin, xMax, yMax);
        device->fill(state.get());
        state->clearPath();
    }

    runShadingFill(shading);
    closeStateFrame(saved);
}
