// ResourceScope: one level of the resources of a page, form, tiling-pattern
// cell, soft-mask group or Type 3 font, chained to the enclosing level.
// Names are looked up from the innermost level outwards (ISO 32000-1, 7.8.3).
// Outside a page's own level come the levels of the resources its ancestors
// in the page tree gave before a nearer node replaced them: a name found
// only there is used, with a warning.
#pragma once

#include <memory>
#include <vector>

#include "document/PdfObject.h"
#include "foundation/RecentSlots.h"
#include "foundation/RefCounted.h"

class CrossRefTable;
class FontDict;
class PageWorkBudget;
class Pattern;
class PdfFont;
class Shading;

// Font sets kept for reuse, by the reference their "Font" dictionary was
// found under or, for one held directly, by that very dictionary (kept alive
// here, so that its address is not taken again). The appearances of a form's
// widgets share the form's resources, whose fonts are then built once for
// the page rather than once per widget; a document keeps the font sets of
// its pages, so that the passes over a page (the PostScript set-up, pre-scan
// and drawing; the text and the images of the HTML output) and the pages
// that share a Font dictionary build each font once. A few entries, the
// oldest replaced; a set replaced while in use lives on with its users.
class FontSetCache {
public:
    FontSetCache();
    ~FontSetCache();
    FontSetCache(const FontSetCache&) = delete;
    FontSetCache& operator=(const FontSetCache&) = delete;

    // The set of the Font dictionary, kept or newly made (its fonts' reads
    // paid for from budget, when given; a set cut short because the page's
    // work ran out is not kept).
    std::shared_ptr<FontDict> fontSet(CrossRefTable* table, const ObjectRef* fontsRef,
                                      PdfDict* fonts, PageWorkBudget* budget = nullptr);

private:
    struct Entry;
    RecentSlots<Entry, 8> entries;
};

class ResourceScope {
public:
    // dict may be null (a level without resources); outer is not owned.
    // inherited marks the level of an ancestor's replaced resources.
    // fontCache (not owned; may be null) supplies this level's fonts.
    ResourceScope(CrossRefTable* table, PdfDict* dict, ResourceScope* outer,
                  bool inherited = false, FontSetCache* fontCache = nullptr);
    ~ResourceScope();
    ResourceScope(const ResourceScope&) = delete;
    ResourceScope& operator=(const ResourceScope&) = delete;

    // The font of the innermost level whose fonts hold the tag; null, and
    // reported, when none does. A level's fonts are made when first looked
    // up, what they read paid for from budget (when given).
    PdfFont* findFont(const char* name, int position, PageWorkBudget* budget = nullptr) const;

    // The entry resolved (findXObjectEntry: as written, a reference stays a
    // reference). False when no level holds the name.
    bool findXObject(const char* name, PdfObject* out, int position) const;
    bool findXObjectEntry(const char* name, PdfObject* out, int position) const;
    // The null object when no level holds the name (not reported).
    void findColorSpace(const char* name, PdfObject* out) const;
    // A new pattern or shading (one reference for the caller), or null when
    // no level holds the name, its value does not parse, or the page cannot
    // pay for the parse (from budget, when given, as it goes).
    RefPtr<Pattern> findPattern(const char* name, int position, PageWorkBudget* budget = nullptr) const;
    Shading* findShading(const char* name, int position, PageWorkBudget* budget = nullptr) const;
    bool findExtGState(const char* name, PdfObject* out, int position) const;
    // As written (not resolved).
    bool findProperties(const char* name, PdfObject* out, int position) const;

private:
    // The first level (innermost outwards) whose entry is a dictionary
    // holding a non-null value under name; its value into out.
    bool find(PdfObject ResourceScope::*entry, const char* name, bool resolve, PdfObject* out,
              int position) const;
    // Reports a name found only at an inherited level.
    static void reportInherited(const char* name, int position);

    // The fonts of the "Font" dictionary, made (or found in fontCache) when
    // a font is first looked up at this level (forms and glyph procedures
    // that show no text load none); null until then and without a
    // dictionary.
    FontDict* fontSet(PageWorkBudget* budget) const;
    CrossRefTable* table;
    PdfObject fonts;
    ObjectRef fontsRef = {-1, -1};
    mutable std::shared_ptr<FontDict> fontSetHeld;
    mutable bool fontSetTried = false;
    FontSetCache* fontCache;
    PdfObject xObjects;
    PdfObject colorSpaces;
    PdfObject patterns;
    PdfObject shadings;
    PdfObject extGStates;
    PdfObject properties;
    ResourceScope* outer;
    bool inherited;
};
