// PageScanDevice: an output device that draws nothing. The PostScript
// device runs each page slice through it before writing the slice, to learn
// whether the slice uses transparency (which PostScript cannot express) or
// paints an image mask with a pattern. Neither answer changes what is
// written: a positive one is only reported as a diagnostic.
//
// One device serves one page slice: both flags start at 0 and are never
// cleared while the slice is drawn.
#pragma once

#include "content/device/OutputDevice.h"

#include <cstdint>
#include <set>
#include <tuple>

class PageScanDevice : public OutputDevice {
public:
    PageScanDevice();
    ~PageScanDevice() override;

    // The scan runs on 1/kScanShare of the work a page may do.
    static constexpr int kScanShare = 8;

    bool isUpsideDown() override { return true; }
    bool drawsGlyphsSingly() override { return true; }
    bool fillsTilingPatterns() override { return true; }
    bool fillsShadings() override { return true; }
    bool drawsForms() override { return false; }
    bool runsType3Glyphs() override { return true; }
    bool wantsNonTextContent() override { return true; }
    bool wantsGlyphCount() override { return false; }

    void beginPage(int pageNumber, GraphicsState* state) override;
    void finishPage() override;

    void stroke(GraphicsState* state) override;
    void fill(GraphicsState* state) override;
    void fillEvenOdd(GraphicsState* state) override;
    void fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter, PdfObject* content,
                           int paintType, PdfDict* resources, const double* patternMatrix,
                           const double* patternBox, int x0, int y0, int x1, int y1, double xStep,
                           double yStep) override;
    bool fillFunctionShading(GraphicsState* state, FunctionShading* shading) override;
    bool fillAxialShading(GraphicsState* state, AxialShading* shading) override;
    bool fillRadialShading(GraphicsState* state, RadialShading* shading) override;
    void clip(GraphicsState* state) override;
    void clipEvenOdd(GraphicsState* state) override;

    void beginShowOperator(GraphicsState* state) override;
    void endShowOperator(GraphicsState* state) override;
    void endType3Glyph(GraphicsState* state) override;

    void drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                         int height, bool invert, bool isInline) override;
    void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream, int width,
                          int height, ImageColorMap* colorMap, const int* colorKeyRanges,
                          bool isInline) override;
    void drawImageWithStencil(GraphicsState* state, PdfObject* reference, Stream* stream,
                              int width, int height, ImageColorMap* colorMap, Stream* maskStream,
                              int maskWidth, int maskHeight, bool maskInvert) override;
    void drawImageWithSoftMask(GraphicsState* state, PdfObject* reference, Stream* stream,
                               int width, int height, ImageColorMap* colorMap, Stream* maskStream,
                               int maskWidth, int maskHeight, ImageColorMap* maskColorMap) override;

    void beginGroup(GraphicsState* state, const double* box, ColorSpace* blendingSpace,
                    bool isolated, bool knockout, bool forSoftMask) override;

    // 1 when something was painted with an opacity other than 1 or a blend
    // mode other than Normal, an image had a soft mask, or a transparency
    // group began.
    int usesTransparency = 0;
    // 1 when an image mask was painted while the fill colour space was a
    // Pattern.
    int usesPatternStencilMask = 0;

    // Whether painting with opacity in the state's blend mode is
    // transparent: an opacity other than exactly 1, or a blend mode other
    // than Normal. The PostScript device asks the same of what it writes.
    static bool paintIsTransparent(const GraphicsState* state, double opacity);
    // Whether the glyphs of a show operator are painted transparently: the
    // fill opacity for the filled render modes (0, 2, 4, 6), the stroke
    // opacity for the stroked ones (1, 2, 5, 6); modes 3 and 7 paint
    // nothing.
    static bool textIsTransparent(const GraphicsState* state);

private:
    // Sets usesTransparency when the paint is transparent.
    void checkPaint(GraphicsState* state, double opacity);
    // Whether a coloured pattern cell is to be scanned: not when the same
    // cell of the file (by where its stream begins) was scanned before
    // under the same fill and stroke opacity and blend mode.
    bool firstScan(PdfObject* content, const GraphicsState* state);
    std::set<std::tuple<int64_t, double, double, int>> scannedCells;
};
