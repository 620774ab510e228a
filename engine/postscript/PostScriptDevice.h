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
// This class writes the document structure and the page frame (page set-up,
// placement on the paper, page end). Drawing the page content itself (state
// changes, paths, text, fonts, images, shadings) is added by the page-output
// code; until then those operations keep the base device's behaviour.
#pragma once

#include <atomic>
#include <vector>

#include "content/device/OutputDevice.h"
#include "document/PdfObject.h"
#include "foundation/EngineConfig.h"
#include "postscript/PostScriptWriter.h"

class Catalog;
class CrossRefTable;
class PdfDocument;
class StringHash;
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
    CustomInkRecord(double c, double m, double y, double k, ByteString* inkName)
        : cyan(c), magenta(m), yellow(y), black(k), name(inkName) {}
    ~CustomInkRecord() { delete name; }
    CustomInkRecord(const CustomInkRecord&) = delete;
    CustomInkRecord& operator=(const CustomInkRecord&) = delete;

    double cyan, magenta, yellow, black;
    ByteString* name;  // owned
    CustomInkRecord* next = nullptr;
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

    // ---- Colour recording (read by the trailer of separable output) ----
    void addProcessColors(double c, double m, double y, double k);
    // Records a separation by name and its full-ink CMYK value, once per
    // name (byte comparison); newest first.
    void addCustomInk(const ByteString* name, double c, double m, double y, double k);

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
    void walkFontResources(PdfDict* resources);

    PostScriptLevel getLevel() const { return languageLevel; }
    PostScriptMode getMode() const { return outputMode; }

private:
    void initOutput(PostScriptWriteFunc func, FILE* stream, int kind, PdfDocument* doc, int first,
                    int last, PostScriptMode mode, int llx, int lly, int urx, int ury);
    void walkResourceEntries(PdfDict* resources, const char* key, int depth);
    void walkResourcesAt(PdfDict* resources, int depth);
    void writeDocumentPageSetup(GraphicsState* state);
    void writeEpsPageSetup(GraphicsState* state);
    bool isSeparable() const;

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
    std::vector<ObjectRef> fontRefs;
    StringHash* knownFontNames = nullptr;  // owns its keys
    std::vector<ObjectRef> walkStack;      // XObjects and patterns being walked
    int walkVisits = 0;  // XObjects and patterns walked in this document
    int tilingPatternCount = 0;
    std::vector<std::pair<int, int>> sheetSizes;
    double epsBox[4] = {0, 0, 0, 0};
    ByteString* suppliedFontLines = nullptr;
    int usedProcessColors = 0;
    CustomInkRecord* customInks = nullptr;
    bool textClipPending = false;
    bool inType3Glyph = false;
    bool type3Cacheable = false;
    bool outputOk = false;
    bool finished = false;
    bool finishResult = false;
};
