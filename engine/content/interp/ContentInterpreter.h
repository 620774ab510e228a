// ContentInterpreter: runs PDF content streams (ISO 32000-1, 7.8 and 8 to
// 11) against an OutputDevice. It reads objects from a content stream,
// collects operands, finds each operator in a constant table sorted by name,
// checks the operands and calls the operator's handler; the handlers change
// the GraphicsState first and then tell the device.
//
// A page interpreter tells the device beginPage, setDefaultMatrix and
// syncAllState when it is built and finishPage when it is destroyed; an
// interpreter for sub-content (forms or pattern cells a device draws on its
// own, glyph procedures) tells none of them.
//
// Hostile content is normal input: a bad operator or operand skips that
// operator, nesting of forms and soft masks is bounded, and the run loop ends
// at the end of the data or when the abort callback says so.
#pragma once

#include <vector>

#include "content/color/ColorValue.h"
#include "content/device/OutputDevice.h"
#include "document/PdfObject.h"

class ColorSpace;
class CrossRefTable;
class GraphicsState;
class PdfDocument;
class PdfFunction;
class PdfObjectParser;
class ResourceScope;
struct PdfRect;

// The kind an operand must have.
enum class OperandKind : int {
    Boolean = 0,
    Integer = 1,
    Number = 2,      // integer or real
    String = 3,
    Name = 4,
    Array = 5,
    DictOrName = 6,
    NumberOrName = 7,
    None = 8,        // matches nothing
};

// The clip requested by "W" or "W*", applied when the path ends.
enum PendingClip : int { PendingClipNone = 0, PendingClipNonZero = 1, PendingClipEvenOdd = 2 };

constexpr int kMaxOperands = 33;
constexpr int kFlushInterval = 20000;
constexpr int kAbortCheckInterval = 10;
constexpr int kMaxSoftMaskDepth = 20;
constexpr int kMaxFormDepth = 100;
// "q" operators nested deeper than this are ignored, with their matching
// "Q": a stream of repeated "q" cannot pile up saved states without bound.
constexpr int kMaxSaveDepth = 4096;

class ContentInterpreter;

// One row of the operator table.
struct ContentOperator {
    const char* name;
    // n >= 0: exactly n operands are used; -n: at most n.
    int operandCount;
    OperandKind operandKinds[kMaxOperands];
    void (ContentInterpreter::*handler)(PdfObject* args, int count);
};

class ContentInterpreter {
public:
    // A page: tells the device beginPage, setDefaultMatrix and syncAllState,
    // then clips to cropBox (default user space) when one is given.
    ContentInterpreter(PdfDocument* document, OutputDevice* device, int pageNumber,
                       PdfDict* resources, double resolutionX, double resolutionY,
                       const PdfRect* box, const PdfRect* cropBox, int rotation,
                       AbortCallback abortCallback, void* abortCallbackData);
    // Sub-content drawn at 72 dpi over box, rotation 0, y upwards.
    ContentInterpreter(PdfDocument* document, OutputDevice* device, PdfDict* resources,
                       const PdfRect* box, const PdfRect* cropBox, AbortCallback abortCallback,
                       void* abortCallbackData);
    ~ContentInterpreter();
    ContentInterpreter(const ContentInterpreter&) = delete;
    ContentInterpreter& operator=(const ContentInterpreter&) = delete;

    // Runs a content stream or an array of content streams.
    void interpret(PdfObject* contents, bool topLevel);

    // "q" and "Q".
    void pushState();
    void popState();
    // Bracket a form, pattern cell or glyph procedure so that unbalanced "q"
    // inside it cannot leak out; openStateFrame returns the state to give
    // back to closeStateFrame.
    GraphicsState* openStateFrame();
    void closeStateFrame(GraphicsState* saved);
    void pushResources(PdfDict* dict);
    void popResources();

    // The file position of the content stream being read (-1 when none).
    int streamPosition() const;

    // Runs a form-like content stream inside box with its own matrix and
    // resources, optionally as a transparency group or soft mask, leaving
    // the interpreter as it found it.
    void runForm(PdfObject* stream, PdfDict* resources, const double* matrix, const double* box,
                 bool transparencyGroup, bool softMask, ColorSpace* blendingSpace, bool isolated,
                 bool knockout, bool alpha, PdfFunction* transfer, const ColorValue* backdrop);
    // Runs the group of an ExtGState soft mask.
    void runSoftMaskGroup(PdfObject* groupStream, bool alpha, ColorSpace* blendingSpace,
                          bool isolated, bool knockout, PdfFunction* transfer,
                          const ColorValue& backdrop);

    GraphicsState* getState() const { return state; }
    OutputDevice* getDevice() const { return device; }
    const double* getAnchorMatrix() const { return anchorMatrix; }

    // The operator table, sorted by the byte values of the names.
    static const ContentOperator operatorTable[];
    static const int operatorTableSize;

private:
    void init(PdfDocument* doc, OutputDevice* dev, PdfDict* resourceDict, bool subContent,
              AbortCallback callback, void* callbackData);
    void clipToBox(double x1, double y1, double x2, double y2);
    void runLoop(bool topLevel);
    void dispatch(PdfObject* command, PdfObject* args, int count);
    static const ContentOperator* findOperator(const char* name);
    static bool kindMatches(const PdfObject& arg, OperandKind kind);
    void report(const char* format) const;

    // ---- Graphics state, colour and path operators ----
    void handleSave(PdfObject* args, int count);
    void handleRestore(PdfObject* args, int count);
    void handleConcatMatrix(PdfObject* args, int count);
    void handleLineDash(PdfObject* args, int count);
    void handleFlatness(PdfObject* args, int count);
    void handleLineJoin(PdfObject* args, int count);
    void handleLineCap(PdfObject* args, int count);
    void handleMiterLimit(PdfObject* args, int count);
    void handleLineWidth(PdfObject* args, int count);
    void handleRenderingIntent(PdfObject* args, int count);
    void handleExtGState(PdfObject* args, int count);
    void handleFillGray(PdfObject* args, int count);
    void handleStrokeGray(PdfObject* args, int count);
    void handleFillRgb(PdfObject* args, int count);
    void handleStrokeRgb(PdfObject* args, int count);
    void handleFillCmyk(PdfObject* args, int count);
    void handleStrokeCmyk(PdfObject* args, int count);
    void handleFillColorSpace(PdfObject* args, int count);
    void handleStrokeColorSpace(PdfObject* args, int count);
    void handleFillColor(PdfObject* args, int count);
    void handleStrokeColor(PdfObject* args, int count);
    void handleFillColorN(PdfObject* args, int count);
    void handleStrokeColorN(PdfObject* args, int count);
    void handleMoveTo(PdfObject* args, int count);
    void handleLineTo(PdfObject* args, int count);
    void handleCurveTo(PdfObject* args, int count);
    void handleCurveToFromCurrent(PdfObject* args, int count);
    void handleCurveToToEnd(PdfObject* args, int count);
    void handleRectangle(PdfObject* args, int count);
    void handleClosePath(PdfObject* args, int count);
    void handleEndPath(PdfObject* args, int count);
    void handleStroke(PdfObject* args, int count);
    void handleCloseStroke(PdfObject* args, int count);
    void handleFill(PdfObject* args, int count);
    void handleEvenOddFill(PdfObject* args, int count);
    void handleFillStroke(PdfObject* args, int count);
    void handleEvenOddFillStroke(PdfObject* args, int count);
    void handleCloseFillStroke(PdfObject* args, int count);
    void handleCloseEvenOddFillStroke(PdfObject* args, int count);
    void handleClip(PdfObject* args, int count);
    void handleEvenOddClip(PdfObject* args, int count);

    // Shared pieces of the handlers above.
    void setLineDash(PdfArray* dash, double phase);
    void setDeviceColor(bool fill, ColorSpace* space, PdfObject* args, int count);
    void setColorSpace(bool fill, PdfObject* name);
    void setColor(bool fill, PdfObject* args, int count);
    void setColorN(bool fill, PdfObject* args, int count);
    void setTransfer(PdfObject* value);
    void setSoftMask(PdfObject* value);
    // Paints the path: fill part (0 none, 1 non-zero, 2 even-odd), then the
    // stroke part, after closing the path when asked.
    void paintPath(int fillRule, bool strokeIt, bool closeFirst);
    void finishPath();
    void fillWithPattern(bool evenOdd);
    void strokeWithPattern();

    // ---- Operators of later layers: text, XObjects, shading paints, marked
    // content. Until those layers land they consume their operands and draw
    // nothing (inline image data is skipped so that the stream stays in
    // step); the compatibility sections work. ----
    void handleTextObjectBegin(PdfObject* args, int count);
    void handleTextObjectEnd(PdfObject* args, int count);
    void handleCharSpacing(PdfObject* args, int count);
    void handleFontAndSize(PdfObject* args, int count);
    void handleTextLeading(PdfObject* args, int count);
    void handleTextRender(PdfObject* args, int count);
    void handleTextRise(PdfObject* args, int count);
    void handleWordSpacing(PdfObject* args, int count);
    void handleHorizScaling(PdfObject* args, int count);
    void handleMoveText(PdfObject* args, int count);
    void handleMoveTextSetLeading(PdfObject* args, int count);
    void handleTextMatrix(PdfObject* args, int count);
    void handleNextLine(PdfObject* args, int count);
    void handleShowText(PdfObject* args, int count);
    void handleNextLineShow(PdfObject* args, int count);
    void handleSpacedNextLineShow(PdfObject* args, int count);
    void handleShowPositioned(PdfObject* args, int count);
    void handleType3Width(PdfObject* args, int count);
    void handleType3WidthBox(PdfObject* args, int count);
    void handlePaintXObject(PdfObject* args, int count);
    void handleInlineImageBegin(PdfObject* args, int count);
    void handleInlineImageData(PdfObject* args, int count);
    void handleInlineImageEnd(PdfObject* args, int count);
    void handleShadingPaint(PdfObject* args, int count);
    void handleBeginMarkedContent(PdfObject* args, int count);
    void handleEndMarkedContent(PdfObject* args, int count);
    void handleMarkedPoint(PdfObject* args, int count);
    void handleCompatibilityBegin(PdfObject* args, int count);
    void handleCompatibilityEnd(PdfObject* args, int count);

    PdfDocument* document = nullptr;
    CrossRefTable* crossRefTable = nullptr;
    OutputDevice* device = nullptr;
    int isSubContent = 0;
    int printCommands = 0;
    ResourceScope* resources = nullptr;
    int operatorCount = 0;
    GraphicsState* state = nullptr;
    int fontDirty = 0;
    int pendingClip = PendingClipNone;
    int compatibilityDepth = 0;
    double anchorMatrix[6] = {1, 0, 0, 1, 0, 0};
    int nestingDepth = 0;
    int contentVisible = 1;
    PdfObjectParser* activeParser = nullptr;
    AbortCallback abortCallback = nullptr;
    void* abortCallbackData = nullptr;
    // "q" levels open in the current frame, and those beyond kMaxSaveDepth
    // that were ignored.
    int saveDepth = 0;
    int ignoredSaves = 0;
    // Object numbers of the soft-mask groups being run (-1 for a direct
    // stream), so that a group reached again through its own content is cut.
    std::vector<int> activeSoftMaskGroups;
};
