// OutputDevice: the drawing interface that the content interpreter and the
// pattern and shading fills drive. A device receives graphics-state
// notifications, path painting and clipping, text, images, transparency
// groups and soft masks, in the order the content gives them.
//
// Every operation that takes the state receives the interpreter's current
// GraphicsState, borrowed for the call: the interpreter changes the state
// first and then tells the device, which reads the new value from the state
// and never keeps it beyond the call.
//
// Three capability queries (isUpsideDown, drawsGlyphsSingly,
// runsType3Glyphs) have no default: every device answers them. Every other
// operation has a default: a notification does nothing, a query answers its
// default, and the image operations consume the data of inline images so
// that the content stream stays in step.
//
// Matrices are six doubles [a b c d e f] mapping (x, y) to
// (a*x + c*y + e, b*x + d*y + f).
#pragma once

#include <cstdint>

#include "foundation/AbortCallback.h"

class ByteString;
class ColorSpace;
class ContentInterpreter;
class GraphicsState;
class ImageColorMap;
class Page;
class PdfDict;
class PdfFunction;
class PdfObject;
class Stream;
class FunctionShading;
class AxialShading;
class RadialShading;
struct ColorValue;

class PageWorkBudget;

class OutputDevice {
public:
    OutputDevice() = default;
    virtual ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // ---- Capability queries ----
    // Device y grows downwards.
    virtual bool isUpsideDown() = 0;
    // True: each glyph goes to drawGlyph, bracketed by beginStringShow and
    // endStringShow. False: each string goes to drawWholeString.
    virtual bool drawsGlyphsSingly() = 0;
    // Tiling-pattern fills go to fillTilingPattern.
    virtual bool fillsTilingPatterns() { return false; }
    // Function, axial and radial shadings are first offered to the device.
    virtual bool fillsShadings() { return false; }
    // A form XObject given by reference goes to drawFormXObject.
    virtual bool drawsForms() { return false; }
    // The interpreter runs Type 3 glyph procedures itself.
    virtual bool runsType3Glyphs() = 0;
    // False makes the interpreter skip image XObjects and pattern fills.
    virtual bool wantsNonTextContent() { return true; }
    // Text hidden by optional content is reported through countGlyphs, and
    // hidden forms and XObjects are still interpreted.
    virtual bool wantsGlyphCount() { return false; }

    // ---- Page ----
    // Stores the default matrix (default user space to device space) and its
    // inverse.
    virtual void setDefaultMatrix(const double* matrix);
    // False skips the page.
    virtual bool preparePageSlice(Page* page, double resolutionX, double resolutionY, int rotation,
                                  bool useMediaBox, bool crop, int sliceX, int sliceY,
                                  int sliceWidth, int sliceHeight, bool printing,
                                  AbortCallback abortCallback, void* abortCallbackData);
    virtual void beginPage(int pageNumber, GraphicsState* state);
    virtual void finishPage();
    virtual void flush();

    // Device point to default user space, through the inverse default matrix.
    virtual void deviceToUser(double deviceX, double deviceY, double* userX, double* userY);
    // Default user space to device pixels: mapped, plus 0.5, truncated
    // toward zero (clamped to the int range).
    virtual void userToDevice(double userX, double userY, int* deviceX, int* deviceY);

    // ---- State notifications ----
    // The state being saved, before the copy becomes current.
    virtual void onStateSaved(GraphicsState* state);
    // The state now current.
    virtual void onStateRestored(GraphicsState* state);
    // Tells the device every state parameter but the text ones.
    virtual void syncAllState(GraphicsState* state);
    // The matrix just concatenated.
    virtual void onMatrixChange(GraphicsState* state, double m11, double m12, double m21,
                                double m22, double m31, double m32);
    virtual void onLineDashChange(GraphicsState* state);
    virtual void onFlatnessChange(GraphicsState* state);
    virtual void onLineJoinChange(GraphicsState* state);
    virtual void onLineCapChange(GraphicsState* state);
    virtual void onMiterLimitChange(GraphicsState* state);
    virtual void onLineWidthChange(GraphicsState* state);
    virtual void onStrokeAdjustChange(GraphicsState* state);
    virtual void onFillColorSpaceChange(GraphicsState* state);
    virtual void onStrokeColorSpaceChange(GraphicsState* state);
    virtual void onFillColorChange(GraphicsState* state);
    virtual void onStrokeColorChange(GraphicsState* state);
    virtual void onBlendModeChange(GraphicsState* state);
    virtual void onFillOpacityChange(GraphicsState* state);
    virtual void onStrokeOpacityChange(GraphicsState* state);
    virtual void onFillOverprintChange(GraphicsState* state);
    virtual void onStrokeOverprintChange(GraphicsState* state);
    virtual void onOverprintModeChange(GraphicsState* state);
    virtual void onTransferChange(GraphicsState* state);
    virtual void onFontChange(GraphicsState* state);
    virtual void onTextMatrixChange(GraphicsState* state);
    virtual void onCharSpacingChange(GraphicsState* state);
    virtual void onTextRenderChange(GraphicsState* state);
    virtual void onTextRiseChange(GraphicsState* state);
    virtual void onWordSpacingChange(GraphicsState* state);
    virtual void onHorizScalingChange(GraphicsState* state);
    virtual void onTextPositionChange(GraphicsState* state);
    // shift: a number of a "TJ" array as written (thousandths of text space).
    virtual void shiftTextPosition(GraphicsState* state, double shift);
    virtual void saveTextPosition(GraphicsState* state);
    virtual void restoreTextPosition(GraphicsState* state);

    // ---- Paths ----
    virtual void stroke(GraphicsState* state);
    virtual void fill(GraphicsState* state);
    virtual void fillEvenOdd(GraphicsState* state);
    // content: the pattern's content stream; x0..y1 the first and last cell
    // indices.
    virtual void fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter,
                                   PdfObject* content, int paintType, PdfDict* resources,
                                   const double* patternMatrix, const double* patternBox, int x0,
                                   int y0, int x1, int y1, double xStep, double yStep);
    // True when the device filled the shading itself.
    virtual bool fillFunctionShading(GraphicsState* state, FunctionShading* shading);
    virtual bool fillAxialShading(GraphicsState* state, AxialShading* shading);
    virtual bool fillRadialShading(GraphicsState* state, RadialShading* shading);
    virtual void clip(GraphicsState* state);
    virtual void clipEvenOdd(GraphicsState* state);
    virtual void clipToStrokeOutline(GraphicsState* state);

    // ---- Text ----
    virtual void beginShowOperator(GraphicsState* state);
    virtual void endShowOperator(GraphicsState* state);
    virtual void beginStringShow(GraphicsState* state, const ByteString* text);
    virtual void endStringShow(GraphicsState* state);
    // x, y: the glyph origin in user space (rise included); dx, dy: the
    // advance; originX, originY: the vertical-writing origin offset.
    virtual void drawGlyph(GraphicsState* state, double x, double y, double dx, double dy,
                           double originX, double originY, int code, int codeBytes,
                           const int* unicode, int unicodeCount);
    virtual void drawWholeString(GraphicsState* state, const ByteString* text);
    // True when the device already holds the glyph (its procedure is then
    // skipped).
    virtual bool beginType3Glyph(GraphicsState* state, double x, double y, double dx, double dy,
                                 int code, const int* unicode, int unicodeCount);
    virtual void endType3Glyph(GraphicsState* state);
    // "ET"; also closes the text clip of a pattern-filled string.
    virtual void onTextObjectEnd(GraphicsState* state);
    // count: bytes of a string hidden by optional content.
    virtual void countGlyphs(int count);
    virtual void beginReplacementText(GraphicsState* state, const int* unicode, int count);
    virtual void endReplacementText(GraphicsState* state);

    // ---- Images ----
    // reference: the image object (null for an inline image).
    virtual void drawStencilMask(GraphicsState* state, PdfObject* reference, Stream* stream,
                                 int width, int height, bool invert, bool isInline);
    virtual void setSoftMaskFromStencil(GraphicsState* state, PdfObject* reference,
                                        Stream* stream, int width, int height, bool invert,
                                        bool isInline);
    // colorKeyRanges: min/max pairs per component, or null.
    virtual void drawSampledImage(GraphicsState* state, PdfObject* reference, Stream* stream,
                                  int width, int height, ImageColorMap* colorMap,
                                  const int* colorKeyRanges, bool isInline);
    virtual void drawImageWithStencil(GraphicsState* state, PdfObject* reference, Stream* stream,
                                      int width, int height, ImageColorMap* colorMap,
                                      Stream* maskStream, int maskWidth, int maskHeight,
                                      bool maskInvert);
    virtual void drawImageWithSoftMask(GraphicsState* state, PdfObject* reference, Stream* stream,
                                       int width, int height, ImageColorMap* colorMap,
                                       Stream* maskStream, int maskWidth, int maskHeight,
                                       ImageColorMap* maskColorMap);

    // ---- Type 3 glyphs, forms, PostScript ----
    // "d0"
    virtual void setType3GlyphWidth(GraphicsState* state, double wx, double wy);
    // "d1"
    virtual void setType3GlyphBox(GraphicsState* state, double wx, double wy, double llx,
                                  double lly, double urx, double ury);
    virtual void drawFormXObject(int objectNumber, int generation);
    // level1: the "Level1" stream, or null.
    virtual void passThroughPostScript(Stream* stream, Stream* level1);

    // ---- Transparency ----
    // box: xMin, yMin, xMax, yMax; blendingSpace may be null.
    virtual void beginGroup(GraphicsState* state, const double* box, ColorSpace* blendingSpace,
                            bool isolated, bool knockout, bool forSoftMask);
    virtual void endGroup(GraphicsState* state);
    virtual void paintGroup(GraphicsState* state, const double* box);
    virtual void applySoftMask(GraphicsState* state, const double* box, bool alpha,
                               PdfFunction* transfer, const ColorValue& backdrop);
    virtual void dropSoftMask(GraphicsState* state);

    // 1 before and 0 after a shading fill.
    virtual void setShadingActive(int active);

    // The glyph drawing switch (1 after construction). Devices that draw
    // glyphs test it; neither the interpreter nor this class reads it.
    int textEnabled = 1;
    // The work budget of the content being drawn (borrowed): an interpreter
    // sets it for its life (a page's from before beginPage to after
    // finishPage) and puts back what was there. A device charges to it what
    // its own drawing costs beyond the interpreter's operators (pixels
    // painted, bytes written); once the work is spent the interpreter stops
    // at its next operator. Null outside any content.
    PageWorkBudget* workBudget = nullptr;
    // Work already spent on the next page drawn on this device by an earlier
    // pass of the same output (HTML reads a page's text, then draws its
    // picture): charged to that page's budget before its content runs, and
    // then cleared. And the work the last page drawn on this device spent.
    int64_t carriedWork = 0;
    int64_t lastPageWork = 0;
    // The page's default matrix and its inverse; undefined until
    // setDefaultMatrix is first called.
    double defaultMatrix[6] = {1, 0, 0, 1, 0, 0};
    double defaultMatrixInverse[6] = {1, 0, 0, 1, 0, 0};
};
