/*
 * Supplies the default behaviour of an output device: the hooks for state, painting, text and
 * groups do nothing, so a concrete device overrides just those it needs. Two parts do real work.
 * The default matrix and its inverse, both set by setDefaultMatrix, serve the conversions between
 * user and device space. The image methods draw nothing but still consume the data of an inline
 * image, because the content stream goes on right behind it.
 */
#include "content/device/OutputDevice.h"

#include <cmath>
#include <cstdint>

#include "content/color/ImageColorMap.h"
#include "content/state/GraphicsState.h"
#include "document/Stream.h"
#include "foundation/Saturate.h"

namespace {

// trunc(v + 0.5) toward zero, clamped to the int range (not a number: 0).
int roundToDevice(double v) { return saturatingInt(v + 0.5); }

// Reads and drops the rows of an inline image so that the content stream
// continues after its data; stops at the end of the data.
void drainInlineImage(Stream* stream, int height, int64_t bytesPerRow) {
    // Nothing to skip without a stream or with an empty image; the stream is then neither reset
    // nor closed.
    if (!stream || height <= 0 || bytesPerRow <= 0) return;
    stream->reset();
    // Widened before multiplying, since height times row size can exceed an int.
    const int64_t total = static_cast<int64_t>(height) * bytesPerRow;
    for (int64_t i = 0; i < total; ++i) {
        // The size comes from the image's stated dimensions, so the data may end earlier than
        // total.
        if (stream->readChar() < 0) break;
    }
    stream->close();
}

}  // namespace

OutputDevice::~OutputDevice() = default;

// Keeps the matrix and works out its inverse once, so that deviceToUser need not divide per point.
// The six numbers map x to m[0] * x + m[2] * y + m[4] and y to m[1] * x + m[3] * y + m[5].
void OutputDevice::setDefaultMatrix(const double* m) {
    for (int i = 0; i < 6; ++i) defaultMatrix[i] = m[i];
    const double det = m[0] * m[3] - m[1] * m[2];
    // A NaN determinant compares unequal to 0, so it takes the isfinite test to catch it, along
    // with an overflow to infinity.
    if (det == 0 || !std::isfinite(det)) {
        // A degenerate page matrix has no inverse: every device point maps
        // to the user origin rather than to infinities.
        for (double& v : defaultMatrixInverse) v = 0;
        // Only the inverse is zeroed; defaultMatrix keeps the values given, and userToDevice goes
        // on using them.
        return;
    }
    // For the matrix 2 0 0 -2 0 800 the determinant is -4 and the inverse is 0.5 0 0 -0.5 0 400:
    // device point (100, 200) goes to user point (50, 300), and userToDevice takes that back to
    // (100, 200).
    defaultMatrixInverse[0] = m[3] / det;
    defaultMatrixInverse[1] = -m[1] / det;
    defaultMatrixInverse[2] = -m[2] / det;
    defaultMatrixInverse[3] = m[0] / det;
    defaultMatrixInverse[4] = (m[2] * m[5] - m[3] * m[4]) / det;
    defaultMatrixInverse[5] = (m[1] * m[4] - m[0] * m[5]) / det;
}

bool OutputDevice::preparePageSlice(Page*, double, double, int, bool, bool, int, int, int, int,
                                    bool, AbortCallback, void*) {
    // The default has nothing to prepare and reports success.
    return true;
}

void OutputDevice::beginPage(int, GraphicsState*) {}
void OutputDevice::finishPage() {}
void OutputDevice::flush() {}

void OutputDevice::deviceToUser(double deviceX, double deviceY, double* userX, double* userY) {
    // The inverse matrix is applied in full double precision; unlike userToDevice, nothing is
    // rounded.
    const double* i = defaultMatrixInverse;
    *userX = deviceX * i[0] + deviceY * i[2] + i[4];
    *userY = deviceX * i[1] + deviceY * i[3] + i[5];
}

void OutputDevice::userToDevice(double userX, double userY, int* deviceX, int* deviceY) {
    // Results are rounded to whole device units: 12.4 becomes 12 and 12.6 becomes 13. Values
    // beyond the int range are clamped instead of overflowing.
    const double* m = defaultMatrix;
    *deviceX = roundToDevice(userX * m[0] + userY * m[2] + m[4]);
    *deviceY = roundToDevice(userX * m[1] + userY * m[3] + m[5]);
}

void OutputDevice::onStateSaved(GraphicsState*) {}
void OutputDevice::onStateRestored(GraphicsState*) {}

// Replays the graphics state to the device by calling the change hooks one after another, for when
// the device cannot rely on having seen each change. The hooks for the matrix and for text
// settings other than the font are not called. A new state hook that devices depend on has to be
// added here too.
void OutputDevice::syncAllState(GraphicsState* state) {
    onLineDashChange(state);
    onFlatnessChange(state);
    onLineJoinChange(state);
    onLineCapChange(state);
    onMiterLimitChange(state);
    onLineWidthChange(state);
    onStrokeAdjustChange(state);
    // Each colour space is announced before its colour, for fill and for stroke alike, so a device
    // knows the space by the time it is told of the colour.
    onFillColorSpaceChange(state);
    onFillColorChange(state);
    onStrokeColorSpaceChange(state);
    onStrokeColorChange(state);
    onBlendModeChange(state);
    onFillOpacityChange(state);
    onStrokeOpacityChange(state);
    onFillOverprintChange(state);
    onStrokeOverprintChange(state);
    onOverprintModeChange(state);
    onTransferChange(state);
    onFontChange(state);
}

// Empty defaults: a device that does not track a setting can ignore its hook and read the value
// from the state when it paints.
void OutputDevice::onMatrixChange(GraphicsState*, double, double, double, double, double, double) {}
void OutputDevice::onLineDashChange(GraphicsState*) {}
void OutputDevice::onFlatnessChange(GraphicsState*) {}
void OutputDevice::onLineJoinChange(GraphicsState*) {}
void OutputDevice::onLineCapChange(GraphicsState*) {}
void OutputDevice::onMiterLimitChange(GraphicsState*) {}
void OutputDevice::onLineWidthChange(GraphicsState*) {}
void OutputDevice::onStrokeAdjustChange(GraphicsState*) {}
void OutputDevice::onFillColorSpaceChange(GraphicsState*) {}
void OutputDevice::onStrokeColorSpaceChange(GraphicsState*) {}
void OutputDevice::onFillColorChange(GraphicsState*) {}
void OutputDevice::onStrokeColorChange(GraphicsState*) {}
void OutputDevice::onBlendModeChange(GraphicsState*) {}
void OutputDevice::onFillOpacityChange(GraphicsState*) {}
void OutputDevice::onStrokeOpacityChange(GraphicsState*) {}
void OutputDevice::onFillOverprintChange(GraphicsState*) {}
void OutputDevice::onStrokeOverprintChange(GraphicsState*) {}
void OutputDevice::onOverprintModeChange(GraphicsState*) {}
void OutputDevice::onTransferChange(GraphicsState*) {}
void OutputDevice::onFontChange(GraphicsState*) {}
void OutputDevice::onTextMatrixChange(GraphicsState*) {}
void OutputDevice::onCharSpacingChange(GraphicsState*) {}
void OutputDevice::onTextRenderChange(GraphicsState*) {}
void OutputDevice::onTextRiseChange(GraphicsState*) {}
void OutputDevice::onWordSpacingChange(GraphicsState*) {}
void OutputDevice::onHorizScalingChange(GraphicsState*) {}
void OutputDevice::onTextPositionChange(GraphicsState*) {}
void OutputDevice::shiftTextPosition(GraphicsState*, double) {}
void OutputDevice::saveTextPosition(GraphicsState*) {}
void OutputDevice::restoreTextPosition(GraphicsState*) {}

// Painting and clipping leave no mark here, and the path in the state is not touched.
void OutputDevice::stroke(GraphicsState*) {}
void OutputDevice::fill(GraphicsState*) {}
void OutputDevice::fillEvenOdd(GraphicsState*) {}
void OutputDevice::fillTilingPattern(GraphicsState*, ContentInterpreter*, PdfObject*, int,
                                     PdfDict*, const double*, const double*, int, int, int, int,
                                     double, double) {}
// The shading methods return false because nothing has been painted; a device that paints the
// shading itself has to override the method and its result.
bool OutputDevice::fillFunctionShading(GraphicsState*, FunctionShading*) { return false; }
bool OutputDevice::fillAxialShading(GraphicsState*, AxialShading*) { return false; }
bool OutputDevice::fillRadialShading(GraphicsState*, RadialShading*) { return false; }
void OutputDevice::clip(GraphicsState*) {}
void OutputDevice::clipEvenOdd(GraphicsState*) {}
void OutputDevice::clipToStrokeOutline(GraphicsState*) {}

void OutputDevice::beginShowOperator(GraphicsState*) {}
void OutputDevice::endShowOperator(GraphicsState*) {}
void OutputDevice::beginStringShow(GraphicsState*, const ByteString*) {}
void OutputDevice::endStringShow(GraphicsState*) {}
void OutputDevice::drawGlyph(GraphicsState*, double, double, double, double, double, double, int,
                             int, const int*, int) {}
void OutputDevice::drawWholeString(GraphicsState*, const ByteString*) {}
bool OutputDevice::beginType3Glyph(GraphicsState*, double, double, double, double, int,
                                   const int*, int) {
    // No glyph has been started or drawn, hence false.
    return false;
}
void OutputDevice::endType3Glyph(GraphicsState*) {}
void OutputDevice::onTextObjectEnd(GraphicsState*) {}
void OutputDevice::countGlyphs(int) {}
void OutputDevice::beginReplacementText(GraphicsState*, const int*, int) {}
void OutputDevice::endReplacementText(GraphicsState*) {}

void OutputDevice::drawStencilMask(GraphicsState*, PdfObject*, Stream* stream, int width,
                                   int height, bool, bool isInline) {
    // Only inline data lies within the content stream; for other images the stream is left unread.
    if (!isInline || width <= 0) return;
    // A stencil has one bit per pixel and its rows are padded to whole bytes: width 10 gives (10 +
    // 7) / 8 = 2 bytes a row. The cast comes before the addition so that a width near the int
    // limit does not overflow.
    drainInlineImage(stream, height, (static_cast<int64_t>(width) + 7) / 8);
}

void OutputDevice::setSoftMaskFromStencil(GraphicsState* state, PdfObject* reference,
                                          Stream* stream, int width, int height, bool invert,
                                          bool isInline) {
    // Forwarding makes a device that overrides only drawStencilMask receive the stencil as an
    // ordinary one, and lets inline data be consumed in either case.
    drawStencilMask(state, reference, stream, width, height, invert, isInline);
}

void OutputDevice::drawSampledImage(GraphicsState*, PdfObject*, Stream* stream, int width,
                                    int height, ImageColorMap* colorMap, const int*,
                                    bool isInline) {
    // Without a colour map the row size cannot be worked out, so nothing is skipped.
    if (!isInline || width <= 0 || !colorMap) return;
    // The leading cast makes the whole product 64-bit. Width 5 with 3 components of 4 bits is 60
    // bits, which the line below rounds up to 8 bytes a row.
    const int64_t bits = static_cast<int64_t>(width) * colorMap->getComponentCount() *
                         colorMap->getBits();
    drainInlineImage(stream, height, (bits + 7) / 8);
}

void OutputDevice::drawImageWithStencil(GraphicsState* state, PdfObject* reference,
                                        Stream* stream, int width, int height,
                                        ImageColorMap* colorMap, Stream*, int, int, bool) {
    // Falls back to the plain image: the stencil is dropped, and a device that overrides only
    // drawSampledImage paints the image unmasked. Passing false for isInline means the base
    // version reads nothing.
    drawSampledImage(state, reference, stream, width, height, colorMap, nullptr, false);
}

void OutputDevice::drawImageWithSoftMask(GraphicsState* state, PdfObject* reference,
                                         Stream* stream, int width, int height,
                                         ImageColorMap* colorMap, Stream*, int, int,
                                         ImageColorMap*) {
    // The same fallback as for a stencil; the soft mask's stream and colour map go unused.
    drawSampledImage(state, reference, stream, width, height, colorMap, nullptr, false);
}

void OutputDevice::setType3GlyphWidth(GraphicsState*, double, double) {}
void OutputDevice::setType3GlyphBox(GraphicsState*, double, double, double, double, double,
                                    double) {}
void OutputDevice::drawFormXObject(int, int) {}
// Neither stream is reset, read or closed.
void OutputDevice::passThroughPostScript(Stream*, Stream*) {}

// The base keeps no group or soft-mask state, so a device without these overrides gets no separate
// group surface and no masking from here.
void OutputDevice::beginGroup(GraphicsState*, const double*, ColorSpace*, bool, bool, bool) {}
void OutputDevice::endGroup(GraphicsState*) {}
void OutputDevice::paintGroup(GraphicsState*, const double*) {}
void OutputDevice::applySoftMask(GraphicsState*, const double*, bool, PdfFunction*,
                                 const ColorValue&) {}
void OutputDevice::dropSoftMask(GraphicsState*) {}

void OutputDevice::setShadingActive(int) {}
