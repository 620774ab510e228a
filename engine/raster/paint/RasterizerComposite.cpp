// Whole-bitmap operations: painting a finished bitmap through the pipe,
// flattening a bitmap with alpha onto a backdrop colour, and copying pixels
// in as fully transparent.
#include <algorithm>
#include <cstring>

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

RasterResult Rasterizer::compositeBitmap(const RasterBitmap* src, int xSrc, int ySrc, int xDest,
                                         int yDest, int w, int h, bool noClip, bool nonIsolated) {
    if (src->getMode() != bitmap->getMode()) return RasterResult::ModeMismatch;
    // A rectangle reaching outside either bitmap is cut to the part inside
    // both (a tile at the page edge is partly drawn).
    if (!clipRect(src, bitmap, &xSrc, &ySrc, &xDest, &yDest, &w, &h)) return RasterResult::Done;
    const double fa = state->fillAlpha;
    const uint8_t inputAlpha = !(fa > 0) ? 0 : fa >= 1 ? 255 : uint8_t(fa * 255.0 + 0.5);
    const bool shape = src->getAlphaPlane() != nullptr;
    RasterColor color{};
    PaintPipe pipe;
    initPipe(&pipe, xDest, yDest, nullptr, &color, inputAlpha, shape, nonIsolated);
    const RasterClip* clip = state->clip.get();
    for (int j = 0; j < h; ++j) {
        pipeSetXY(&pipe, xDest, yDest + j);
        for (int i = 0; i < w; ++i) {
            if (!noClip && !clip->testPoint(xDest + i, yDest + j)) {
                pipeIncX(&pipe);
                continue;
            }
            src->getPixel(xSrc + i, ySrc + j, color.c);
            if (shape) pipe.shape = src->getAlpha(xSrc + i, ySrc + j);
            (this->*pipe.runFunction)(&pipe);
        }
    }
    return RasterResult::Done;
}

void Rasterizer::compositeBackground(const RasterColor& c) {
    uint8_t* alphaPlane = bitmap->getAlphaPlane();
    if (!alphaPlane) return;  // nothing to flatten
    const int w = bitmap->getWidth(), h = bitmap->getHeight();
    const bool bgr = bitmap->getMode() == PixelMode::Bgr24;
    const int c0 = bgr ? c.c[2] : c.c[0];
    const int c2 = bgr ? c.c[0] : c.c[2];
    // Eight backdrop pixels in memory order, for runs of untouched pixels.
    uint8_t backdrop[24];
    for (int k = 0; k < 8; ++k) {
        backdrop[3 * k] = static_cast<uint8_t>(c0);
        backdrop[3 * k + 1] = static_cast<uint8_t>(c.c[1]);
        backdrop[3 * k + 2] = static_cast<uint8_t>(c2);
    }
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
                // pixels at a time where eight alike follow each other.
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
                int x = 0;
                for (; x + 8 <= w; x += 8) {
                    uint64_t eight;
                    std::memcpy(&eight, alpha + x, 8);
                    if (eight == ~uint64_t{0}) continue;
                    if (eight == 0) {
                        // Untouched pixels mostly still hold the backdrop
                        // the page was cleared to: left unwritten then.
                        if (std::memcmp(row + 3 * x, backdrop, sizeof backdrop) != 0) {
                            std::memcpy(row + 3 * x, backdrop, sizeof backdrop);
                        }
                        continue;
                    }
                    for (int k = 0; k < 8; ++k) flatten(x + k);
                }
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
