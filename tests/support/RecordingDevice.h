// RecordingDevice: an output device for tests and the trace tool that keeps
// one text line per call it receives (the operation's name, then its
// parameters), and for the path operations the path in device space with the
// colour it is painted in, for comparisons against a reference trace.
//
// Line formats (numbers locale-independent, six significant digits):
//   fill path=[m x y l x y c x1 y1 x2 y2 x3 y3 h ...] fill=DeviceRGB[1 0 0]
//        alpha=1 blend=Normal clip=[xMin yMin xMax yMax]
//   stroke path=[...] stroke=DeviceGray[0] alpha=1 blend=Normal width=1
//        cap=0 join=0 miter=10 dash=[] phase=0 clip=[...]
//   clip path=[...] clip=[...]        (also clipEvenOdd, clipToStrokeOutline)
//   glyph unicode=41,42 code=65 origin=x,y advance=dx,dy fill=...
//        (Unicode values in hexadecimal, empty when unknown; origin and
//        advance in user space)
//   drawSampledImage size=16x16 cs=DeviceRGB bits=8 mask=none inline=1 ctm=[...]
//        (mask: none, colorkey, stencil or softmask; also
//        drawImageWithStencil, drawImageWithSoftMask, and drawStencilMask
//        with cs=None bits=1 mask=stencil)
//   onFillColorChange DeviceRGB[1 0 0], onLineWidthChange 2, ...
//   fillAxialShading ctm=[...] (also fillFunctionShading, fillRadialShading),
//   setShadingActive 1, setSoftMaskFromStencil size=WxH ...
// Paths are in device space (the state's matrix applied).
//
// Every operation keeps its base behaviour after recording (syncAllState
// still calls the notifications, inline images are still drained), except
// the masked image operations, which are recorded as themselves only.
#pragma once

#include <string>
#include <vector>

#include "content/device/OutputDevice.h"

class ColorSpace;
struct ColorValue;

namespace qvxtest {

// One element of a device-space path: 'm' moveto, 'l' lineto, 'c' curveto
// (three points), 'h' closepath (no point).
struct PathElement {
    char op;
    std::vector<double> points;  // x, y pairs
};

struct RecordedCall {
    std::string op;
    std::string line;
    // The path operations only.
    std::vector<PathElement> path;
    std::string colorSpace;      // the paint colour's space (fills, strokes)
    std::vector<double> color;   // its components, 1.0 = full
    // Glyphs: the code, the Unicode values and the glyph's own origin in
    // device space (in vertical writing the pen position less the vertical
    // origin offset).
    int code = -1;
    std::vector<int> unicode;
    double deviceX = 0, deviceY = 0;
    // The glyph as mutool names it: the encoding's glyph name for a simple
    // font, the glyph number for a CID-keyed TrueType font, else empty.
    std::string glyph;
    // Images: the size, bits per component and mask kind (the colour space
    // in colorSpace).
    int width = 0, height = 0, bits = 0;
    std::string maskKind;
};

class RecordingDevice : public OutputDevice {
public:
    explicit RecordingDevice(bool upsideDown = true);

    std::vector<RecordedCall> calls;
    // Capability answers a test may change.
    bool upsideDown;
    bool glyphsSingly = true;
    bool nonTextContent = true;
    // Tiling patterns and shadings of types 1 to 3 go to the device whole
    // (the shading fills then answer true: painted).
    bool tilingByDevice = false;
    bool shadingsByDevice = false;

    // The lines of every call, in order.
    std::vector<std::string> lines() const;
    // The calls whose operation is one of ops (e.g. {"fill", "stroke"}).
    std::vector<RecordedCall> only(const std::vector<std::string>& ops) const;

    // Formatting shared with the tests: a number, a colour as
    // "Space[c1 c2 ...]", and the name of a colour space's kind.
    static std::string number(double v);
    static std::string colorText(const ColorSpace* space, const ColorValue& color);
    static std::string colorSpaceName(const ColorSpace* space);

    bool isUpsideDown() override { return upsideDown; }
    bool drawsGlyphsSingly() override { return glyphsSingly; }
    bool runsType3Glyphs() override { return true; }
    bool wantsNonTextContent() override { return nonTextContent; }
    bool fillsTilingPatterns() override { return tilingByDevice; }
    bool fillsShadings() override { return shadingsByDevice; }

    void setDefaultMatrix(const double* matrix) override;
    void beginPage(int pageNumber, GraphicsState* state) override;
    void finishPage() override;
    void flush() override;
    void onStateSaved(GraphicsState* state) override;
    void onStateRestored(GraphicsState* state) override;
    void syncAllState(GraphicsState* state) override;
    void onMatrixChange(GraphicsState* state, double m11, double m12, double m21, double m22,
                        double m31, double m32) override;
    void onLineDashChange(GraphicsState* state) override;
    void onFlatnessChange(GraphicsState* state) override;
    void onLineJoinChange(GraphicsState* state) override;
    void onLineCapChange(GraphicsState* state) override;
    void onMiterLimitChange(GraphicsState* state) override;
    void onLineWidthChange(GraphicsState* state) override;
    void onStrokeAdjustChange(GraphicsState* state) override;
    void onFillColorSpaceChange(GraphicsState* state) override;
    void onStrokeColorSpaceChange(GraphicsState* state) override;
    void onFillColorChange(GraphicsState* state) override;
    void onStrokeColorChange(GraphicsState* state) override;
    void onBlendModeChange(GraphicsState* state) override;
    void onFillOpacityChange(GraphicsState* state) override;
    void onStrokeOpacityChange(GraphicsState* state) override;
    void onFillOverprintChange(GraphicsState* state) override;
    void onStrokeOverprintChange(GraphicsState* state) override;
    void onOverprintModeChange(GraphicsState* state) override;
    void onTransferChange(GraphicsState* state) override;
    void onFontChange(GraphicsState* state) override;
    void stroke(GraphicsState* state) override;
    void fill(GraphicsState* state) override;
    void fillEvenOdd(GraphicsState* state) override;
    void fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter,
                           PdfObject* content, int paintType, PdfDict* resources,
                           const double* patternMatrix, const double* patternBox, int x0, int y0,
                           int x1, int y1, double xStep, double yStep) override;
    bool fillFunctionShading(GraphicsState* state, FunctionShading* shading) override;
    bool fillAxialShading(GraphicsState* state, AxialShading* shading) override;
    bool fillRadialShading(GraphicsState* state, RadialShading* shading) override;
    void setShadingActive(int active) override;
    void clip(GraphicsState* state) override;
    void clipEvenOdd(GraphicsState* state) override;
    void clipToStrokeOutline(GraphicsState* state) override;
    void beginShowOperator(GraphicsState* state) override;
    void endShowOperator(GraphicsState* state) override;
    void beginStringShow(GraphicsState* state, const ByteString* text) override;
    void endStringShow(GraphicsState* state) override;
    void drawGlyph(GraphicsState* state, double x, double y, double dx, double dy, double originX,
                   double originY, int code, int codeBytes, const int* unicode,
                   int unicodeCount) override;
    void drawWholeString(GraphicsState* state, const ByteString* text) override;
    void onTextObjectEnd(GraphicsState* state) override;
    bool beginType3Glyph(GraphicsState* state, double x, double y, double dx, double dy, int code,
                         const int* unicode, int unicodeCount) override;
    void endType3Glyph(GraphicsState* state) override;
    void setType3GlyphWidth(GraphicsState* state, double wx, double wy) override;
    void setType3GlyphBox(GraphicsState* state, double wx, double wy, double llx, double lly,
                          double urx, double ury) override;
    void beginReplacementText(GraphicsState* state, const int* unicode, int count) override;
    void endReplacementText(GraphicsState* state) override;
    void drawFormXObject(int objectNumber, int generation) override;
    void passThroughPostScript(Stream* stream, Stream* level1) override;
    void drawImageWithStencil(GraphicsState* state, PdfObject* reference, Stream* stream,
                              int width, int height, ImageColorMap* colorMap, Stream* maskStream,
                              int maskWidth, int maskHeight, bool maskInvert) override;
    void drawImageWithSoftMask(GraphicsState* state, PdfObject* reference, Stream* stream,
                               int width, int height, ImageColorMap* colorMap,
                               Stream* maskStream, int maskWidth, int maskHeight,
                               ImageColorMap* maskColorMap) override;
    void drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                         int height, bool invert, bool isInline) override;
    void setSoftMaskFromStencil(GraphicsState* state, PdfObject* reference, Stream* stream,
                                int width, int height, bool invert, bool isInline) override;
    void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                          int height, ImageColorMap* colorMap, const int* colorKeyRanges,
                          bool isInline) override;
    void beginGroup(GraphicsState* state, const double* box, ColorSpace* blendingSpace,
                    bool isolated, bool knockout, bool forSoftMask) override;
    void endGroup(GraphicsState* state) override;
    void paintGroup(GraphicsState* state, const double* box) override;
    void applySoftMask(GraphicsState* state, const double* box, bool alpha, PdfFunction* transfer,
                       const ColorValue& backdrop) override;
    void dropSoftMask(GraphicsState* state) override;

private:
    RecordedCall& add(const std::string& op, const std::string& rest = "");
    RecordedCall& addPath(const std::string& op, GraphicsState* state, int paint);
    RecordedCall& addImage(const std::string& op, GraphicsState* state, int width, int height,
                           const ImageColorMap* colorMap, const std::string& maskKind,
                           const std::string& rest);
};

}  // namespace qvxtest
