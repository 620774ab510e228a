// FontEngine: the rasterizer's font layer. It owns the FreeType engine and a
// cache of the most recently used scaled fonts (fontCacheSize of them, slot 0
// the newest); font files live as long as a cached font uses them. Whoever
// holds a reference to a font file of the engine releases it before the
// engine is deleted.
#pragma once

#include <cstdint>
#include <memory>

#include "raster/fonts/FontFileId.h"
#include "raster/fonts/FontSource.h"
#include "raster/fonts/LazyGlyphMap.h"

class FreeTypeFontEngine;
class PageWorkBudget;
class RasterFont;
class RasterFontFile;

class FontEngine {
public:
    // Scaled fonts kept: enough for every font and size of a page of a
    // typeset document (a LaTeX page may use several dozen), so that a page
    // never loads or renders again what it used a moment before; the glyph
    // caches of all of them together stay within
    // RasterFont::allFontsCacheBudget.
    static constexpr int fontCacheSize = 64;

    FontEngine(bool enableFreeType, bool hintingDisabled, bool antialias);
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // The font file of a cached font whose id matches, or null.
    RasterFontFile* getFontFile(const FontFileId* id) const;

    // The loaders of FreeTypeFontEngine. Each takes over the id, the source
    // and the map whatever the outcome; null (having discarded what they
    // were handed) when there is no FreeType engine or loading fails.
    RasterFontFile* loadType1Font(std::unique_ptr<FontFileId> id, FontSource source,
                                  const char* const* encoding);
    RasterFontFile* loadType1FontByUnicode(std::unique_ptr<FontFileId> id, FontSource source,
                                           const uint32_t* unicodes, int count);
    RasterFontFile* loadCidFont(std::unique_ptr<FontFileId> id, FontSource source);
    RasterFontFile* loadOpenTypeCidFont(std::unique_ptr<FontFileId> id, FontSource source,
                                        MemArray<int> cidToGid, int cidToGidLength);
    RasterFontFile* loadTrueTypeFont(std::unique_ptr<FontFileId> id, FontSource source,
                                     int faceIndex, MemArray<int> codeToGid, int codeToGidLength);
    RasterFontFile* loadPreparedTrueTypeFont(std::unique_ptr<FontFileId> id, FontSource program,
                                             int faceIndex, MemArray<int> codeToGid,
                                             int codeToGidLength,
                                             std::unique_ptr<LazyGlyphMap> lazyMap);

    // The font of a file at a text matrix (font size and horizontal scaling
    // included, 4 entries) under the current matrix (6 entries), from the
    // cache or newly made. The cache owns it. A font to be made is paid for
    // first from budget (when given): null when the page cannot afford it.
    RasterFont* getFont(RasterFontFile* fontFile, const double* textMatrix,
                        const double* currentMatrix, PageWorkBudget* budget = nullptr);

    // The fonts in cache order (for inspection): slot i, or null.
    RasterFont* getCachedFont(int i) const { return fontCache[i].get(); }
    bool hasFreeType() const { return freeTypeEngine != nullptr; }

private:
    std::unique_ptr<RasterFont> fontCache[fontCacheSize];
    std::unique_ptr<FreeTypeFontEngine> freeTypeEngine;
};
