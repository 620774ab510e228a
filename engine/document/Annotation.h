// Annotations of a page (ISO 32000-1, 12.5): the annotation record with its
// rectangle, flags, border style, appearance state, normal appearance and
// optional content; the list of a page's annotations; and the generation of
// widget appearances for interactive forms whose "NeedAppearances" is true
// (ISO 32000-1, 12.7.3.3), with the text layout of form fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/Page.h"
#include "document/PdfObject.h"
#include "foundation/Memory.h"
#include "foundation/RecentSlots.h"
#include "foundation/RefCounted.h"

class ContentInterpreter;
class CrossRefTable;
class FontDict;
class PageWorkBudget;
class PdfDocument;
class PdfFont;

// Bits of the annotation's "F" entry that drawing tests.
enum class AnnotationFlag : int32_t {
    Hidden = 2,
    Print = 4,
    NoView = 32,
};

enum class AnnotationBorderKind : int32_t {
    Solid = 0,
    Dashed = 1,
    Beveled = 2,
    Inset = 3,
    Underlined = 4,
};

// Bits of a field's "Ff" entry that appearance generation tests.
enum class FieldFlag : int32_t {
    Multiline = 0x1000,
    Radio = 0x8000,
    Pushbutton = 0x10000,
    Combo = 0x20000,
    Comb = 0x1000000,
};

// One annotation's border style, with its dash array.
class AnnotationBorder {
public:
    AnnotationBorder(AnnotationBorderKind kind, double width, MemArray<double> dash, int dashCount,
                     double r, double g, double b);
    AnnotationBorder(const AnnotationBorder&) = delete;
    AnnotationBorder& operator=(const AnnotationBorder&) = delete;

    AnnotationBorderKind kind;
    double width;
    MemArray<double> dash;
    int dashCount;
    double r, g, b;
};

// Resolved appearance streams kept while a page's annotations are drawn,
// by reference, so that annotations sharing one stream (or one annotation
// that "Annots" lists many times) fetch, read and decode it once rather than
// once per use: a stream is kept as its decoded bytes in memory, which every
// use reads in place. A few entries, the most recently added replacing the
// oldest.
class AppearanceCache {
public:
    // The resolved object kept for ref, or null.
    PdfObject* find(const ObjectRef& ref);
    // Keeps resolved (taken over) for ref and returns it.
    PdfObject* add(const ObjectRef& ref, PdfObject&& resolved);

private:
    static constexpr int kEntries = 8;
    // Streams up to this many decoded bytes are kept in memory.
    static constexpr size_t kMaxStreamBytes = size_t(1) << 20;
    struct Entry {
        ObjectRef ref{-1, -1};
        std::string bytes;  // a stream's decoded data, read in place by value
        PdfObject value;
    };
    Entry entries[kEntries];
    int next = 0;
};

// The fonts that generated appearances measure their text with, kept for
// the document: the widgets of a form nearly always share the AcroForm's
// "DR", whose fonts are then built once rather than once per widget. A
// "Font" dictionary is known again by its reference, or, held directly, by
// the references of its fonts; one that holds fonts directly only by its
// very dictionary (kept alive here). A few entries, the oldest replaced.
class FieldFontCache {
public:
    FieldFontCache();
    ~FieldFontCache();
    FieldFontCache(const FieldFontCache&) = delete;
    FieldFontCache& operator=(const FieldFontCache&) = delete;

    // The fonts of a resource dictionary's "Font" entry; null when it is
    // not a dictionary.
    FontDict* fontsOf(PdfDict* resources, CrossRefTable* table);

private:
    struct Entry;
    RecentSlots<Entry, 8> entries;
};

class Annotation {
public:
    // Reads an annotation dictionary; ref is where it was found ({-1, -1}
    // when it stood directly in "Annots"). Check isOk() afterwards.
    Annotation(PdfDocument* document, PdfDict* dict, const ObjectRef* ref);
    ~Annotation();
    Annotation(const Annotation&) = delete;
    Annotation& operator=(const Annotation&) = delete;

    bool isOk() const { return ok; }
    const ObjectRef& getRef() const { return ref; }
    // The dictionary the annotation was read from (kept alive with it), for
    // matching fields held directly rather than by reference.
    PdfDict* getDict() const { return dict.get(); }
    const ByteString* getSubtype() const { return subtype.get(); }
    const ByteString* getAppearanceState() const { return appearanceState.get(); }
    const PdfRect& getRect() const { return rect; }
    int getFlags() const { return flags; }
    AnnotationBorder* getBorder() const { return border.get(); }
    PdfObject* getOptionalContent() { return &optionalContent; }
    // The generated appearance content, or null.
    const ByteString* getAppearanceBuffer() const { return appearanceBuffer.get(); }
    // The normal appearance (a reference, a generated stream, or None).
    PdfObject* getAppearance() { return &appearance; }
    // How many appearances have been generated for it.
    int generationCount() const { return generations; }

    // The appearance resolved into out; returns out.
    PdfObject* fetchAppearance(PdfObject* out) const;

    // Whether its flags and optional content let it show in the given mode
    // (printing or display).
    bool isShown(bool printing);
    // Draws the annotation when isShown allows it. With a cache, an
    // appearance held by reference is fetched through it.
    void draw(ContentInterpreter* interpreter, bool printing, AppearanceCache* cache = nullptr);
    // Drops a generated appearance and its content: the annotation then has
    // no appearance to draw.
    void releaseGeneratedAppearance();

    // ---- Form-field appearance generation ----

    // An inheritable field entry: the dictionary's own value, else its
    // "Parent" chain's, else the AcroForm dictionary's; Null when none.
    static PdfObject* inheritedFieldValue(PdfDict* field, PdfDict* acroForm, const char* key,
                                          PdfObject* out);
    // Builds and installs a new appearance for this widget; its fonts come
    // from fontCache when one is given. With a budget, the appearance is
    // charged by the text it lays out (PageWorkBudget::spendGeneratedAppearance)
    // before the text is laid out; false, with nothing installed and the
    // previous appearance kept, when the page cannot afford it.
    bool generateFieldAppearance(PdfDict* field, PdfDict* annotDict, PdfDict* acroForm,
                                 FieldFontCache* fontCache = nullptr,
                                 PageWorkBudget* budget = nullptr);

    // Content operators appended to the appearance buffer.
    void appendColorOperators(PdfArray* color, bool fill, int adjust);
    void appendCircle(double cx, double cy, double r, bool fill);
    void appendUpperLeftArc(double cx, double cy, double r);
    void appendLowerRightArc(double cx, double cy, double r);

    // ---- Field text layout ----

    // Each is charged to the budget of the generation under way (see
    // generateFieldAppearance) before it lays anything out: false, with
    // nothing written, when the page cannot afford it.
    bool layoutTextField(const ByteString* text, const ByteString* da, FontDict* fontDict,
                         bool multiline, int comb, int quadding, bool txField,
                         bool forceZapfDingbats, int rotation);
    bool layoutListBox(ByteString** options, const int* selected, int count, int topIndex,
                       const ByteString* da, FontDict* fontDict, int quadding);
    // One line of text from byte start within wMax: end is after the line's
    // last byte, width its width, next where the following line starts.
    static void breakTextLine(const ByteString* text, int start, PdfFont* font, double size,
                              double wMax, int* end, double* width, int* next);

    // Upper bound of an automatically chosen font size; automatic sizes
    // are also kept at 0 or above.
    static constexpr double maxAutoFontSize = 10000.0;
    // Bounds of one widget's text layout, far beyond what a widget shows
    // or a real form holds: the bytes of a field's text laid out, and the
    // lines of a multi-line text, cells of a comb or rows of a list box
    // written. Past them the rest is left out with a warning.
    static constexpr int maxFieldTextBytes = 1 << 20;
    static constexpr int maxFieldLines = 1 << 14;

private:
    friend class AnnotationList;

    void appendEscapedText(const char* bytes, int length);
    void installAppearance(PdfDict* resources, double w, double h);
    // Charges the generation under way for laying out that many bytes of
    // text (every pass over them counted), and then for each line, comb
    // cell or list row it writes; false when the page cannot afford it.
    bool chargeLayout(int64_t laidOutBytes);
    bool chargeLine();

    PdfDocument* document;
    CrossRefTable* crossRefTable;
    ObjectRef ref;
    RefPtr<PdfDict> dict;  // one reference of the annotation's own
    std::unique_ptr<ByteString> subtype;
    std::unique_ptr<ByteString> appearanceState;
    PdfObject appearance;
    std::unique_ptr<ByteString> appearanceBuffer;  // read in place by a generated appearance
    PdfRect rect;
    int flags;
    std::unique_ptr<AnnotationBorder> border;
    PdfObject optionalContent;
    int generations = 0;
    // The generation under way: its budget (null: free), and whether it has
    // been charged yet.
    PageWorkBudget* generationBudget = nullptr;
    bool generationCharged = false;
    // The last entry of its list that names this record.
    int lastEntry = -1;
    bool ok;
};

// Element i of an array, resolved into value; returns the reference it was
// held under, or {-1, -1} for an element held directly.
ObjectRef arrayElementWithRef(PdfArray* array, int i, PdfObject* value);

class AnnotationList {
public:
    // annots: the page's "Annots" object, resolved; anything but an array
    // gives an empty list.
    AnnotationList(PdfDocument* document, PdfObject* annots);
    ~AnnotationList();
    AnnotationList(const AnnotationList&) = delete;
    AnnotationList& operator=(const AnnotationList&) = delete;

    int count() const { return annotationCount; }
    Annotation* annotation(int i) const { return annotations[i]; }
    // The first annotation found under that reference; null for {-1, -1}
    // (a dictionary held directly has no reference to match).
    Annotation* findByRef(const ObjectRef* ref) const;
    // The first annotation read from that very dictionary when "Annots"
    // held it directly, or null.
    Annotation* findByDict(const PdfDict* dict) const;

    // Regenerates the appearance of every widget in this list that the
    // document's form reaches (the catalog's FormFieldIndex), once each
    // (regenerateAppearance on each).
    void regenerateAppearances(PageWorkBudget* budget = nullptr);
    // Regenerates the appearance of one record of the list when the form
    // reaches it as a widget, the first time only. The visit and then the
    // appearance cost the page's budget (when given) before it is made:
    // false once the work is spent, the record keeping its stored
    // appearance.
    bool regenerateAppearance(Annotation* annot, PageWorkBudget* budget = nullptr);
    // Whether entry i is the last one that names its record: a generated
    // appearance drawn there is not needed again.
    bool isLastEntry(int i) const { return annotations[i]->lastEntry == i; }

    // Depth bound of the walk over "Kids" and of the "Parent" chain.
    static constexpr int maxFieldDepth = 64;

private:
    PdfDocument* document;
    // The entries in "Annots" order; an annotation named by several entries
    // appears once per entry. Borrowed from owned.
    MemArray<Annotation*> annotations;  // the entries, sharing the records of owned
    int annotationCount;
    int capacity;
    // Each distinct annotation, once.
    std::vector<std::unique_ptr<Annotation>> owned;
    // The first annotation of each reference, and of each dictionary held
    // directly in "Annots".
    std::unordered_map<uint64_t, Annotation*> byRef;
    std::unordered_map<const PdfDict*, Annotation*> byDict;
    // The records whose appearance regeneration has been tried.
    std::unordered_set<const Annotation*> regenerated;
};

// The terminal fields and widgets of a document's form (ISO 32000-1,
// 12.7.3.1), found by one walk over the field tree from the AcroForm's
// "Fields", so that each page looks up its own widgets instead of walking
// the whole tree again. The walk follows "Kids"; a terminal dictionary (one
// without "Kids") is a widget whose appearance is generated from a field
// dictionary: its parent when a parent lists it and it has no "Parent" of
// its own (so that the parent's entries are inherited), else the widget
// itself, whose "Parent" chain the inherited lookups follow. A widget that
// the tree reaches more than once keeps the field of the last reach.
//
// Hostile trees: every object is taken once (a repeated reference to a
// widget only records its new parent, any other repeated reference is
// passed over), a "Kids" array that direct fields share is walked once,
// fields deeper than AnnotationList::maxFieldDepth are not expanded, and
// the walk stops with a warning after maxFieldVisits entries of "Fields"
// and "Kids" arrays: the widgets found before then keep their generated
// appearances, the others their stored ones.
class FormFieldIndex {
public:
    // Walks the "Fields" of the AcroForm dictionary.
    explicit FormFieldIndex(PdfDict* acroForm);
    FormFieldIndex(const FormFieldIndex&) = delete;
    FormFieldIndex& operator=(const FormFieldIndex&) = delete;

    struct Widget {
        // The dictionary a widget held directly in its array was read from;
        // null for a widget reached by reference.
        RefPtr<PdfDict> direct;
        // The field dictionary of its appearance when that is not the
        // widget's own dictionary.
        RefPtr<PdfDict> field;
        // Whether the widget has a "Parent" entry.
        bool ownParent = false;
    };

    // The widget reached under that reference, or null.
    const Widget* find(const ObjectRef& ref) const;
    // The widget held directly in an array as that dictionary, or null.
    const Widget* find(const PdfDict* dict) const;

    // Entries of "Fields" and "Kids" arrays the walk took.
    int64_t visits() const { return visitCount; }
    // The fonts of the form's generated appearances.
    FieldFontCache* fonts() { return &fontCache; }
    // Whether the walk stopped at maxFieldVisits.
    bool isTruncated() const { return truncated; }

    // Far above the largest real forms (a few thousand fields); a tree of
    // this many distinct fields takes a few seconds to read.
    static constexpr int64_t maxFieldVisits = int64_t(1) << 18;

private:
    void walkKids(PdfArray* kids, PdfDict* parent, int depth);
    // A field dictionary with "Kids": its kids are walked, once.
    void walkField(PdfDict* dict, bool direct, int depth);
    // A widget reached (again) with that parent (null at the top).
    void recordWidget(Widget* widget, PdfDict* parent);

    // Widgets by reference (number and generation in one key).
    std::unordered_map<uint64_t, Widget> byRef;
    // Widgets held directly, by their dictionary (held by the entry).
    std::unordered_map<const PdfDict*, Widget> byDict;
    // References taken that are not widgets: fields with kids, "Kids"
    // arrays of direct fields, and objects that are not dictionaries.
    std::unordered_set<uint64_t> passed;
    FieldFontCache fontCache;
    int64_t visitCount = 0;
    bool truncated = false;
};
