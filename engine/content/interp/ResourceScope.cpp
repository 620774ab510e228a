/*
 * Looks up named resources for content being interpreted, walking a chain of levels from the
 * innermost outwards until one holds the name. The constructor splits a resource dictionary into
 * its categories once; later lookups go through find, except those for fonts, which need a built
 * font set rather than a dictionary value. A font set is built at a level's first font lookup and
 * held there, and an optional cache shares sets between levels. A level keeps bare pointers to its
 * outer level and to the cache, so both must outlive it.
 */
#include "content/interp/ResourceScope.h"

#include "content/pattern/Pattern.h"
#include "content/shading/Shading.h"
#include "fonts/FontDict.h"
#include "foundation/EngineError.h"

struct FontSetCache::Entry {
    RefPtr<PdfDict> fonts;
    ObjectRef ref{-1, -1};
    std::shared_ptr<FontDict> set;
};

// Defined here, below Entry, because the slots can be made and destroyed only where Entry is a
// complete type.
FontSetCache::FontSetCache() = default;
FontSetCache::~FontSetCache() = default;

std::shared_ptr<FontDict> FontSetCache::fontSet(CrossRefTable* table, const ObjectRef* fontsRef,
                                                PdfDict* fonts, PageWorkBudget* budget) {
    // Number -1 stands for a dictionary without an object reference. The table is not part of the
    // key, so one cache must serve one document: object 12 0 of a second document would match the
    // first one's entry.
    const ObjectRef ref = fontsRef ? *fontsRef : ObjectRef{-1, -1};
    for (Entry& e : entries) {
        // An object of the document is the same whenever it is read again;
        // a dictionary held directly is known by its address only.
        if (e.ref.number == ref.number && e.ref.generation == ref.generation &&
            (ref.number >= 0 || e.fonts.get() == fonts)) {
            return e.set;
        }
    }
    auto set = std::make_shared<FontDict>(table, fontsRef, fonts, budget);
    // Keeping a cut set would hand later users an incomplete one even when their own budget could
    // pay for the whole.
    if (set->cut()) return set;
    Entry made;
    // The entry takes over one reference, so one is added for it here and the caller's own stays
    // untouched.
    fonts->incRef();
    made.fonts.reset(fonts);
    made.ref = ref;
    made.set = std::move(set);
    return entries.add(std::move(made)).set;
}

ResourceScope::ResourceScope(CrossRefTable* xref, PdfDict* dict, ResourceScope* outerScope,
                             bool inheritedLevel, FontSetCache* fontSets)
    : table(xref), fontCache(fontSets), outer(outerScope), inherited(inheritedLevel) {
    // Null objects are not dictionaries, so every lookup passes straight through this level to the
    // outer one.
    if (!dict) {
        fonts.initNull();
        xObjects.initNull();
        colorSpaces.initNull();
        patterns.initNull();
        shadings.initNull();
        extGStates.initNull();
        properties.initNull();
        return;
    }
    dict->lookup("Font", &fonts);
    // The fonts know the reference of a Font dictionary held by reference,
    // so that fonts held in it directly get stable ids.
    PdfObject raw;
    // The lookup above resolves the reference away, so the entry is read a second time unresolved
    // to learn it. A directly held dictionary leaves fontsRef at -1.
    if (dict->lookupRaw("Font", &raw)->isRef()) fontsRef = raw.getRef();
    dict->lookup("XObject", &xObjects);
    dict->lookup("ColorSpace", &colorSpaces);
    dict->lookup("Pattern", &patterns);
    dict->lookup("Shading", &shadings);
    dict->lookup("ExtGState", &extGStates);
    dict->lookup("Properties", &properties);
}

ResourceScope::~ResourceScope() = default;

FontDict* ResourceScope::fontSet(PageWorkBudget* budget) const {
    if (!fontSetTried) {
        // Set before the work, so a level without a Font dictionary is not examined again, and a
        // set cut short stays this level's set for its lifetime.
        fontSetTried = true;
        if (fonts.isDict()) {
            const ObjectRef* ref = fontsRef.number >= 0 ? &fontsRef : nullptr;
            fontSetHeld = fontCache ? fontCache->fontSet(table, ref, fonts.getDict(), budget)
                                    : std::make_shared<FontDict>(table, ref, fonts.getDict(), budget);
        }
    }
    return fontSetHeld.get();
}

PdfFont* ResourceScope::findFont(const char* name, int position, PageWorkBudget* budget) const {
    for (const ResourceScope* scope = this; scope; scope = scope->outer) {
        // This builds the set of each level it passes: a tag found two levels out may cost three
        // sets, all charged to the budget of this one call.
        FontDict* set = scope->fontSet(budget);
        if (!set) continue;
        if (PdfFont* font = set->lookup(name)) {
            if (scope->inherited) reportInherited(name, position);
            return font;
        }
    }
    engineError(ErrorKind::SyntaxError, position, "Unknown font tag '{0:s}'", name);
    return nullptr;
}

void ResourceScope::reportInherited(const char* name, int position) {
    engineError(ErrorKind::SyntaxWarning, position,
                "Resource '{0:s}' is missing from the page's resources; the one an ancestor "
                "page-tree node gives is used",
                name);
}

bool ResourceScope::find(PdfObject ResourceScope::*entry, const char* name, bool resolve,
                         PdfObject* out, int position) const {
    for (const ResourceScope* scope = this; scope; scope = scope->outer) {
        const PdfObject& value = scope->*entry;
        if (!value.isDict()) continue;
        PdfObject found;
        if (resolve) {
            value.getDict()->lookup(name, &found);
        } else {
            // A reference is not null even if the object it leads to is, so an unresolved search
            // stops at such an entry where a resolved one would go on outwards.
            value.getDict()->lookupRaw(name, &found);
        }
        // A key whose value is null counts as absent.
        if (!found.isNull() && !found.isNone()) {
            if (scope->inherited) reportInherited(name, position);
            *out = std::move(found);
            return true;
        }
    }
    // Clears whatever the caller's object held before; findColorSpace drops the result and relies
    // on this null to signal a missing name.
    out->initNull();
    return false;
}

bool ResourceScope::findXObject(const char* name, PdfObject* out, int position) const {
    if (find(&ResourceScope::xObjects, name, true, out, position)) return true;
    engineError(ErrorKind::SyntaxError, position, "XObject '{0:s}' is unknown", name);
    return false;
}

bool ResourceScope::findXObjectEntry(const char* name, PdfObject* out, int position) const {
    if (find(&ResourceScope::xObjects, name, false, out, position)) return true;
    engineError(ErrorKind::SyntaxError, position, "XObject '{0:s}' is unknown", name);
    return false;
}

void ResourceScope::findColorSpace(const char* name, PdfObject* out) const {
    find(&ResourceScope::colorSpaces, name, true, out, -1);
}

RefPtr<Pattern> ResourceScope::findPattern(const char* name, int position,
                                           PageWorkBudget* budget) const {
    PdfObject value;
    if (!find(&ResourceScope::patterns, name, true, &value, position)) {
        engineError(ErrorKind::SyntaxError, position, "Unknown pattern '{0:s}'", name);
        return nullptr;
    }
    // The value is resolved by now, as the parser requires. Each call parses afresh, so a caller
    // painting repeatedly should hold on to the result.
    return Pattern::parse(&value, budget);
}

Shading* ResourceScope::findShading(const char* name, int position, PageWorkBudget* budget) const {
    PdfObject value;
    if (!find(&ResourceScope::shadings, name, true, &value, position)) {
        engineError(ErrorKind::SyntaxError, position, "Unknown shading '{0:s}'", name);
        return nullptr;
    }
    return Shading::parse(&value, budget);
}

bool ResourceScope::findExtGState(const char* name, PdfObject* out, int position) const {
    if (find(&ResourceScope::extGStates, name, true, out, position)) return true;
    engineError(ErrorKind::SyntaxError, position, "ExtGState '{0:s}' is unknown", name);
    return false;
}

bool ResourceScope::findProperties(const char* name, PdfObject* out, int position) const {
    if (find(&ResourceScope::properties, name, false, out, position)) return true;
    engineError(ErrorKind::SyntaxError, position, "Properties '{0:s}' is unknown", name);
    return false;
}

