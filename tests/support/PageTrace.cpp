/*
 * Looks up a page, runs its contents through a ContentInterpreter that draws on the given device,
 * and releases the page again.
 */
#include "support/PageTrace.h"

#include "content/interp/ContentInterpreter.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "document/PdfDocument.h"

namespace qvxtest {

bool tracePage(PdfDocument* document, int pageNumber, RecordingDevice* device) {
    Catalog* catalog = document->catalog();
    if (!catalog || pageNumber < 1 || pageNumber > catalog->pageCount()) return false;
    Page* page = catalog->page(pageNumber);
    if (!page) return false;
    int rotation = page->rotation() % 360;
    // The remainder keeps the sign in C++, so -90 stays -90 and becomes 270 here.
    if (rotation < 0) rotation += 360;
    const PdfRect* box = page->cropBox();
    {
    // The inner block ends the interpreter before releasePage, as it was given the page's
    // resources and box.
    ContentInterpreter interpreter(document, device, pageNumber, page->resources(), 72, 72, box,
                                   box, rotation, nullptr, nullptr, 1, page->inheritedResources());
    PdfObject contents;
    page->contents()->fetch(document->crossRefTable(), &contents);
    if (contents.isNull()) {
        device->flush();
    } else {
        interpreter.pushState();
        interpreter.interpret(&contents, true);
        interpreter.popState();
    }
    }
    catalog->releasePage(pageNumber);
    return true;
}

}  // namespace qvxtest
