// Small value types shared by the rasterizer: colours, result codes, clip
// results and the blend-function hook.
#pragma once

#include <cstdint>

#include "raster/PixelMode.h"

// A colour as the rasterizer paints it: byte 0 is grey in the 1-bit and 8-bit
// modes; bytes 0, 1, 2 are red, green, blue in the 24-bit modes, whatever the
// bitmap's memory order. Byte 3 is spare.
struct RasterColor {
    uint8_t c[4];
};

// Results of the rasterizer's path and drawing operations.
enum class RasterResult {
    Done = 0,
    NoCurrentPoint = 1,
    PathEmpty = 2,
    SinglePointSubpath = 3,
    NothingSaved = 4,
    GlyphUnavailable = 6,
    ModeMismatch = 7,
    MatrixSingular = 8,
};

// Where a rectangle or span lies against the clip region.
enum class ClipResult {
    AllInside = 0,
    AllOutside = 1,
    Partial = 2,
};

// A blend of a source colour with a destination colour into a result colour,
// for the bitmap's pixel mode; null stands for the Normal blend.
using BlendFunction = void (*)(const RasterColor* src, const RasterColor* dst,
                               RasterColor* blend, PixelMode mode);
