/*
 * Keeps three colour components and gives them back for every pixel; the fourth is not stored, so
 * copy passes 0 for it and getColor leaves it untouched.
 */
#include "raster/state/RasterPattern.h"

SolidColorPattern::SolidColorPattern(const RasterColor& color) {
    patternColor[0] = color.c[0];
    patternColor[1] = color.c[1];
    patternColor[2] = color.c[2];
}

std::unique_ptr<RasterPattern> SolidColorPattern::copy() const {
    RasterColor c{{patternColor[0], patternColor[1], patternColor[2], 0}};
    return std::make_unique<SolidColorPattern>(c);
}

void SolidColorPattern::getColor(int, int, RasterColor* out) const {
    out->c[0] = patternColor[0];
    out->c[1] = patternColor[1];
    out->c[2] = patternColor[2];
}
