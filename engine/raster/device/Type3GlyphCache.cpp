/*
 * Keeps rendered glyph bitmaps in a set-associative table, with tags and pixels in parallel arrays
 * indexed by slot. A caller tries lookup first and, on -1, calls claimSlot and draws into the
 * returned slot. Lookup leaves the ages alone, so replacement follows the order of claiming, not
 * of use.
 */
#include "raster/device/Type3GlyphCache.h"

#include "foundation/Memory.h"

Type3GlyphCache::Type3GlyphCache(int number, int generation, double a, double b, double c,
                                 double d, int x, int y, int64_t w, int64_t h, bool antialias)
    : fontNumber(number), fontGeneration(generation), glyphX(x), glyphY(y) {
    matrix[0] = a;
    matrix[1] = b;
    matrix[2] = c;
    matrix[3] = d;
    // w and h are at most 0x7fffffff each here or fail the first tests, so
    // the product cannot overflow 64 bits.
    if (w < 1 || h < 1 || w > kMaxSlotPixels || h > kMaxSlotPixels || w * h > kMaxSlotPixels) {
        w = h = 100;
    }
    glyphW = static_cast<int>(w);
    glyphH = static_cast<int>(h);
    // One-bit rows are padded to whole bytes: 100 x 100 takes 13 * 100 = 1300 bytes, against 10000
    // with antialiasing.
    glyphSize = antialias ? glyphW * glyphH : ((glyphW + 7) >> 3) * glyphH;
    cacheSets = 1;
    // Set counts stay powers of two because the set index is a mask. At 10000 bytes a slot even
    // two sets need 160000, so one remains.
    for (int sets = 8; sets > 1; sets >>= 1) {
        if (int64_t(glyphSize) * sets * kAssoc <= kCacheBudget) {
            cacheSets = sets;
            break;
        }
    }
    const int slots = cacheSets * kAssoc;
    data.reset(static_cast<uint8_t*>(memAllocArray(slots, glyphSize)));
    tags.reset(static_cast<Type3CacheTag*>(memAllocArray(slots, sizeof(Type3CacheTag))));
    for (int i = 0; i < slots; ++i) {
        tags[i].code = 0;
        // Distinct starting ages leave exactly one slot of age 7 per set, which claimSlot relies
        // on.
        tags[i].rank = static_cast<uint16_t>(i & 7);
    }
}

Type3GlyphCache::~Type3GlyphCache() = default;

int Type3GlyphCache::lookup(int code) const {
    const int first = (code & (cacheSets - 1)) * kAssoc;
    for (int i = first; i < first + kAssoc; ++i) {
        if ((tags[i].rank & kValid) && tags[i].code == static_cast<uint16_t>(code)) return i;
    }
    return -1;
}

int Type3GlyphCache::claimSlot(int code) {
    const int first = (code & (cacheSets - 1)) * kAssoc;
    int chosen = first;
    for (int i = first; i < first + kAssoc; ++i) {
        if ((tags[i].rank & 0x7fff) == kAssoc - 1) {
            chosen = i;
        } else {
            tags[i].rank = static_cast<uint16_t>((tags[i].rank & kValid) | ((tags[i].rank & 0x7fff) + 1));
        }
    }
    tags[chosen].code = static_cast<uint16_t>(code);
    // Valid from here on, before the caller has drawn the pixels.
    tags[chosen].rank = kValid;
    return chosen;
}
