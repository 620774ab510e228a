// Whole files through the document reader: header, cross-reference data and
// its repair, decryption with the empty password, the page tree with every
// page's boxes, the outline, optional content, link actions and every object
// with its stream data (image codecs aside: they have targets of their own).
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "document/Action.h"
#include "document/Catalog.h"
#include "document/CrossRefTable.h"
#include "document/OptionalContent.h"
#include "document/Outline.h"
#include "document/Page.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/PtrList.h"

namespace {

// A null list ends a branch. The depth limit keeps a deeply nested outline from using up the
// stack: the top list has depth 0, so at most 65 levels are walked.
void walkOutline(const OutlineItems* items, int depth) {
    if (!items || depth > 64) return;
    for (const std::unique_ptr<OutlineItem>& item : *items) walkOutline(item->children(), depth + 1);
}

void readPages(PdfDocument* doc) {
    Catalog* catalog = doc->catalog();
    CrossRefTable* table = doc->crossRefTable();
    // Pages count from 1. At most 64 pages, and below 64 annotations on each, are read, so a file
    // claiming huge counts stays bounded.
    const int pages = doc->pageCount() < 64 ? doc->pageCount() : 64;
    for (int n = 1; n <= pages; ++n) {
        Page* page = catalog->page(n);
        if (!page) continue;
        PdfObject annots;
        // The entry may be a reference, so it is resolved before its type is tested.
        page->annotations()->fetch(table, &annots);
        if (!annots.isArray()) continue;
        for (int k = 0; k < annots.getArray()->getLength() && k < 64; ++k) {
            PdfObject annot;
            annots.getArray()->get(k, &annot);
            if (!annot.isDict()) continue;
            PdfObject action;
            annot.getDict()->lookup("A", &action);
            // The parsed action belongs to this function and is deleted at once; parsing it is the
            // whole test.
            if (action.isDict()) delete Action::parse(&action, catalog->baseUri());
            PdfObject dest;
            annot.getDict()->lookup("Dest", &dest);
            // A destination can be a name, a string or an array, so anything but null goes to the
            // parser, whereas an action must be a dictionary.
            if (!dest.isNull()) delete Action::parseDestination(&dest);
        }
    }
}

}  // namespace

QVX_FUZZ_TARGET(document) {
    if (size > (1u << 24)) return 0;
    qvxfuzz::MemoryFile file(data, size);
    if (!file.ok()) return 0;
    try {
        PdfDocument doc(new ByteString(file.path().c_str()), nullptr, nullptr);
        if (!doc.isOk()) return 0;
        readPages(&doc);
        // A document may have no outline or optional content, so both are tested before use.
        if (doc.outline()) walkOutline(doc.outline()->items(), 0);
        if (OptionalContent* oc = doc.optionalContent()) {
            for (int i = 0; i < oc->groupCount(); ++i) (void)oc->group(i)->isOn();
        }
        CrossRefTable* table = doc.crossRefTable();
        // Goes through the table by object number, so objects that no page refers to are loaded
        // too, up to the first 4096 entries.
        for (int i = 0; i < table->size() && i < 4096; ++i) {
            const CrossRefEntry* e = table->entry(i);
            if (e->kind == CrossRefEntryKind::Free) continue;
            PdfObject obj;
            // The entry's generation applies only to objects stored directly in the file; those
            // inside object streams have generation 0 by definition.
            table->fetch(i, e->kind == CrossRefEntryKind::Uncompressed ? e->generation : 0, &obj);
            // About 1 MiB of decoded data per object is enough here, so a small stream that
            // expands enormously cannot take over the run.
            if (obj.isStream()) qvxfuzz::drainUnlessImage(obj.getStream(), 1 << 20);
        }
    } catch (const MemoryException&) {
    }
    return 0;
}
