// Page display: the drawing box from the page boxes, resolution, rotation
// and slice; the page's contents run through a content interpreter; then
// its annotations.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include "content/device/OutputDevice.h"
#include "content/interp/ContentInterpreter.h"
#include "document/Annotation.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "foundation/EngineConfig.h"

namespace {

bool printCommandsOn() {
    EngineConfig* config = currentEngineConfig();
    return config && config->getPrintCommands();
}

// The configuration draws annotations unless it turns them off.
bool drawAnnotationsOn() {
    EngineConfig* config = currentEngineConfig();
    return !config || config->getDrawAnnotations();
}

// A number as printf's "%g" writes it, whatever the process locale.
std::string generalNumber(double v) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

void printBox(const char* label, const PdfRect* box) {
    std::printf("***** %s = ll:%s,%s ur:%s,%s\n", label, generalNumber(box->x1).c_str(),
                generalNumber(box->y1).c_str(), generalNumber(box->x2).c_str(),
                generalNumber(box->y2).c_str());
}

}  // namespace

PageDrawResult PdfDocument::drawPage(OutputDevice* device, int pageNumber,
                                     const PageDrawOptions& options) {
    if (printCommandsOn()) {
        std::printf("***** page %d *****\n", pageNumber);
    }
    // The catalog hands out pages 1..pageCount() only.
    Page* page = cat ? cat->page(pageNumber) : nullptr;
    if (!page) return PageDrawResult::Whole;
    return page->draw(device, options.resolutionX, options.resolutionY, options.rotate,
                      options.useMediaBox, options.crop, options.printing,
                      options.abortCallback, options.abortCallbackData);
}

int PdfDocument::drawPages(OutputDevice* device, int firstPage, int lastPage,
                           const PageDrawOptions& options) {
    // Numbers outside 1..pageCount() have no page to draw.
    const int first = firstPage > 1 ? firstPage : 1;
    const int last = lastPage < pageCount() ? lastPage : pageCount();
    int inPart = 0;
    for (int n = first; n <= last; ++n) {
        if (drawPage(device, n, options) == PageDrawResult::InPart) ++inPart;
        cat->releasePage(n);
    }
    return inPart;
}

PageDrawResult Page::draw(OutputDevice* device, double resolutionX, double resolutionY,
                          int rotate, bool useMediaBox, bool crop, bool printing,
                          AbortCallback abortCallback, void* abortCallbackData) {
    return drawSlice(device, resolutionX, resolutionY, rotate, useMediaBox, crop, -1, -1, -1, -1,
                     printing, abortCallback, abortCallbackData);
}

PageDrawResult Page::drawSlice(OutputDevice* device, double resolutionX, double resolutionY,
                               int rotate, bool useMediaBox, bool crop, int sliceX, int sliceY,
                               int sliceWidth, int sliceHeight, bool printing,
                               AbortCallback abortCallback, void* abortCallbackData) {
    if (!device->preparePageSlice(this, resolutionX, resolutionY, rotate, useMediaBox, crop, sliceX,
                                  sliceY, sliceWidth, sliceHeight, printing, abortCallback,
                                  abortCallbackData)) {
        return PageDrawResult::Whole;
    }
    // The requested rotation plus the page's, brought once into range; a
    // caller's value far outside is first reduced to one turn.
    int drawRotation = rotate % 360 + rotation();
    if (drawRotation >= 360) {
        drawRotation -= 360;
    } else if (drawRotation < 0) {
        drawRotation += 360;
    }

    PdfRect box;
    computeDrawBox(resolutionX, resolutionY, drawRotation, useMediaBox, device->isUpsideDown(),
                   sliceX, sliceY, sliceWidth, sliceHeight, &box, &crop);

    if (printCommandsOn()) {
        printBox("MediaBox", mediaBox());
        printBox("CropBox", cropBox());
        std::printf("***** Rotate = %d\n", this->rotation());
    }

    // The box is in scaled units, the crop box in the content's own: the
    // interpreter scales the content by the user unit before it clips.
    auto interpreter = std::make_unique<ContentInterpreter>(
        doc, device, num, resources(), resolutionX, resolutionY, &box, crop ? cropBox() : nullptr,
        drawRotation, abortCallback, abortCallbackData, unit, inheritedResources());
    if (device->carriedWork > 0) {
        interpreter->workBudget()->spendWork(device->carriedWork);
        device->carriedWork = 0;
    }
    PdfObject contents;
    contentsObj.fetch(table, &contents);
    if (!contents.isNull()) {
        interpreter->pushState();
        interpreter->interpret(&contents, true);
        interpreter->popState();
    } else {
        device->flush();
    }
    contents.free();

    if (drawAnnotationsOn()) {
        PdfObject annotsObj;
        annots.fetch(table, &annotsObj);
        // Reading each entry of the list (fetching and parsing it, drawn or
        // not) costs the page before the list is read: a list longer than
        // the page can afford is read only as far as it can, and the page
        // is then drawn in part.
        PageWorkBudget* budget = interpreter->workBudget().get();
        bool listCut = false;
        if (annotsObj.isArray()) {
            PdfArray* array = annotsObj.getArray();
            const int64_t read = budget->spendAnnotations(array->getLength());
            if (read < array->getLength()) {
                listCut = true;
                PdfObject part;
                part.initArray(table);
                for (int i = 0; i < static_cast<int>(read); ++i) {
                    PdfObject entry;
                    array->getRaw(i, &entry);
                    part.getArray()->add(&entry);
                }
                annotsObj = std::move(part);
            }
        }
        auto list = std::make_unique<AnnotationList>(doc, &annotsObj);
        PdfObject* acroForm = doc->catalog()->acroForm();
        bool regenerate = false;
        if (acroForm->isDict()) {
            PdfObject need;
            regenerate = acroForm->getDict()->lookup("NeedAppearances", &need)->isBoolean() &&
                         need.getBoolean();
        }
        if (list->count() > 0) {
            if (printCommandsOn()) std::printf("***** Annotations\n");
            AppearanceCache appearances;
            // Once the page's work is spent the rest are left out.
            for (int i = 0; i < list->count() && !budget->workSpent(); ++i) {
                Annotation* annot = list->annotation(i);
                // A widget's appearance is generated where it is first
                // drawn, each widget visited and the text it lays out
                // costing the page before it is made, and dropped after the
                // last entry that draws it: a form of more widgets, or more
                // text, than the page affords is drawn in part, and the
                // appearances of a page never all wait in memory at once.
                if (regenerate && annot->isShown(printing) &&
                    !list->regenerateAppearance(annot, budget)) {
                    interpreter->reportStop();
                    break;
                }
                annot->draw(interpreter.get(), printing, &appearances);
                if (list->isLastEntry(i)) annot->releaseGeneratedAppearance();
            }
            device->flush();
        }
        if (listCut) {
            budget->spendWork(budget->workLeft() + 1);
            interpreter->reportStop();
        }
    }
    const bool inPart = interpreter->workBudget()->stopped();
    device->lastPageWork = interpreter->workBudget()->workDone();
    // The interpreter ends the page (finishPage) before the result is told.
    interpreter.reset();
    return inPart ? PageDrawResult::InPart : PageDrawResult::Whole;
}

void Page::computeDrawBox(double resolutionX, double resolutionY, int rotate, bool useMediaBox,
                          bool upsideDown, double sliceX, double sliceY, double sliceWidth,
                          double sliceHeight, PdfRect* box, bool* crop) const {
    if (sliceWidth >= 0 && sliceHeight >= 0) {
        const PdfRect scaledBase = scaledBox(useMediaBox ? mediaBox() : cropBox());
        const PdfRect* base = &scaledBase;
        const double kx = 72.0 / resolutionX, ky = 72.0 / resolutionY;
        const double sx = sliceX, sy = sliceY, sw = sliceWidth, sh = sliceHeight;
        if (rotate == 90) {
            if (upsideDown) {
                box->x1 = base->x1 + ky * sy;
                box->x2 = base->x1 + ky * (sy + sh);
            } else {
                box->x1 = base->x2 - ky * (sy + sh);
                box->x2 = base->x2 - ky * sy;
            }
            box->y1 = base->y1 + kx * sx;
            box->y2 = base->y1 + kx * (sx + sw);
        } else if (rotate == 180) {
            box->x1 = base->x2 - kx * (sx + sw);
            box->x2 = base->x2 - kx * sx;
            if (upsideDown) {
                box->y1 = base->y1 + ky * sy;
                box->y2 = base->y1 + ky * (sy + sh);
            } else {
                box->y1 = base->y2 - ky * (sy + sh);
                box->y2 = base->y2 - ky * sy;
            }
        } else if (rotate == 270) {
            if (upsideDown) {
                box->x1 = base->x2 - ky * (sy + sh);
                box->x2 = base->x2 - ky * sy;
            } else {
                box->x1 = base->x1 + ky * sy;
                box->x2 = base->x1 + ky * (sy + sh);
            }
            box->y1 = base->y2 - kx * (sx + sw);
            box->y2 = base->y2 - kx * sx;
        } else {
            box->x1 = base->x1 + kx * sx;
            box->x2 = base->x1 + kx * (sx + sw);
            if (upsideDown) {
                box->y1 = base->y2 - ky * (sy + sh);
                box->y2 = base->y2 - ky * sy;
            } else {
                box->y1 = base->y1 + ky * sy;
                box->y2 = base->y1 + ky * (sy + sh);
            }
        }
    } else if (useMediaBox) {
        *box = scaledBox(mediaBox());
    } else {
        *box = scaledBox(cropBox());
        *crop = false;
    }
}
