/*
 * Hands scaled fonts to the rasterizer and passes font loading on to FreeType. A loader turns a
 * font program into a font file; getFont then makes that file's font for a pair of matrices and
 * keeps it in fontCache, newest first. getFontFile searches the same cache, so a loaded file is
 * found there only once getFont has made a font from it. Without a FreeType engine the loaders
 * give up their source and return null.
 */
#include "raster/fonts/FontEngine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "content/interp/PageWorkBudget.h"
#include "foundation/Memory.h"
#include "raster/fonts/FontFileId.h"
#include "raster/fonts/FreeTypeFontEngine.h"
#include "raster/fonts/RasterFont.h"
#include "raster/fonts/RasterFontFile.h"

// init takes the two flags in the opposite order, and both are bool, so the compiler would not
// notice a swap. It returns null when FreeType cannot start, which leaves the same state as
// enableFreeType being false.
FontEngine::FontEngine(bool enableFreeType, bool hintingDisabled, bool antialias) {
    if (enableFreeType) freeTypeEngine = FreeTypeFontEngine::init(antialias, hintingDisabled);
}

// Members are destroyed in reverse order of declaration, so without this loop freeTypeEngine would
// go first, while cached fonts still held FreeType sizes to release.
FontEngine::~FontEngine() {
    // The fonts go before the engine that made them.
    for (std::unique_ptr<RasterFont>& f : fontCache) f.reset();
}

RasterFontFile* FontEngine::getFontFile(const FontFileId* id) const {
    for (const std::unique_ptr<RasterFont>& font : fontCache) {
        // Slots not yet filled are null and are skipped.
        if (font && font->getFontFile() && font->getFontFile()->getId() &&
            font->getFontFile()->getId()->matches(id)) {
            return font->getFontFile();
        }
    }
    return nullptr;
}

namespace {
// What a loader does without an engine: drops what it was handed (the id
// goes with its owner, this parameter).
RasterFontFile* refuse(std::unique_ptr<FontFileId>, const FontSource& source) {
    // Only a file marked for deletion needs this call; a block in memory is freed with the
    // caller's source parameter.
    discardFontSource(source);
    return nullptr;
}
}  // namespace

RasterFontFile* FontEngine::loadType1Font(std::unique_ptr<FontFileId> id, FontSource source,
                                          const char* const* encoding) {
    if (!freeTypeEngine) return refuse(std::move(id), source);
    return freeTypeEngine->loadType1Font(std::move(id), std::move(source), encoding);
}

RasterFontFile* FontEngine::loadType1FontByUnicode(std::unique_ptr<FontFileId> id,
                                                   FontSource source,
                                                   const uint32_t* unicodes, int count) {
    if (!freeTypeEngine) return refuse(std::move(id), source);
    return freeTypeEngine->loadType1FontByUnicode(std::move(id), std::move(source), unicodes,
                                                  count);
}

RasterFontFile* FontEngine::loadCidFont(std::unique_ptr<FontFileId> id, FontSource source) {
    if (!freeTypeEngine) return refuse(std::move(id), source);
    return freeTypeEngine->loadCidFont(std::move(id), std::move(source));
}

RasterFontFile* FontEngine::loadOpenTypeCidFont(std::unique_ptr<FontFileId> id,
                                                FontSource source, MemArray<int> cidToGid,
                                                int cidToGidLength) {
    if (!freeTypeEngine) return refuse(std::move(id), source);
    return freeTypeEngine->loadOpenTypeCidFont(std::move(id), std::move(source), std::move(cidToGid),
                                               cidToGidLength);
}

RasterFontFile* FontEngine::loadTrueTypeFont(std::unique_ptr<FontFileId> id,
                                             FontSource source, int faceIndex,
                                             MemArray<int> codeToGid, int codeToGidLength) {
    if (!freeTypeEngine) return refuse(std::move(id), source);
    return freeTypeEngine->loadTrueTypeFont(std::move(id), std::move(source), faceIndex,
                                            std::move(codeToGid), codeToGidLength);
}

RasterFontFile* FontEngine::loadPreparedTrueTypeFont(std::unique_ptr<FontFileId> id,
                                                     FontSource program, int faceIndex,
                                                     MemArray<int> codeToGid, int codeToGidLength,
                                                     std::unique_ptr<LazyGlyphMap> lazyMap) {
    // The two maps are not moved on this path, so they are freed as parameters when the call
    // returns.
    if (!freeTypeEngine) return refuse(std::move(id), program);
    return freeTypeEngine->loadPreparedTrueTypeFont(std::move(id), std::move(program), faceIndex,
                                                    std::move(codeToGid), codeToGidLength,
                                                    std::move(lazyMap));
}

RasterFont* FontEngine::getFont(RasterFontFile* fontFile, const double* t, const double* c,
                                PageWorkBudget* budget) {
    // Text space to device pixels, the y axis turned downwards.
    double m[4];
    // For t = {12, 0, 0, 12} and c = {2, 0, 0, 2, ...} this gives 24 across and -24 down; the
    // translation in c[4] and c[5] plays no part.
    m[0] = t[0] * c[0] + t[1] * c[2];
    m[1] = -(t[0] * c[1] + t[1] * c[3]);
    m[2] = t[2] * c[0] + t[3] * c[2];
    m[3] = -(t[2] * c[1] + t[3] * c[3]);
    // A singular (or non-finite) matrix gives tiny glyphs rather than none.
    const double det = m[0] * m[3] - m[2] * m[1];
    // The comparison is negated so that a NaN determinant, which fails every ordering test, lands
    // here too; isfinite catches infinity.
    if (!(std::fabs(det) >= 0.01) || !std::isfinite(det)) {
        m[0] = m[3] = 0.01;
        m[1] = m[2] = 0;
    }
    for (int i = 0; i < fontCacheSize; ++i) {
        if (fontCache[i] && fontCache[i]->matches(fontFile, m, t)) {
            // Moves slot i to the front and shifts the newer ones down by one: with i = 2, A B C D
            // becomes C A B D.
            std::rotate(fontCache, fontCache + i, fontCache + i + 1);
            return fontCache[0].get();
        }
    }
    // Paid only after the search has failed, so a cached font costs nothing.
    if (!PageWorkBudget::payForLoad(budget, PageWorkBudget::Load::ScaledFont, 1)) return nullptr;
    std::unique_ptr<RasterFont> font = fontFile->makeFont(m, t);
    font->initCache();
    // The last slot holds the least recently used font, or null until the cache has filled.
    // Assigning to it destroys that font, so pointers to it end here; the rotation then brings the
    // new one to slot 0.
    fontCache[fontCacheSize - 1] = std::move(font);
    std::rotate(fontCache, fontCache + fontCacheSize - 1, fontCache + fontCacheSize);
    return fontCache[0].get();
}
