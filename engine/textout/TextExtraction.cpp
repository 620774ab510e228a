/*
 * Opens documents for text extraction and draws single pages into a text device. Opening reports
 * failures as result codes and catches only memory exhaustion; drawing returns a bool and lets
 * exceptions through.
 */
#include "textout/TextExtraction.h"

#include "document/Catalog.h"
#include "document/CrossRefTable.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "textout/TextOutputDevice.h"

#include <new>

int openTextDocument(const char* path, const char* ownerPassword, const char* userPassword,
                     std::unique_ptr<PdfDocument>* out) {
    // Cleared first, so that every failing return leaves the caller with no document.
    out->reset();
    if (!path) return TextConversionResult::DocumentFailed;
    try {
        std::unique_ptr<PdfDocument> document = openPdfDocument(path, ownerPassword, userPassword);
        if (!document->isOk()) return TextConversionResult::DocumentFailed;
        CrossRefTable* xref = document->crossRefTable();
        // The permission bits bind only an encrypted document opened without its owner password;
        // 0x10 is 1 << 4, bit 5 counting from 1.
        if (xref && xref->isEncrypted() && !xref->ownerPasswordOk() &&
            !(xref->permissionFlags() & 0x10)) {
            return TextConversionResult::CopyForbidden;
        }
        *out = std::move(document);
        return TextConversionResult::Ok;
    } catch (const std::bad_alloc&) {  // the engine's MemoryException too
    }
    return TextConversionResult::OtherError;
}

bool drawPageText(PdfDocument* document, int page, double resolution, TextOutputDevice* device,
                  bool* drawnInPart) {
    // Set before the checks, so that an early return or an exception leaves it false.
    if (drawnInPart) *drawnInPart = false;
    if (!document || page < 1 || page > document->pageCount()) return false;
    Page* p = document->catalog()->page(page);
    if (!p || p->hasNoArea()) return false;
    device->beginPage(page, nullptr);  // no text of an earlier page survives a failed draw
    const PageDrawResult result =
        document->drawPage(device, page, {.resolutionX = resolution, .resolutionY = resolution});
    if (drawnInPart) *drawnInPart = result == PageDrawResult::InPart;
    return true;
}
