#include "document/Page.h"

#include <cmath>
#include <utility>

#include "document/PdfDocument.h"

#include "foundation/EngineError.h"

namespace {

double clampInto(double v, double low, double high) {
    return v < low ? low : (v > high ? high : v);
}

}  // namespace

void PdfRect::clipTo(const PdfRect& other) {
    x1 = clampInto(x1, other.x1, other.x2);
    x2 = clampInto(x2, other.x1, other.x2);
    y1 = clampInto(y1, other.y1, other.y2);
    y2 = clampInto(y2, other.y1, other.y2);
}

InheritedResources::InheritedResources(const PdfObject* dict,
                                       std::shared_ptr<const InheritedResources> outer)
    : next(std::move(outer)), levels(1 + (next ? next->levels : 0)) {
    dict->copy(&dictObj);
}

PageAttributes::PageAttributes() : haveCropBox(false), rotate(0) {
    media = {0, 0, 50, 50};
    crop = media;
    bleed = media;
    trim = media;
    art = media;
    lastModifiedObj.initNull();
    groupObj.initNull();
    metadataObj.initNull();
    resourcesObj.initNull();
}

PageAttributes::PageAttributes(const PageAttributes* parent, PdfDict* dict)
    : haveCropBox(false), rotate(0) {
    if (parent) {
        media = parent->media;
        crop = parent->crop;
        haveCropBox = parent->haveCropBox;
        rotate = parent->rotate;
        parent->resourcesObj.copy(&resourcesObj);
        inherited = parent->inherited;
    } else {
        media = {0, 0, 612, 792};
        resourcesObj.initNull();
    }

    readBox(dict, "MediaBox", &media);
    if (readBox(dict, "CropBox", &crop)) {
        haveCropBox = true;
    }
    if (!haveCropBox) {
        crop = media;
    }
    bleed = crop;
    trim = crop;
    art = crop;
    readBox(dict, "BleedBox", &bleed);
    readBox(dict, "TrimBox", &trim);
    readBox(dict, "ArtBox", &art);

    PdfObject obj;
    if (dict->lookup("Rotate", &obj)->isInteger()) {
        rotate = obj.getInteger();
    }
    obj.free();
    // Reduce into 0..359 without a loop whose length the file decides.
    rotate %= 360;
    if (rotate < 0) {
        rotate += 360;
    }

    dict->lookup("LastModified", &lastModifiedObj);
    dict->lookup("Group", &groupObj);
    dict->lookup("Metadata", &metadataObj);

    if (dict->lookup("Resources", &obj)->isDict()) {
        // The dictionary this node's own replaces stays within reach, for
        // names the new one lacks (up to a bound: a tree that replaces its
        // resources at every level of a deep chain keeps the upper ones).
        if (resourcesObj.isDict() &&
            (!inherited || inherited->levels < InheritedResources::maxLevels)) {
            inherited = std::make_shared<const InheritedResources>(&resourcesObj, inherited);
        }
        resourcesObj = std::move(obj);
    }
}

PageAttributes::~PageAttributes() {}

void PageAttributes::clipBoxes() {
    crop.clipTo(media);
    bleed.clipTo(media);
    trim.clipTo(media);
    art.clipTo(media);
}

bool PageAttributes::readBox(PdfDict* dict, const char* key, PdfRect* box) {
    PdfObject array;
    if (!dict->lookup(key, &array)->isArray() || array.getArray()->getLength() != 4) {
        return false;
    }
    double v[4];
    for (int i = 0; i < 4; ++i) {
        PdfObject element;
        array.getArray()->get(i, &element);
        // A number too long for a double reads as infinite: such a box is no
        // box, and would reach the page geometry as a non-finite size.
        if (!element.isNumber() || !std::isfinite(element.getNumber())) {
            return false;
        }
        v[i] = element.getNumber();
    }
    PdfRect r{v[0], v[1], v[2], v[3]};
    if (r.x1 > r.x2) {
        std::swap(r.x1, r.x2);
    }
    if (r.y1 > r.y2) {
        std::swap(r.y1, r.y2);
    }
    // A box of no width or no height encloses nothing: it is no box, and the
    // inherited or default one stays (a crop box then follows the media box).
    if (r.x1 == r.x2 || r.y1 == r.y2) {
        return false;
    }
    *box = r;
    return true;
}

Page::Page(PdfDocument* document, int number, PdfDict* dict, PageAttributes* attrs)
    : doc(document),
      table(document ? document->crossRefTable() : nullptr),
      num(number),
      attrs(attrs),
      unit(1),
      ok(true) {
    attrs->clipBoxes();

    // The user unit belongs to the page itself (it is not inherited). A
    // value that is not a positive number, or that would scale the media
    // box beyond what a double holds, leaves the unit at 1.
    PdfObject unitObj;
    if (dict->lookup("UserUnit", &unitObj)->isNumber()) {
        const double u = unitObj.getNumber();
        const PdfRect* m = attrs->mediaBox();
        if (u > 0 && std::isfinite(u) && std::isfinite(m->x1 * u) && std::isfinite(m->y1 * u) &&
            std::isfinite(m->x2 * u) && std::isfinite(m->y2 * u)) {
            unit = u;
        }
    }

    dict->lookupRaw("Annots", &annots);
    if (!annots.isNull() && !annots.isArray() && !annots.isRef()) {
        engineError(ErrorKind::SyntaxError, -1,
                    "Page annotations object (page {0:d}) is wrong type ({1:s})", num,
                    annots.kindName());
        annots.initNull();
        contentsObj.initNull();
        ok = false;
        return;
    }
    dict->lookupRaw("Contents", &contentsObj);
    if (!contentsObj.isNull() && !contentsObj.isArray() && !contentsObj.isRef()) {
        engineError(ErrorKind::SyntaxError, -1,
                    "Page contents object (page {0:d}) is wrong type ({1:s})", num,
                    contentsObj.kindName());
        contentsObj.initNull();
        ok = false;
    }
}

Page::Page(PdfDocument* document, int number)
    : doc(document),
      table(document ? document->crossRefTable() : nullptr),
      num(number),
      attrs(std::make_unique<PageAttributes>()),
      unit(1),
      ok(true) {
    annots.initNull();
    contentsObj.initNull();
}

Page::~Page() = default;

PdfRect Page::scaledBox(const PdfRect* box) const {
    return {box->x1 * unit, box->y1 * unit, box->x2 * unit, box->y2 * unit};
}
