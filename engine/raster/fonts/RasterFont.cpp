#include "raster/fonts/RasterFont.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/Memory.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/fonts/RasterFontFile.h"

namespace {
constexpr uint32_t kValid = 0x80000000u;
constexpr uint32_t kAgeMask = 0x7FFFFFFFu;
}  // namespace

RasterFont::RasterFont(RasterFontFile* file, const double* m, const double* t, bool aa)
    : fontFile(file), antialias(aa) {
    std::memcpy(matrix, m, sizeof matrix);
    std::memcpy(textMatrix, t, sizeof textMatrix);
    if (fontFile) fontFile->addRef();
}

RasterFont::~RasterFont() {
    if (fontFile) fontFile->release();
}

bool RasterFont::matches(const RasterFontFile* file, const double* m, const double* t) const {
    return file == fontFile && m[0] == matrix[0] && m[1] == matrix[1] && m[2] == matrix[2] &&
           m[3] == matrix[3] && t[0] == textMatrix[0] && t[1] == textMatrix[1] &&
           t[2] == textMatrix[2] && t[3] == textMatrix[3];
}

// Slot sizes come from the glyph box, in 64 bits: a font box of absurd size
// (a damaged font, or a huge matrix) gives glyphs too large to cache rather
// than an overflowing size.
void RasterFont::initCache() {
    const int64_t w = int64_t(xMax) - xMin + 3;
    const int64_t h = int64_t(yMax) - yMin + 3;
    int64_t size = -1;
    if (w > 0 && h > 0 && w <= maxSlotBytes * 8 && h <= maxSlotBytes) {
        size = antialias ? w * h : ((w + 7) >> 3) * h;
    }
    if (size <= 0 || size > maxSlotBytes) {
        glyphW = glyphH = glyphSize = cacheSets = 0;
        return;
    }
    glyphW = int(w);
    glyphH = int(h);
    glyphSize = int(size);
    cacheSets = 1;
    for (int sets = maxCacheSets; sets > 1; sets >>= 1) {
        if (size * sets * cacheAssoc <= cacheBudget) {
            cacheSets = sets;
            break;
        }
    }
    const int slots = cacheSets * cacheAssoc;
    cacheData.resize(static_cast<size_t>(slots));
    cacheTags.reset(static_cast<GlyphCacheTag*>(memAllocArray(slots, int(sizeof(GlyphCacheTag)))));
    for (int i = 0; i < slots; ++i) {
        cacheTags[i] = GlyphCacheTag{0, 0, 0, uint32_t(i % cacheAssoc), 0, 0, 0, 0};
    }
}

bool RasterFont::fillsOutlines() const {
    // The em square's sides in pixels, in doubles: a matrix of any size
    // gives a size (a huge one, or infinity) rather than an overflow.
    const double w = std::ceil(std::hypot(matrix[0], matrix[1]));
    const double h = std::ceil(std::hypot(matrix[2], matrix[3]));
    const double bytes = antialias ? w * h : std::ceil(w / 8) * h;
    return !(bytes <= double(maxSlotBytes));
}

bool RasterFont::getGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph) {
    // Sub-pixel positions only for anti-aliased glyphs of modest height
    // (glyphs too large to cache are not modest).
    if (!antialias || glyphH > 50 || cacheSets == 0) xFrac = yFrac = 0;
    if (cacheSets == 0) return makeGlyph(code, xFrac, yFrac, glyph);

    const int first = int(unsigned(code) & unsigned(cacheSets - 1)) * cacheAssoc;
    GlyphCacheTag* set = cacheTags.get() + first;
    MemArray<uint8_t>* setData = cacheData.data() + first;
    for (int j = 0; j < cacheAssoc; ++j) {
        GlyphCacheTag& tag = set[j];
        if ((tag.rank & kValid) && tag.code == code && tag.xFrac == xFrac && tag.yFrac == yFrac) {
            const uint32_t age = tag.rank & kAgeMask;
            for (int k = 0; k < cacheAssoc; ++k) {
                if (k != j && (set[k].rank & kAgeMask) < age) ++set[k].rank;
            }
            tag.rank = kValid;
            glyph->x = tag.x;
            glyph->y = tag.y;
            glyph->w = tag.w;
            glyph->h = tag.h;
            glyph->antialiased = antialias ? 1 : 0;
            glyph->data = setData[j].get();
            glyph->ownedData.reset();
            return true;
        }
    }

    GlyphBitmap made;
    if (!makeGlyph(code, xFrac, yFrac, &made)) return false;
    if (made.w > glyphW || made.h > glyphH) {
        *glyph = std::move(made);
        return true;
    }
    // The slot keeps the glyph's own block; data the glyph does not own
    // are copied into one (before the set changes, so that a failed
    // allocation leaves it as it was).
    MemArray<uint8_t> data = std::move(made.ownedData);
    if (!data) {
        const int64_t bytes =
            antialias ? int64_t(made.w) * made.h : int64_t((made.w + 7) >> 3) * made.h;
        data.reset(static_cast<uint8_t*>(memAlloc(int(bytes))));
        if (bytes > 0) std::memcpy(data.get(), made.data, size_t(bytes));
    }
    int slot = -1;
    for (int j = 0; j < cacheAssoc; ++j) {
        if ((set[j].rank & kAgeMask) == cacheAssoc - 1) {
            slot = j;
        } else {
            set[j].rank = (set[j].rank & kValid) | ((set[j].rank & kAgeMask) + 1);
        }
    }
    if (slot < 0) slot = cacheAssoc - 1;  // ranks always hold one oldest slot
    GlyphCacheTag& tag = set[slot];
    tag.code = code;
    tag.xFrac = int16_t(xFrac);
    tag.yFrac = int16_t(yFrac);
    tag.rank = kValid;
    tag.x = made.x;
    tag.y = made.y;
    tag.w = made.w;
    tag.h = made.h;
    setData[slot] = std::move(data);
    glyph->x = made.x;
    glyph->y = made.y;
    glyph->w = made.w;
    glyph->h = made.h;
    glyph->antialiased = made.antialiased;
    glyph->data = setData[slot].get();
    glyph->ownedData.reset();
    return true;
}
