// RasterFont: one font program (a RasterFontFile) at one transform, as the
// rasterizer asks it for glyph bitmaps and the raster device for glyph
// outlines. The font keeps a set-associative cache of rendered glyphs: sets
// of 8 slots, the set chosen by the low bits of the character code, the
// oldest slot of a set replaced on a miss. The number of sets follows the
// slot size: small glyphs get many sets, so that every glyph of a page, at
// each of its sub-pixel positions, stays cached while the page is drawn.
// A slot keeps the block its glyph was rendered into (at most the slot size,
// glyphSize bytes): the cache takes only the memory of the glyphs it holds,
// and a glyph is neither copied into it nor out of it.
//
// The base class owns the cache and holds one reference to its font file;
// an implementation (FreeTypeFont) renders glyphs and outlines.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Memory.h"
#include "raster/fonts/FontEngine.h"

class PageWorkBudget;
class RasterFontFile;
class RasterPath;
struct GlyphBitmap;

// One cache slot's tag. rank: bit 0x80000000 = valid, low bits the age
// 0..7 within its set (0 = newest). x, y, w, h: the cached glyph's geometry.
struct GlyphCacheTag {
    int code;
    int16_t xFrac;
    int16_t yFrac;
    uint32_t rank;
    int x, y, w, h;
};

class RasterFont {
public:
    // Slots per cache set.
    static constexpr int cacheAssoc = 8;
    // Most bytes the glyph caches of all cached fonts can take together
    // (FontEngine::fontCacheSize scaled fonts), and the share of one font:
    // a font's slots hold at most this when its glyphs are small enough for
    // more than one set. Slots take memory only once a glyph fills them.
    static constexpr int64_t allFontsCacheBudget = int64_t{32} << 20;
    static constexpr int64_t cacheBudget = allFontsCacheBudget / FontEngine::fontCacheSize;
    // Most sets of one font: the 256 codes of a simple font then share a
    // set two by two, and the set's 8 slots hold both at all four sub-pixel
    // positions.
    static constexpr int maxCacheSets = 128;
    // Glyphs whose slot would take more bytes than this are not cached:
    // each is rendered when drawn and handed over to be freed.
    static constexpr int64_t maxSlotBytes = 262144;

    // matrix: text space to device pixels with the y axis turned downwards;
    // textMatrix: font size times the text matrix. fontFile may be null for
    // a font that is not made from a file (test doubles); otherwise the
    // font holds one reference to it.
    RasterFont(RasterFontFile* fontFile, const double* matrix, const double* textMatrix,
               bool antialias);
    virtual ~RasterFont();
    RasterFont(const RasterFont&) = delete;
    RasterFont& operator=(const RasterFont&) = delete;

    // The glyph of a character code at a sub-pixel position (xFrac, yFrac in
    // quarters of a pixel), from the cache or newly made; false when the
    // font has none. The glyph's data belong to the cache unless the glyph
    // holds them (ownedData), and stay valid until the next call.
    virtual bool getGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph);
    // Renders a glyph into data of its own (ownedData); false when it cannot.
    virtual bool makeGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph) = 0;
    // The glyph's outline in text-space units relative to its origin, as a
    // new path, or null.
    virtual RasterPath* getGlyphPath(int code) = 0;
    // Whether the glyph is known to be one the font's program cannot give
    // (an earlier load failed): neither its bitmap nor its outline is then
    // asked for, or paid for.
    virtual bool glyphUnloadable(int) const { return false; }

    // Sizes and allocates the glyph cache from the glyph box; called once
    // after construction.
    void initCache();

    RasterFontFile* getFontFile() const { return fontFile; }
    // True for a font of this file at exactly these two matrices.
    bool matches(const RasterFontFile* file, const double* m, const double* t) const;

    // The glyph cell of the cache, in device pixels.
    int getGlyphW() const { return glyphW; }
    int getGlyphH() const { return glyphH; }
    int getGlyphSize() const { return glyphSize; }
    // 0 when glyphs are too large to cache.
    int getCacheSets() const { return cacheSets; }
    // True when a glyph of an em square at this font's matrix would take
    // more than a cache slot holds (maxSlotBytes): such glyphs, poster and
    // banner lettering, are filled from their outlines like paths rather
    // than rendered into a bitmap of their own every time they are drawn.
    bool fillsOutlines() const;
    // False when the glyph box is too large for a cache slot: such glyphs
    // are filled from their outlines too, rather than rendered into a
    // bitmap of their own every time they are drawn.
    bool cachesGlyphs() const { return cacheSets > 0; }
    // Whether the last glyph makeGlyph refused was refused for its size (a
    // bitmap larger than a cache slot holds): the caller fills its outline.
    bool glyphTooLarge() const { return tooLarge; }

    // The page's budget, while a device draws with the font: a glyph
    // asked of the engine for a bitmap is paid for before it is loaded, and
    // its bitmap by its box before it is rendered (null: free).
    PageWorkBudget* workBudget = nullptr;

protected:
    RasterFontFile* fontFile;
    double matrix[4];
    double textMatrix[4];
    bool antialias;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool tooLarge = false;

private:
    // One block per slot (cacheSets x cacheAssoc): the rows of the glyph the
    // slot holds, or null while it is empty.
    std::vector<MemArray<uint8_t>> cacheData;
    MemArray<GlyphCacheTag> cacheTags;
    int glyphW = 0, glyphH = 0;
    int glyphSize = 0;
    int cacheSets = 0;
};
