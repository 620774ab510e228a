#include "fonts/FontDict.h"

#include <cstdint>
#include <cstring>

#include "content/interp/PageWorkBudget.h"
#include "document/PdfObject.h"
#include "fonts/FontsDiagnostics.h"
#include "fonts/PdfFont.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

namespace {

// FNV-1a over the bytes given.
void mix(uint64_t* h, const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        *h ^= p[i];
        *h *= 0x100000001b3ull;
    }
}

// Mixes an unresolved value into *h: its kind and contents, direct arrays
// and dictionaries element by element (references as their numbers), up to
// a bound on depth and on the values visited.
void mixValue(uint64_t* h, const PdfObject& value, int depth, int* budget) {
    if (--*budget < 0) return;
    const int kind = static_cast<int>(value.getKind());
    mix(h, &kind, sizeof kind);
    switch (value.getKind()) {
        case PdfObjectKind::Boolean:
        case PdfObjectKind::Integer: {
            const int v = value.getInteger();
            mix(h, &v, sizeof v);
            break;
        }
        case PdfObjectKind::Real: {
            const double v = value.getReal();
            mix(h, &v, sizeof v);
            break;
        }
        case PdfObjectKind::String:
            mix(h, value.getString()->cString(), static_cast<size_t>(value.getString()->length()));
            break;
        case PdfObjectKind::Name:
            mix(h, value.getName(), std::strlen(value.getName()) + 1);
            break;
        case PdfObjectKind::Ref: {
            const ObjectRef r = value.getRef();
            mix(h, &r.number, sizeof r.number);
            mix(h, &r.generation, sizeof r.generation);
            break;
        }
        case PdfObjectKind::Array:
            if (depth < 8) {
                const PdfArray* a = value.getArray();
                for (int i = 0; i < a->getLength() && *budget > 0; ++i) {
                    PdfObject e;
                    a->getRaw(i, &e);
                    mixValue(h, e, depth + 1, budget);
                }
            }
            break;
        case PdfObjectKind::Dictionary:
            if (depth < 8) {
                const PdfDict* d = value.getDict();
                for (int i = 0; i < d->getLength() && *budget > 0; ++i) {
                    mix(h, d->keyAt(i), std::strlen(d->keyAt(i)) + 1);
                    PdfObject e;
                    d->valueRawAt(i, &e);
                    mixValue(h, e, depth + 1, budget);
                }
            }
            break;
        default:
            break;
    }
}

// The generation of the id of a font dictionary held directly by a direct
// Font dictionary: made from the font dictionary's contents, so that every
// FontDict over the same resources (the PostScript output's walk over them
// before the pages, and the content interpreter's on each page) gives the
// font the same id, while fonts that differ get ids of their own.
int contentGeneration(const PdfObject& fontDict) {
    uint64_t h = 0xcbf29ce484222325ull;
    int budget = 100000;
    mixValue(&h, fontDict, 0, &budget);
    const uint32_t span = 0x7fffffffu - FontDict::uniqueGenerationBase + 1;
    return FontDict::uniqueGenerationBase + static_cast<int>((h ^ (h >> 32)) % span);
}

}  // namespace

FontDict::FontDict(CrossRefTable* xref, const ObjectRef* fontDictRef, PdfDict* fontDict,
                   PageWorkBudget* budget) {
    const int count = fontDict->getLength();
    fonts.resize(static_cast<size_t>(count));

    // The generation of the ids of direct entries: an object number too large
    // for the sum gets one made from the entry like a direct Font dictionary.
    const bool byReference =
        fontDictRef && fontDictRef->number >= 0 &&
        int64_t(fontDictRef->number) + directFontGenerationBase < uniqueGenerationBase;

    for (int i = 0; i < count; ++i) {
        // Each font is paid for before it is made: its objects are read
        // and its program looked at whatever becomes of it, and a
        // dictionary may name one font thousands of times.
        if (!PageWorkBudget::payForLoad(budget, PageWorkBudget::Load::FontMade, 1)) {
            madeCut = true;
            break;
        }
        PdfObject raw, resolved;
        fontDict->valueRawAt(i, &raw);
        raw.fetch(xref, &resolved);
        if (!resolved.isDict()) {
            fontsError(ErrorKind::SyntaxError, "font resource is not a dictionary");
            continue;
        }
        ObjectRef id;
        if (raw.isRef()) {
            id = raw.getRef();
        } else {
            id = {i, byReference ? fontDictRef->number + directFontGenerationBase
                                 : contentGeneration(resolved)};
        }
        std::unique_ptr<PdfFont> font =
            PdfFont::make(xref, fontDict->keyAt(i), id, resolved.getDict(), budget);
        if (budget && budget->workSpent()) {
            madeCut = true;
            break;
        }
        if (font && font->valid) fonts[static_cast<size_t>(i)] = std::move(font);
    }
    for (const std::unique_ptr<PdfFont>& font : fonts) {
        if (font) byTag.emplace(std::string(font->resourceTag->cString(), font->resourceTag->length()),
                                font.get());
    }
}

FontDict::~FontDict() = default;

PdfFont* FontDict::lookup(const char* name) const {
    const auto found = byTag.find(name);
    return found == byTag.end() ? nullptr : found->second;
}
