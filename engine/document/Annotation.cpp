/*
 * Reads annotation dictionaries into records, lists a page's records and draws them. The
 * Annotation constructor takes rectangle, flags, border and appearance state from the dictionary
 * and keeps the normal appearance as an unresolved reference; draw() tests visibility, resolves
 * that reference, through an AppearanceCache when one is given, and passes the result to the
 * interpreter. AnnotationList makes one shared record per distinct reference but one entry per
 * usable array element. A generated or cached stream reads its bytes in place from a buffer beside
 * it, so the stream has to be freed before that buffer changes or goes away.
 */
#include "document/Annotation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "content/color/ColorSpace.h"
#include "content/color/DeviceColorSpaces.h"
#include "content/interp/ContentInterpreter.h"
#include "content/state/GraphicsPath.h"
#include "content/state/GraphicsState.h"
#include "document/CrossRefTable.h"
#include "document/MemorySourceStream.h"
#include "document/OptionalContent.h"
#include "document/PdfDocument.h"
#include "document/Stream.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

namespace {

// Stands for "held directly, without a reference": arrayElementWithRef returns it and findByRef
// refuses to look it up.
constexpr ObjectRef noRef = {-1, -1};

// A dash array from a PDF array: one length per element, 1.0 for an element
// that is not a number.
MemArray<double> readDashArray(PdfArray* array, int* count) {
    const int n = array->getLength();
    *count = n;
    if (n <= 0) {
        *count = 0;
        // A null array goes with a count of 0, so loops bounded by the count do not touch it.
        return nullptr;
    }
    MemArray<double> dash(static_cast<double*>(memAllocArray(n, sizeof(double))));
    for (int i = 0; i < n; ++i) {
        PdfObject element;
        array->get(i, &element);
        dash[i] = element.isNumber() ? element.getNumber() : 1.0;
    }
    return dash;
}

double numberOr(PdfArray* array, int i, double fallback) {
    PdfObject element;
    array->get(i, &element);
    return element.isNumber() ? element.getNumber() : fallback;
}

}  // namespace

AnnotationBorder::AnnotationBorder(AnnotationBorderKind k, double w, MemArray<double> d, int n,
                                   double red, double green, double blue)
    : kind(k), width(w), dash(std::move(d)), dashCount(n), r(red), g(green), b(blue) {}

// The reference is copied through the pointer, so where must not be null. An unusable "Rect"
// clears ok but does not end the constructor: border and appearance state are set either way.
Annotation::Annotation(PdfDocument* doc, PdfDict* annotDict, const ObjectRef* where)
    : document(doc),
      crossRefTable(doc->crossRefTable()),
      ref(*where),
      flags(0),
      ok(true) {
    // The record takes its own reference before the smart pointer adopts the dictionary, so the
    // dictionary outlives the caller's object.
    annotDict->incRef();
    dict.reset(annotDict);

    PdfObject obj;
    if (dict->lookup("Subtype", &obj)->isName()) {
        subtype = std::make_unique<ByteString>(obj.getName());
    }

    if (dict->lookup("Rect", &obj)->isArray() && obj.getArray()->getLength() == 4) {
        PdfArray* a = obj.getArray();
        rect.x1 = numberOr(a, 0, 0);
        rect.y1 = numberOr(a, 1, 0);
        rect.x2 = numberOr(a, 2, 0);
        rect.y2 = numberOr(a, 3, 0);
        // Opposite corners may come in either order; sorting them keeps the width and height that
        // appearance generation derives from going negative. For example [100 50 20 80] becomes x
        // 20 to 100, y 50 to 80.
        if (rect.x1 > rect.x2) std::swap(rect.x1, rect.x2);
        if (rect.y1 > rect.y2) std::swap(rect.y1, rect.y2);
    } else {
        engineError(ErrorKind::SyntaxError, -1, "Bad bounding box for annotation");
        ok = false;
    }

    if (dict->lookup("F", &obj)->isInteger()) {
        flags = obj.getInteger();
    }

    // Border style: "BS" first, else the older "Border" array; colour "C".
    AnnotationBorderKind kind = AnnotationBorderKind::Solid;
    double width = 1.0;
    MemArray<double> dash;
    int dashCount = 0;
    double r = 0, g = 0, b = 1;
    if (dict->lookup("BS", &obj)->isDict()) {
        PdfDict* bs = obj.getDict();
        PdfObject item;
        if (bs->lookup("S", &item)->isName()) {
            // The position of a name is cast to the enum, so this order has to match
            // AnnotationBorderKind: "B" at index 2 gives Beveled. An unknown name leaves Solid.
            static const char* const names[] = {"S", "D", "B", "I", "U"};
            for (int i = 0; i < 5; ++i) {
                if (item.isName(names[i])) kind = static_cast<AnnotationBorderKind>(i);
            }
        }
        if (bs->lookup("W", &item)->isNumber()) width = item.getNumber();
        if (bs->lookup("D", &item)->isArray()) dash = readDashArray(item.getArray(), &dashCount);
    } else if (dict->lookup("Border", &obj)->isArray() && obj.getArray()->getLength() >= 3) {
        PdfArray* a = obj.getArray();
        // The width is element 2; the two elements before it are not used. A value that is not a
        // number keeps the default of 1.
        width = numberOr(a, 2, width);
        if (a->getLength() >= 4) {
            PdfObject item;
            if (a->get(3, &item)->isArray()) {
                kind = AnnotationBorderKind::Dashed;
                dash = readDashArray(item.getArray(), &dashCount);
            } else {
                // A fourth element that is not an array turns the border off: generation draws
                // borders only for widths above 0.
                width = 0;
            }
        }
    }
    // Only three components are taken as a colour; an array of another length keeps the default 0
    // 0 1.
    if (dict->lookup("C", &obj)->isArray() && obj.getArray()->getLength() == 3) {
        PdfArray* a = obj.getArray();
        r = numberOr(a, 0, r);
        g = numberOr(a, 1, g);
        b = numberOr(a, 2, b);
    }
    border = std::make_unique<AnnotationBorder>(kind, width, std::move(dash), dashCount, r, g, b);

    // Appearance state: "AS", else the only entry of the normal appearance
    // dictionary, else "Off".
    PdfObject ap, as;
    dict->lookup("AP", &ap);
    dict->lookup("AS", &as);
    if (as.isName()) {
        appearanceState = std::make_unique<ByteString>(as.getName());
    } else if (ap.isDict()) {
        PdfObject n;
        // With a single state there is nothing to choose: an "N" dictionary holding just "Yes"
        // gives the state "Yes" even without "AS".
        if (ap.getDict()->lookup("N", &n)->isDict() && n.getDict()->getLength() == 1) {
            appearanceState = std::make_unique<ByteString>(n.getDict()->keyAt(0));
        }
    }
    if (!appearanceState) appearanceState = std::make_unique<ByteString>("Off");

    // The normal appearance: the state's entry of an "N" dictionary, or "N"
    // itself; only references are kept.
    if (ap.isDict()) {
        // "N" is read twice: resolved, to tell a dictionary of states from a stream, and raw, to
        // keep the reference without holding the stream itself.
        PdfObject n, nRaw;
        ap.getDict()->lookup("N", &n);
        ap.getDict()->lookupRaw("N", &nRaw);
        if (n.isDict()) {
            PdfObject entry;
            if (n.getDict()->lookupRaw(appearanceState->cString(), &entry)->isRef()) {
                entry.copy(&appearance);
            }
        } else if (nRaw.isRef()) {
            nRaw.copy(&appearance);
        }
    }

    dict->lookupRaw("OC", &optionalContent);
}

Annotation::~Annotation() {
    // The generated stream reads the buffer in place: release it first.
    appearance.free();
    optionalContent.free();
}

PdfObject* Annotation::fetchAppearance(PdfObject* out) const {
    return appearance.fetch(crossRefTable, out);
}

bool Annotation::isShown(bool printing) {
    // Hidden wins in both modes; after that printing needs Print, and display needs NoView clear.
    // Flags 36 (32 + 4) therefore print but do not show on screen.
    if (flags & static_cast<int>(AnnotationFlag::Hidden)) return false;
    if (printing) {
        if (!(flags & static_cast<int>(AnnotationFlag::Print))) return false;
    } else if (flags & static_cast<int>(AnnotationFlag::NoView)) {
        return false;
    }
    if (OptionalContent* oc = document->optionalContent()) {
        bool visible = true;
        // When evaluate returns false its answer is ignored and the annotation stays shown.
        if (oc->evaluate(&optionalContent, &visible) && !visible) return false;
    }
    return true;
}

void Annotation::releaseGeneratedAppearance() {
    // Without a buffer the appearance is the one stored in the document, which has to stay.
    if (!appearanceBuffer) return;
    // The stream reads the buffer in place: it goes first.
    appearance.free();
    appearanceBuffer.reset();
}

void Annotation::draw(ContentInterpreter* interpreter, bool printing, AppearanceCache* cache) {
    if (!isShown(printing)) return;
    PdfObject resolved;
    PdfObject* shown = &resolved;
    // Cache entries are matched by reference, so a generated stream, which has none, takes the
    // other branch.
    if (cache && appearance.isRef()) {
        const ObjectRef r = appearance.getRef();
        shown = cache->find(r);
        if (!shown) {
            appearance.fetch(crossRefTable, &resolved);
            shown = cache->add(r, std::move(resolved));
        }
    } else {
        appearance.fetch(crossRefTable, &resolved);
    }
    // The border is handed over for links alone; for other subtypes the interpreter gets null.
    const bool isLink = subtype && subtype->compareCString("Link") == 0;
    interpreter->drawAnnotationAppearance(shown, isLink ? border.get() : nullptr, rect.x1, rect.y1,
                                          rect.x2, rect.y2);
}

PdfObject* AppearanceCache::find(const ObjectRef& ref) {
    for (Entry& e : entries) {
        if (e.ref.number == ref.number && e.ref.generation == ref.generation) return &e.value;
    }
    return nullptr;
}

PdfObject* AppearanceCache::add(const ObjectRef& ref, PdfObject&& resolved) {
    // Slots are reused in a ring: the ninth add overwrites the first entry. A pointer from find or
    // add therefore holds only until its slot comes round again.
    Entry& e = entries[next];
    next = (next + 1) % kEntries;
    e.value.free();  // the old stream reads the old bytes: it goes first
    e.bytes.clear();
    e.ref = ref;
    Stream* stream = resolved.isStream() ? resolved.getStream() : nullptr;
    if (stream && stream->dict()) {
        stream->reset();
        char block[4096];
        bool whole = true;
        for (int n; (n = stream->readBlock(block, sizeof block)) > 0;) {
            // Tested before appending, so the kept bytes stay within the limit; a stream of
            // exactly kMaxStreamBytes still fits.
            if (e.bytes.size() + size_t(n) > kMaxStreamBytes) {
                whole = false;
                break;
            }
            e.bytes.append(block, size_t(n));
        }
        stream->close();
        if (whole) {
            PdfObject dict;
            dict.initDict(stream->dict());
            // The new stream points into e.bytes, which must stay unchanged until value is freed.
            // The entries sit in a fixed array, so the string does not move either.
            e.value.initStream(new MemorySourceStream(e.bytes.data(), 0,
                                                      static_cast<uint32_t>(e.bytes.size()), &dict));
            return &e.value;
        }
        // Too large to keep decoded: the partial copy is dropped and the resolved stream itself is
        // stored below, to be read again on each use.
        e.bytes.clear();
    }
    e.value = std::move(resolved);
    return &e.value;
}

// ---- The list ----

ObjectRef arrayElementWithRef(PdfArray* array, int i, PdfObject* value) {
    PdfObject raw;
    array->getRaw(i, &raw);
    if (raw.isRef()) {
        array->get(i, value);
        return raw.getRef();
    }
    raw.copy(value);
    return noRef;
}

AnnotationList::AnnotationList(PdfDocument* doc, PdfObject* annots)
    : document(doc), annotations(nullptr), annotationCount(0), capacity(0) {
    if (!annots->isArray()) return;
    PdfArray* array = annots->getArray();
    // An annotation that "Annots" names more than once, by the same
    // reference, is read once: every later entry shares the first one's
    // record (and any appearance generated for it), so that memory follows
    // the distinct annotations rather than the length of the array.
    // References that are not annotations are remembered as null.
    for (int i = 0; i < array->getLength(); ++i) {
        PdfObject raw;
        array->getRaw(i, &raw);
        uint64_t key = 0;
        Annotation* annot = nullptr;
        if (raw.isRef()) {
            key = refKey(raw.getRef());
            const auto seen = byRef.find(key);
            if (seen != byRef.end()) {
                annot = seen->second;
                if (!annot) continue;  // not an annotation the first time either
            }
        }
        if (!annot) {
            PdfObject value;
            const ObjectRef where = arrayElementWithRef(array, i, &value);
            if (value.isDict()) {
                auto made = std::make_unique<Annotation>(document, value.getDict(), &where);
                if (made->isOk()) {
                    annot = made.get();
                    owned.push_back(std::move(made));
                    // Only directly held dictionaries are indexed by address. The record keeps its
                    // dictionary alive, so the key cannot come to mean another one.
                    if (!raw.isRef()) byDict.emplace(annot->getDict(), annot);
                }
            }
            // Stored even when annot is null, so that a later entry with this reference is skipped
            // without resolving it again.
            if (raw.isRef()) byRef.emplace(key, annot);
            if (!annot) continue;
        }
        // Overwritten by each entry that names the record, so the highest index remains: for [A B
        // A] it ends as 2 for A and 1 for B.
        annot->lastEntry = annotationCount;
        if (annotationCount == capacity) {
            // Grown by half (at least 16 entries), so that a long array is
            // not copied over and over.
            const int grow = std::max(16, capacity / 2);
            // Capacity runs 0, 16, 32, 48, 72 and so on; the comparison is made by subtraction so
            // that the sum cannot overflow an int.
            const int grown = capacity > INT_MAX - grow ? INT_MAX : capacity + grow;
            memReallocInto(annotations, grown);
            capacity = grown;
        }
        annotations[annotationCount++] = annot;
    }
}

AnnotationList::~AnnotationList() = default;

Annotation* AnnotationList::findByRef(const ObjectRef* r) const {
    if (r->number == noRef.number && r->generation == noRef.generation) return nullptr;
    const auto found = byRef.find(refKey(*r));
    return found != byRef.end() ? found->second : nullptr;
}

Annotation* AnnotationList::findByDict(const PdfDict* d) const {
    const auto found = byDict.find(d);
    return found != byDict.end() ? found->second : nullptr;
}
