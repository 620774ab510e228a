#include "postscript/PageScanDevice.h"

#include "content/color/ColorSpace.h"
#include "content/interp/ContentInterpreter.h"
#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsState.h"
#include "document/FileSourceStream.h"

PageScanDevice::PageScanDevice() { textEnabled = 1; }

PageScanDevice::~PageScanDevice() = default;

bool PageScanDevice::paintIsTransparent(const GraphicsState* state, double opacity) {
    return opacity != 1.0 || state->blendMode != BlendMode::Normal;
}

bool PageScanDevice::textIsTransparent(const GraphicsState* state) {
    const int mode = state->textRender;
    if (mode == 3 || mode == 7) return false;  // invisible, clip only
    const bool filled = (mode & 1) == 0;
    const bool stroked = mode == 1 || mode == 2 || mode == 5 || mode == 6;
    return (filled && paintIsTransparent(state, state->fillOpacity)) ||
           (stroked && paintIsTransparent(state, state->strokeOpacity));
}

void PageScanDevice::checkPaint(GraphicsState* state, double opacity) {
    if (paintIsTransparent(state, opacity)) usesTransparency = 1;
}

// The scan's answer feeds only a diagnostic: it looks at no more than a
// part of what the page may cost, so that the scan never doubles the time a
// costly page takes. What the PostScript device writes is not affected.
void PageScanDevice::beginPage(int, GraphicsState*) {
    if (workBudget) {
        workBudget->spendWork(PageWorkBudget::kMaxWork - PageWorkBudget::kMaxWork / kScanShare);
    }
}
void PageScanDevice::finishPage() {}

bool PageScanDevice::firstScan(PdfObject* content, const GraphicsState* state) {
    if (!content || !content->isStream()) return true;
    auto* const source = dynamic_cast<FileSourceStream*>(content->getStream()->sourceStream());
    if (!source) return true;
    return scannedCells
        .insert({source->startOffset(), state->fillOpacity, state->strokeOpacity, int(state->blendMode)})
        .second;
}

void PageScanDevice::stroke(GraphicsState* state) { checkPaint(state, state->strokeOpacity); }
void PageScanDevice::fill(GraphicsState* state) { checkPaint(state, state->fillOpacity); }
void PageScanDevice::fillEvenOdd(GraphicsState* state) { checkPaint(state, state->fillOpacity); }

void PageScanDevice::fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter,
                                       PdfObject* content, int paintType, PdfDict* resources,
                                       const double* patternMatrix, const double* patternBox, int,
                                       int, int, int, double, double) {
    if (paintType == 1) {
        // A coloured cell: its own content decides, under the opacities and
        // blend mode it inherits. A cell of the file is scanned once under
        // each of those: scanning it again would learn nothing, and would
        // read its content from the file again at every fill.
        if (firstScan(content, state)) interpreter->runForm(content, resources, patternMatrix, patternBox);
    } else {
        checkPaint(state, state->fillOpacity);
    }
}

bool PageScanDevice::fillFunctionShading(GraphicsState* state, FunctionShading*) {
    checkPaint(state, state->fillOpacity);
    return true;
}
bool PageScanDevice::fillAxialShading(GraphicsState* state, AxialShading*) {
    checkPaint(state, state->fillOpacity);
    return true;
}
bool PageScanDevice::fillRadialShading(GraphicsState* state, RadialShading*) {
    checkPaint(state, state->fillOpacity);
    return true;
}

void PageScanDevice::clip(GraphicsState*) {}
void PageScanDevice::clipEvenOdd(GraphicsState*) {}

void PageScanDevice::beginShowOperator(GraphicsState* state) {
    if (textIsTransparent(state)) usesTransparency = 1;
}

void PageScanDevice::endShowOperator(GraphicsState*) {}
void PageScanDevice::endType3Glyph(GraphicsState*) {}

void PageScanDevice::drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream,
                                     int width, int height, bool invert, bool isInline) {
    checkPaint(state, state->fillOpacity);
    if (state->fillColorSpace && state->fillColorSpace->getMode() == ColorSpaceMode::Pattern) {
        usesPatternStencilMask = 1;
    }
    // The base operation moves past the data of an inline image.
    OutputDevice::drawStencilMask(state, reference, stream, width, height, invert, isInline);
}

void PageScanDevice::drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream,
                                      int width, int height, ImageColorMap* colorMap,
                                      const int* colorKeyRanges, bool isInline) {
    checkPaint(state, state->fillOpacity);
    OutputDevice::drawSampledImage(state, reference, stream, width, height, colorMap,
                                   colorKeyRanges, isInline);
}

void PageScanDevice::drawImageWithStencil(GraphicsState* state, PdfObject*, Stream*, int, int,
                                          ImageColorMap*, Stream*, int, int, bool) {
    checkPaint(state, state->fillOpacity);
}

void PageScanDevice::drawImageWithSoftMask(GraphicsState*, PdfObject*, Stream*, int, int,
                                           ImageColorMap*, Stream*, int, int, ImageColorMap*) {
    usesTransparency = 1;
}

void PageScanDevice::beginGroup(GraphicsState*, const double*, ColorSpace*, bool, bool, bool) {
    usesTransparency = 1;
}
