#include "raster/fonts/LazyGlyphMap.h"

#include <climits>

namespace {

// No glyph index or map value is this low.
constexpr int unknownEntry = INT_MIN;

}  // namespace

LazyGlyphMap::LazyGlyphMap(int length) : count(length > 0 ? length : 0) {
    if (count > 0) {
        entries.reset(static_cast<int*>(memAllocArray(count, static_cast<int>(sizeof(int)))));
        for (int i = 0; i < count; ++i) entries[i] = unknownEntry;
    }
}

LazyGlyphMap::~LazyGlyphMap() = default;

int LazyGlyphMap::glyphOf(int code) {
    if (code < 0 || code >= count) return 0;
    if (entries[code] == unknownEntry) entries[code] = resolve(code);
    return entries[code];
}
