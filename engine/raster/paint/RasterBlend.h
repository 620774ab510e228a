// The blend modes of ISO 32000-1 11.3.5 as rasterizer blend functions, on
// byte components with integer arithmetic. blendFunctionTable is indexed by
// the blend mode number (0 Normal .. 15 Luminosity); Normal is null, which
// the paint pipe takes as plain compositing.
#pragma once

#include "raster/RasterTypes.h"

extern const BlendFunction blendFunctionTable[16];

// Whether f is one of the non-separable modes (hue, saturation, colour,
// luminosity), which work on a pixel's three components together.
bool blendIsNonSeparable(BlendFunction f);
