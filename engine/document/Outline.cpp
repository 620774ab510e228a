#include "document/Outline.h"

#include <set>
#include <utility>

#include "document/Action.h"
#include "document/PdfDocEncoding.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"
#include "foundation/PtrList.h"

namespace {

void deleteItems(PtrList* list) {
    if (!list) {
        return;
    }
    for (int i = 0; i < list->getLength(); ++i) {
        delete static_cast<OutlineItem*>(list->get(i));
    }
    delete list;
}

}  // namespace

Outline::Outline(PdfObject* outlines, CrossRefTable* table) : itemList(nullptr) {
    if (!outlines->isDict()) {
        return;
    }
    PdfObject first;
    PdfObject last;
    outlines->getDict()->lookupRaw("First", &first);
    outlines->getDict()->lookupRaw("Last", &last);
    if (first.isRef() && last.isRef()) {
        itemList = OutlineItem::readSiblings(&first, &last, table);
    }
}

Outline::~Outline() {
    deleteItems(itemList);
}

OutlineItem::OutlineItem(PdfDict* dict)
    : titleText(nullptr), titleLen(0), itemAction(nullptr), startsOpen(false),
      kids(nullptr) {
    PdfObject obj;
    if (dict->lookup("Title", &obj)->isString()) {
        titleText = decodePdfTextString(obj.getString(), &titleLen);
    }
    obj.free();

    // "Dest" wins over "A"; a "Dest" that gives nothing does not fall back.
    if (!dict->lookup("Dest", &obj)->isNull()) {
        itemAction = Action::parseDestination(&obj);
    } else if (!dict->lookup("A", &obj)->isNull()) {
        itemAction = Action::parse(&obj, nullptr);
    }
    obj.free();

    dict->lookupRaw("First", &first);
    dict->lookupRaw("Last", &last);
    dict->lookupRaw("Next", &next);

    startsOpen = dict->lookup("Count", &obj)->isInteger() && obj.getInteger() > 0;
}

OutlineItem::~OutlineItem() {
    close();
    memFree(titleText);
    delete itemAction;
}

void OutlineItem::close() {
    deleteItems(kids);
    kids = nullptr;
}

PtrList* OutlineItem::readSiblings(PdfObject* firstRef, PdfObject* lastRef, CrossRefTable* table) {
    PtrList* items = new PtrList();
    if (!firstRef->isRef() || !lastRef->isRef()) {
        return items;
    }
    const ObjectRef lastItem = lastRef->getRef();
    // Every reference already read, so that a "Next" leading back into the
    // chain is found at once rather than by a scan of the list.
    std::set<std::pair<int, int>> seen;
    ObjectRef current = firstRef->getRef();
    seen.insert({current.number, current.generation});

    PdfObject obj;
    firstRef->fetch(table, &obj);
    while (obj.isDict()) {
        OutlineItem* item = new OutlineItem(obj.getDict());
        items->append(item);
        obj.free();
        if (current.number == lastItem.number && current.generation == lastItem.generation) {
            break;
        }
        if (!item->next.isRef()) {
            break;
        }
        current = item->next.getRef();
        if (!seen.insert({current.number, current.generation}).second) {
            engineError(ErrorKind::SyntaxError, -1, "Loop detected in outline item list");
            break;
        }
        item->next.fetch(table, &obj);
    }
    return items;
}
