/*
 * Computes blended colours from a source and a backdrop colour. A separable mode is a function of
 * two bytes that a template applies to each component in turn. The other four modes widen the
 * pixel to ints, recombine the saturation and luminosity of the two colours, pull the result into
 * range and store it as bytes. The table ties both kinds to mode numbers, and its last four places
 * must stay non-separable, because the closing query searches just those.
 */
#include "raster/paint/RasterBlend.h"

#include <algorithm>
#include <cmath>

namespace {

using Separable = int (*)(int s, int d);

int multiply(int s, int d) { return s * d / 255; }
int screen(int s, int d) { return s + d - s * d / 255; }
int overlay(int s, int d) { return d < 128 ? 2 * s * d / 255 : 255 + 2 * (s - 255) * (255 - d) / 255; }
int darken(int s, int d) { return std::min(s, d); }
int lighten(int s, int d) { return std::max(s, d); }
// Full source is answered first, as it would divide by 0. With s = 128, d = 100 gives 25500 / 127
// = 200, while d = 200 gives 401, capped to 255.
int colorDodge(int s, int d) { return s == 255 ? 255 : std::min(255, d * 255 / (255 - s)); }
int colorBurn(int s, int d) {
    if (s == 0) return 0;
    const int t = (255 - d) * 255 / s;
    return t > 255 ? 0 : 255 - t;
}
int hardLight(int s, int d) { return s < 128 ? 2 * s * d / 255 : 255 + 2 * (d - 255) * (255 - s) / 255; }
int softLight(int s, int d) {
    if (s < 128) return d - (255 - 2 * s) * (255 - d) * d / 65025;
    // The two curves meet at the switch: d = 63 gives 126 and d = 64 gives 127.
    const int dd = d > 63 ? int(std::sqrt(255.0 * d)) : d * ((16 * d - 3060) * d / 255 + 1020) / 255;
    return d + (2 * s - 255) * (dd - d) / 255;
}
int difference(int s, int d) { return std::abs(s - d); }
int exclusion(int s, int d) { return s + d - 2 * s * d / 255; }

template <Separable F>
void separable(const RasterColor* src, const RasterColor* dst, RasterColor* out, PixelMode) {
    for (int i = 0; i < 3; ++i) {
        out->c[i] = static_cast<uint8_t>(std::clamp(F(src->c[i], dst->c[i]), 0, 255));
    }
}

// Non-separable modes work on three ints: red, green, blue.
struct Rgb {
    int c[3];
};

int lum(const Rgb& x) {
    return static_cast<int>((x.c[2] * 0.11 + x.c[1] * 0.59) + x.c[0] * 0.3);
}

int sat(const Rgb& x) {
    return std::max({x.c[0], x.c[1], x.c[2]}) - std::min({x.c[0], x.c[1], x.c[2]});
}

// Brings a colour shifted out of range back in, keeping its luminosity. A
// divisor of 0 (the luminosity is truncated, so a grey can reach it) clamps
// the components instead.
Rgb clipColor(Rgb x) {
    const int l = lum(x);
    const int n = std::min({x.c[0], x.c[1], x.c[2]});
    const int m = std::max({x.c[0], x.c[1], x.c[2]});
    // One end at most needs mending: the components lie no more than 255 apart, and setLum shifts
    // them equally.
    if (n < 0) {
        if (l - n == 0) {
            for (int& c : x.c) c = std::clamp(c, 0, 255);
        } else {
            // Scales distances from l so that the lowest component lands on 0: (-30, 50, 100) has
            // l = 31 and becomes (0, 40, 66).
            for (int& c : x.c) c = l + (c - l) * l / (l - n);
        }
    } else if (m > 255) {
        if (m - l == 0) {
            for (int& c : x.c) c = std::clamp(c, 0, 255);
        } else {
            for (int& c : x.c) c = l + (c - l) * (255 - l) / (m - l);
        }
    }
    return x;
}

Rgb setLum(Rgb x, int l) {
    const int d = l - lum(x);
    for (int& c : x.c) c += d;
    return clipColor(x);
}

Rgb setSat(Rgb x, int s) {
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return x.c[a] < x.c[b]; });
    const int lo = x.c[order[0]], mid = x.c[order[1]], hi = x.c[order[2]];
    Rgb r{};
    // A grey has no spread to scale and stays black, which setLum then lifts to a grey. Otherwise
    // (50, 100, 200) at s = 90 becomes (0, 30, 90).
    if (hi > lo) {
        r.c[order[1]] = (mid - lo) * s / (hi - lo);
        r.c[order[2]] = s;
        r.c[order[0]] = 0;
    }
    return r;
}

Rgb rgbOf(const RasterColor* c) {
    return Rgb{{c->c[0], c->c[1], c->c[2]}};
}

void store(const Rgb& x, RasterColor* out) {
    for (int i = 0; i < 3; ++i) out->c[i] = static_cast<uint8_t>(std::clamp(x.c[i], 0, 255));
}

enum class NonSeparable { Hue, Saturation, Color, Luminosity };

template <NonSeparable K>
void nonSeparable(const RasterColor* src, const RasterColor* dst, RasterColor* out, PixelMode mode) {
    if (mode == PixelMode::Bilevel || mode == PixelMode::Gray8) {
        *out = *dst;
        return;
    }
    const Rgb s = rgbOf(src), d = rgbOf(dst);
    switch (K) {
        // Saturation is set first, since setSat moves the lowest component to 0 and so changes the
        // luminosity that setLum then restores.
        case NonSeparable::Hue: store(setLum(setSat(s, sat(d)), lum(d)), out); break;
        case NonSeparable::Saturation: store(setLum(setSat(d, sat(s)), lum(d)), out); break;
        case NonSeparable::Color: store(setLum(s, lum(d)), out); break;
        case NonSeparable::Luminosity: store(setLum(d, lum(s)), out); break;
    }
}

}  // namespace

// The order is fixed: the rasterizer also compares against entry 15 to price luminosity.
const BlendFunction blendFunctionTable[16] = {
    nullptr,
    separable<multiply>,
    separable<screen>,
    separable<overlay>,
    separable<darken>,
    separable<lighten>,
    separable<colorDodge>,
    separable<colorBurn>,
    separable<hardLight>,
    separable<softLight>,
    separable<difference>,
    separable<exclusion>,
    nonSeparable<NonSeparable::Hue>,
    nonSeparable<NonSeparable::Saturation>,
    nonSeparable<NonSeparable::Color>,
    nonSeparable<NonSeparable::Luminosity>,
};

bool blendIsNonSeparable(BlendFunction f) {
    if (!f) return false;
    for (int mode = 12; mode < 16; ++mode) {
        if (f == blendFunctionTable[mode]) return true;
    }
    return false;
}
