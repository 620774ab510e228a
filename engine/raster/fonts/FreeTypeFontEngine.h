// FreeTypeFontEngine: the FreeType library instance of a FontEngine and the
// loaders that open font programs as faces, preparing them the way each kind
// needs (glyph-name maps for Type 1, CID maps, repaired TrueType programs).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

#include "raster/fonts/FontFileId.h"
#include "raster/fonts/FontSource.h"
#include "raster/fonts/LazyGlyphMap.h"

class RasterFontFile;

class FreeTypeFontEngine {
public:
    // A new engine, or null when FreeType does not start.
    static std::unique_ptr<FreeTypeFontEngine> init(bool antialias, bool hintingDisabled);
    ~FreeTypeFontEngine();
    FreeTypeFontEngine(const FreeTypeFontEngine&) = delete;
    FreeTypeFontEngine& operator=(const FreeTypeFontEngine&) = delete;

    // Every loader takes over id, source and map whatever the outcome and
    // returns a font file holding one reference for the caller, or null.
    // Type 1, bare CFF and 8-bit OpenType CFF programs; encoding: 256 glyph
    // names, null entries where the encoding has none.
    RasterFontFile* loadType1Font(std::unique_ptr<FontFileId> id, FontSource source,
                                  const char* const* encoding);
    // A Type 1 program standing in for a CID font: code c shows the glyph
    // of Unicode value unicodes[c] (0: none) in the program's Unicode
    // character map; the values stay the caller's.
    RasterFontFile* loadType1FontByUnicode(std::unique_ptr<FontFileId> id, FontSource source,
                                           const uint32_t* unicodes, int count);
    // CID-keyed CFF programs, bare.
    RasterFontFile* loadCidFont(std::unique_ptr<FontFileId> id, FontSource source);
    // CID-keyed OpenType CFF programs, with an optional CID-to-glyph map.
    RasterFontFile* loadOpenTypeCidFont(std::unique_ptr<FontFileId> id, FontSource source,
                                        MemArray<int> cidToGid, int cidToGidLength);
    // TrueType programs (faceIndex selects the font of a collection), with
    // an optional code-to-glyph map. The program is read, repaired where it
    // needs it, and the repaired copy is what FreeType opens.
    RasterFontFile* loadTrueTypeFont(std::unique_ptr<FontFileId> id, FontSource source,
                                     int faceIndex, MemArray<int> codeToGid, int codeToGidLength);
    // A TrueType program already as the rasterizer takes it (an installed
    // font's repaired copy), opened as it is, with a code-to-glyph map or a
    // lazy one (either may be null).
    RasterFontFile* loadPreparedTrueTypeFont(std::unique_ptr<FontFileId> id, FontSource program,
                                             int faceIndex, MemArray<int> codeToGid,
                                             int codeToGidLength,
                                             std::unique_ptr<LazyGlyphMap> lazyMap);

    FT_Library getLibrary() const { return library; }
    bool getAntialias() const { return antialias; }
    bool getHintingDisabled() const { return hintingDisabled; }

private:
    FreeTypeFontEngine(FT_Library library, bool antialias, bool hintingDisabled);
    RasterFontFile* loadOpenTypeCidFont(std::unique_ptr<FontFileId> id, FontSource source,
                                        MemArray<int> cidToGid, int cidToGidLength, bool openType);
    // The CID-to-glyph map of a CID-keyed CFF program, bare or in an
    // OpenType font; null when none can be made.
    MemArray<int> makeCffCidMap(const FontSource& source, bool openType, int* length) const;

    bool antialias;
    bool hintingDisabled;
    FT_Library library;
    // CIDs serve as glyph indices of CID-keyed CFF faces (FreeType after
    // 2.1.7); otherwise the loaders build a CID-to-glyph map.
    bool useCids;
};
