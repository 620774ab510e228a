/*
 * Converts colours of the three device spaces to gray, RGB and CMYK with plain arithmetic on 16.16
 * components. The colorconv functions hold the formulas, and the class methods pick the components
 * out of a ColorValue and pass them on unclipped. Clipping comes with the result, or in rgbToCmyk
 * with the complements, so stored values outside 0..1 may enter the sums.
 */
#include "content/color/DeviceColorSpaces.h"

namespace colorconv {

void grayToRgb(ColorComponent g, RgbColor* rgb) { rgb->r = rgb->g = rgb->b = clipComponent(g); }

// Gray becomes black ink alone: a gray of 0x4000 gives k = 0xC000 and no cyan, magenta or yellow.
void grayToCmyk(ColorComponent g, CmykColor* cmyk) {
    cmyk->c = cmyk->m = cmyk->y = 0;
    // Widened to 64 bits because subtracting a very negative g would overflow 32 bits.
    cmyk->k = clipComponent(int64_t(kColorComponentOne) - g);
}

ColorComponent rgbToGray(ColorComponent r, ColorComponent g, ColorComponent b) {
    // The sum is taken in double, so large components cannot overflow it, and the added 0.5 makes
    // the truncation round to nearest. Full red alone gives 19660.8 + 0.5, stored as 19661.
    return clipRealComponent(0.3 * r + 0.59 * g + 0.11 * b + 0.5);
}

ColorComponent rgbToLuminance(ColorComponent r, ColorComponent g, ColorComponent b) {
    return clipRealComponent(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
}

// Full black generation and undercolour removal: the ink shared by all three complements moves to
// k. For r, g, b = 0xC000, 0x8000, 0x4000 the complements are 0x4000, 0x8000, 0xC000, so k =
// 0x4000 and c, m, y = 0, 0x4000, 0x8000.
void rgbToCmyk(ColorComponent r, ColorComponent g, ColorComponent b, CmykColor* cmyk) {
    const ColorComponent c = clipComponent(int64_t(kColorComponentOne) - r);
    const ColorComponent m = clipComponent(int64_t(kColorComponentOne) - g);
    const ColorComponent y = clipComponent(int64_t(kColorComponentOne) - b);
    ColorComponent k = c < m ? c : m;
    if (y < k) k = y;
    // k is the smallest of the three, so none of these differences can be negative.
    cmyk->c = c - k;
    cmyk->m = m - k;
    cmyk->y = y - k;
    cmyk->k = k;
}

ColorComponent cmykToGray(ColorComponent c, ColorComponent m, ColorComponent y, ColorComponent k) {
    // Starts from white and takes away black and the weighted inks. Heavy ink drives the sum below
    // zero, which the clip turns into 0.
    return clipRealComponent((double(kColorComponentOne) - k) - 0.3 * c - 0.59 * m - 0.11 * y + 0.5);
}

// The RGB of each corner of the CMYK unit cube, indexed by c m y k as the
// bits 8 4 2 1; a colour is the weighted sum of the 16 corners.
void cmykToRgb(ColorComponent C, ColorComponent M, ColorComponent Y, ColorComponent K,
               RgbColor* rgb) {
    static const double kCorners[16][3] = {
        {1, 1, 1},
        {0.1373, 0.1216, 0.1255},
        {1, 0.949, 0},
        {0.1098, 0.102, 0},
        {0.9255, 0, 0.549},
        {0.1412, 0, 0},
        {0.9294, 0.1098, 0.1412},
        {0.1333, 0, 0},
        {0, 0.6784, 0.9373},
        {0, 0.0588, 0.1412},
        {0, 0.651, 0.3137},
        {0, 0.0745, 0},
        {0.1804, 0.1922, 0.5725},
        {0, 0, 0.0078},
        {0.2118, 0.2119, 0.2235},
        {0, 0, 0},
    };
    const double c = componentToReal(C), m = componentToReal(M);
    const double y = componentToReal(Y), k = componentToReal(K);
    const double c1 = 1 - c, m1 = 1 - m, y1 = 1 - y, k1 = 1 - k;
    double r = 0, g = 0, b = 0;
    for (int corner = 0; corner < 16; ++corner) {
        // Each ink contributes its amount where the corner has that ink and the remainder where it
        // has not, so the 16 weights add up to 1. Half cyan alone weighs corners 0 and 8 by 0.5
        // each, giving a green of (1 + 0.6784) / 2 = 0.8392.
        const double w = ((corner & 8) ? c : c1) * ((corner & 4) ? m : m1) *
                         ((corner & 2) ? y : y1) * ((corner & 1) ? k : k1);
        r += w * kCorners[corner][0];
        g += w * kCorners[corner][1];
        b += w * kCorners[corner][2];
    }
    // Inputs outside 0..1 extrapolate past the corners, so the clip is needed here. The fraction
    // is dropped, not rounded.
    rgb->r = clipRealComponent(r * 65536);
    rgb->g = clipRealComponent(g * 65536);
    rgb->b = clipRealComponent(b * 65536);
}

}  // namespace colorconv

// ---- DeviceGray ----

void DeviceGrayColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    gray->gray = clipComponent(color.components[0]);
}

void DeviceGrayColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    colorconv::grayToRgb(color.components[0], rgb);
}

void DeviceGrayColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    colorconv::grayToCmyk(color.components[0], cmyk);
}

void DeviceGrayColorSpace::getDefaultColor(ColorValue* color) const { color->components[0] = 0; }

// ---- DeviceRGB ----

void DeviceRgbColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    const ColorComponent* c = color.components;
    gray->gray = colorconv::rgbToGray(c[0], c[1], c[2]);
}

void DeviceRgbColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    rgb->r = clipComponent(color.components[0]);
    rgb->g = clipComponent(color.components[1]);
    rgb->b = clipComponent(color.components[2]);
}

void DeviceRgbColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    const ColorComponent* c = color.components;
    colorconv::rgbToCmyk(c[0], c[1], c[2], cmyk);
}

void DeviceRgbColorSpace::getDefaultColor(ColorValue* color) const {
    color->components[0] = color->components[1] = color->components[2] = 0;
}

// ---- DeviceCMYK ----

void DeviceCmykColorSpace::getGray(const ColorValue& color, GrayColor* gray) const {
    const ColorComponent* c = color.components;
    gray->gray = colorconv::cmykToGray(c[0], c[1], c[2], c[3]);
}

void DeviceCmykColorSpace::getRgb(const ColorValue& color, RgbColor* rgb) const {
    const ColorComponent* c = color.components;
    colorconv::cmykToRgb(c[0], c[1], c[2], c[3], rgb);
}

void DeviceCmykColorSpace::getCmyk(const ColorValue& color, CmykColor* cmyk) const {
    cmyk->c = clipComponent(color.components[0]);
    cmyk->m = clipComponent(color.components[1]);
    cmyk->y = clipComponent(color.components[2]);
    cmyk->k = clipComponent(color.components[3]);
}

// The initial colour is black, which in CMYK means full k with no other ink; all zeros would be
// white.
void DeviceCmykColorSpace::getDefaultColor(ColorValue* color) const {
    color->components[0] = color->components[1] = color->components[2] = 0;
    color->components[3] = kColorComponentOne;
}
