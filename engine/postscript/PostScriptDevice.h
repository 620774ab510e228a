// PostScriptDevice: the output device that writes a PDF page range as one
// PostScript file: a PostScript document, a one-page EPS file or a one-page
// PostScript form (a Form resource).
//
// Construction opens the output and writes everything up to the end of the
// document set-up: the DSC header, the prolog with the procedure set, and
// the set-up with the resources the pages will need. Pages are then drawn
// through the OutputDevice operations; finish() (or the destructor) writes
// the trailer and closes the file. Every byte goes through the writers of
// PostScriptWriter, and every write, the flush and the close are checked:
// finish() reports whether the whole file reached its destination.
//
// This class writes the document structure, the font resources of the
// set-up, the page frame (page set-up, placement on the paper, page end),
// the graphics-state changes, paths, clips and text. Images, shadings and
// tiling patterns (PostScriptDeviceImages.cpp, PostScriptDevicePatterns.cpp)
// are written whole.
//
// PostScript has no transparency, and none is written: content painted with
// an opacity or a blend mode is painted opaque, a transparency group's
// content is drawn straight onto the page, a masked image is drawn without
// its mask, and what the group of a soft mask draws is left out (the content
// under the mask is printed unmasked). Each page that used such transparency
// is told (takeTransparencyLeftOut), so that the caller can say so
// (PostScriptDeviceTransparency.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/color/ConvertedImageCache.h"
#include "content/device/OutputDevice.h"
#include "document/PdfObject.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontLocation.h"
#include "fonts/PdfFont.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "foundation/RefCounted.h"
#include "postscript/FontProgramSubstitution.h"
#include "postscript/PostScriptWriter.h"
#include "postscript/Type3FontUses.h"

class Catalog;
class AxialShading;
class ColorSpace;
class ContentInterpreter;
class FontSetCache;
class FunctionShading;
class ImageColorMap;
class RadialShading;
class Shading;
class ShadingFunctions;
class Stream;
class CrossRefTable;
class GraphicsPath;
class PdfFont;
class SeparationColorSpace;
class PdfDocument;
class StringHash;
class TrueTypeFontFile;
class InstalledFont;
struct PdfRect;

// What one PostScript output file is.
enum class PostScriptMode : int {
    Document = 0,
    Eps = 1,
    Form = 2,
};

// One separation colour used by a file, listed in the trailer of separable
// output: the CMYK equivalent of full ink and its name.
struct CustomInkRecord {
    double cyan, magenta, yellow, black;
    std::unique_ptr<ByteString> name;
};

class PostScriptDevice : public OutputDevice, public PostScriptWriter {
public:
    // Opens fileName ("-" is standard output; a name starting with "|" is
    // refused) and, when it opened, writes the header, prolog and set-up for
    // pages firstPage..lastPage of document. An imageable area of four
    // zeros stands for the configuration's.
    PostScriptDevice(const char* fileName, PdfDocument* document, int firstPage, int lastPage,
                     PostScriptMode mode, int llx = 0, int lly = 0, int urx = 0, int ury = 0);
    ~PostScriptDevice() override;

    bool isOpen() const { return outputOk; }
    // Whether the page drawn since the last call used transparency that
    // PostScript cannot carry: a soft mask (of an ExtGState or an image), a
    // blend mode other than Normal, an opacity other than 1 or a knockout
    // group. Such a page is written without it. The answer is given once.
    bool takeTransparencyLeftOut() {
        const bool leftOut = pageTransparencyLeftOut;
        pageTransparencyLeftOut = false;
        return leftOut;
    }
    // The embedded font programs that could not be written, each with the
    // standard font that stands in for it (or none), in the order met. The
    // set-up writes every font of the pages, so the list is whole once the
    // device is constructed.
    const std::vector<FontProgramSubstitution>& substitutedFontPrograms() const {
        return fontProgramSubstitutions;
    }
    // Writes the trailer, flushes and closes the output (standard output is
    // flushed, not closed). True when every write, the flush and the close
    // succeeded. Only the first call does anything; later calls repeat its
    // answer.
    bool finish();
    // The caller's page counter, set to each page's number when it begins.
    void setProgressCounter(std::atomic<int>* counter) { progressCounter = counter; }

    // ---- Capabilities ----
    bool isUpsideDown() override { return false; }
    bool drawsGlyphsSingly() override { return false; }
    bool fillsTilingPatterns() override { return true; }
    bool fillsShadings() override;
    bool drawsForms() override { return preloadResources; }
    bool runsType3Glyphs() override { return false; }
    bool wantsNonTextContent() override { return true; }
    bool wantsGlyphCount() override { return false; }

    // ---- Page frame ----
    bool preparePageSlice(Page* page, double resolutionX, double resolutionY, int rotation,
                          bool useMediaBox, bool crop, int sliceX, int sliceY, int sliceWidth,
                          int sliceHeight, bool printing, AbortCallback abortCallback,
                          void* abortCallbackData) override;
    void beginPage(int pageNumber, GraphicsState* state) override;
    void finishPage() override;

    // ---- Graphics-state changes (one line each) ----
    void onStateSaved(GraphicsState* state) override;
    void onStateRestored(GraphicsState* state) override;
    void onMatrixChange(GraphicsState* state, double m11, double m12, double m21, double m22,
                        double m31, double m32) override;
    void onLineDashChange(GraphicsState* state) override;
    void onFlatnessChange(GraphicsState* state) override;
    void onLineJoinChange(GraphicsState* state) override;
    void onLineCapChange(GraphicsState* state) override;
    void onMiterLimitChange(GraphicsState* state) override;
    void onLineWidthChange(GraphicsState* state) override;
    void onFillColorSpaceChange(GraphicsState* state) override;
    void onStrokeColorSpaceChange(GraphicsState* state) override;
    void onFillColorChange(GraphicsState* state) override;
    void onStrokeColorChange(GraphicsState* state) override;
    void onFillOverprintChange(GraphicsState* state) override;
    void onStrokeOverprintChange(GraphicsState* state) override;
    void onTransferChange(GraphicsState* state) override;
    void onFontChange(GraphicsState* state) override;
    void onTextMatrixChange(GraphicsState* state) override;
    void onCharSpacingChange(GraphicsState* state) override;
    void onTextRenderChange(GraphicsState* state) override;
    void onTextRiseChange(GraphicsState* state) override;
    void onWordSpacingChange(GraphicsState* state) override;
    void onHorizScalingChange(GraphicsState* state) override;
    void onTextPositionChange(GraphicsState* state) override;
    void shiftTextPosition(GraphicsState* state, double shift) override;
    void saveTextPosition(GraphicsState* state) override;
    void restoreTextPosition(GraphicsState* state) override;

    // ---- Paths, clips and text ----
    void stroke(GraphicsState* state) override;
    void fill(GraphicsState* state) override;
    void fillEvenOdd(GraphicsState* state) override;
    void clip(GraphicsState* state) override;
    void clipEvenOdd(GraphicsState* state) override;
    void clipToStrokeOutline(GraphicsState* state) override;
    void drawWholeString(GraphicsState* state, const ByteString* text) override;
    void onTextObjectEnd(GraphicsState* state) override;
    void setType3GlyphWidth(GraphicsState* state, double wx, double wy) override;
    void setType3GlyphBox(GraphicsState* state, double wx, double wy, double llx, double lly,
                          double urx, double ury) override;
    // The path as PostScript path operators. filled: the path is painted or
    // clipped by a fill rule, which closes every subpath anyway. Its points
    // are paid for first (PageWorkBudget::Load::WrittenPathPoints): false,
    // nothing written, when the page cannot pay, and the paint or clip is
    // then left out.
    bool writePath(const GraphicsPath* path, bool filled);
    // A colour space as a PostScript colour-space operand (Level 2 and up).
    // transfer: " {}" follows the space; record: the colours it can produce
    // are recorded for the trailer; mapTo01: a Lab space takes inputs 0..1.
    void writeColorSpace(ColorSpace* space, bool transfer, bool record, bool mapTo01);

    // ---- Fonts (document set-up) ----
    // Writes the program of font (once per font dictionary) and defines its
    // page font "F<num>_<gen>".
    void prepareFont(PdfFont* font, PdfDict* resources);
    // A program name for font not yet used in this file (a new string,
    // registered in knownFontNames).
    std::unique_ptr<ByteString> makeFontName(PdfFont* font, ObjectRef ref);

    // ---- Colour recording (read by the trailer of separable output) ----
    void addProcessColors(double c, double m, double y, double k);
    // Records a separation by name and its full-ink CMYK value, once per
    // name (byte comparison); newest first.
    void addCustomInk(const ByteString* name, double c, double m, double y, double k);
    void addCustomInk(SeparationColorSpace* space);

    // ---- Document structure ----
    void writeDocumentHeader(int first, int last, const PdfRect* mediaBox, const PdfRect* cropBox,
                             int rotation);
    void writeProcedureSet();
    void writeSetupSection(Catalog* catalog, int first, int last);
    void writePageEnd();
    void writeDocumentTrailer();
    // The resource walk: fonts, images, forms, then the resources of the
    // XObjects and patterns it names, with a guard against loops.
    void walkResources(PdfDict* resources);
    // Whether nearer resources already hold an entry of a kind ("Font",
    // "XObject", "Pattern") under a name: the walk of an ancestor's
    // resources passes over such entries, which content never reaches.
    using NearerEntry = std::function<bool(const char* kind, const char* name)>;
    // pageFonts: the document's font sets, of which the pages' drawing
    // takes its fonts too (null: fonts made for this walk alone).
    void walkFontResources(PdfDict* resources, const NearerEntry* nearer = nullptr,
                           FontSetCache* pageFonts = nullptr);
    // The resources a page's ancestors gave before a nearer node replaced
    // them: the entries that the page's content may still reach.
    void walkInheritedResources(Page* page);

    // ---- Images (Level 1 hex, Level 1 separable planes, Level 2, Level 3) ----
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
    void drawFormXObject(int objectNumber, int generation) override;
    void passThroughPostScript(Stream* stream, Stream* level1) override;
    // reference: the image object (a reference) or null; colorMap null for
    // an image mask; len: the data length of an inline image.
    void writeImageLevel1(PdfObject* reference, ImageColorMap* colorMap, bool invert,
                          bool isInline, Stream* str, int width, int height, int len);
    void writeImageLevel1Sep(ImageColorMap* colorMap, bool isInline, Stream* str, int width,
                             int height, int len);
    // Charges the page for converting an image's pixels to level 1 data,
    // before they are converted (PageWorkBudget::kConvertedPixelsPerWork
    // pixels to a work unit, besides the decoding and the output they
    // cost); false (the stop told) when the page's work is spent.
    bool spendConvertedPixels(int width, int height);
    // True when an image drawn now is neither converted nor paid for:
    // level 1 output (not the separable one) converts an image's pixels
    // only to write them, and while the output is muted nothing is
    // written.
    bool mutedConversionLeftOut() const;
    // True when level 1 converts an image of width x height pixels a row
    // at a time (the colour map's row conversion), false when a pixel at a
    // time: both give every pixel the same colour.
    static bool usesRowConversion(int width, int height);
    static constexpr int64_t kRowConversionPixels = 256;
    // Pays for converting an image's pixels through a function where this
    // level's writer does (a DeviceN image's tint transform at levels 2
    // and 3, the colour space's conversion at level 1), before it is done;
    // nothing when a copy of the conversion is kept, nor while the output
    // is muted at levels 2 and 3, which convert nothing then. False, the
    // stop told, when the page cannot pay: the image is then left out.
    bool payImageConversion(PdfObject* reference, Stream* stream, ImageColorMap* colorMap, int width,
                            int height);
    // A DeviceN image's data converted to its alternate space, kept for the
    // image's next use: the copy kept, or one made now and kept (null when
    // it may not be kept, or does not fit; the data is then converted as it
    // is written).
    const std::vector<uint8_t>* convertedDeviceNData(const ObjectRef* key, Stream* str,
                                                     ImageColorMap* colorMap, int width, int height);
    ConvertedImageCache convertedImages;
    static constexpr int kDeviceNAlternateBytes = 1;
    void writeImageLevel2(PdfObject* reference, ImageColorMap* colorMap, bool invert,
                          bool isInline, Stream* str, int width, int height, int len,
                          const int* colorKeyRanges, Stream* maskStr, int maskWidth,
                          int maskHeight, bool maskInvert);
    void writeImageLevel3(PdfObject* reference, ImageColorMap* colorMap, bool invert,
                          bool isInline, Stream* str, int width, int height, int len,
                          const int* colorKeyRanges, Stream* maskStr, int maskWidth,
                          int maskHeight, bool maskInvert);

    // ---- Shadings and tiling patterns ----
    void fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter,
                           PdfObject* content, int paintType, PdfDict* resources,
                           const double* patternMatrix, const double* patternBox, int x0, int y0,
                           int x1, int y1, double xStep, double yStep) override;
    bool fillFunctionShading(GraphicsState* state, FunctionShading* shading) override;
    bool fillAxialShading(GraphicsState* state, AxialShading* shading) override;
    bool fillRadialShading(GraphicsState* state, RadialShading* shading) override;

    // ---- Transparency (left out, and told) ----
    void beginShowOperator(GraphicsState* state) override;
    // A soft mask's group mutes the output until it ends.
    void beginGroup(GraphicsState* state, const double* box, ColorSpace* blendingSpace,
                    bool isolated, bool knockout, bool forSoftMask) override;
    void endGroup(GraphicsState* state) override;
    void paintGroup(GraphicsState* state, const double* box) override;

    // ---- Image and form resources (document set-up) ----
    // Arrays "ImData_<num>_<gen>" (and "MaskData_" at Level 3) for the
    // images of resources, when content is written inside procedures.
    void defineImageResources(PdfDict* resources, const NearerEntry* nearer = nullptr);
    void defineImageData(int objectNumber, int generation, Stream* str, bool mask);
    // Procedures "f_<num>_<gen>" for the forms of resources, when preloading.
    void defineFormResources(PdfDict* resources, const NearerEntry* nearer = nullptr);
    void defineFormProcedure(int objectNumber, int generation, PdfObject* form);

protected:
    // What the device writes costs the page it draws.
    void noteWritten(int64_t bytes) override;
    bool payForWrittenSamples(int64_t count) override;

private:
    // What an image's data needs when it follows in the file.
    struct ImageDataPlan {
        bool deviceN = false;
        // The image object whose converted DeviceN data may be kept.
        bool keyed = false;
        ObjectRef key{-1, -1};
        const ObjectRef* keyOrNull() const { return keyed ? &key : nullptr; }
        bool runLength = false;
        bool compressed = false;
        bool ascii = false;
        bool hex = false;
    };
    bool inProcedure(bool level2Writer) const;
    bool imageDefined(PdfObject* reference) const;
    void writeHexBytes(const uint8_t* bytes, size_t count, int* column, bool lineFeeds = true);
    void writeStringArray(Stream* encoded, bool hex);
    void writeByteArray(const ByteString& data, int components);
    void copyStream(Stream* chain);
    // The clip of an image's own mask at Level 2 (see writeMaskClip):
    // false when the page could not pay for it, and the image is not
    // drawn.
    template <typename RowReader>
    bool writeMaskClip(PdfObject* reference, int width, int height, RowReader readRow);
    bool writeColorKeyClip(PdfObject* reference, ImageColorMap* colorMap, const int* ranges,
                           Stream* str, int width, int height);
    bool writeStencilClip(PdfObject* reference, Stream* maskStr, int width, int height,
                          bool invert);
    // Ends the page's kept mask clips (pageMaskClips).
    void forgetPageMaskClips();
    ImageDataPlan writeImageDictBody(ImageColorMap* colorMap, bool invert, bool isInline,
                                     bool inProc, bool fromArray, Stream* str, int width,
                                     int height);
    void writeImageData(const ImageDataPlan& plan, Stream* str, bool isInline, int len,
                        ImageColorMap* colorMap, int width, int height);
    // key: the image object whose converted DeviceN data may be kept, or
    // null.
    void writeInlineImageArray(Stream* str, int len, ImageColorMap* colorMap, int width,
                               int height, bool deviceN, const ObjectRef* key = nullptr);
    void writeImageOperator(ImageColorMap* colorMap);
    void writeLevel2ImageBody(PdfObject* reference, ImageColorMap* colorMap, bool invert,
                              bool isInline, bool inProc, Stream* str, int width, int height,
                              int len, const int* colorKeyRanges, bool level3Mask);
    void finishLevel2Image(ImageColorMap* colorMap, bool isInline, bool inProc, Stream* str,
                           int width, int height, int len);
    void writeShadingFunctions(const ShadingFunctions& functions, bool twoInputs);
    bool shadingWritable(Shading* shading);
    // Charges the page for the colours an axial or radial shading's
    // subdivision check takes, before it takes them; false (the stop told)
    // when the page's work is spent.
    bool spendShadingColours(const ShadingFunctions& functions);

    // Saves ("q") are kept per procedure: the page, a form procedure, a
    // tiling-pattern cell, a Type 3 glyph. A restore that does not return
    // to a state saved in that procedure (a "Q" without its "q", which the
    // interpreter ignores) writes nothing: it would restore the state of
    // the code around the procedure and pop the procedure set's
    // dictionary. The saves still open when a procedure ends are closed
    // inside it. openSaveFrame starts a procedure and answers where the one
    // around it starts; closeSaveFrame closes the open saves and returns to
    // the outer procedure.
    size_t openSaveFrame();
    void closeSaveFrame(size_t outerBase);

    void initOutput(PostScriptWriteFunc func, FILE* stream, int kind, PdfDocument* doc, int first,
                    int last, PostScriptMode mode, int llx, int lly, int urx, int ury);
    void walkResourceEntries(PdfDict* resources, const char* key, int depth,
                             const NearerEntry* nearer = nullptr);
    void walkResourcesAt(PdfDict* resources, int depth, const NearerEntry* nearer = nullptr);
    // The one rule of the walk for resources reached through objects of
    // the file (forms, patterns, appearances, form fields): an object
    // already walked is not walked again (see walkedObjects).
    // walkedBefore: whether raw is a reference walked before, recording it
    // if not; walkResourcesEntry walks a "Resources" value (as written)
    // unless walked before; walkStreamResources that of a stream's
    // dictionary.
    bool walkedBefore(const PdfObject& raw);
    void walkResourcesEntry(const PdfObject& raw, int depth);
    void walkStreamResources(PdfDict* streamDict, int depth);
    void writeDocumentPageSetup(GraphicsState* state);
    void writeEpsPageSetup(GraphicsState* state);
    bool isSeparable() const;
    // How far from the page's origin (in its points) a glyph or an arc may
    // reach, and how large a glyph may be: beyond any page, and well inside
    // what interpreters at the finest printer resolutions can place in
    // their fixed-point device coordinates (past it they stop with a
    // limitcheck).
    static constexpr double kMaxDeviceReach = 1e5;
    // True when the matrix (its 2 x 2 part) maps the plane onto a line or a
    // point, as PostScript's single-precision arithmetic sees it.
    static bool matrixCollapsed(const double* m);
    // The same for the current matrix: nothing drawn there shows, and the
    // current point or a glyph cannot be placed.
    static bool userSpaceCollapsed(const GraphicsState* state);
    // True when every glyph of a string, at the given displacements (text
    // space, two numbers per glyph; origins: the vertical origins of the
    // glyphs, or none), lies and fits within reach of the page.
    static bool glyphsPlaceable(const GraphicsState* state, const PdfFont* font,
                                const std::vector<double>& displacements,
                                const std::vector<double>& origins);
    bool isLevel1() const;
    bool isLevel3() const;
    bool writesColorSpaces() const;
    void writeColor(GraphicsState* state, bool stroking);
    void writeIndexedColorSpace(ColorSpace* space, bool transfer, bool record, int depth);
    void writeColorSpaceAt(ColorSpace* space, bool transfer, bool record, bool mapTo01, int depth);

    // Font programs. Each writer builds the program in memory and writes
    // it between "%%BeginResource: font" and "%%EndResource" only when it
    // is whole and paid for; otherwise it calls programNotWritten. *psName
    // may also be replaced by the name under which the same program was
    // written before.
    // Pays for bytes of a font program about to be made or written
    // (PageWorkBudget::Load::WrittenFontProgramBytes); false, the page's
    // (or set-up's) work given up, when it cannot afford them.
    bool payForFontProgram(int64_t bytes);
    // Writes a whole program as a font resource, its bytes paid for first
    // (paid: those paid for before it was made); false, writing nothing,
    // when the page cannot afford them.
    bool writeFontResource(const ByteString* psName, const char* program, size_t length, int64_t paid);
    // Writes a whole program as the font's resource and answers true; an
    // empty one reports failure (when given), and one the page cannot
    // afford is left out; both call programNotWritten.
    bool supplyFontProgram(std::unique_ptr<ByteString>* psName, const ByteString* program,
                           const char* failure, int64_t paid = 0);
    // A writer's program could not be written: *psName is dropped and
    // setUpLocatedFont tells its caller, which finds the font a stand-in.
    void programNotWritten(std::unique_ptr<ByteString>* psName);
    // What setUpLocatedFont made of a font's location: the program name of
    // its page font (null: none; empty: no page font), the width scale and
    // whether a standard font stands in, or that the program could not be
    // written.
    struct LocatedFont {
        std::unique_ptr<ByteString> psName;
        double widthScale = 1.0;
        bool substituted = false;
        bool failed = false;
    };
    // Writes the program the location names (or takes the resident font it
    // names) for font.
    LocatedFont setUpLocatedFont(PdfFont* font, const FontLocation* location);
    // A TrueType program as a CID-keyed font: CIDFontType 2 at level 3,
    // else a Type 0 font of Type 42 parts. A failed write leaves it empty.
    bool writeCidTrueTypeProgram(TrueTypeFontFile* tt, const ByteString* psName, int* cidToGid,
                                 int count, bool vertical, ByteString* program);
    // The font's embedded program, paid for before it is decoded and
    // before it is parsed (null, the set-up's work given up, when it
    // cannot pay).
    MemArray<unsigned char> readFontProgram(PdfFont* font, int* length);
    // Writes a Type 1 program under psName, which it claims once it is
    // written: a later Type 1 program of that name is not written again.
    // False (nothing written, the name left) when the page cannot afford it.
    bool writeType1Resource(const ByteString* psName, const char* program, size_t length, int64_t paid);
    void embedType1Font(ObjectRef fileRef, std::unique_ptr<ByteString>* psName, PdfFont* font);
    void embedExternalType1Font(const ByteString* path, std::unique_ptr<ByteString>* psName);
    void embedCffFont(PdfFont* font, ObjectRef fileRef, std::unique_ptr<ByteString>* psName, PdfFontType type);
    // fileRef: the embedded program, or {-1, -1} for the file at path.
    void embedTrueTypeFont(PdfFont* font, ObjectRef fileRef, const ByteString* path,
                           std::unique_ptr<ByteString>* psName);
    void embedCidTrueTypeFont(PdfFont* font, std::unique_ptr<ByteString>* psName, bool vertical);
    // A Type 0 font psName (FMapType 2: two-byte codes, the first byte
    // choosing one of up to 256 parts) over re-encoded copies of the font
    // baseName, so that code c shows the glyph named namesByCode[c] (none
    // where the name is empty): how a CID font shows a Type 1 program.
    // False (nothing written) when the page cannot afford it.
    bool writeCompositeOverBaseFont(const ByteString* psName, const ByteString* baseName,
                                    const std::vector<std::string>& namesByCode);
    // A Type 1 program embedded under a CID font: written as it is, then
    // shown by CID as glyph number through a composite over it.
    void embedCidType1Font(PdfFont* font, ObjectRef fileRef, std::unique_ptr<ByteString>* psName);
    // A standard font standing in for a CID font whose codes are CIDs and
    // carry Unicode values: a composite over the resident font, each code
    // showing the glyph of its Unicode value.
    void writeStandInCidFont(PdfFont* font, const ByteString* residentName,
                             std::unique_ptr<ByteString>* psName);
    // A CID font drawn with an installed TrueType font (found by name, by
    // its collection's language, or configured for its collection): the
    // document's one subset of that font, written at the first such font
    // and shared by all (PostScriptStandInFonts.cpp). False when the font
    // cannot be served so (the whole-file writer below then reports why).
    bool embedStandInSubset(PdfFont* font, std::unique_ptr<ByteString>* psName);
    // glyphs: through the font's own Unicode map, or its collection's.
    void embedExternalCidTrueTypeFont(PdfFont* font, const ByteString* path, std::unique_ptr<ByteString>* psName,
                                      bool vertical, CidGlyphChoice glyphs);
    void embedType3Font(PdfFont* font, const ByteString* psName, PdfDict* resources);
    // The clip the glyph procedures of a Type 3 font with this box are
    // written under.
    static PdfRect type3ProcedureBox(const double* box);
    // Opens a Type 3 font dictionary: font type, matrix, box, an all-.notdef
    // encoding and the BuildGlyph/BuildChar procedures over CharProcs.
    void writeType3FontHead(const double* matrix, const double* box);
    // Records that font's embedded program is not in the output and what
    // stands in for it (empty: nothing, its text is not printed).
    void recordSubstitutedProgram(PdfFont* font, const std::string& standIn);
    std::unique_ptr<ByteString> unclaimedFontName(PdfFont* font);
    void definePageFont(PdfFont* font, const ByteString* psName, double widthScale,
                        bool substituted);
    int* simpleFontMap(ObjectRef id) const;
    const ByteString* cidFontEncoding(ObjectRef id, bool* found) const;

    std::atomic<int>* progressCounter = nullptr;
    PostScriptLevel languageLevel = PostScriptLevel::Level2;
    PostScriptMode outputMode = PostScriptMode::Document;
    int sheetWidth = 0;
    int sheetHeight = 0;
    bool paperPerPage = false;
    int imageableArea[4] = {0, 0, 0, 0};
    bool preloadResources = false;
    int outputKind = 0;  // 0 a file the device opened, 2 standard output
    int pageSequence = 0;
    PdfDocument* document = nullptr;
    CrossRefTable* crossRefTable = nullptr;
    // Fonts, images and forms already defined, by reference: a page of
    // hundreds of thousands of them looks each up in a set, not a list.
    std::set<std::pair<int, int>> fontRefs;
    std::unique_ptr<StringHash> knownFontNames;  // owns its keys
    // XObjects, patterns, appearances and resource dictionaries (by
    // reference) the walk has reached in this document: each is walked
    // once, however many paths lead to it (annotations that share one
    // appearance, forms that share resources), and never again while it is
    // being walked.
    std::set<std::pair<int, int>> walkedObjects;
    int walkVisits = 0;  // XObjects and patterns walked in this document
    int tilingPatternCount = 0;
    // The tiling-pattern cells this page's own content has written as
    // fonts (fillTilingPattern), the one at place N under the name
    // "zarnCellN": a later fill of the same cell shows that font again
    // instead of writing the cell anew. The key holds everything writing
    // the cell reads: its content (the file's bytes where its stream begins,
    // whose dictionary gives its resources), its paint type, box and glyph
    // width, and whether a text clip was pending (which text in the cell
    // may end). Only fills in the page's own content are kept, where each
    // later fill follows the definition in the output; dropped when a page
    // begins.
    struct TilingCellKey {
        uint32_t contentOffset = 0;
        int paintType = 0;
        double box[4] = {0, 0, 0, 0};
        double width = 0;
        bool textClipPending = false;
        bool operator==(const TilingCellKey&) const = default;
    };
    static constexpr size_t kMaxPageTilingCells = 32;
    std::vector<TilingCellKey> pageTilingCells;
    // The key of a cell fill whose written cell may be kept (false: it may
    // not, as inside a procedure or while the output is muted).
    bool tilingCellKey(PdfObject* content, int paintType, const double* box, double width,
                       TilingCellKey* key) const;
    // Writes a tiling pattern's cell as a one-glyph Type 3 font dictionary
    // ("x", of the width), left on the printer's stack.
    void writeTilingCell(ContentInterpreter* caller, PdfObject* content, int paintType,
                         PdfDict* resources, const double* patternBox, double width,
                         double xStep);
    std::set<std::pair<int, int>> imageRefs;
    // The images (by reference) whose mask clip this page has kept
    // (writeMaskClip).
    std::set<std::pair<int, int>> pageMaskClips;
    std::set<std::pair<int, int>> formRefs;
    std::set<std::pair<int, int>> badFormRefs;  // forms without a usable BBox
    std::vector<ObjectRef> formsInProgress;  // form procedures being written
    int formDepth = 0;
    // The procedures the set-up writes (Type 3 glyphs, and forms when
    // resources are preloaded) run under the budget of the page whose
    // resources reached them first (the form's default resources, which no
    // page names, under the first page's), and what a page's set-up spent
    // is carried into that page's own budget when it is drawn: a page and
    // its procedures together cost one page's work, and a set-up that runs
    // out leaves its page drawn in part. A procedure first met while a page
    // is drawn runs under that page's budget.
    std::shared_ptr<PageWorkBudget> setUpBudget;  // the set-up under way, or null
    std::map<int, int64_t> setUpWork;             // by page number
    // The budget the next procedure runs under (null: one of its own), and
    // the charge for setting it up: false, reported once, when the page's
    // work is spent and the procedure is left empty.
    std::shared_ptr<PageWorkBudget> procedureBudget() const;
    bool setUpProcedure(PageWorkBudget* budget);
    // Forms and Type 3 fonts whose procedures were cut short (or left
    // empty), and fonts whose programs were not read, when their page's
    // work ran out: any later page that calls one is itself left without
    // the work it would need, and so drawn in part, rather than showing the
    // cut procedure (or the stand-in) as if whole.
    std::set<std::pair<int, int>> cutForms;
    std::set<std::pair<int, int>> cutFonts;
    // Whether procedures just written under budget were cut: its work ran
    // out, or it stopped while they were written.
    static bool procedureCut(const PageWorkBudget* budget, bool stoppedBefore);
    void useCutProcedure();
    // Walks the set-up of one page under budget and records its cost.
    void walkPageSetUp(Page* page);
    void recordSetUp(int pageNumber, const PageWorkBudget& budget);
    // The states saved by the "q"s written and not yet restored, oldest
    // first; the procedure being written owns those from saveFrameBase on.
    std::vector<const GraphicsState*> openSaves;
    size_t saveFrameBase = 0;
    ImageDataPlan pendingPlan;
    // The text writeHexBytes makes, kept between its calls.
    std::string hexText;
    std::vector<std::pair<int, int>> sheetSizes;
    double epsBox[4] = {0, 0, 0, 0};
    std::unique_ptr<ByteString> suppliedFontLines;
    int usedProcessColors = 0;
    std::vector<CustomInkRecord> customInks;  // in the order first used
    bool textClipPending = false;
    bool inType3Glyph = false;
    bool type3Cacheable = false;
    bool type3FillOnly = false;
    bool type3NeedsRestore = false;
    double type3Metrics[6] = {0, 0, 0, 0, 0, 0};
    int type3Nesting = 0;  // Type 3 fonts being written inside each other
    // The Type 3 fonts whose glyph procedures are being written, and the
    // Type 3 fonts each font's glyphs show text in: text whose font leads
    // back to one being written (its own, or one whose glyphs show it)
    // would make the PostScript interpreter recurse without end, so it is
    // left out.
    Type3FontUses type3FontUses;
    // Fonts prepared in the set-up, by font dictionary (refKey) or
    // program: every string shown looks its font up, so a page of
    // thousands of fonts finds each at once. A font's first entry holds.
    // A simple font's code-to-glyph map (may be null).
    std::unordered_map<uint64_t, MemArray<int>> simpleFontMaps;
    // A CID font's 16-bit encoding (null: no substitute found).
    std::unordered_map<uint64_t, std::unique_ptr<ByteString>> cidFontEncodings;
    struct EmbeddedFontFile {
        ObjectRef fileRef;
        std::unique_ptr<ByteString> psName;
    };
    std::vector<EmbeddedFontFile> embeddedFontFiles;
    // 8-bit TrueType programs written: font dictionaries over the same
    // program with the same glyph names and code-to-glyph map would write
    // the same Type 42 font again, so they share the first one's name.
    struct TrueTypeProgram {
        ObjectRef fileRef;       // {-1, -1} for a file on disk
        std::string path;        // the file on disk, or empty
        std::string glyphNames;  // the encoding written (empty: none)
        std::vector<int> codeToGid;
        std::string psName;
    };
    std::vector<TrueTypeProgram> trueTypePrograms;
    // Installed TrueType fonts standing in for CID fonts: each file is
    // written once per output file as a subset of the glyphs that the
    // pages written show, which a pass over those pages collects before
    // the first subset is written. Text in such a font is written in the
    // subset's glyph numbers.
    struct StandInProgram {
        std::shared_ptr<const InstalledFont> file;
        std::set<int> glyphs;                  // the file's glyphs shown
        bool written = false;
        std::unique_ptr<ByteString> psName;    // empty when it could not be written
        std::map<int, int> subsetGlyphs;       // the file's glyph -> the subset's
    };
    struct StandInFont {
        ObjectRef id;
        size_t program;
        RefPtr<CodeToUnicodeMap> toUnicode;
        int cidCount;                                 // CIDs with a glyph: 0 .. cidCount - 1
        std::map<uint32_t, int> glyphOfCid;           // the file's glyph, once looked up
    };
    // The stand-in record of a CID font (made at its first use), or null
    // when the font is not drawn with an installed TrueType font.
    StandInFont* standInFont(PdfFont* font);
    // The stand-in file's glyph for a CID of the font.
    int standInGlyph(StandInFont* font, uint32_t cid);
    // The subset's glyph for a CID of a font drawn with a stand-in subset
    // written to this file; false for any other font.
    bool standInSubsetGlyph(const PdfFont* font, uint32_t cid, int* glyph);
    // Runs the pages written through a scan that records the stand-in
    // glyphs their text shows (once per output file).
    void collectStandInGlyphs();
    std::vector<StandInProgram> standInPrograms;
    std::vector<StandInFont> standInFonts;
    std::set<std::pair<int, int>> notStandInFonts;  // CID fonts found not to be
    bool standInGlyphsCollected = false;
    int firstPageWritten = 0;
    int lastPageWritten = -1;
    // Set when a writer could not write its program (programNotWritten).
    bool programFailed = false;
    // The page whose resources are being set up or drawn (0: the form's
    // default resources), and the embedded programs that are not in the
    // output.
    int resourcePage = 0;
    std::vector<FontProgramSubstitution> fontProgramSubstitutions;
    bool outputOk = false;
    bool finished = false;
    bool finishResult = false;

    // Notes a paint with opacity in the state's blend mode: a transparent
    // one leaves the page's transparency out.
    void notePaint(const GraphicsState* state, double opacity);
    bool pageTransparencyLeftOut = false;
    // The transparency groups being drawn, innermost last: whether each is
    // a soft mask's group (the output is muted while one is open), and the
    // text clip that was pending when it began (a muted group's text does
    // not add to it).
    struct OpenGroup {
        bool softMask;
        bool textClipPending;
    };
    std::vector<OpenGroup> openGroups;
    int openSoftMaskGroups = 0;
    // The Type 3 fonts whose glyph procedures, and the preloaded forms whose
    // procedures, left transparency out when the set-up wrote them: a page
    // that shows or draws them uses it.
    std::set<std::pair<int, int>> transparentType3Fonts;
    std::set<std::pair<int, int>> transparentForms;
};
