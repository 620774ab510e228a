/*
 * Allocates entries a block at a time on first use, and calls the subclass's resolve only while an
 * entry still holds the unknown mark.
 */
#include "raster/fonts/LazyGlyphMap.h"

#include <climits>

namespace {

// No glyph index or map value is this low.
constexpr int unknownEntry = INT_MIN;

}  // namespace

// Rounds the block count up: 300 codes take 2 blocks of 256. A negative length makes an empty map.
LazyGlyphMap::LazyGlyphMap(int length)
    : blocks((length > 0 ? (static_cast<size_t>(length) + blockSize - 1) / blockSize : 0)),
      count(length > 0 ? length : 0) {}

LazyGlyphMap::~LazyGlyphMap() = default;

int LazyGlyphMap::glyphOf(int code) {
    if (code < 0 || code >= count) return 0;
    MemArray<int>& block = blocks[static_cast<size_t>(code) / blockSize];
    if (!block) {
        block.reset(static_cast<int*>(memAllocArray(blockSize, static_cast<int>(sizeof(int)))));
        for (int i = 0; i < blockSize; ++i) block[i] = unknownEntry;
    }
    int& entry = block[code % blockSize];
    if (entry == unknownEntry) entry = resolve(code);
    return entry;
}
