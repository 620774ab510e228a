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

FontDict::FontDict(CrossRefTable* xref, const ObjectRef* fontDictRef, PdfDict* fontDict)
    : fontArray(nullptr), fontCount(0) {
    const int count = fontDict->getLength();
    fontArray = static_cast<PdfFont**>(memAllocArray(count, sizeof(PdfFont*)));
    for (int i = 0; i < count; ++i) fontArray[i] = nullptr;
    fontCount = count;

    // The generation of the ids of direct entries: an object number too large
    // for the sum gets a unique number like a direct Font dictionary.
    int directGeneration;
    if (fontDictRef && fontDictRef->number >= 0 &&
        int64_t(fontDictRef->number) + directFontGenerationBase < uniqueGenerationBase) {
        directGeneration = fontDictRef->number + directFontGenerationBase;
    } else {
        directGeneration = count > 0 ? nextUniqueGeneration() : 0;
    }

    UnwindGuard unwind([&] {
        for (int i = 0; i < fontCount; ++i) delete fontArray[i];
        memFree(fontArray);
    });
    for (int i = 0; i < count; ++i) {
        PdfObject raw, resolved;
        fontDict->valueRawAt(i, &raw);
        raw.fetch(xref, &resolved);
        if (!resolved.isDict()) {
            fontsError(ErrorKind::SyntaxError, "font resource is not a dictionary");
            continue;
        }
        const ObjectRef id = raw.isRef() ? raw.getRef() : ObjectRef{i, directGeneration};
        PdfFont* font = PdfFont::make(xref, fontDict->keyAt(i), id, resolved.getDict());
        if (font && !font->valid) {
            delete font;
            font = nullptr;
        }
        fontArray[i] = font;
    }
}

FontDict::~FontDict() {
    for (int i = 0; i < fontCount; ++i) delete fontArray[i];
    memFree(fontArray);
}

PdfFont* FontDict::lookup(const char* name) const {
    for (int i = 0; i < fontCount; ++i) {
        if (fontArray[i] && fontArray[i]->resourceTag->compareCString(name) == 0) return fontArray[i];
    }
    return nullptr;
}
