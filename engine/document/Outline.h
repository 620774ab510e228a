// The document outline (bookmarks, ISO 32000-1, 12.3.3): the top-level items
// of the catalog's "Outlines" dictionary, each with its decoded title, its
// action and the unresolved references to its children and next sibling.
// Only the top level is read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/Action.h"
#include "document/PdfObject.h"
#include "foundation/Memory.h"

class CrossRefTable;
class OutlineItem;

// A list of outline items, in file order.
using OutlineItems = std::vector<std::unique_ptr<OutlineItem>>;

class OutlineItem {
public:
    explicit OutlineItem(PdfDict* dict);
    ~OutlineItem();
    OutlineItem(const OutlineItem&) = delete;
    OutlineItem& operator=(const OutlineItem&) = delete;

    // Reads the chain of siblings from first (a reference) through "Next"
    // until last, a missing link, a non-dictionary or a loop. Returns a new
    // list of new items (empty when first or last is not a reference).
    static std::unique_ptr<OutlineItems> readSiblings(PdfObject* first, PdfObject* last,
                                                      CrossRefTable* table);

    // Deletes the children (never read in this system).
    void close();

    // Unicode values of the title; null when there is no title.
    const uint32_t* title() const { return titleText.get(); }
    int titleLength() const { return titleLen; }
    // Null when the item has no usable action.
    Action* action() const { return itemAction.get(); }
    PdfObject* firstRef() { return &first; }
    PdfObject* lastRef() { return &last; }
    PdfObject* nextRef() { return &next; }
    // "Count" is above 0.
    bool isOpen() const { return startsOpen; }
    const OutlineItems* children() const { return kids.get(); }

private:
    MemArray<uint32_t> titleText;
    int titleLen;
    std::unique_ptr<Action> itemAction;
    PdfObject first;
    PdfObject last;
    PdfObject next;
    bool startsOpen;
    std::unique_ptr<OutlineItems> kids;
};

class Outline {
public:
    // outlines is the catalog's resolved "Outlines" value.
    Outline(PdfObject* outlines, CrossRefTable* table);
    ~Outline();
    Outline(const Outline&) = delete;
    Outline& operator=(const Outline&) = delete;

    // The top-level OutlineItems; null when "Outlines" does not name its
    // first and last items by reference.
    const OutlineItems* items() const { return itemList.get(); }

private:
    std::unique_ptr<OutlineItems> itemList;
};
