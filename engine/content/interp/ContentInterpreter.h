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

#include <cstdint>
#include <memory>
#include <vector>

#include "content/color/ColorValue.h"
#include "content/device/OutputDevice.h"
#include "content/interp/PageWorkBudget.h"
#include "document/PdfObject.h"

class ByteString;
class ColorSpace;
class CrossRefTable;
class GraphicsState;
class ImageColorMap;
class PdfDocument;
class PdfFunction;
class PdfObjectParser;
class FontSetCache;
class ResourceScope;
struct InheritedResources;
class Stream;
class Pattern;
class TilingPattern;
class ShadingPattern;
class Shading;
class FunctionShading;
class AxialShading;
class RadialShading;
class TriangleMeshShading;
class PatchMeshShading;
struct ShadingPatch;
class AnnotationBorder;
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
// Type 3 glyph procedures that show text in Type 3 fonts nest no deeper than
// this; glyphs beyond it are not drawn (their advance still counts).
constexpr int kMaxType3Depth = 8;
// Sub-content runs (forms, soft masks, pattern cells, glyph procedures,
// appearances) nested deeper than this are skipped, so that content a device
// runs on its own (tiling-pattern cells inside cells) cannot recurse without
// bound.
constexpr int kMaxSubContentDepth = 160;
// Pattern paints (tiling or shading) nested deeper than this inside pattern
// cells are skipped: a cell that paints with its own pattern again would
// otherwise recurse without bound.
constexpr int kMaxPatternDepth = 6;
// When the interpreter runs the cells itself (the device does not tile),
// one tiling-pattern paint covers at most this many cells; a step that is
// tiny against the area to paint (or a huge cell) asks for more and the
// paint is skipped. A device that tiles bounds its own work.
constexpr int64_t kMaxTilingCells = int64_t(1) << 20;
// Cells the interpreter runs for all tiling-pattern paints together, so
// that nested patterns (each within the limit) cannot multiply without
// bound.
constexpr int64_t kMaxTilingCellBudget = int64_t(1) << 22;
// Cell indices are saturated to this magnitude before they are counted.
constexpr int kMaxTilingCellIndex = 1 << 30;
// The deepest subdivision of a shading piece (function rectangles, mesh
// triangles and patches).
constexpr int kMaxShadingDepth = 6;
// The pieces a triangle or patch mesh is cut into, all together: larger
// meshes are subdivided less deep so that a mesh costs at most this many
// pieces beyond one per triangle or patch.
constexpr int64_t kMaxMeshPieces = int64_t(1) << 20;
// The colour-key ranges an image may give: up to 32 (min, max) pairs.
constexpr int kMaxColorKeyPairs = 32;

// One open "BMC"/"BDC" section.
enum class MarkedContentKind : int { Visibility = 0, ReplacementText = 1, Plain = 2 };
struct MarkedContentEntry {
    MarkedContentKind kind;
    int visibleAfter;  // contentVisible right after the section began
};
// "q" operators nested deeper than this are ignored, with their matching
// "Q": a stream of repeated "q" cannot pile up saved states without bound.
constexpr int kMaxSaveDepth = 4096;

class ContentInterpreter;

// How ContentInterpreter::runForm runs a form-like content stream: as plain
// content (the default), as a transparency group, or as the group of a soft
// mask. Pointers are borrowed for the run.
struct FormRunOptions {
    // A transparency group: its content is drawn into a group of its own and
    // then painted with the state's opacity and blend mode.
    bool transparencyGroup = false;
    // The group of a soft mask: its result becomes the state's soft mask.
    bool softMask = false;
    // The group's colour space (null: the parent's), isolated and knockout.
    ColorSpace* blendingSpace = nullptr;
    bool isolated = false;
    bool knockout = false;
    // Soft masks only: the mask is taken from alpha rather than luminosity,
    // mapped through transfer (null: identity), over the backdrop colour
    // (null: none).
    bool alpha = false;
    PdfFunction* transfer = nullptr;
    const ColorValue* backdrop = nullptr;
    // An annotation's appearance, run for an entry of the page's annotation
    // list: its set-up costs the page less than a form's, as its stream is
    // read from memory once the page has met it.
    bool annotationAppearance = false;
};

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
    // then clips to cropBox (default user space) when one is given. box is
    // the page's box scaled by its user unit (its size on paper); with a
    // user unit other than 1 the content is scaled by it, as by a first
    // "cm", before the default matrix is set and the crop box applied.
    // inherited: the resources the page's ancestors gave before a nearer
    // node replaced them (null: none), consulted for names the page's own
    // resources lack.
    ContentInterpreter(PdfDocument* document, OutputDevice* device, int pageNumber,
                       PdfDict* resources, double resolutionX, double resolutionY,
                       const PdfRect* box, const PdfRect* cropBox, int rotation,
                       AbortCallback abortCallback, void* abortCallbackData,
                       double userUnit = 1, const InheritedResources* inherited = nullptr);
    // Sub-content drawn at 72 dpi over box, rotation 0, y upwards. A device
    // that runs it while it draws a page passes the page's work budget;
    // without one the sub-content has a budget of its own.
    ContentInterpreter(PdfDocument* document, OutputDevice* device, PdfDict* resources,
                       const PdfRect* box, const PdfRect* cropBox, AbortCallback abortCallback,
                       void* abortCallbackData,
                       std::shared_ptr<PageWorkBudget> pageBudget = nullptr);
    ~ContentInterpreter();
    ContentInterpreter(const ContentInterpreter&) = delete;
    ContentInterpreter& operator=(const ContentInterpreter&) = delete;

    // Runs a content stream or an array of content streams.
    void interpret(PdfObject* contents, bool topLevel);
    // Runs a Type 3 glyph procedure. One that gives its metrics with "d1"
    // describes a shape that the text's colour paints (ISO 32000-1, 9.6.5
    // and 8.6.8): from there on, in it and in the forms it paints, the
    // operators that set colours or colour-related parameters, shadings and
    // images other than stencil masks are ignored. "d0" procedures paint
    // in their own colours.
    void runGlyphProcedure(PdfObject* procedure);

    // "q" and "Q".
    void pushState();
    void popState();
    // Bracket a form, pattern cell or glyph procedure so that unbalanced "q"
    // inside it cannot leak out; openStateFrame returns the state to give
    // back to closeStateFrame.
    GraphicsState* openStateFrame();
    void closeStateFrame(GraphicsState* saved);
    // fontCache (may be null) supplies the level's fonts.
    void pushResources(PdfDict* dict, FontSetCache* fontCache = nullptr);
    void popResources();

    // The file position of the content stream being read (-1 when none).
    int streamPosition() const;

    // Runs a form-like content stream inside box with its own matrix and
    // resources, as the options say, leaving the interpreter as it found it.
    void runForm(PdfObject* stream, PdfDict* resources, const double* matrix, const double* box,
                 const FormRunOptions& options = {});
    // Draws an annotation's appearance stream so that its box fills the
    // rectangle (default user space), then its border when one is given.
    void drawAnnotationAppearance(PdfObject* appearance, const AnnotationBorder* border,
                                  double xMin, double yMin, double xMax, double yMax);
    // Runs the group of an ExtGState soft mask (blendingSpace and transfer
    // are borrowed).
    void runSoftMaskGroup(PdfObject* groupStream, bool alpha, ColorSpace* blendingSpace,
                          bool isolated, bool knockout, PdfFunction* transfer,
                          const ColorValue& backdrop);

    GraphicsState* getState() const { return state.get(); }
    // What the page (or this sub-content) has spent and may still spend.
    const std::shared_ptr<PageWorkBudget>& workBudget() const { return budget; }
    // Reports the page's first stop (work, content bytes or image bytes)
    // to the diagnostic hook, once whoever noticed it.
    void reportStop();
    // The same for a budget that work outside any interpreter spent (at a
    // file position, or -1).
    static void reportStop(PageWorkBudget* pageBudget, int position);

    // The operator table, sorted by the byte values of the names.
    static const ContentOperator operatorTable[];
    static const int operatorTableSize;

private:
    void releaseOnFailure();
    void init(PdfDocument* doc, OutputDevice* dev, PdfDict* resourceDict, bool subContent,
              AbortCallback callback, void* callbackData,
              const InheritedResources* inherited = nullptr);
    // The rectangle as the path, clipped to and cleared.
    void clipToBox(double x1, double y1, double x2, double y2);
    // The current point becomes the last point of the path's last subpath.
    void moveCurrentPointToPathEnd();
    void runLoop(bool topLevel);
    void dispatch(PdfObject* command, PdfObject* args, int count);
    // Operators that set colours or colour-related parameters, or paint
    // colours of their own (a shading): ignored in a shape-only glyph.
    static bool setsColor(const ContentOperator* op);
    static bool kindMatches(const PdfObject& arg, OperandKind kind);
    void report(const char* format) const;
    bool isStencilMask(PdfDict* maskDict, bool* oneBitImage) const;
    // Spends work from the page's budget; once it is spent the page stops
    // (reported once) and false comes back.
    bool spendWork(int64_t units);
    // Spends count colour evaluations of the shading being filled (each
    // of shadingSteps function steps); false once the work is spent.
    bool spendShadingColors(int64_t count);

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
    void appendCurve(const char* noPointMessage, double x1, double y1, double x2, double y2,
                     double x3, double y3);
    void setDeviceColor(bool fill, RefPtr<ColorSpace> space, PdfObject* args, int count);
    void setColorSpace(bool fill, PdfObject* name);
    void setColor(bool fill, PdfObject* args, int count);
    void setColorN(bool fill, PdfObject* args, int count);
    // The transfer function(s) of entry key of an ExtGState dictionary,
    // whose value (resolved) is value.
    void setTransfer(PdfDict* dict, const char* key, PdfObject* value);
    void setSoftMask(PdfObject* value);
    // Paints the path: fill part (0 none, 1 non-zero, 2 even-odd), then the
    // stroke part, after closing the path when asked.
    void paintPath(int fillRule, bool strokeIt, bool closeFirst);
    void finishPath();

    // ---- Pattern fills ----
    void fillWithPattern(bool evenOdd);
    void strokeWithPattern();
    void fillTextClipWithPattern();
    void fillImageMaskWithPattern(PdfObject* reference, Stream* stream, int width, int height,
                                  bool invert, bool inlineImage);
    void paintPattern(Pattern* pattern, bool stroke, bool evenOdd, bool textClip,
                      const char* unknownTypeMessage);
    void paintTilingPattern(TilingPattern* pattern, bool stroke, bool evenOdd, bool textClip);
    void paintShadingPattern(ShadingPattern* pattern, bool stroke, bool evenOdd, bool textClip);
    // The pattern-to-device matrix P of a pattern matrix (relative to the
    // anchor matrix) and P followed by the inverse of the current matrix.
    void patternMatrices(const double* patternMatrix, double* p, double* m) const;
    // Clips the frame's state to the area a pattern paints (the path, its
    // stroke outline, or the text clip the device holds).
    void clipToPatternArea(bool stroke, bool evenOdd, bool textClip);

    // ---- Shading fills ----
    void prepareShadingFill(Shading* shading);
    void runShadingFill(Shading* shading);
    void shadeFunction(FunctionShading* shading);
    void shadeFunctionRect(FunctionShading* shading, double x0, double y0, double x1, double y1,
                           const ColorValue* colors, int depth);
    void shadeAxial(AxialShading* shading);
    void shadeRadial(RadialShading* shading);
    void shadeGouraud(TriangleMeshShading* shading);
    void shadeGouraudTriangle(double x0, double y0, const ColorValue& color0, double x1,
                              double y1, const ColorValue& color1, double x2, double y2,
                              const ColorValue& color2, int nComps, int depth);
    void shadePatchMesh(PatchMeshShading* shading);
    void shadePatch(const ShadingPatch& patch, int nComps, int depth);
    // Path building that moves the current point along, and painting the
    // built path as one flat piece.
    void pieceMoveTo(double x, double y);
    void pieceLineTo(double x, double y);
    void pieceCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void pieceClose();
    void setPieceColor(const ColorValue& color);
    // Pays for one piece of points points before its path is built (the
    // one charge of every kind of shading's pieces); false once the work is
    // spent, when it is not built.
    bool beginPiece(int64_t points);
    void fillPiece();
    // The closed rectangle as the path, the current point following.
    void rectanglePath(double x0, double y0, double x1, double y1);

    // ---- Text, XObject and image, marked-content and compatibility
    // operators. ----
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

    // Text showing.
    bool prepareShow(const char* missingFontMessage);
    void showOrSkip(ByteString* string);
    void showString(ByteString* string);
    void countSkippedText(ByteString* string);
    void showType3Glyphs(ByteString* string, double riseX, double riseY);
    void recomputeTextPosition();
    void nextLine();
    // Path operators inside a text object leave the text position where it
    // is: the first one keeps it (and the device saves it), and the end of
    // the path, or the next text operator, puts it back.
    void keepTextPositionForPath() {
        if (inTextObject && !textPositionKept) keepTextPosition();
    }
    void keepTextPosition();
    void restoreKeptTextPosition();

    // XObjects and images.
    void paintImage(PdfObject* reference, Stream* stream, bool isInline);
    bool spendImage(int64_t bytes, int64_t work);
    // Pays for the colour tables of an image map in `space` at `bits` a
    // sample before it is made (see the definition); false when the page
    // cannot afford them.
    bool payForColourTables(const ColorSpace& space, int bits);
    // objectNumber: the form's object number, -1 for a direct stream.
    void paintForm(PdfObject* formStream, int objectNumber);
    // The XObject an entry of the resources names, resolved: through
    // keptXObjects for a reference met before.
    void resolveXObject(const PdfObject& entry, PdfObject* out);
    void keepImageData(Stream* stream, PdfDict* dict, PdfObject* out);
    Stream* buildInlineImage();

    PdfDocument* document = nullptr;
    CrossRefTable* crossRefTable = nullptr;
    OutputDevice* device = nullptr;
    int isSubContent = 0;
    int printCommands = 0;
    ResourceScope* resources = nullptr;  // the innermost of resourceScopes
    // The fonts of the resources of forms, pattern cells, groups and
    // annotation appearances, built once for the page rather than at every
    // run (a form drawn thousands of times, the widgets of a form sharing
    // its resources); made at the first run and outliving every scope.
    std::unique_ptr<FontSetCache> subContentFonts;
    std::vector<std::unique_ptr<ResourceScope>> resourceScopes;  // outermost first
    int operatorCount = 0;
    std::unique_ptr<GraphicsState> state;
    // The states that open state frames were opened over, innermost last.
    std::vector<std::unique_ptr<GraphicsState>> outerStates;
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
    // Open marked-content sections, innermost last.
    std::vector<MarkedContentEntry> markedContent;
    // Object numbers of the forms being drawn: a form met again inside
    // itself is skipped.
    std::vector<int> activeForms;
    // Type 3 glyph procedures running, and how deep sub-content runs nest.
    int type3Depth = 0;
    // The Type 3 fonts whose glyph procedures are running: a procedure that
    // shows text in one of them again is a cycle and is not run.
    std::vector<ObjectRef> activeType3Fonts;
    int subContentDepth = 0;
    // A glyph procedure runs and has not yet given its metrics ("d0" or
    // "d1"); the content being run is a glyph's shape only (see
    // runGlyphProcedure). Pattern cells and soft-mask groups, which have
    // colours of their own, run with shapeOnly clear.
    bool glyphMetricsPending = false;
    bool shapeOnly = false;
    // Pattern paints running (nested through pattern cells), the tiling
    // cells paid from kMaxTilingCellBudget so far, and the deepest
    // subdivision of the mesh being painted.
    int patternDepth = 0;
    int64_t tilingCellsUsed = 0;
    // The page's work budget, shared with sub-content run for the page, and
    // the device's budget before this interpreter gave it its own.
    std::shared_ptr<PageWorkBudget> budget;
    PageWorkBudget* outerDeviceBudget = nullptr;
    // The function steps of one colour of the shading being filled.
    int64_t shadingSteps = 1;
    // XObjects drawn by this interpreter, by reference, least recently used
    // first: one painted many times (a plot's marker drawn through one
    // form, a logo on every row) is fetched and parsed once, and a form's
    // decoded content up to kMaxKeptFormBytes is read from memory after
    // its first run, an image's stored data up to kMaxKeptImageBytes is
    // read from the file once, and an image's colour map (with the tables
    // it builds) is made once when it depends on the image alone (see
    // keptImage).
    struct KeptXObject {
        ObjectRef ref;
        PdfObject value;
        std::shared_ptr<ImageColorMap> colorMap;
    };
    static constexpr size_t kMaxKeptXObjects = 32;
    static constexpr size_t kMaxKeptFormBytes = size_t(64) << 10;
    static constexpr size_t kMaxKeptImageBytes = size_t(64) << 10;
    std::vector<KeptXObject> keptXObjects;
    // The kept entry of an image object whose colour map depends on it
    // alone where it is drawn, or null.
    KeptXObject* keptImage(const PdfObject* reference, Stream* stream);
    int shadingDepthLimit = kMaxShadingDepth;
    // Between "BT" and "ET" of the content being run; the text position kept
    // while a path is built inside the text object.
    bool inTextObject = false;
    bool textPositionKept = false;
    double keptTextX = 0, keptTextY = 0;
};
