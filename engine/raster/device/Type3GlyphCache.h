// Type3GlyphCache: rendered glyphs of one Type 3 font at one glyph matrix,
// as coverage bitmaps in fixed-size slots. The slots form sets of 8 chosen
// by the low bits of the character code; the oldest slot of a set is
// replaced on a miss.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"

// One slot's tag. rank: bit 0x8000 = valid, low bits the age 0..7 within the
// set (0 = newest).
struct Type3CacheTag {
    uint16_t code;
    uint16_t rank;
};

class Type3GlyphCache {
public:
    static constexpr uint16_t kValid = 0x8000;
    static constexpr int kAssoc = 8;
    // Largest slot area in pixels; a larger or empty box gets 100 x 100 slots.
    static constexpr int64_t kMaxSlotPixels = 100000;
    // Most bytes the slots take when more than one set fits.
    static constexpr int64_t kCacheBudget = 131072;

    // fontNumber, fontGeneration: the Type 3 font's object reference;
    // a..d: the glyph-space-to-device matrix without translation; glyphX,
    // glyphY: the slot's top-left pixel relative to the glyph origin;
    // glyphW, glyphH: the slot size as computed from the font's box (any
    // value; sizes outside 1..kMaxSlotPixels fall back to 100 x 100).
    Type3GlyphCache(int fontNumber, int fontGeneration, double a, double b, double c, double d,
                    int glyphX, int glyphY, int64_t glyphW, int64_t glyphH, bool antialias);
    ~Type3GlyphCache();
    Type3GlyphCache(const Type3GlyphCache&) = delete;
    Type3GlyphCache& operator=(const Type3GlyphCache&) = delete;

    bool matches(int number, int generation, double a, double b, double c, double d) const {
        return number == fontNumber && generation == fontGeneration && a == matrix[0] &&
               b == matrix[1] && c == matrix[2] && d == matrix[3];
    }
    // The valid slot holding code, or -1.
    int lookup(int code) const;
    // Takes the oldest slot of code's set for code, ages the others; returns
    // the slot index.
    int claimSlot(int code);
    uint8_t* slotData(int slot) const { return data.get() + int64_t(slot) * glyphSize; }

    int fontNumber, fontGeneration;
    double matrix[4];
    int glyphX, glyphY;
    int glyphW, glyphH;
    int glyphSize;
    int cacheSets;
    int cacheAssoc = kAssoc;
    MemArray<uint8_t> data;
    MemArray<Type3CacheTag> tags;
    // Type 3 glyphs in progress that use this cache: while nonzero the cache
    // is not evicted.
    int useCount = 0;
};
