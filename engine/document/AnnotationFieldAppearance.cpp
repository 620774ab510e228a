// Generation of widget appearance streams for interactive forms whose
// "NeedAppearances" is true (ISO 32000-1, 12.7.3.3 and 12.7.4): background,
// border in the widget's style, and the field's content, written as a form
// XObject over a memory buffer the annotation owns.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "document/Annotation.h"
#include "document/Catalog.h"
#include "document/CrossRefTable.h"
#include "document/MemorySourceStream.h"
#include "document/PdfDocument.h"
#include "fonts/FontDict.h"
#include "foundation/ByteString.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

namespace {

// The distance from a quarter circle's end to its Bézier control point, as a fraction of the
// radius: 4/3 * (sqrt(2) - 1). The two constants after it are 1 minus and 1 plus this value, used
// for arcs that start on a diagonal.
constexpr double kCircleControl = 0.55228475;
constexpr double kArcInner = 0.44771525;
constexpr double kArcOuter = 1.55228475;

bool isNonEmptyArray(const PdfObject& obj) {
    return obj.isArray() && obj.getArray()->getLength() > 0;
}

// The state under which a button widget shows itself on: the first key of
// its normal appearance dictionary other than "Off"; empty when it has none.
ByteString onStateOf(PdfDict* annotDict) {
    PdfObject ap, n;
    if (annotDict->lookup("AP", &ap)->isDict() && ap.getDict()->lookup("N", &n)->isDict()) {
        PdfDict* states = n.getDict();
        // Dictionary order decides when there are several states besides "Off": keys "Off", "Yes",
        // "No" give "Yes".
        for (int i = 0; i < states->getLength(); ++i) {
            if (std::strcmp(states->keyAt(i), "Off") != 0) return ByteString(states->keyAt(i));
        }
    }
    return ByteString();
}

}  // namespace

// ---- Fonts ----

struct FieldFontCache::Entry {
    // Starts with "R", "D" or "A" for the way the dictionary is recognised, so that keys of
    // different kinds cannot match each other.
    std::string key;
    RefPtr<PdfDict> held;  // a "Font" dictionary known by its very address
    std::unique_ptr<FontDict> fonts;
};

// Defined here rather than in the header because Entry is a complete type only from this point on.
FieldFontCache::FieldFontCache() = default;
FieldFontCache::~FieldFontCache() = default;

FontDict* FieldFontCache::fontsOf(PdfDict* resources, CrossRefTable* table) {
    // The raw value tells whether "Font" is held by reference, which picks the key; the resolved
    // one gives the dictionary to read.
    PdfObject raw, fonts;
    resources->lookupRaw("Font", &raw);
    resources->lookup("Font", &fonts);
    if (!fonts.isDict()) return nullptr;
    PdfDict* fontDict = fonts.getDict();
    std::string key;
    auto appendRef = [&key](const ObjectRef& ref) {
        key.append(reinterpret_cast<const char*>(&ref), sizeof ref);
    };
    bool byAddress = false;
    if (raw.isRef()) {
        key = "R";
        appendRef(raw.getRef());
    } else {
        key = "D";
        for (int i = 0; i < fontDict->getLength(); ++i) {
            PdfObject value;
            if (!fontDict->valueRawAt(i, &value)->isRef()) {
                byAddress = true;
                break;
            }
            // Names count as well as references: two direct dictionaries share an entry only when
            // they list the same names for the same fonts in the same order. The zero byte ends
            // the name, so that it cannot run into the reference bytes.
            key.append(fontDict->keyAt(i)).push_back('\0');
            appendRef(value.getRef());
        }
        if (byAddress) {
            // A directly held font has no reference to compare, so the partly built key is thrown
            // away and the dictionary's address takes its place.
            key = "A";
            const uintptr_t address = reinterpret_cast<uintptr_t>(fontDict);
            key.append(reinterpret_cast<const char*>(&address), sizeof address);
        }
    }
    for (Entry& e : entries) {
        if (e.key == key) return e.fonts.get();
    }
    Entry made;
    made.key = std::move(key);
    if (byAddress) {
        // Holding the dictionary keeps its address from being reused by another one while this key
        // is in the cache.
        fontDict->incRef();
        made.held.reset(fontDict);
    }
    made.fonts = std::make_unique<FontDict>(table, nullptr, fontDict);
    // The cache keeps ownership; the pointer is good until newer entries replace this one.
    return entries.add(std::move(made)).fonts.get();
}

// ---- The walk over the field tree ----

FormFieldIndex::FormFieldIndex(PdfDict* acroForm) {
    PdfObject fields;
    // Without a "Fields" array the index stays empty, and both find functions return null.
    if (!acroForm->lookup("Fields", &fields)->isArray()) return;
    walkKids(fields.getArray(), nullptr, 0);
}

const FormFieldIndex::Widget* FormFieldIndex::find(const ObjectRef& ref) const {
    const auto found = byRef.find(refKey(ref));
    return found != byRef.end() ? &found->second : nullptr;
}

const FormFieldIndex::Widget* FormFieldIndex::find(const PdfDict* dict) const {
    const auto found = byDict.find(dict);
    return found != byDict.end() ? &found->second : nullptr;
}

void FormFieldIndex::recordWidget(Widget* widget, PdfDict* parent) {
    // A widget with its own "Parent" needs no field here, as inherited lookups follow that chain.
    // Otherwise the parent that listed it is held. The else branch also clears a field left by an
    // earlier reach, so a widget found under a parent and later at the top level ends with none.
    if (parent && !widget->ownParent) {
        parent->incRef();
        widget->field.reset(parent);
    } else {
        widget->field.reset();
    }
}

void FormFieldIndex::walkKids(PdfArray* kids, PdfDict* parent, int depth) {
    for (int i = 0; i < kids->getLength(); ++i) {
        // Counted over the whole walk, not per array. Once the limit is reached every enclosing
        // call returns at its next entry as well, and truncated keeps the warning to one.
        if (visitCount >= maxFieldVisits) {
            if (!truncated) {
                engineError(ErrorKind::SyntaxWarning, -1,
                            "Form field tree too large: appearances of fields past entry {0:d} "
                            "are not generated",
                            static_cast<int>(maxFieldVisits));
                truncated = true;
            }
            return;
        }
        // Every entry costs a visit before it is looked at, repeated references and useless
        // elements included, so even an array of those is bounded.
        ++visitCount;
        PdfObject raw;
        kids->getRaw(i, &raw);
        if (raw.isRef()) {
            const uint64_t key = refKey(raw.getRef());
            const auto seen = byRef.find(key);
            if (seen != byRef.end()) {
                // Seen before as a widget: the object is not read again, just its parent is
                // updated.
                recordWidget(&seen->second, parent);
                continue;
            }
            if (passed.count(key)) continue;
            PdfObject value;
            kids->get(i, &value);
            if (!value.isDict()) {
                passed.insert(key);
                continue;
            }
            PdfDict* dict = value.getDict();
            PdfObject kidsOf;
            if (dict->lookup("Kids", &kidsOf)->isArray()) {
                // Marked before descending, so a kid that refers back to this field is passed over
                // instead of being walked again.
                passed.insert(key);
                walkField(dict, false, depth);
                continue;
            }
            Widget widget;
            PdfObject ownParent;
            // The raw lookup is enough to see that an entry exists; the parent itself is not
            // resolved.
            widget.ownParent = !dict->lookupRaw("Parent", &ownParent)->isNull();
            recordWidget(&byRef.emplace(key, std::move(widget)).first->second, parent);
        } else if (raw.isDict()) {
            PdfDict* dict = raw.getDict();
            PdfObject kidsOf;
            if (dict->lookup("Kids", &kidsOf)->isArray()) {
                walkField(dict, true, depth);
                continue;
            }
            // Held directly: matched by the very dictionary, which only an
            // array shared with the page's "Annots" can hold as well.
            auto found = byDict.find(dict);
            if (found == byDict.end()) {
                Widget widget;
                PdfObject ownParent;
                widget.ownParent = !dict->lookupRaw("Parent", &ownParent)->isNull();
                dict->incRef();
                // The map is keyed by address, so the entry has to keep the dictionary alive for
                // as long as the key stands.
                widget.direct.reset(dict);
                found = byDict.emplace(dict, std::move(widget)).first;
            }
            recordWidget(&found->second, parent);
        }
    }
}

void FormFieldIndex::walkField(PdfDict* dict, bool direct, int depth) {
    // Entries of "Fields" are at depth 0 and each level of kids adds one, so fields at depths 0 to
    // 63 are expanded. This also bounds the recursion between walkKids and walkField.
    if (depth >= AnnotationList::maxFieldDepth) return;
    // Direct fields can share a "Kids" array only through a reference to
    // it; walking that array once keeps fields that list each other's
    // arrays from multiplying the walk.
    if (direct) {
        PdfObject kidsRef;
        if (dict->lookupRaw("Kids", &kidsRef)->isRef() &&
            !passed.insert(refKey(kidsRef.getRef())).second) {
            return;
        }
    }
    PdfObject kids;
    // Both callers have already found "Kids" to be an array, so getArray is used without a test; a
    // new caller has to check this first. The local object keeps the array alive through the
    // recursion.
    dict->lookup("Kids", &kids);
    walkKids(kids.getArray(), dict, depth + 1);
}

void AnnotationList::regenerateAppearances(PageWorkBudget* budget) {
    for (const std::unique_ptr<Annotation>& annot : owned) {
        // The first refusal ends the loop, since the budget is spent; the remaining records keep
        // their stored appearances.
        if (!regenerateAppearance(annot.get(), budget)) break;
    }
}

bool AnnotationList::regenerateAppearance(Annotation* annot, PageWorkBudget* budget) {
    // Marked before anything else is tested, so a record is tried once whatever the outcome, a
    // refusal included. A return of true means only that the budget held out, not that an
    // appearance was made: records the form does not reach return true too.
    if (!regenerated.insert(annot).second) return true;
    Catalog* catalog = document->catalog();
    FormFieldIndex* fields = catalog->formFields();
    if (!fields) return true;
    PdfDict* acroForm = catalog->acroForm()->getDict();
    const ObjectRef& where = annot->getRef();
    const bool direct = where.number == -1 && where.generation == -1;
    // A dictionary that "Annots" holds directly twice is one widget: the
    // first annotation read from it.
    if (direct && findByDict(annot->getDict()) != annot) return true;
    // Matched the way "Annots" held it: by dictionary address when direct, else by reference.
    const FormFieldIndex::Widget* widget =
        direct ? fields->find(annot->getDict()) : fields->find(where);
    if (!widget) return true;
    if (budget && !budget->spendVisits(1)) return false;
    // The parent is used when the walk recorded one, so that a widget lacking a "Parent" entry
    // still gets its field's "FT", "V" and "DA"; otherwise lookups start at the widget itself.
    PdfDict* field = widget->field ? widget->field.get() : annot->getDict();
    return annot->generateFieldAppearance(field, annot->getDict(), acroForm, fields->fonts(),
                                          budget);
}

PdfObject* Annotation::inheritedFieldValue(PdfDict* field, PdfDict* acroForm, const char* key,
                                           PdfObject* out) {
    // The "Parent" chain is followed at most maxFieldDepth steps, which
    // also ends a chain that loops.
    PdfObject holder;  // keeps the current ancestor alive
    PdfDict* current = field;
    // Looks in the field itself and then in at most 64 ancestors.
    for (int depth = 0; depth <= AnnotationList::maxFieldDepth; ++depth) {
        if (!current->lookup(key, out)->isNull()) return out;
        PdfObject parent;
        if (current->lookup("Parent", &parent)->isDict()) {
            // The parent was resolved while holder still kept the current dictionary alive; only
            // now may holder let go of it.
            holder = std::move(parent);
            current = holder.getDict();
        } else {
            break;
        }
    }
    // Reached only when the chain gave Null. Without an AcroForm dictionary out keeps that Null
    // from the last lookup.
    if (acroForm) acroForm->lookup(key, out);
    return out;
}

// ---- Generation ----

bool Annotation::chargeLayout(int64_t laidOutBytes) {
    // Set even when the budget refuses: it records that layout asked for its charge, so that
    // generateFieldAppearance does not add the charge for an appearance without text.
    generationCharged = true;
    return !generationBudget || generationBudget->spendGeneratedAppearance(laidOutBytes);
}

bool Annotation::chargeLine() {
    return !generationBudget ||
           generationBudget->spendLaidOutBytes(PageWorkBudget::kLaidOutLineBytes);
}

bool Annotation::generateFieldAppearance(PdfDict* field, PdfDict* annotDict, PdfDict* acroForm,
                                         FieldFontCache* fontCache, PageWorkBudget* budget) {
    // An annotation without a subtype goes on as a widget; any other subtype is left alone and
    // reported as success.
    if (subtype && subtype->compareCString("Widget") != 0) return true;
    ++generations;

    // The appearance in use may read the previous buffer in place until the
    // new one is installed; a generation that fails, or that the page
    // cannot afford, keeps the previous one.
    std::unique_ptr<ByteString> previousBuffer = std::move(appearanceBuffer);
    // The append helpers write to this member, so the new buffer has to be in place before the
    // first operator.
    appearanceBuffer = std::make_unique<ByteString>();
    ByteString* buffer = appearanceBuffer.get();
    // Covers leaving by an exception, while refused() covers a spent budget. On success neither
    // may run, since the installed stream reads the new buffer.
    UnwindGuard keepPrevious([&] { appearanceBuffer = std::move(previousBuffer); });
    generationBudget = budget;
    generationCharged = false;
    // The budget is only borrowed from the caller, so the pointer is dropped however the function
    // ends.
    ScopeGuard endGeneration([this] { generationBudget = nullptr; });
    auto refused = [&] {
        appearanceBuffer = std::move(previousBuffer);
        return false;
    };

    // The content is drawn with the origin at the rectangle's lower left corner, so only its size
    // is needed from here on.
    const double w = rect.x2 - rect.x1;
    const double h = rect.y2 - rect.y1;
    const double bw = border->width;

    PdfObject mk, bg, bc, ca;
    if (annotDict->lookup("MK", &mk)->isDict()) {
        mk.getDict()->lookup("BG", &bg);
        mk.getDict()->lookup("BC", &bc);
        mk.getDict()->lookup("CA", &ca);
    }
    PdfDict* mkDict = mk.isDict() ? mk.getDict() : nullptr;
    if (mkDict && isNonEmptyArray(bg)) {
        appendColorOperators(bg.getArray(), true, 0);
        buffer->appendFormat("0 0 {0:.2f} {1:.2f} re f\n", w, h);
    }

    PdfObject ft, ff;
    inheritedFieldValue(field, acroForm, "FT", &ft);
    inheritedFieldValue(field, acroForm, "Ff", &ff);
    const int fieldFlags = ff.isInteger() ? ff.getInteger() : 0;
    const bool radio = fieldFlags & static_cast<int>(FieldFlag::Radio);
    const bool hasCaption = ca.isString();

    if (mkDict && bw > 0) {
        // The border takes the border colour, else the background colour. With neither, no border
        // is drawn and no clip is set.
        PdfArray* color = isNonEmptyArray(bc)   ? bc.getArray()
                          : isNonEmptyArray(bg) ? bg.getArray()
                                                : nullptr;
        if (color) {
            const AnnotationBorderKind kind = border->kind;
            auto appendDash = [&] {
                buffer->appendCString("[");
                // With no dash lengths this writes "[] 0 d", which is a solid line.
                for (int i = 0; i < border->dashCount; ++i) {
                    buffer->appendFormat(" {0:.2f}", border->dash[i]);
                }
                buffer->appendCString("] 0 d\n");
            };
            // A radio button gets a round border unless it has a caption; with one it is framed as
            // a rectangle like the other fields.
            if (ft.isName("Btn") && radio && !hasCaption) {
                const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2;
                switch (kind) {
                case AnnotationBorderKind::Dashed:
                    appendDash();
                    [[fallthrough]];
                case AnnotationBorderKind::Solid:
                case AnnotationBorderKind::Underlined:
                    buffer->appendFormat("{0:.2f} w\n", bw);
                    appendColorOperators(color, false, 0);
                    // A stroke is centred on its path, so the radius shrinks by half the width to
                    // keep the line inside. In a 20 by 20 box with width 2 the path has radius 9
                    // and the line covers 8 to 10.
                    appendCircle(cx, cy, r - bw / 2, false);
                    break;
                case AnnotationBorderKind::Beveled:
                case AnnotationBorderKind::Inset: {
                    const int sign = kind == AnnotationBorderKind::Beveled ? 1 : -1;
                    // The border is split into two rings of half the width: the outer in the plain
                    // colour, the inner shaded. With r = 10 and width 2 their paths have radii 9.5
                    // and 8.5, so they cover 9 to 10 and 8 to 9.
                    buffer->appendFormat("{0:.2f} w\n", bw / 2);
                    appendColorOperators(color, false, 0);
                    appendCircle(cx, cy, r - bw / 4, false);
                    // Positive lightens and negative darkens, so a beveled border is light at the
                    // upper left and dark at the lower right, and an inset one the reverse.
                    appendColorOperators(color, false, sign);
                    appendUpperLeftArc(cx, cy, r - 3 * bw / 4);
                    appendColorOperators(color, false, -sign);
                    appendLowerRightArc(cx, cy, r - 3 * bw / 4);
                    break;
                }
                }
            } else {
                switch (kind) {
                case AnnotationBorderKind::Dashed:
                    appendDash();
                    [[fallthrough]];
                case AnnotationBorderKind::Solid:
                    buffer->appendFormat("{0:.2f} w\n", bw);
                    appendColorOperators(color, false, 0);
                    // The path is inset by half the width on each side for the same reason as the
                    // circle: a 100 by 20 widget with width 2 gives "1.00 1.00 98.00 18.00 re".
                    buffer->appendFormat("{0:.2f} {0:.2f} {1:.2f} {2:.2f} re s\n", bw / 2, w - bw,
                                         h - bw);
                    break;
                case AnnotationBorderKind::Beveled:
                case AnnotationBorderKind::Inset: {
                    const int sign = kind == AnnotationBorderKind::Beveled ? 1 : -1;
                    // First polygon: the left and top edges as one filled shape, lighter for
                    // beveled and darker for inset.
                    appendColorOperators(color, true, sign);
                    buffer->appendCString("0 0 m\n");
                    buffer->appendFormat("0 {0:.2f} l\n", h);
                    buffer->appendFormat("{0:.2f} {1:.2f} l\n", w, h);
                    buffer->appendFormat("{0:.2f} {1:.2f} l\n", w - bw, h - bw);
                    buffer->appendFormat("{0:.2f} {1:.2f} l\n", bw, h - bw);
                    buffer->appendFormat("{0:.2f} {0:.2f} l\n", bw);
                    buffer->appendCString("f\n");
                    // Second polygon: the bottom and right edges in the opposite shade. It meets
                    // the first along the diagonals at the lower left and upper right corners, so
                    // neither covers the other.
                    appendColorOperators(color, true, -sign);
                    buffer->appendCString("0 0 m\n");
                    buffer->appendFormat("{0:.2f} 0 l\n", w);
                    buffer->appendFormat("{0:.2f} {1:.2f} l\n", w, h);
                    buffer->appendFormat("{0:.2f} {1:.2f} l\n", w - bw, h - bw);
                    buffer->appendFormat("{0:.2f} {1:.2f} l\n", w - bw, bw);
                    buffer->appendFormat("{0:.2f} {0:.2f} l\n", bw);
                    buffer->appendCString("f\n");
                    break;
                }
                case AnnotationBorderKind::Underlined:
                    buffer->appendFormat("{0:.2f} w\n", bw);
                    appendColorOperators(color, false, 0);
                    buffer->appendFormat("0 0 m {0:.2f} 0 l s\n", w);
                    break;
                }
                // Clips what follows to the inside of the border, so that text cannot run over it;
                // a 100 by 20 widget with width 2 leaves 96 by 16 starting at (2, 2). "n" ends the
                // path without painting it. The round border sets no such clip.
                buffer->appendFormat("{0:.2f} {0:.2f} {1:.2f} {2:.2f} re W n\n", bw, w - 2 * bw,
                                     h - 2 * bw);
            }
        }
    }

    // Resources and text parameters.
    PdfObject dr, da;
    inheritedFieldValue(field, acroForm, "DR", &dr);
    // Owns the fonts when there is no cache; it is declared at this level because fontDict is used
    // by the layout calls further down.
    std::unique_ptr<FontDict> ownFonts;
    FontDict* fontDict = nullptr;
    if (dr.isDict()) {
        if (fontCache) {
            fontDict = fontCache->fontsOf(dr.getDict(), crossRefTable);
        } else {
            PdfObject fonts;
            if (dr.getDict()->lookup("Font", &fonts)->isDict()) {
                ownFonts = std::make_unique<FontDict>(crossRefTable, nullptr, fonts.getDict());
                fontDict = ownFonts.get();
            }
        }
    }
    inheritedFieldValue(field, acroForm, "DA", &da);
    // Borrowed from da, as caption is from ca, so both objects have to outlive the layout calls.
    // Null when there is no "DA" string.
    const ByteString* daText = da.isString() ? da.getString() : nullptr;
    int rotation = 0;
    if (mkDict) {
        PdfObject r;
        if (mkDict->lookup("R", &r)->isInteger()) rotation = r.getInteger();
    }
    PdfObject q;
    inheritedFieldValue(field, acroForm, "Q", &q);
    const int quadding = q.isInteger() ? q.getInteger() : 0;
    const ByteString* caption = hasCaption ? ca.getString() : nullptr;

    if (ft.isName("Btn")) {
        PdfObject v;
        inheritedFieldValue(field, acroForm, "V", &v);
        // A button is on only when the value names its own on-state (the
        // state its appearance dictionary draws as on); "Off" is never on.
        const ByteString onState = onStateOf(annotDict);
        // Also guards the getName calls below, which are reached only when v is known to be a
        // name.
        const bool valueIsOn = v.isName() && !v.isName("Off");
        if (radio) {
            bool on;
            if (onState.length() > 0) {
                on = valueIsOn && onState.compareCString(v.getName()) == 0;
            } else {
                // The appearance dictionary names no on-state, so the value is compared with the
                // annotation's own appearance state instead.
                on = valueIsOn && appearanceState->compareCString(v.getName()) == 0;
            }
            if (on && caption) {
                // The 1 is the quadding, which centres the caption; the field's own "Q" is not
                // used for buttons.
                if (!layoutTextField(caption, daText, fontDict, false, 0, 1, false, true,
                                     rotation)) {
                    return refused();
                }
            } else if (on && isNonEmptyArray(bc)) {
                // Without a caption the mark is a filled dot in the border colour, its radius a
                // fifth of the shorter side: 4 in a 20 by 30 widget. With no border colour there
                // is no mark.
                appendColorOperators(bc.getArray(), true, 0);
                appendCircle(w / 2, h / 2, 0.2 * std::min(w, h), true);
            }
        } else if (fieldFlags & static_cast<int>(FieldFlag::Pushbutton)) {
            // A pushbutton keeps no on or off value, so its caption is drawn whatever "V" holds.
            if (caption && !layoutTextField(caption, daText, fontDict, false, 0, 1, false, false,
                                            rotation)) {
                return refused();
            }
        } else {
            // A check box with no known on-state counts as on for any name but "Off". With one,
            // the names must agree: for the on-state "Yes" the value "No" draws nothing.
            const bool on =
                valueIsOn && (onState.length() == 0 || onState.compareCString(v.getName()) == 0);
            // In ZapfDingbats the character "3" is a check mark; it stands in when the widget has
            // no caption of its own.
            const ByteString checkMark("3");
            if (on && !layoutTextField(caption ? caption : &checkMark, daText, fontDict, false, 0,
                                       1, false, true, rotation)) {
                return refused();
            }
        }
    } else if (ft.isName("Tx")) {
        PdfObject v;
        inheritedFieldValue(field, acroForm, "V", &v);
        // The default value is shown when "V" is missing or is not a string; the lookup overwrites
        // v.
        if (!v.isString()) inheritedFieldValue(field, acroForm, "DV", &v);
        if (v.isString()) {
            // 0 means no comb. "MaxLen" is the number of cells, and is read only when the Comb
            // flag is set.
            int comb = 0;
            if (fieldFlags & static_cast<int>(FieldFlag::Comb)) {
                PdfObject maxLen;
                inheritedFieldValue(field, acroForm, "MaxLen", &maxLen);
                if (maxLen.isInteger()) comb = maxLen.getInteger();
            }
            if (!layoutTextField(v.getString(), daText, fontDict,
                                 fieldFlags & static_cast<int>(FieldFlag::Multiline), comb,
                                 quadding, true, false, rotation)) {
                return refused();
            }
        }
    } else if (ft.isName("Ch")) {
        PdfObject v;
        inheritedFieldValue(field, acroForm, "V", &v);
        if (fieldFlags & static_cast<int>(FieldFlag::Combo)) {
            // A combo box shows just its current value, laid out as a single line; its options are
            // not drawn.
            if (v.isString() && !layoutTextField(v.getString(), daText, fontDict, false, 0,
                                                 quadding, true, false, rotation)) {
                return refused();
            }
        } else {
            PdfObject opt;
            if (field->lookup("Opt", &opt)->isArray()) {
                PdfArray* options = opt.getArray();
                const int n = options->getLength();
                // Sized once and not grown afterwards, so the pointers put in textPtrs stay valid
                // for layoutListBox.
                std::vector<ByteString> texts(static_cast<size_t>(n));
                std::vector<ByteString*> textPtrs(static_cast<size_t>(n));
                std::vector<int> selected(static_cast<size_t>(n), 0);
                // The strings of a "V" array, so that each option is looked
                // up once rather than compared with every value.
                std::unordered_set<std::string> chosen;
                if (v.isArray()) {
                    PdfArray* values = v.getArray();
                    for (int j = 0; j < values->getLength(); ++j) {
                        PdfObject value;
                        if (values->get(j, &value)->isString()) {
                            const ByteString* text = value.getString();
                            chosen.emplace(text->cString(), static_cast<size_t>(text->length()));
                        }
                    }
                }
                for (int i = 0; i < n; ++i) {
                    PdfObject item;
                    options->get(i, &item);
                    if (item.isString()) {
                        texts[i].appendString(*item.getString());
                    } else if (item.isArray() && item.getArray()->getLength() == 2) {
                        // In an option given as a pair the second string is the one to display. An
                        // option of any other shape keeps an empty text, so that rows and indices
                        // still line up with "Opt".
                        PdfObject display;
                        if (item.getArray()->get(1, &display)->isString()) {
                            texts[i].appendString(*display.getString());
                        }
                    }
                    textPtrs[i] = &texts[i];
                    if (v.isString()) {
                        selected[i] = v.getString()->compare(texts[i]) == 0;
                    } else if (v.isArray()) {
                        // Built with an explicit length, as the strings in chosen are, so that
                        // text containing zero bytes is compared whole.
                        selected[i] = chosen.count(std::string(
                                          texts[i].cString(),
                                          static_cast<size_t>(texts[i].length()))) > 0;
                    }
                }
                PdfObject ti;
                // "TI" is the index of the first visible option; without it the list starts at
                // option 0.
                const int top = field->lookup("TI", &ti)->isInteger() ? ti.getInteger() : 0;
                if (!layoutListBox(textPtrs.data(), selected.data(), n, top, daText, fontDict,
                                   quadding)) {
                    return refused();
                }
            }
        }
    } else if (!ft.isName("Sig")) {
        // Not fatal: the background and border written so far are still installed. A signature
        // field ends the same way, without the message.
        engineError(ErrorKind::SyntaxError, -1, "Unknown field type");
    }

    // An appearance that laid out no text costs the page all the same.
    if (!generationCharged && !chargeLayout(0)) return refused();
    // From here the old appearance is no longer in use, so previousBuffer can be released when the
    // function returns.
    installAppearance(dr.isDict() ? dr.getDict() : nullptr, w, h);
    return true;
}

// Wraps the finished buffer as a form XObject. The stream points straight into appearanceBuffer
// and the length is fixed here, so this must come after the last append: a later one could move
// the text from under the stream.
void Annotation::installAppearance(PdfDict* resources, double w, double h) {
    PdfObject dictObj, item;
    dictObj.initDict(crossRefTable);
    PdfDict* d = dictObj.getDict();
    d->add(copyCString("Length"), item.initInteger(appearanceBuffer->length()));
    d->add(copyCString("Subtype"), item.initName(copyCString("Form")));
    PdfObject box;
    box.initArray(crossRefTable);
    // The box starts at 0 0, matching the coordinates in which the content was written.
    const double corners[4] = {0, 0, w, h};
    for (double c : corners) box.getArray()->add(item.initReal(c));
    d->add(copyCString("BBox"), &box);
    if (resources) {
        // The same "DR" dictionary that supplied the fonts for layout, so font names in the
        // content resolve to the fonts the text was measured with.
        d->add(copyCString("Resources"), item.initDict(resources));
    }
    Stream* stream =
        new MemorySourceStream(appearanceBuffer->cString(), 0,
                               static_cast<uint32_t>(appearanceBuffer->length()), &dictObj);
    // Replaces the stored reference or the previous generated stream; fetchAppearance and draw use
    // the new one from now on.
    appearance.initStream(stream);
}

// ---- Colour and path operators ----

void Annotation::appendColorOperators(PdfArray* color, bool fill, int adjust) {
    // The number of components picks the operator: 4 is CMYK, 3 is RGB, and 1 or 2 write the first
    // as gray. Components past the fourth are ignored, and an empty array writes nothing.
    const int n = std::min(color->getLength(), 4);
    double c[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        PdfObject item;
        color->get(i, &item);
        c[i] = item.isNumber() ? item.getNumber() : 0;
    }
    // In CMYK a larger value is darker, so the direction is turned round. Lightening 0.4 gives 0.7
    // in RGB or gray, but 0.2 in CMYK.
    if (n == 4) adjust = -adjust;
    for (int i = 0; i < n; ++i) {
        if (adjust > 0) {
            // Moves halfway to 1, as the other branch moves halfway to 0, so components between 0
            // and 1 stay in that range.
            c[i] = (c[i] + 1) * 0.5;
        } else if (adjust < 0) {
            c[i] = c[i] * 0.5;
        }
    }
    if (n == 4) {
        // Lower case operators set the fill colour and upper case ones the stroke colour, here and
        // below.
        appearanceBuffer->appendFormat("{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:c}\n", c[0], c[1], c[2],
                                       c[3], static_cast<int>(fill ? 'k' : 'K'));
    } else if (n == 3) {
        appearanceBuffer->appendFormat("{0:.2f} {1:.2f} {2:.2f} {3:s}\n", c[0], c[1], c[2],
                                       fill ? "rg" : "RG");
    } else if (n > 0) {
        appearanceBuffer->appendFormat("{0:.2f} {1:c}\n", c[0], static_cast<int>(fill ? 'g' : 'G'));
    }
}

// Four quarter curves run counterclockwise from the rightmost point back to it. With r = 10 each
// control point lies 5.52 along the tangent from its end point.
void Annotation::appendCircle(double cx, double cy, double r, bool fill) {
    const double k = kCircleControl * r;
    const char* curve = "{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n";
    appearanceBuffer->appendFormat("{0:.2f} {1:.2f} m\n", cx + r, cy);
    appearanceBuffer->appendFormat(curve, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    appearanceBuffer->appendFormat(curve, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    appearanceBuffer->appendFormat(curve, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    appearanceBuffer->appendFormat(curve, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    // Both operators close the path first, so the stroked outline has a proper join where it
    // started.
    appearanceBuffer->appendCString(fill ? "f\n" : "s\n");
}

// Half a circle as two quarter curves, from the upper right diagonal point over the left side to
// the lower left one. The split on the diagonal is where the light and dark halves of a shaded
// border meet.
void Annotation::appendUpperLeftArc(double cx, double cy, double r) {
    // q is the offset of a diagonal point on each axis; a and b are the control offsets (1 - k) *
    // q and (1 + k) * q, where k is kCircleControl. For r = 10 that is 7.07, 3.17 and 10.98.
    const double q = r / std::sqrt(2.0), a = kArcInner * q, b = kArcOuter * q;
    const char* curve = "{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n";
    appearanceBuffer->appendFormat("{0:.2f} {1:.2f} m\n", cx + q, cy + q);
    appearanceBuffer->appendFormat(curve, cx + a, cy + b, cx - a, cy + b, cx - q, cy + q);
    appearanceBuffer->appendFormat(curve, cx - b, cy + a, cx - b, cy - a, cx - q, cy - q);
    // "S" strokes without closing; closing would add a straight line across the diagonal.
    appearanceBuffer->appendCString("S\n");
}

// The other half, with every offset negated: it runs from the lower left diagonal point over the
// right side to the upper right one, so at equal radius the two arcs complete the ring.
void Annotation::appendLowerRightArc(double cx, double cy, double r) {
    const double q = r / std::sqrt(2.0), a = kArcInner * q, b = kArcOuter * q;
    const char* curve = "{0:.2f} {1:.2f} {2:.2f} {3:.2f} {4:.2f} {5:.2f} c\n";
    appearanceBuffer->appendFormat("{0:.2f} {1:.2f} m\n", cx - q, cy - q);
    appearanceBuffer->appendFormat(curve, cx - a, cy - b, cx + a, cy - b, cx + q, cy - q);
    appearanceBuffer->appendFormat(curve, cx + b, cy - a, cx + b, cy + a, cx + q, cy + q);
    appearanceBuffer->appendCString("S\n");
}
