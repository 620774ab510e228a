// GlyphBitmap: one rendered glyph as the rasterizer paints it. The glyph
// origin lies x pixels right of and y pixels below the bitmap's top-left
// pixel. Rows run from the top: w coverage bytes per row when anti-aliased,
// else (w + 7) >> 3 bytes of 1-bit pixels, most significant bit first.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"

struct GlyphBitmap {
    int x = 0, y = 0;
    int w = 0, h = 0;
    int antialiased = 0;
    const uint8_t* data = nullptr;
    MemArray<uint8_t> ownedData;  // data when the glyph holds them; null for a cache's
};
