// Whole-bitmap operations: painting a finished bitmap through the pipe,
// flattening a bitmap with alpha onto a backdrop colour, and copying pixels
// in as fully transparent.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/RasterBitmap.h"
#include "raster/state/RasterClip.h"
#include "raster/RasterMath.h"
#include "raster/state/RasterState.h"
#include "raster/paint/Rasterizer.h"

namespace {

bool rectInside(const RasterBitmap* b, int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && int64_t(x) + w <= b->getWidth() &&
           int64_t(y) + h <= b->getHeight();
}

// Cuts a copy rectangle to the parts of source and destination that exist;
// false when nothing is left.
bool clipRect(const RasterBitmap* src, const RasterBitmap* dst, int* xSrc, int* ySrc, int* xDest,
              int* yDest, int* w, int* h) {
    int64_t sx = *xSrc, sy = *ySrc, dx = *xDest, dy = *yDest, cw = *w, ch = *h;
    // Raise whichever start is negative (both starts move together).
    if (sx < 0 || dx < 0) {
        const int64_t k = -std::min(sx, dx);
        sx += k, dx += k, cw -= k;
    }
    if (sy < 0 || dy < 0) {
        const int64_t k = -std::min(sy, dy);
        sy += k, dy += k, ch -= k;
    }
    cw = std::min({cw, int64_t(src->getWidth()) - sx, int64_t(dst->getWidth()) - dx});
    ch = std::min({ch, int64_t(src->getHeight()) - sy, int64_t(dst->getHeight()) - dy});
    if (cw <= 0 || ch <= 0) return false;
    *xSrc = int(sx), *ySrc = int(sy), *xDest = int(dx), *yDest = int(dy), *w = int(cw), *h = int(ch);
    return true;
}

}  // namespace

void Rasterizer::initCompositePipe(PaintPipe* pipe, int x, int y, const RasterColor* color, bool shape,
                                   bool nonIsolated) {
    const double fa = state->fillAlpha;
    const uint8_t inputAlpha = !(fa > 0) ? 0 : fa >= 1 ? 255 : uint8_t(fa * 255.0 + 0.5);
    initPipe(pipe, x, y, nullptr, color, inputAlpha, shape, nonIsolated);
}

int64_t Rasterizer::compositePixelWeight(bool shape, bool nonIsolated, int64_t pixelWeight) {
    RasterColor color{};
    PaintPipe pipe;
    initCompositePipe(&pipe, 0, 0, &color, shape, nonIsolated);
    return std::max(pixelWeight, pipeWeight(pipe));
}

RasterResult Rasterizer::compositeBitmap(const RasterBitmap* src, int xSrc, int ySrc, int xDest,
                                         int yDest, int w, int h, bool noClip, bool nonIsolated,
                                         int64_t pixelWeight) {
    if (src->getMode() != bitmap->getMode()) return RasterResult::ModeMismatch;
    // A rectangle reaching outside either bitmap is cut to the part inside
    // both (a tile at the page edge is partly drawn).
    if (!clipRect(src, bitmap, &xSrc, &ySrc, &xDest, &yDest, &w, &h)) return RasterResult::Done;
    // A rectangle wholly inside the clip's is not tested pixel by pixel.
    if (!noClip) {
        const ClipResult r = state->clip->testRect(xDest, yDest, xDest + w - 1, yDest + h - 1);
        if (r == ClipResult::AllOutside) return RasterResult::Done;
        noClip = r == ClipResult::AllInside;
    }
    const bool shape = src->getAlphaPlane() != nullptr;
    RasterColor color{};
    PaintPipe pipe;
    initCompositePipe(&pipe, xDest, yDest, &color, shape, nonIsolated);
    if (!affordPixels(int64_t(w) * h, std::max(pixelWeight, pipeWeight(pipe))) ||
        (!noClip && !affordClipRows(yDest, yDest + h - 1))) {
        return RasterResult::Done;
    }
    // The pixels the source leaves blank (a pattern cell around its shapes,
    // a group around its objects) are passed over, eight at a time, where
    // the pipe would leave them as they are.
    const bool skipBlank = shape && pipeSkipsBlankShapes(&pipe);
    for (int j = 0; j < h; ++j) {
        pipeSetXY(&pipe, xDest, yDest + j);
        // The clip's answer for the row's pixels, at once (the rectangle
        // lies within both bitmaps).
        const uint8_t* in = noClip ? nullptr : clipRow(xDest, xDest + w - 1, yDest + j);
        const uint8_t* shapes =
            skipBlank ? src->getAlphaPlane() + int64_t(ySrc + j) * src->getWidth() + xSrc : nullptr;
        // A row of a bitmap of 8 or 24 bits through a shape run: its colours
        // read in place, and blended sixteen pixels at a time where only
        // their shapes enter the blend.
        if (shapes && src->getMode() != PixelMode::Bilevel) {
            const int bytes = src->getMode() == PixelMode::Gray8 ? 1 : 3;
            const uint8_t* colors =
                src->getFirstRow() + int64_t(ySrc + j) * src->getRowStride() + int64_t(bytes) * xSrc;
            if (compositeShapeRow(&pipe, colors, shapes, in, w)) continue;
        }
        int i = 0;
        while (i < w) {
            if (shapes && !shapes[i]) {
                int k = i + 1;
                for (uint64_t eight = 0; k + 8 <= w; k += 8) {
                    std::memcpy(&eight, shapes + k, 8);
                    if (eight) break;
                }
                while (k < w && !shapes[k]) ++k;
                if (k == w) break;
                i = k;
                pipeSetXY(&pipe, xDest + i, yDest + j);
            }
            if (in && !in[i]) {
                pipeIncX(&pipe);
                ++i;
                continue;
            }
            src->getPixel(xSrc + i, ySrc + j, color.c);
            if (shape) pipe.shape = src->getAlpha(xSrc + i, ySrc + j);
            (this->*pipe.runFunction)(&pipe);
            ++i;
        }
    }
    return RasterResult::Done;
}

namespace {

// 32 pixels of 24 bits (p) over the backdrop (32 pixels in memory order)
// by their alphas: each byte becomes div255(p * a + (255 - a) * backdrop),
// which keeps p where a is 255 and gives the backdrop where a is 0. Sixteen
// bytes at a time in 16-bit lanes, where the sum (at most 255 * 255) and
// div255's own steps fit.
void blendOverBackdrop(uint8_t* p, const uint8_t* alpha, const uint8_t* backdrop) {
    uint8_t a3[96];
    for (int k = 0; k < 32; ++k) a3[3 * k] = a3[3 * k + 1] = a3[3 * k + 2] = alpha[k];
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(0x80);
    auto lanes = [&](__m128i pv, __m128i av, __m128i cv) {
        __m128i x = _mm_add_epi16(_mm_mullo_epi16(pv, av), _mm_mullo_epi16(_mm_sub_epi16(full, av), cv));
        x = _mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), half);
        return _mm_srli_epi16(x, 8);
    };
    for (int j = 0; j < 96; j += 16) {
        const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a3 + j));
        const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(backdrop + j));
        const __m128i lo = lanes(_mm_unpacklo_epi8(pv, zero), _mm_unpacklo_epi8(av, zero),
                                 _mm_unpacklo_epi8(cv, zero));
        const __m128i hi = lanes(_mm_unpackhi_epi8(pv, zero), _mm_unpackhi_epi8(av, zero),
                                 _mm_unpackhi_epi8(cv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j), _mm_packus_epi16(lo, hi));
    }
#else
    for (int j = 0; j < 96; ++j) {
        p[j] = static_cast<uint8_t>(div255(p[j] * a3[j] + (255 - a3[j]) * backdrop[j]));
    }
#endif
}

}  // namespace

void Rasterizer::compositeBackground(const RasterColor& c) {
    uint8_t* alphaPlane = bitmap->getAlphaPlane();
    if (!alphaPlane) return;  // nothing to flatten
    const int w = bitmap->getWidth(), h = bitmap->getHeight();
    spendPixels(int64_t(w) * h);
    const bool bgr = bitmap->getMode() == PixelMode::Bgr24;
    const int c0 = bgr ? c.c[2] : c.c[0];
    const int c2 = bgr ? c.c[0] : c.c[2];
    // 32 backdrop pixels in memory order, for runs of untouched pixels; as
    // words, 8 pixels are 3 of them (the pattern repeats every 24 bytes).
    uint8_t backdrop[96];
    for (int k = 0; k < 32; ++k) {
        backdrop[3 * k] = static_cast<uint8_t>(c0);
        backdrop[3 * k + 1] = static_cast<uint8_t>(c.c[1]);
        backdrop[3 * k + 2] = static_cast<uint8_t>(c2);
    }
    uint64_t backdropWords[12];
    std::memcpy(backdropWords, backdrop, sizeof backdrop);
    // Whether n words of p hold the backdrop.
    auto holdsBackdrop = [&](const uint8_t* p, int n) {
        uint64_t diff = 0;
        for (int k = 0; k < n; ++k) {
            uint64_t v;
            std::memcpy(&v, p + 8 * k, 8);
            diff |= v ^ backdropWords[k];
        }
        return diff == 0;
    };
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bitmap->getFirstRow() + int64_t(y) * bitmap->getRowStride();
        uint8_t* alpha = alphaPlane + int64_t(y) * w;
        switch (bitmap->getMode()) {
            case PixelMode::Bilevel:
                for (int x = 0; x < w; ++x) {
                    const int a = alpha[x];
                    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
                    const int d = (row[x >> 3] & bit) ? 255 : 0;
                    const int v = div255(d * a + (255 - a) * c.c[0]);
                    if (v >= 128) {
                        row[x >> 3] |= bit;
                    } else {
                        row[x >> 3] &= static_cast<uint8_t>(~bit);
                    }
                }
                break;
            case PixelMode::Gray8:
                for (int x = 0; x < w; ++x) {
                    const int a = alpha[x];
                    if (a == 255) continue;
                    row[x] = static_cast<uint8_t>(div255((255 - a) * c.c[0] + row[x] * a));
                }
                break;
            case PixelMode::Rgb24:
            case PixelMode::Bgr24: {
                // Most of a page is either painted over (kept as it is) or
                // untouched (the backdrop); both give what the blend below
                // gives, without its three divisions, and are taken eight
                // or 32 pixels at a time where so many alike follow each
                // other.
                auto flatten = [&](int x) {
                    const int a = alpha[x];
                    uint8_t* p = row + 3 * x;
                    if (a == 255) return;
                    if (a == 0) {
                        p[0] = static_cast<uint8_t>(c0);
                        p[1] = static_cast<uint8_t>(c.c[1]);
                        p[2] = static_cast<uint8_t>(c2);
                        return;
                    }
                    p[0] = static_cast<uint8_t>(div255(p[0] * a + (255 - a) * c0));
                    p[1] = static_cast<uint8_t>(div255(p[1] * a + (255 - a) * c.c[1]));
                    p[2] = static_cast<uint8_t>(div255(p[2] * a + (255 - a) * c2));
                };
                // Untouched pixels mostly still hold the backdrop the page
                // was cleared to: they are compared a word at a time and
                // left unwritten then.
                auto eightAt = [&](int x) {
                    uint64_t eight;
                    std::memcpy(&eight, alpha + x, 8);
                    if (eight == ~uint64_t{0}) return;
                    if (eight == 0) {
                        if (!holdsBackdrop(row + 3 * x, 3)) std::memcpy(row + 3 * x, backdrop, 24);
                        return;
                    }
                    for (int k = 0; k < 8; ++k) flatten(x + k);
                };
                int x = 0;
                // Runs of 32 alike at once.
                for (; x + 32 <= w; x += 32) {
                    uint64_t a[4];
                    std::memcpy(a, alpha + x, 32);
                    if ((a[0] & a[1] & a[2] & a[3]) == ~uint64_t{0}) continue;
                    if ((a[0] | a[1] | a[2] | a[3]) == 0) {
                        if (!holdsBackdrop(row + 3 * x, 12)) std::memcpy(row + 3 * x, backdrop, 96);
                        continue;
                    }
                    blendOverBackdrop(row + 3 * x, alpha + x, backdrop);
                }
                for (; x + 8 <= w; x += 8) eightAt(x);
                for (; x < w; ++x) flatten(x);
                break;
            }
        }
        // The flattened row is opaque.
        std::memset(alpha, 255, size_t(w));
    }
}

RasterResult Rasterizer::blitTransparent(const RasterBitmap* src, int xSrc, int ySrc, int xDest,
                                         int yDest, int w, int h) {
    if (src->getMode() != bitmap->getMode()) return RasterResult::ModeMismatch;
    if (!rectInside(src, xSrc, ySrc, w, h) || !rectInside(bitmap, xDest, yDest, w, h)) {
        return RasterResult::Done;
    }
    spendPixels(int64_t(w) * h);
    for (int j = 0; j < h; ++j) {
        const uint8_t* s = src->getFirstRow() + int64_t(ySrc + j) * src->getRowStride();
        uint8_t* d = bitmap->getFirstRow() + int64_t(yDest + j) * bitmap->getRowStride();
        switch (bitmap->getMode()) {
            case PixelMode::Bilevel:
                for (int i = 0; i < w; ++i) {
                    const int sx = xSrc + i, dx = xDest + i;
                    const uint8_t bit = static_cast<uint8_t>(0x80 >> (dx & 7));
                    if (s[sx >> 3] & (0x80 >> (sx & 7))) {
                        d[dx >> 3] |= bit;
                    } else {
                        d[dx >> 3] &= static_cast<uint8_t>(~bit);
                    }
                }
                break;
            case PixelMode::Gray8:
                std::memcpy(d + xDest, s + xSrc, size_t(w));
                break;
            default:
                std::memcpy(d + 3 * int64_t(xDest), s + 3 * int64_t(xSrc), size_t(w) * 3);
                break;
        }
        if (bitmap->getAlphaPlane()) {
            std::memset(bitmap->getAlphaPlane() + int64_t(yDest + j) * bitmap->getWidth() + xDest, 0,
                        size_t(w));
        }
    }
    return RasterResult::Done;
}
