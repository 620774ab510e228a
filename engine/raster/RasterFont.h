// RasterFont: a font at one transform, as the rasterizer asks it for glyph
// bitmaps. Only the operation the rasterizer calls is declared here; the font
// engine's implementations add their caches and outlines.
#pragma once

struct GlyphBitmap;

class RasterFont {
public:
    virtual ~RasterFont() = default;
    // The glyph of a character code at a sub-pixel position (xFrac, yFrac in
    // quarters of a pixel); false when the font has none.
    virtual bool getGlyph(int code, int xFrac, int yFrac, GlyphBitmap* glyph) = 0;
};
