/*
 * Builds the top-level bookmark list by walking a linked chain of dictionaries. The Outline
 * constructor hands the two end references to readSiblings, which fetches a dictionary, makes an
 * OutlineItem of it and takes from that item the reference to the next. References to children are
 * stored but not followed here.
 */
#include "document/Outline.h"

#include <set>
#include <utility>

#include "document/Action.h"
#include "document/PdfDocEncoding.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

Outline::Outline(PdfObject* outlines, CrossRefTable* table) {
    if (!outlines->isDict()) {
        return;
    }
    PdfObject first;
    PdfObject last;
    outlines->getDict()->lookupRaw("First", &first);
    outlines->getDict()->lookupRaw("Last", &last);
    // Otherwise itemList stays null, whereas a first reference that leads to no dictionary gives
    // an empty list.
    if (first.isRef() && last.isRef()) {
        itemList = OutlineItem::readSiblings(&first, &last, table);
    }
}

Outline::~Outline() = default;

OutlineItem::OutlineItem(PdfDict* dict) : titleLen(0), startsOpen(false) {
    PdfObject obj;
    if (dict->lookup("Title", &obj)->isString()) {
        titleText = decodePdfTextString(obj.getString(), &titleLen);
    }
    obj.free();

    // "Dest" wins over "A"; a "Dest" that gives nothing does not fall back.
    if (!dict->lookup("Dest", &obj)->isNull()) {
        itemAction.reset(Action::parseDestination(&obj));
    } else if (!dict->lookup("A", &obj)->isNull()) {
        itemAction.reset(Action::parse(&obj, nullptr));
    }
    obj.free();

    // Raw lookups keep these as references: readSiblings needs the number and generation in next
    // to detect loops.
    dict->lookupRaw("First", &first);
    dict->lookupRaw("Last", &last);
    dict->lookupRaw("Next", &next);

    // A Count of 3 starts open; -3, 0 or a missing entry starts closed.
    startsOpen = dict->lookup("Count", &obj)->isInteger() && obj.getInteger() > 0;
}

OutlineItem::~OutlineItem() = default;

void OutlineItem::close() { kids.reset(); }

std::unique_ptr<OutlineItems> OutlineItem::readSiblings(PdfObject* firstRef, PdfObject* lastRef,
                                                        CrossRefTable* table) {
    auto items = std::make_unique<OutlineItems>();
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
        items->push_back(std::make_unique<OutlineItem>(obj.getDict()));
        OutlineItem* item = items->back().get();
        obj.free();
        // Tested after the item is stored, so the last one is included and its "Next" ignored;
        // first equal to last gives one item.
        if (current.number == lastItem.number && current.generation == lastItem.generation) {
            break;
        }
        if (!item->next.isRef()) {
            break;
        }
        current = item->next.getRef();
        // With 5 -> 7 -> 5 and last 9, the second 5 is refused and the two items read are kept.
        if (!seen.insert({current.number, current.generation}).second) {
            engineError(ErrorKind::SyntaxError, -1, "Loop detected in outline item list");
            break;
        }
        item->next.fetch(table, &obj);
    }
    return items;
}
