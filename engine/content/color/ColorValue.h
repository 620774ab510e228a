// The colour values of the content layer: components in 16.16 fixed point
// (0x10000 is 1.0), a colour of up to 32 components, and the gray, RGB and
// CMYK results of colour conversion.
//
// Components are not limited to 0..1 while stored; every conversion clips its
// results to 0..0x10000. Conversions from reals saturate instead of
// overflowing, and a value that is not a number becomes 0.
#pragma once

#include <cstdint>

#include "foundation/Saturate.h"

typedef int32_t ColorComponent;

constexpr int kMaxColorComponents = 32;
constexpr ColorComponent kColorComponentOne = 0x10000;

// All components start at 0.
struct ColorValue {
    ColorComponent components[kMaxColorComponents] = {};
};

struct GrayColor {
    ColorComponent gray = 0;
};

struct RgbColor {
    ColorComponent r = 0;
    ColorComponent g = 0;
    ColorComponent b = 0;
};

struct CmykColor {
    ColorComponent c = 0;
    ColorComponent m = 0;
    ColorComponent y = 0;
    ColorComponent k = 0;
};

// Clips a component to 0..0x10000.
inline ColorComponent clipComponent(int64_t c) {
    return c < 0 ? 0 : c > kColorComponentOne ? kColorComponentOne : static_cast<ColorComponent>(c);
}

// Truncates a real number of component units toward zero and clips it to
// 0..0x10000 (not a number gives 0).
inline ColorComponent clipRealComponent(double units) {
    if (!(units > 0)) return 0;
    if (units >= kColorComponentOne) return kColorComponentOne;
    return static_cast<ColorComponent>(units);
}

// The raw truncation of a real number of component units, saturated to the
// 32-bit range (not a number gives 0).
inline ColorComponent saturateComponent(double units) { return saturatingInt(units); }

// A real number (1.0 = full) as a component, truncated toward zero.
inline ColorComponent realToComponent(double x) { return saturateComponent(x * 65536.0); }

// A component as a real number.
inline double componentToReal(ColorComponent c) { return c * 1.52587890625e-05; }

// A component as a byte 0..255 (rounded), the value clipped first.
inline uint8_t componentToByte(ColorComponent c) {
    return static_cast<uint8_t>((static_cast<uint32_t>(clipComponent(c)) * 255u + 0x8000u) >> 16);
}
