/*
 * Writes a range of PDF pages as a PostScript document, an EPS or a form resource; outputMode
 * picks the shape. The constructor opens the output, and initOutput then writes header, procedure
 * set and set-up section in that order. The set-up walks the resources of the pages and the
 * interactive form, so that fonts, images and forms are defined before a page uses them. For each
 * page preparePageSlice may warn about transparency, beginPage writes the page set-up and
 * finishPage closes it. finish ends the document with the values the header left as (atend). Work
 * is charged to workBudget; what a page's set-up spent is kept in setUpWork until beginPage
 * charges it to that page.
 */
#include "postscript/PostScriptDevice.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "content/interp/ContentInterpreter.h"
#include "content/interp/PageWorkBudget.h"
#include "content/state/GraphicsState.h"
#include "document/Catalog.h"
#include "document/CrossRefTable.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"
#include "foundation/PtrList.h"
#include "foundation/ScopeGuard.h"
#include "foundation/StringHash.h"
#include "postscript/PageScanDevice.h"
#include "postscript/PostScriptProcSet.h"

namespace {

// These names go into knownFontNames before the configured resident fonts, so a resident name that
// repeats one of them is not added again.
const char* const kStandardFontNames[] = {
    "Courier",     "Courier-Oblique",   "Courier-Bold",          "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold",        "Helvetica-BoldOblique",
    "Times-Roman", "Times-Italic",      "Times-Bold",            "Times-BoldItalic",
    "Symbol",      "ZapfDingbats",
};

// Version text of the header and of the procedure-set resource.
const char kVersionText[] = "1.00";

// The resource walk follows XObjects and patterns at most this deep, and
// visits at most this many of them in one document, so that a lattice of
// objects that share their children cannot make the set-up run for ever.
constexpr int kMaxWalkDepth = 100;
constexpr int kMaxWalkVisits = 100000;

// floor / ceil of a page coordinate as an int, clamped to the int range.
int floorToInt(double v) {
    v = std::floor(v);
    // The negated comparison also catches NaN, which compares false with everything: it becomes
    // the smallest int instead of reaching the cast, which has no defined result for it. The limit
    // is written as a subtraction because 2147483648 does not fit an int.
    if (!(v > -2147483648.0)) return -2147483647 - 1;
    if (v > 2147483647.0) return 2147483647;
    return static_cast<int>(v);
}
int ceilToInt(double v) {
    v = std::ceil(v);
    // Same clamp as in floorToInt, NaN included. For example 595.28 becomes 596, and 3e9 becomes
    // 2147483647.
    if (!(v > -2147483648.0)) return -2147483647 - 1;
    if (v > 2147483647.0) return 2147483647;
    return static_cast<int>(v);
}

bool isWhole(double v) { return v == std::floor(v); }

// Line callback for the procedure-set and CMap tables. The context must be a pointer that was
// converted to PostScriptWriter* before it became void*, because the cast back is only valid for
// that exact type; a plain PostScriptDevice* may have another address.
void emitProcSetLine(const char* line, int length, void* context) {
    auto* writer = static_cast<PostScriptWriter*>(context);
    writer->writeBytes(line, length);
    writer->writeChar('\n');
}

}  // namespace

// A file name of "-" means standard output. Both early returns leave initOutput uncalled, and that
// is where outputOk becomes true and the stream is set; finish tests outputOk before it touches
// the stream.
PostScriptDevice::PostScriptDevice(const char* fileName, PdfDocument* doc, int firstPage,
                                   int lastPage, PostScriptMode mode, int llx, int lly, int urx,
                                   int ury) {
    textEnabled = 1;
    knownFontNames = std::make_unique<StringHash>(true);
    suppliedFontLines = std::make_unique<ByteString>();
    FILE* stream = nullptr;
    int kind = 0;
    if (std::strcmp(fileName, "-") == 0) {
        stream = stdout;
        // finish closes the stream only for kind 0, the file opened here; standard output is
        // flushed but stays open for the rest of the process.
        kind = 2;
    } else if (fileName[0] == '|') {
        engineError(ErrorKind::IOError, -1, "Print commands are not supported ('{0:s}')", fileName);
        return;
    } else {
        stream = std::fopen(fileName, "w");
        if (!stream) {
            engineError(ErrorKind::IOError, -1, "Couldn't open PostScript file '{0:s}'", fileName);
            return;
        }
    }
    initOutput(writeToStdioStream, stream, kind, doc, firstPage, lastPage, mode, llx, lly, urx,
               ury);
}

PostScriptDevice::~PostScriptDevice() {
    // finish does its work once and afterwards returns the stored result, so a caller that wants
    // to see a write failure can call it before the device is destroyed.
    finish();
}

bool PostScriptDevice::isSeparable() const {
    return languageLevel == PostScriptLevel::Level1Sep ||
           languageLevel == PostScriptLevel::Level2Sep ||
           languageLevel == PostScriptLevel::Level3Sep;
}

bool PostScriptDevice::fillsShadings() {
    return languageLevel != PostScriptLevel::Level1 && languageLevel != PostScriptLevel::Level1Sep;
}

// The order matters: the paper sizes must be known before the header lists them, and the procedure
// set must come before the set-up section, whose first line already uses the name kest.
void PostScriptDevice::initOutput(PostScriptWriteFunc func, FILE* stream, int kind,
                                  PdfDocument* doc, int first, int last, PostScriptMode mode,
                                  int llx, int lly, int urx, int ury) {
    outputOk = true;
    setOutput(func, stream);
    outputKind = kind;
    document = doc;
    crossRefTable = doc->crossRefTable();
    Catalog* catalog = doc->catalog();
    const int pageCount = doc->pageCount();

    EngineConfig* config = currentEngineConfig();
    languageLevel = config->getPSLevel();
    outputMode = mode;
    sheetWidth = config->getPSPaperWidth();
    sheetHeight = config->getPSPaperHeight();
    // A box of four zeros means that the caller gave none, and the configured imageable area
    // applies.
    if (llx == 0 && lly == 0 && urx == 0 && ury == 0) {
        config->getPSImageableArea(&imageableArea[0], &imageableArea[1], &imageableArea[2],
                                   &imageableArea[3]);
    } else {
        imageableArea[0] = llx;
        imageableArea[1] = lly;
        imageableArea[2] = urx;
        imageableArea[3] = ury;
    }
    // One negative paper dimension is enough to select a paper size per page. The sheet size then
    // starts at 1 by 1 and grows to the largest width and the largest height, which may come from
    // different pages: 600x800 and 900x500 give 900x800.
    if (sheetWidth < 0 || sheetHeight < 0) {
        paperPerPage = true;
        sheetWidth = 1;
        sheetHeight = 1;
        for (int p = first < 1 ? 1 : first; p <= last && p <= pageCount; ++p) {
            Page* page = catalog->page(p);
            if (!page) continue;
            // The paper is the page's size on paper, its user unit applied.
            const PdfRect box = page->scaledBox(page->mediaBox());
            // Sizes are rounded up so that the paper is never smaller than the page: 595.28 by
            // 841.89 becomes 596 by 842. Pages that round to the same pair share one entry in
            // sheetSizes.
            const int w = ceilToInt(box.x2 - box.x1);
            const int h = ceilToInt(box.y2 - box.y1);
            bool known = false;
            for (const auto& size : sheetSizes) known = known || (size.first == w && size.second == h);
            if (!known) sheetSizes.emplace_back(w, h);
            if (w > sheetWidth) sheetWidth = w;
            if (h > sheetHeight) sheetHeight = h;
        }
    } else {
        paperPerPage = false;
    }
    preloadResources = config->getPSPreload() != 0;
    // A form resource has a single PaintProc, so only the last page of the range is used.
    if (mode == PostScriptMode::Form) first = last;
    usedProcessColors = 0;
    inType3Glyph = false;

    // The value 1 is just a non-null marker, since the lookup below tests the result for truth.
    for (const char* name : kStandardFontNames) {
        knownFontNames->add(new ByteString(name), reinterpret_cast<void*>(1));
    }
    for (std::unique_ptr<ByteString>& name : config->getPSResidentFonts()) {
        if (!knownFontNames->lookup(name.get())) {
            // release hands the string to the table. A name that is already known stays with the
            // list and is freed with it.
            knownFontNames->add(name.release(), reinterpret_cast<void*>(1));
        }
    }
    tilingPatternCount = 0;
    nextFunctionId = 0;

    if (first >= 1 && first <= pageCount && catalog->page(first)) {
        Page* page = catalog->page(first);
        const PdfRect media = page->scaledBox(page->mediaBox());
        const PdfRect crop = page->scaledBox(page->cropBox());
        writeDocumentHeader(first, last, &media, &crop, page->rotation());
    } else {
        // With no usable first page the header still needs a box, so a unit square stands in for
        // both the media and the crop box.
        PdfRect box;
        box.x1 = 0;
        box.y1 = 0;
        box.x2 = 1;
        box.y2 = 1;
        writeDocumentHeader(first, last, &box, &box, 0);
    }
    firstPageWritten = first;
    lastPageWritten = last;
    if (mode != PostScriptMode::Form) writeText("%%BeginProlog\n");
    writeProcedureSet();
    if (mode != PostScriptMode::Form) {
        writeText("%%EndProlog\n");
        writeText("%%BeginSetup\n");
    }
    writeSetupSection(catalog, first, last);
    if (mode != PostScriptMode::Form) writeText("%%EndSetup\n");
    // Counts the pages of the output from 1, independently of the PDF page number: with pages 5 to
    // 7 the first page comment reads "5 1". writeDocumentPageSetup advances it.
    pageSequence = 1;
}

// ---- Header ----

void PostScriptDevice::writeDocumentHeader(int first, int last, const PdfRect* mediaBox,
                                           const PdfRect* cropBox, int rotation) {
    switch (outputMode) {
    case PostScriptMode::Document: writeText("%!PS-Adobe-3.0\n"); break;
    case PostScriptMode::Eps: writeText("%!PS-Adobe-3.0 EPSF-3.0\n"); break;
    case PostScriptMode::Form: writeText("%!PS-Adobe-3.0 Resource-Form\n"); break;
    }
    writeFormatted("%Version: {0:s}\n", kVersionText);
    PdfObject info;
    if (crossRefTable) crossRefTable->docInfo(&info);
    if (info.isDict()) {
        PdfObject value;
        if (info.getDict()->lookup("Creator", &value)->isString()) {
            writeText("%%Creator: ");
            writeTextLine(value.getString());
        }
        if (info.getDict()->lookup("Title", &value)->isString()) {
            writeText("%%Title: ");
            writeTextLine(value.getString());
        }
    }
    int level = 2;
    if (languageLevel == PostScriptLevel::Level1 || languageLevel == PostScriptLevel::Level1Sep) {
        level = 1;
    } else if (languageLevel == PostScriptLevel::Level3 ||
               languageLevel == PostScriptLevel::Level3Sep) {
        level = 3;
    }
    writeFormatted("%%LanguageLevel: {0:d}\n", level);
    // Whatever is announced as (atend) here has to be delivered by writeDocumentTrailer, which
    // makes the same isSeparable test. The colours are known only after all pages are drawn.
    if (isSeparable()) {
        writeText("%%DocumentProcessColors: (atend)\n");
        writeText("%%DocumentCustomColors: (atend)\n");
    }
    writeText("%%DocumentSuppliedResources: (atend)\n");

    switch (outputMode) {
    case PostScriptMode::Document:
        if (paperPerPage) {
            // The first size opens the comment and the others continue it, for example
            // "%%DocumentMedia: 596x842 596 842 0 () ()" followed by "%%+ 612x792 612 792 0 ()
            // ()".
            bool firstSize = true;
            for (const auto& size : sheetSizes) {
                writeFormatted("%%{0:s} {1:d}x{2:d} {1:d} {2:d} 0 () ()\n",
                               firstSize ? "DocumentMedia:" : "+", size.first, size.second);
                firstSize = false;
            }
        } else {
            writeFormatted("%%DocumentMedia: plain {0:d} {1:d} 0 () ()\n", sheetWidth, sheetHeight);
        }
        writeFormatted("%%BoundingBox: 0 0 {0:d} {1:d}\n", sheetWidth, sheetHeight);
        {
            // Computed in 64 bits because last - first + 1 can overflow an int. A reversed range
            // such as 5 to 3 gives -1 and is written as 0 pages.
            const long long pages = static_cast<long long>(last) - first + 1;
            writeFormatted("%%Pages: {0:d}\n",
                           static_cast<int>(pages < 0 ? 0 : (pages > 2147483647 ? 2147483647 : pages)));
        }
        writeText("%%EndComments\n");
        if (!paperPerPage) {
            writeText("%%BeginDefaults\n");
            writeText("%%PageMedia: plain\n");
            writeText("%%EndDefaults\n");
        }
        break;
    case PostScriptMode::Eps: {
        // The crop box is kept unrotated for writeEpsPageSetup, which derives from it the shift
        // that brings the drawn page into the bounding box written below.
        epsBox[0] = cropBox->x1;
        epsBox[1] = cropBox->y1;
        epsBox[2] = cropBox->x2;
        epsBox[3] = cropBox->y2;
        double x1, y1, x2, y2;
        if (rotation == 0 || rotation == 180) {
            x1 = cropBox->x1;
            y1 = cropBox->y1;
            x2 = cropBox->x2;
            y2 = cropBox->y2;
        } else {
            // A quarter turn swaps the sides and puts the box at the origin: a crop box of 10 20
            // 110 220 turned by 90 is announced as 0 0 200 100. writeEpsPageSetup must place the
            // page to match.
            x1 = 0;
            y1 = 0;
            x2 = cropBox->y2 - cropBox->y1;
            y2 = cropBox->x2 - cropBox->x1;
        }
        writeFormatted("%%BoundingBox: {0:d} {1:d} {2:d} {3:d}\n", floorToInt(x1), floorToInt(y1),
                       ceilToInt(x2), ceilToInt(y2));
        // The integer box is rounded outwards, so the exact one is added only when rounding
        // changed something.
        if (!isWhole(x1) || !isWhole(y1) || !isWhole(x2) || !isWhole(y2)) {
            writeFormatted("%%HiResBoundingBox: {0:.6g} {1:.6g} {2:.6g} {3:.6g}\n", x1, y1, x2, y2);
        }
        writeText("%%EndComments\n");
        break;
    }
    case PostScriptMode::Form:
        writeText("%%EndComments\n");
        // Leaves the form dictionary twice: on the operand stack, where the trailer's
        // defineresource finds it, and on the dictionary stack, so that the def lines that follow
        // store into it.
        writeText("32 dict dup begin\n");
        writeFormatted("/BBox [{0:d} {1:d} {2:d} {3:d}] def\n", floorToInt(mediaBox->x1),
                       floorToInt(mediaBox->y1), ceilToInt(mediaBox->x2), ceilToInt(mediaBox->y2));
        writeText("/FormType 1 def\n");
        writeText("/Matrix [1 0 0 1 0 0] def\n");
        break;
    }
}

void PostScriptDevice::writeProcedureSet() {
    writeFormatted("%%BeginResource: procset kest {0:s} 0\n", kVersionText);
    writeFormatted("%%Copyright: {0:s}\n", "               ");
    forEachProcSetLine(languageLevel, emitProcSetLine, static_cast<PostScriptWriter*>(this));
    writeText("%%EndResource\n");
    if (languageLevel == PostScriptLevel::Level3 || languageLevel == PostScriptLevel::Level3Sep) {
        // These lines stand after the EndResource comment, outside the procedure set, and are
        // written for level 3 output alone.
        forEachIdentityCMapLine(emitProcSetLine, static_cast<PostScriptWriter*>(this));
    }
}

// ---- Set-up and the resource walk ----

void PostScriptDevice::writeSetupSection(Catalog* catalog, int first, int last) {
    // In form mode the form dictionary is open at this point. The line closes it, opens kest and
    // reopens the form dictionary on top, so that definitions still go into the form while the
    // names in kest are found beneath it. finishPage closes both with its last "end end".
    writeText(outputMode == PostScriptMode::Form ? "kest end begin dup begin\n" : "kest begin\n");
    // Whatever leaves the set-up, the device charges nothing more to it.
    ScopeGuard endSetUp([this] {
        setUpBudget.reset();
        workBudget = nullptr;
    });
    // Shared, because setUpBudget is replaced for each page while the first page's budget is
    // needed again for the form's resources after the loop.
    std::shared_ptr<PageWorkBudget> firstBudget;
    int firstNumber = 0;
    const int pageCount = catalog ? catalog->pageCount() : 0;
    for (int p = first < 1 ? 1 : first; p <= last && p <= pageCount; ++p) {
        Page* page = catalog->page(p);
        if (!page) continue;
        const PdfRect box = page->scaledBox(page->mediaBox());
        // Each page gets a budget of its own, sized by its area, so one costly page does not use
        // up what the next one's set-up may spend.
        setUpBudget = std::make_shared<PageWorkBudget>((box.x2 - box.x1) * (box.y2 - box.y1));
        workBudget = setUpBudget.get();
        // Objects parsed from here on are the set-up's.
        if (crossRefTable) setUpBudget->spendParsedObjects(crossRefTable->bytesParsed());
        if (!firstBudget) {
            firstBudget = setUpBudget;
            firstNumber = p;
        }
        resourcePage = p;
        walkPageSetUp(page);
        recordSetUp(p, *setUpBudget);
    }
    resourcePage = 0;
    if (catalog) {
        // The form's default resources belong to no page: they are set up
        // under the first page's budget, before which they are written.
        setUpBudget = firstBudget;
        // Null when the range held no page; the form's resources are then walked without a budget.
        workBudget = setUpBudget.get();
        PdfObject acroForm;
        catalog->acroForm()->fetch(crossRefTable, &acroForm);
        if (acroForm.isDict()) {
            PdfObject dr;
            // The raw entry keeps its reference, by which walkedBefore recognises an object it has
            // seen; a resolved dictionary would carry no object number.
            acroForm.getDict()->lookupRaw("DR", &dr);
            walkResourcesEntry(dr, 0);
            PdfObject fields;
            if (acroForm.getDict()->lookup("Fields", &fields)->isArray()) {
                // A form may list one field many times: it is read once.
                std::set<std::pair<int, int>> seen;
                for (int i = 0; i < fields.getArray()->getLength(); ++i) {
                    PdfObject raw;
                    if (fields.getArray()->getRaw(i, &raw)->isRef() &&
                        !seen.insert({raw.getRefNumber(), raw.getRefGeneration()}).second) {
                        continue;
                    }
                    PdfObject field;
                    if (!fields.getArray()->get(i, &field)->isDict()) continue;
                    PdfObject fieldDr;
                    field.getDict()->lookupRaw("DR", &fieldDr);
                    walkResourcesEntry(fieldDr, 0);
                }
            }
        }
        // Replaces the record made in the loop, so that the first page's entry includes the cost
        // of the form's resources.
        if (firstBudget) recordSetUp(firstNumber, *firstBudget);
    }
    if (outputMode == PostScriptMode::Document) {
        writeFormatted("{0:s} pdfSetup\n", currentEngineConfig()->getPSDuplex() ? "true" : "false");
        // With a paper size per page this line is left out, and writeDocumentPageSetup sets the
        // paper on each page instead.
        if (!paperPerPage) writeFormatted("{0:d} {1:d} pdfSetupPaper\n", sheetWidth, sheetHeight);
    }
}

// Walks the page's own resources first, then the inherited levels, which need to know what the
// nearer ones define, and last the annotations' normal appearances.
void PostScriptDevice::walkPageSetUp(Page* page) {
    if (PdfDict* resources = page->resources()) {
        walkResourcesAt(resources, 0);
    }
    walkInheritedResources(page);
    PdfObject annots;
    page->annotations()->fetch(crossRefTable, &annots);
    if (!annots.isArray()) return;
    // A page may list one annotation many times: it is read once.
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < annots.getArray()->getLength(); ++i) {
        PdfObject raw;
        // Only references can be recognised as repeats. A dictionary written directly in the array
        // has no number, so it is read each time it occurs.
        if (annots.getArray()->getRaw(i, &raw)->isRef() &&
            !seen.insert({raw.getRefNumber(), raw.getRefGeneration()}).second) {
            continue;
        }
        PdfObject annot;
        if (!annots.getArray()->get(i, &annot)->isDict()) continue;
        PdfObject ap;
        if (!annot.getDict()->lookup("AP", &ap)->isDict()) continue;
        PdfObject normalRaw;
        ap.getDict()->lookupRaw("N", &normalRaw);
        PdfObject normal;
        normalRaw.fetch(crossRefTable, &normal);
        if (normal.isDict()) {
            // An appearance with states: the one the annotation names.
            PdfObject state;
            // Cleared first, so that a missing state name leaves null, which is not a stream and
            // is skipped below. Otherwise normalRaw becomes the entry of the chosen state, and
            // walkedBefore then marks that stream and not the dictionary of states.
            normalRaw.initNull();
            if (annot.getDict()->lookup("AS", &state)->isName()) {
                normal.getDict()->lookupRaw(state.getName(), &normalRaw);
            }
            normalRaw.fetch(crossRefTable, &normal);
        }
        // Annotations that share an appearance (or its resources) walk it
        // once.
        if (!normal.isStream() || walkedBefore(normalRaw)) continue;
        walkStreamResources(normal.getStream()->dict(), 0);
    }
}

void PostScriptDevice::recordSetUp(int pageNumber, const PageWorkBudget& budget) {
    // A set-up that stopped leaves its page nothing more to spend.
    setUpWork[pageNumber] = budget.stopped() ? PageWorkBudget::kMaxWork + 1 : budget.workDone();
}

// During set-up the result shares ownership of the current budget. At other times it is only a
// view: copying it does not keep the budget alive, and it compares equal to null when there is no
// budget.
std::shared_ptr<PageWorkBudget> PostScriptDevice::procedureBudget() const {
    if (setUpBudget) return setUpBudget;
    // While a page is drawn: the page's budget, which its interpreter owns
    // and which outlives the procedure's (shared without an owner).
    return std::shared_ptr<PageWorkBudget>(std::shared_ptr<PageWorkBudget>(), workBudget);
}

// Tells whether a procedure is incomplete because its budget ran out. A stop that was already
// there before the procedure began does not count by itself, hence stoppedBefore; work that is
// used up counts in any case.
bool PostScriptDevice::procedureCut(const PageWorkBudget* budget, bool stoppedBefore) {
    return budget && (budget->workSpent() || (budget->stopped() && !stoppedBefore));
}

void PostScriptDevice::useCutProcedure() {
    if (workBudget && !workBudget->workSpent()) {
        // One unit more than is left takes the budget over its limit, so the page that uses a cut
        // procedure is itself counted as stopped. The test above keeps a budget that is already
        // used up from being reported again.
        workBudget->spendWork(workBudget->workLeft() + 1);
        ContentInterpreter::reportStop(workBudget, -1);
    }
}

// Returns whether the caller may go on and set up the procedure. Without a budget nothing is
// limited and the answer is yes; a refusal is reported here, so the caller need not do it.
bool PostScriptDevice::setUpProcedure(PageWorkBudget* budget) {
    // The objects fetched to reach the procedure (a form, a font and its
    // glyph procedures) cost what parsing them took, as in a page.
    if (budget && crossRefTable) budget->spendParsedObjects(crossRefTable->bytesParsed());
    if (!budget || budget->spendProcedureSetUp()) return true;
    ContentInterpreter::reportStop(budget, -1);
    return false;
}

void PostScriptDevice::walkResources(PdfDict* resources) { walkResourcesAt(resources, 0); }

// Asking also marks the object, so a second question about the same reference answers true. Direct
// objects are never recorded and always answer false; the limits on depth and visits bound the
// walk through those.
bool PostScriptDevice::walkedBefore(const PdfObject& raw) {
    return raw.isRef() && !walkedObjects.insert({raw.getRefNumber(), raw.getRefGeneration()}).second;
}

// A missing entry arrives as null, and anything that is not a dictionary is ignored in the same
// way.
void PostScriptDevice::walkResourcesEntry(const PdfObject& raw, int depth) {
    if (walkedBefore(raw)) return;
    PdfObject resources;
    raw.fetch(crossRefTable, &resources);
    if (resources.isDict()) walkResourcesAt(resources.getDict(), depth);
}

// One step of the recursion: a stream's Resources lead to walkResourcesAt, whose entries lead back
// here one level deeper. A form that refers to itself ends at walkedBefore.
void PostScriptDevice::walkStreamResources(PdfDict* streamDict, int depth) {
    if (!streamDict) return;
    PdfObject raw;
    streamDict->lookupRaw("Resources", &raw);
    walkResourcesEntry(raw, depth);
}

// Goes from the nearest ancestor outwards and skips each name that a nearer level already defines,
// since the page would never find the farther one. If the page and its parent both define XObject
// Im1, the parent's Im1 is not prepared for this page.
void PostScriptDevice::walkInheritedResources(Page* page) {
    std::vector<PdfDict*> nearerLevels;
    if (page->resources()) nearerLevels.push_back(page->resources());
    for (const InheritedResources* up = page->inheritedResources(); up; up = up->next.get()) {
        // The entries of each kind in the nearer levels, resolved once.
        std::map<std::string, std::vector<PdfObject>> kinds;
        const NearerEntry nearer = [&](const char* kind, const char* name) {
            // A kind is resolved when it is first asked for and then reused for every name in it.
            // The map is rebuilt at each level because nearerLevels has grown by then.
            auto [it, fresh] = kinds.try_emplace(kind);
            if (fresh) {
                for (PdfDict* level : nearerLevels) {
                    PdfObject entries;
                    if (level->lookup(kind, &entries)->isDict()) {
                        it->second.push_back(std::move(entries));
                    }
                }
            }
            for (const PdfObject& entries : it->second) {
                PdfObject value;
                // An entry that is null does not hide the ancestor's entry of the same name.
                if (!entries.getDict()->lookupRaw(name, &value)->isNull()) return true;
            }
            return false;
        };
        walkResourcesAt(up->resources(), 0, &nearer);
        // Added only after its own walk; earlier, the level would hide all its own entries.
        nearerLevels.push_back(up->resources());
    }
}

// nearer applies to this dictionary alone. The streams reached from it have resources of their
// own, which are walked without it.
void PostScriptDevice::walkResourcesAt(PdfDict* resources, int depth, const NearerEntry* nearer) {
    // The fonts of every level come from the document's font sets, which
    // the pages' drawing uses too: a Font dictionary that many resources
    // share is made into fonts once.
    walkFontResources(resources, nearer, document ? document->pageFontSets() : nullptr);
    walkResourceEntries(resources, "XObject", depth, nearer);
    const bool outerInGlyph = inType3Glyph;
    // Everything reached through a pattern is prepared with this flag set, while XObjects are
    // walked with the value the caller had. The old value is restored rather than cleared because
    // the walk nests: a pattern may be reached from within another one.
    inType3Glyph = true;
    walkResourceEntries(resources, "Pattern", depth, nearer);
    inType3Glyph = outerInGlyph;
    // After the walk, so that the fonts and images a form uses are
    // prepared before its procedure is written.
    defineImageResources(resources, nearer);
    defineFormResources(resources, nearer);
}

void PostScriptDevice::walkResourceEntries(PdfDict* resources, const char* key, int depth,
                                           const NearerEntry* nearer) {
    PdfObject entries;
    if (!resources->lookup(key, &entries)->isDict()) return;
    PdfDict* dict = entries.getDict();
    if (depth >= kMaxWalkDepth) return;
    for (int i = 0; i < dict->getLength(); ++i) {
        if (nearer && (*nearer)(key, dict->keyAt(i))) continue;
        // The count is a member and runs over the whole document, not one dictionary. Hidden
        // entries are skipped before it and use up no visit.
        if (++walkVisits > kMaxWalkVisits) return;
        PdfObject raw;
        dict->valueRawAt(i, &raw);
        // Marked before the value is fetched and followed, so an object that leads back to itself
        // is already known when it comes up again.
        if (walkedBefore(raw)) continue;
        PdfObject value;
        dict->valueAt(i, &value);
        // What the walk fetches costs what parsing it took; a walk over more
        // than the budget pays for ends there.
        if (workBudget && crossRefTable && !workBudget->spendParsedObjects(crossRefTable->bytesParsed())) {
            // This leaves just the current dictionary. The callers' loops go on and make the same
            // test at their next unseen entry.
            return;
        }
        if (value.isStream()) walkStreamResources(value.getStream()->dict(), depth + 1);
    }
}

// ---- Pages ----

void PostScriptDevice::noteWritten(int64_t bytes) {
    if (workBudget) workBudget->spendOutputBytes(bytes);
}

bool PostScriptDevice::payForWrittenSamples(int64_t count) {
    return PageWorkBudget::payForLoad(workBudget, PageWorkBudget::Load::WrittenFunctionSamples, count);
}

// Always returns true, so the slice is drawn whatever the scan finds. With the always-rasterize
// setting on, the scan is skipped and the warning is given outright.
bool PostScriptDevice::preparePageSlice(Page* page, double, double, int rotation,
                                        bool useMediaBox, bool crop, int sliceX, int sliceY,
                                        int sliceWidth, int sliceHeight, bool printing,
                                        AbortCallback abortCallback, void* abortCallbackData) {
    // The transparency pre-scan only reports to the silent diagnostic hook;
    // nothing written depends on it, so every page is drawn as vector
    // PostScript.
    bool transparent = currentEngineConfig()->getPSAlwaysRasterize() != 0;
    if (!transparent && page) {
        PageScanDevice scan;
        // The answer is known at the first finding (neither is cleared):
        // the rest of the page is not scanned.
        struct ScanStop {
            const PageScanDevice* scan;
            AbortCallback callback;
            void* data;
        } stop{&scan, abortCallback, abortCallbackData};
        // The abort callback is a plain function pointer, so the lambda captures nothing and gets
        // the scan and the caller's own callback through its data argument. The caller can still
        // abort the scan that way.
        const AbortCallback found = [](void* data) -> int {
            const auto* s = static_cast<const ScanStop*>(data);
            return s->scan->usesTransparency != 0 || s->scan->usesPatternStencilMask != 0 ||
                   (s->callback && s->callback(s->data) != 0);
        };
        // The scan uses the same slice, rotation and boxes as the real drawing, so a finding
        // concerns content of the slice being written.
        page->drawSlice(&scan, 72, 72, rotation, useMediaBox, crop, sliceX, sliceY, sliceWidth,
                        sliceHeight, printing, found, &stop);
        transparent = scan.usesTransparency != 0 || scan.usesPatternStencilMask != 0;
    }
    if (transparent) {
        engineError(ErrorKind::SyntaxWarning, -1,
                    "PDF page uses transparency and the PostScript device was built without the "
                    "rasterizer - output may not be correct");
    }
    return true;
}

void PostScriptDevice::beginPage(int pageNumber, GraphicsState* state) {
    if (progressCounter) progressCounter->store(pageNumber);
    // What the page's set-up spent is the page's.
    if (const auto carried = setUpWork.find(pageNumber); carried != setUpWork.end()) {
        if (workBudget) workBudget->spendWork(carried->second);
        // Removed once charged, so that beginning the same page again does not pay for its set-up
        // twice.
        setUpWork.erase(carried);
    }
    // All state that belongs to one page is reset here, before the first line of the page is
    // written.
    openSaves.clear();
    saveFrameBase = 0;
    resourcePage = pageNumber;
    pageTransparencyLeftOut = false;
    pageTilingCells.clear();
    openGroups.clear();
    openSoftMaskGroups = 0;
    setMuted(false);
    switch (outputMode) {
    case PostScriptMode::Document:
        writeFormatted("%%Page: {0:d} {1:d}\n", pageNumber, pageSequence);
        if (paperPerPage) {
            Page* page = document->catalog()->page(pageNumber);
            int w = 1, h = 1;
            if (page) {
                const PdfRect media = page->scaledBox(page->mediaBox());
                w = ceilToInt(media.x2 - media.x1);
                h = ceilToInt(media.y2 - media.y1);
            }
            // The paper follows the page as it is seen: a 596 by 842 page turned by 90 asks for
            // 842 by 596.
            if (state->rotation == 90 || state->rotation == 270) std::swap(w, h);
            // Must be set before writeDocumentPageSetup, which with a paper size per page takes
            // the sheet size from the last two values.
            imageableArea[0] = 0;
            imageableArea[1] = 0;
            imageableArea[2] = w;
            imageableArea[3] = h;
            writeFormatted("%%PageMedia: {0:d}x{1:d}\n", w, h);
            writeFormatted("%%PageBoundingBox: 0 0 {0:d} {1:d}\n", w, h);
        }
        writeText("%%BeginPageSetup\n");
        writeDocumentPageSetup(state);
        writeText("%%EndPageSetup\n");
        break;
    case PostScriptMode::Eps:
        writeEpsPageSetup(state);
        break;
    case PostScriptMode::Form:
        writeText("/PaintProc {\n");
        // PostScript calls PaintProc with the form dictionary on the operand stack. The first
        // begin opens it and the second opens kest on top; the "end end" inside the procedure in
        // finishPage closes the two again.
        writeText("begin kest begin\n");
        writeText("pdfStartPage\n");
        break;
    }
}

// Collects one rotation, one shift and one scale and writes them in that order, leaving out those
// that change nothing. Since the shift is written before the scale, tx and ty are in rotated but
// unscaled units.
void PostScriptDevice::writeDocumentPageSetup(GraphicsState* state) {
    const PdfRect& box = state->pageBox;
    const int x1 = floorToInt(box.x1);
    const int y1 = floorToInt(box.y1);
    const int x2 = ceilToInt(box.x2);
    const int y2 = ceilToInt(box.y2);
    // Corners clamped to the int range can lie almost 2^32 apart, so the differences are taken in
    // 64 bits.
    const long long width = static_cast<long long>(x2) - x1;
    const long long height = static_cast<long long>(y2) - y1;
    const int llx = imageableArea[0], lly = imageableArea[1];
    const long long imgWidth = static_cast<long long>(imageableArea[2]) - llx;
    const long long imgHeight = static_cast<long long>(imageableArea[3]) - lly;
    double tx = 0, ty = 0;
    // The page's clockwise turn as a counterclockwise PostScript one, brought into 0 to 359 for
    // negative and large values too: 90 gives 270, -90 gives 90, 450 gives 270.
    int r = ((360 - state->rotation) % 360 + 360) % 360;
    bool landscape = false;
    if (!paperPerPage) {
        if (r == 0 || r == 180) {
            // An extra quarter turn is made only if the page and the area lie in different
            // directions and the page's long side does not fit. A 792x612 page on a 612x792 area
            // is turned; a 400x300 page fits and stays upright.
            if ((width < height && imgWidth > imgHeight && height > imgHeight) ||
                (width > height && imgWidth < imgHeight && width > imgWidth)) {
                r += 90;
                landscape = true;
            }
        } else if (r == 90 || r == 270) {
            if ((height < width && imgWidth > imgHeight && width > imgHeight) ||
                (height > width && imgWidth < imgHeight && height > imgWidth)) {
                // The sides are compared crosswise because the page already lies turned. 90
                // becomes 180 and 270 becomes 0, which sets its long side along the area's long
                // side.
                r = 270 - r;
                landscape = true;
            }
        }
    }
    writeFormatted("%%PageOrientation: {0:s}\n", landscape ? "Landscape" : "Portrait");
    if (paperPerPage) {
        writeFormatted("{0:d} {1:d} pdfSetupPaper\n", imageableArea[2], imageableArea[3]);
    }
    writeText("pdfStartPage\n");
    double imgWidth2, imgHeight2;
    if (r == 0) {
        imgWidth2 = static_cast<double>(imgWidth);
        imgHeight2 = static_cast<double>(imgHeight);
    } else if (r == 90) {
        writeText("90 rotate\n");
        // After a turn by 90 the y axis points left, so the page is moved back by the area's
        // width: with a width of 612 the point 0,0 lands at the lower right corner. The area's
        // sides are swapped, as seen from the turned page.
        ty = -static_cast<double>(imgWidth);
        imgWidth2 = static_cast<double>(imgHeight);
        imgHeight2 = static_cast<double>(imgWidth);
    } else if (r == 180) {
        writeText("180 rotate\n");
        tx = -static_cast<double>(imgWidth);
        ty = -static_cast<double>(imgHeight);
        imgWidth2 = static_cast<double>(imgWidth);
        imgHeight2 = static_cast<double>(imgHeight);
    } else {
        writeText("270 rotate\n");
        // After a turn by 270 the x axis points down, so the page has to start at the top: the
        // shift is the area's height.
        tx = -static_cast<double>(imgHeight);
        imgWidth2 = static_cast<double>(imgHeight);
        imgHeight2 = static_cast<double>(imgWidth);
    }
    EngineConfig* config = currentEngineConfig();
    double sx = 1, sy = 1;
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    // A page without area keeps the scale at 1 (the division has no result).
    if (width > 0 && height > 0 &&
        ((config->getPSShrinkLarger() && (w > imgWidth2 || h > imgHeight2)) ||
         (config->getPSExpandSmaller() && w < imgWidth2 && h < imgHeight2))) {
        // Shrinking needs only one side that is too long, enlarging needs both sides to be
        // shorter. The smaller factor is used for both axes to keep the proportions: a 1000x1000
        // page on 600x800 gives 0.6 and 0.8, so 0.6.
        sx = imgWidth2 / w;
        sy = imgHeight2 / h;
        if (sy < sx) {
            sx = sy;
        } else {
            sy = sx;
        }
    }
    // Brings the page box's lower left corner to the origin. The corner is multiplied by the scale
    // because the translate is written before the scale.
    tx -= sx * x1;
    ty -= sy * y1;
    if (config->getPSCenter()) {
        // Half the space left over on each axis. For the 1000x1000 page at 0.6 on 600x800 that is
        // 0 across and 100 up.
        tx += (imgWidth2 - sx * w) * 0.5;
        ty += (imgHeight2 - sy * h) * 0.5;
    }
    if (r == 0 || r == 180) {
        tx += llx;
        ty += lly;
    } else {
        tx += lly;
        ty -= llx;
    }
    if (tx != 0 || ty != 0) writeFormatted("{0:.6g} {1:.6g} translate\n", tx, ty);
    if (sx != 1 || sy != 1) {
        if (sx >= 0.01) {
            writeFormatted("{0:.4f} {1:.4f} scale\n", sx, sy);
        } else {
            // A page far larger than the paper: four fraction digits would
            // write a scale of 0, which collapses the page (and stops the
            // interpreter at its first text).
            writeReal(sx);
            writeChar(' ');
            writeReal(sy);
            writeText(" scale\n");
        }
    }
    writeFormatted("{0:d} {1:d} {2:d} {3:d} re W\n", x1, y1, static_cast<int>(width),
                   static_cast<int>(height));
    ++pageSequence;
}

// An EPS is never scaled or fitted to paper; it is turned and shifted so that it fills the
// bounding box from the header. With a crop box of 10 20 110 220 and r = 90 the shift is -10,
// -220, and the page covers 0 0 200 100.
void PostScriptDevice::writeEpsPageSetup(GraphicsState* state) {
    writeText("pdfStartPage\n");
    double tx = 0, ty = 0;
    const int r = ((360 - state->rotation) % 360 + 360) % 360;
    if (r == 90) {
        writeText("90 rotate\n");
        tx = -epsBox[0];
        ty = -epsBox[3];
    } else if (r == 180) {
        writeText("180 rotate\n");
        // A half turn about the middle of the box keeps the box where it is: with x from 10 to 110
        // the shift is -120, so 10 lands on 110 and 110 on 10.
        tx = -(epsBox[0] + epsBox[2]);
        ty = -(epsBox[1] + epsBox[3]);
    } else if (r != 0) {
        writeText("270 rotate\n");
        tx = -epsBox[2];
        ty = -epsBox[1];
    }
    if (tx != 0 || ty != 0) writeFormatted("{0:.6g} {1:.6g} translate\n", tx, ty);
}

void PostScriptDevice::finishPage() {
    // The page's content ends balanced, whatever it saved and left open:
    // the restores the interpreter reports after this find nothing to do.
    closeSaveFrame(0);
    if (outputMode == PostScriptMode::Form) {
        writeText("pdfEndPage\n");
        // The first pair of ends belongs to PaintProc and closes what it opened when it ran. The
        // pair after the def closes the form dictionary and kest, which the set-up section left
        // open.
        writeText("end end\n");
        writeText("} def\n");
        writeText("end end\n");
        return;
    }
    writeText("showpage\n");
    writeText("%%PageTrailer\n");
    writePageEnd();
}

void PostScriptDevice::writePageEnd() {
    forgetPageMaskClips();
    if (outputMode != PostScriptMode::Form) writeText("pdfEndPage\n");
}

// ---- Colours used ----

void PostScriptDevice::addProcessColors(double c, double m, double y, double k) {
    // One bit for each ink: 1 cyan, 2 magenta, 4 yellow, 8 black. Bits are only added here, and
    // the trailer names those that are set.
    if (c > 0) usedProcessColors |= 1;
    if (m > 0) usedProcessColors |= 2;
    if (y > 0) usedProcessColors |= 4;
    if (k > 0) usedProcessColors |= 8;
}

void PostScriptDevice::addCustomInk(const ByteString* name, double c, double m, double y,
                                    double k) {
    for (const CustomInkRecord& ink : customInks) {
        // The first use of a name fixes its CMYK equivalent; later uses with other values change
        // nothing.
        if (ink.name->compare(*name) == 0) return;
    }
    // The name is copied so that the record does not depend on the caller's string, as it is read
    // again only in the trailer.
    customInks.push_back({c, m, y, k, name->copy()});
}

// ---- Trailer ----

// DSC comments are written on one line each: a name is never continued
// with the string writer's backslash-newline, which would put the rest of
// a long separation name on a line of its own, outside the comment.
void PostScriptDevice::writeDocumentTrailer() {
    if (outputMode == PostScriptMode::Form) {
        // The form dictionary has been on the operand stack since the header; exch puts the
        // resource name beneath it, as defineresource expects.
        writeText("/Foo exch /Form defineresource pop\n");
        return;
    }
    // Closes the kest dictionary that the set-up section opened for the whole document.
    writeText("end\n");
    writeText("%%DocumentSuppliedResources:\n");
    writeBytes(suppliedFontLines->cString(), suppliedFontLines->length());
    if (isSeparable()) {
        writeText("%%DocumentProcessColors:");
        if (usedProcessColors & 1) writeText(" Cyan");
        if (usedProcessColors & 2) writeText(" Magenta");
        if (usedProcessColors & 4) writeText(" Yellow");
        if (usedProcessColors & 8) writeText(" Black");
        writeText("\n");
        writeText("%%DocumentCustomColors:");
        // Listed newest first.
        for (auto ink = customInks.rbegin(); ink != customInks.rend(); ++ink) {
            writeText(" ");
            writeStringOneLine(ink->name.get());
        }
        writeText("\n");
        writeText("%%CMYKCustomColor:\n");
        for (auto ink = customInks.rbegin(); ink != customInks.rend(); ++ink) {
            writeFormatted("%%+ {0:.4g} {1:.4g} {2:.4g} {3:.4g} ", ink->cyan, ink->magenta,
                           ink->yellow, ink->black);
            writeStringOneLine(ink->name.get());
            writeText("\n");
        }
    }
}

// Returns whether all output reached its destination. finished is set before any work, so later
// calls, the destructor's among them, write nothing more.
bool PostScriptDevice::finish() {
    if (finished) return finishResult;
    finished = true;
    if (!outputOk) return finishResult = false;
    // A glyph still being collected is dropped.
    const std::unique_ptr<ByteString> unfinishedGlyph(takeType3Buffer());
    writeText("%%Trailer\n");
    writeDocumentTrailer();
    if (outputMode != PostScriptMode::Form) writeText("%%EOF\n");
    // Buffered output must be passed on before the failure test, or an error in the last block
    // would go unseen.
    flushOutput();
    bool ok = !hasWriteFailed();
    if (std::fflush(stdioStream) != 0 || std::ferror(stdioStream)) ok = false;
    // fclose can itself report a failed write, so its result counts too. The pointers are cleared
    // afterwards because the stream must not be used again.
    if (outputKind == 0 && std::fclose(stdioStream) != 0) ok = false;
    stdioStream = nullptr;
    writeCallback = nullptr;
    finishResult = ok;
    return ok;
}
