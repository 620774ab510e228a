// FreeTypeFont: a FreeTypeFontFile at one transform. Glyph bitmaps are
// rendered by FreeType at a pixel size taken from the matrix, with the rest
// of the matrix applied as a FreeType transform; outlines are loaded the
// same way and scaled back to text-space units.
#pragma once

#include <climits>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "raster/fonts/RasterFont.h"

class FreeTypeFontFile;

class FreeTypeFont : public RasterFont {
public:
    // Most bytes of one rendered glyph bitmap, a cache slot's: a larger
    // glyph is not rendered (glyphTooLarge), its outline is filled instead.
    static constexpr int64_t maxGlyphBytes = maxSlotBytes;
    // Largest pixel size a font is scaled to (FreeType's own limit).
    static constexpr int maxPixelSize = 0xFFFF;
    // The most points an outline of FreeType's holds: a load that would
    // make more fails.
    static constexpr int maxOutlinePoints = FT_OUTLINE_POINTS_MAX;

    FreeTypeFont(FreeTypeFontFile* fontFile, const double* matrix, const double* textMatrix);
    ~FreeTypeFont() override;

    // Glyphs are rendered at horizontal sub-pixel positions only: the
    // vertical fraction is dropped before the cache is asked, so that one
    // cached bitmap serves every vertical position.
    bool getGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph) override;
    bool makeGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph) override;
    RasterPath* getGlyphPath(int code) override;
    bool glyphUnloadable(int code) const override;

    // The size in pixels the font was set up with.
    int getPixelSize() const { return pixelSize; }

private:
    // Makes the font's size current on the shared face and loads a glyph
    // under a transform, without hinting when the hinted load fails; false
    // when neither loads (the glyph is then remembered as one the program
    // cannot give, and not asked for again).
    bool loadGlyph(int code, FT_Matrix* transform, FT_Vector* offset, FT_Int32 flags);
    // The bytes of a bitmap of w x h pixels at this font's depth.
    int64_t bitmapBytes(int64_t w, int64_t h) const;

    FreeTypeFontFile* ftFile;
    FT_Size sizeObj = nullptr;
    FT_Matrix glyphTransform{};
    FT_Matrix outlineTransform{};
    double textScale = 0;
    int pixelSize = 1;
};
