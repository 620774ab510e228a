#include "fonts/FontDict.h"

#include <atomic>
#include <cstring>

#include "fonts/FontsDiagnostics.h"
#include "fonts/PdfFont.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"

namespace {

// The next generation number for the fonts of a direct Font dictionary; it
// runs through [uniqueGenerationBase, INT_MAX] and starts again at the base.
int nextUniqueGeneration() {
    static std::atomic<uint32_t> counter{0};
    const uint32_t span = 0x7fffffffu - FontDict::uniqueGenerationBase + 1;
    return FontDict::uniqueGenerationBase + static_cast<int>(counter.fetch_add(1) % span);
}

}  // namespace

FontDict::FontDict(CrossRefTable* xref, const ObjectRef* fontDictRef, PdfDict* fontDict) {
    const int count = fontDict->getLength();
    fonts.resize(static_cast<size_t>(count));

    // The generation of the ids of direct entries: an object number too large
    // for the sum gets a unique number like a direct Font dictionary.
    int directGeneration;
    if (fontDictRef && fontDictRef->number >= 0 &&
        int64_t(fontDictRef->number) + directFontGenerationBase < uniqueGenerationBase) {
        directGeneration = fontDictRef->number + directFontGenerationBase;
    } else {
        directGeneration = count > 0 ? nextUniqueGeneration() : 0;
    }

    for (int i = 0; i < count; ++i) {
        PdfObject raw, resolved;
        fontDict->valueRawAt(i, &raw);
        raw.fetch(xref, &resolved);
        if (!resolved.isDict()) {
            fontsError(ErrorKind::SyntaxError, "font resource is not a dictionary");
            continue;
        }
        const ObjectRef id = raw.isRef() ? raw.getRef() : ObjectRef{i, directGeneration};
        std::unique_ptr<PdfFont> font(PdfFont::make(xref, fontDict->keyAt(i), id, resolved.getDict()));
        if (font && font->valid) fonts[static_cast<size_t>(i)] = std::move(font);
    }
}

FontDict::~FontDict() = default;

PdfFont* FontDict::lookup(const char* name) const {
    for (const std::unique_ptr<PdfFont>& font : fonts) {
        if (font && font->resourceTag->compareCString(name) == 0) return font.get();
    }
    return nullptr;
}
