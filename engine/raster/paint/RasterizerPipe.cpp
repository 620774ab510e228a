// The paint pipe: one pixel of source colour and alpha composited onto the
// target bitmap, through the transfer tables and, for 1-bit targets, the
// halftone screen. Products of two bytes are reduced with div255.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/state/HalftoneScreen.h"
#include "raster/RasterBitmap.h"
#include "raster/state/RasterClip.h"
#include "raster/RasterMath.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"
#include "raster/paint/Rasterizer.h"

namespace {

constexpr ResultColorRule kOpaqueRules[4] = {ResultColorRule::OpaqueGray, ResultColorRule::OpaqueGray,
                                             ResultColorRule::OpaqueRgb, ResultColorRule::OpaqueRgb};
constexpr ResultColorRule kAlphaRules[4] = {ResultColorRule::AlphaGray, ResultColorRule::AlphaGray,
                                            ResultColorRule::AlphaRgb, ResultColorRule::AlphaRgb};
constexpr ResultColorRule kBlendRules[4] = {ResultColorRule::AlphaBlendGray,
                                            ResultColorRule::AlphaBlendGray,
                                            ResultColorRule::AlphaBlendRgb,
                                            ResultColorRule::AlphaBlendRgb};

inline int clip255(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

}  // namespace

void Rasterizer::pipeSetXY(PaintPipe* pipe, int x, int y) {
    pipe->pipeX = x;
    pipe->pipeY = y;
    if (state->softMask) {
        pipe->softMaskPtr = state->softMask->getFirstRow() +
                            int64_t(y) * state->softMask->getRowStride() + x;
    }
    uint8_t* row = bitmap->getFirstRow() + int64_t(y) * bitmap->getRowStride();
    switch (bitmap->getMode()) {
        case PixelMode::Bilevel:
            pipe->destColorPtr = row + (x >> 3);
            pipe->destColorMask = 0x80 >> (x & 7);
            break;
        case PixelMode::Gray8:
            pipe->destColorPtr = row + x;
            break;
        default:
            pipe->destColorPtr = row + 3 * int64_t(x);
            break;
    }
    uint8_t* alpha = bitmap->getAlphaPlane();
    pipe->destAlphaPtr = alpha ? alpha + int64_t(y) * bitmap->getWidth() + x : nullptr;
    pipe->groupAlphaPtr = nullptr;
    if (state->nonIsolatedTarget && groupAlphaBitmap && groupAlphaBitmap->getAlphaPlane()) {
        pipe->groupAlphaPtr = groupAlphaBitmap->getAlphaPlane() +
                              int64_t(groupAlphaY + y) * groupAlphaBitmap->getWidth() +
                              (groupAlphaX + x);
    }
}

void Rasterizer::initPipe(PaintPipe* pipe, int x, int y, const RasterPattern* pattern,
                          const RasterColor* color, uint8_t inputAlpha, bool usesShape,
                          bool nonIsolatedGroup) {
    pipeSetXY(pipe, x, y);
    if (pattern) {
        pattern->getColor(x, y, &pipe->sourceColorValue);
        pipe->sourceColor = &pipe->sourceColorValue;
    } else {
        pipe->sourceColor = color;
    }
    pipe->inputAlpha = inputAlpha;
    pipe->usesShape = usesShape;
    pipe->nonIsolatedGroup = nonIsolatedGroup;
    pipe->shape = 0;
    const bool softMask = state->softMask != nullptr;
    pipe->opaque = inputAlpha == 255 && !softMask && !usesShape && !state->nonIsolatedTarget &&
                   !nonIsolatedGroup;
    const int mode = static_cast<int>(bitmap->getMode());
    pipe->resultRule = pipe->opaque ? kOpaqueRules[mode]
                       : state->blendFunction ? kBlendRules[mode]
                                              : kAlphaRules[mode];
    const bool hasAlpha = bitmap->getAlphaPlane() != nullptr;
    const bool groupAlphaInUse = state->nonIsolatedTarget && groupAlphaBitmap &&
                                 groupAlphaBitmap->getAlphaPlane();
    pipe->runFunction = &Rasterizer::runPipe;
    if (pipe->opaque && !state->blendFunction) {
        switch (bitmap->getMode()) {
            case PixelMode::Bilevel:
                if (!hasAlpha) pipe->runFunction = &Rasterizer::runPipeOpaqueBilevel;
                break;
            case PixelMode::Gray8:
                if (hasAlpha) pipe->runFunction = &Rasterizer::runPipeOpaqueGray8;
                break;
            case PixelMode::Rgb24:
                if (hasAlpha) pipe->runFunction = &Rasterizer::runPipeOpaqueRgb24;
                break;
            case PixelMode::Bgr24:
                if (hasAlpha) pipe->runFunction = &Rasterizer::runPipeOpaqueBgr24;
                break;
        }
    } else if (!pipe->opaque && !softMask && usesShape && !groupAlphaInUse &&
               !state->blendFunction && !nonIsolatedGroup) {
        switch (bitmap->getMode()) {
            case PixelMode::Bilevel:
                if (!hasAlpha) pipe->runFunction = &Rasterizer::runPipeShapeBilevel;
                break;
            case PixelMode::Gray8:
                if (hasAlpha) pipe->runFunction = &Rasterizer::runPipeShapeGray8;
                break;
            case PixelMode::Rgb24:
                if (hasAlpha) pipe->runFunction = &Rasterizer::runPipeShapeRgb24;
                break;
            case PixelMode::Bgr24:
                if (hasAlpha) pipe->runFunction = &Rasterizer::runPipeShapeBgr24;
                break;
        }
    }
}

// Steps the destination pointers to the next pixel (not the soft-mask and
// group-alpha pointers, which move where they are read).
inline void Rasterizer::pipeAdvance(PaintPipe* pipe) {
    switch (bitmap->getMode()) {
        case PixelMode::Bilevel:
            pipe->destColorMask >>= 1;
            if (pipe->destColorMask == 0) {
                pipe->destColorMask = 0x80;
                ++pipe->destColorPtr;
            }
            break;
        case PixelMode::Gray8:
            ++pipe->destColorPtr;
            break;
        default:
            pipe->destColorPtr += 3;
            break;
    }
    if (pipe->destAlphaPtr) ++pipe->destAlphaPtr;
    ++pipe->pipeX;
}

void Rasterizer::pipeIncX(PaintPipe* pipe) {
    if (state->softMask) ++pipe->softMaskPtr;
    if (pipe->groupAlphaPtr) ++pipe->groupAlphaPtr;
    pipeAdvance(pipe);
}

// Sets (white) or clears (black) the current 1-bit pixel against the screen.
inline void Rasterizer::halftoneWrite(PaintPipe* pipe, int gray) {
    const HalftoneScreen* s = state->screen.get();
    const int t = s->thresholds[((pipe->pipeY & s->sizeMask) << s->sizeLog2) +
                                (pipe->pipeX & s->sizeMask)];
    if (gray >= t) {
        *pipe->destColorPtr |= static_cast<uint8_t>(pipe->destColorMask);
    } else {
        *pipe->destColorPtr &= static_cast<uint8_t>(~pipe->destColorMask);
    }
}

void Rasterizer::runPipe(PaintPipe* pipe) {
    const PixelMode mode = bitmap->getMode();
    const uint8_t* src = pipe->sourceColor->c;
    const RasterState* st = state.get();
    if (pipe->opaque && !st->blendFunction) {
        switch (mode) {
            case PixelMode::Bilevel: halftoneWrite(pipe, st->transferGray[src[0]]); break;
            case PixelMode::Gray8: pipe->destColorPtr[0] = st->transferGray[src[0]]; break;
            case PixelMode::Rgb24:
                pipe->destColorPtr[0] = st->transferRed[src[0]];
                pipe->destColorPtr[1] = st->transferGreen[src[1]];
                pipe->destColorPtr[2] = st->transferBlue[src[2]];
                break;
            case PixelMode::Bgr24:
                pipe->destColorPtr[0] = st->transferBlue[src[2]];
                pipe->destColorPtr[1] = st->transferGreen[src[1]];
                pipe->destColorPtr[2] = st->transferRed[src[0]];
                break;
        }
        if (pipe->destAlphaPtr) *pipe->destAlphaPtr = 255;
        pipeAdvance(pipe);
        return;
    }

    // Destination colour and alpha.
    int dst[3] = {0, 0, 0};
    int comps = 3;
    switch (mode) {
        case PixelMode::Bilevel:
            dst[0] = (*pipe->destColorPtr & pipe->destColorMask) ? 255 : 0;
            comps = 1;
            break;
        case PixelMode::Gray8:
            dst[0] = pipe->destColorPtr[0];
            comps = 1;
            break;
        case PixelMode::Rgb24:
            dst[0] = pipe->destColorPtr[0];
            dst[1] = pipe->destColorPtr[1];
            dst[2] = pipe->destColorPtr[2];
            break;
        case PixelMode::Bgr24:
            dst[0] = pipe->destColorPtr[2];
            dst[1] = pipe->destColorPtr[1];
            dst[2] = pipe->destColorPtr[0];
            break;
    }
    const int aDst = pipe->destAlphaPtr ? *pipe->destAlphaPtr : 255;

    // Source alpha.
    int aSrc;
    if (st->softMask) {
        const int m = *pipe->softMaskPtr++;
        aSrc = pipe->usesShape ? div255(div255(pipe->inputAlpha * m) * pipe->shape)
                               : div255(pipe->inputAlpha * m);
    } else {
        aSrc = pipe->usesShape ? div255(pipe->shape * pipe->inputAlpha) : pipe->inputAlpha;
    }

    // Source colour, corrected for a non-isolated group painted onto its
    // backdrop.
    int s[3] = {src[0], src[1], src[2]};
    if (pipe->nonIsolatedGroup && pipe->shape != 0) {
        const int t = (aDst * 255) / pipe->shape - aDst;
        for (int i = 0; i < comps; ++i) s[i] = clip255(s[i] + ((s[i] - dst[i]) * t) / 255);
    }

    int bl[3] = {0, 0, 0};
    if (st->blendFunction) {
        RasterColor sc{{uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), 0}};
        RasterColor dc{{uint8_t(dst[0]), uint8_t(dst[1]), uint8_t(dst[2]), 0}};
        RasterColor out{};
        st->blendFunction(&sc, &dc, &out, mode);
        bl[0] = out.c[0];
        bl[1] = out.c[1];
        bl[2] = out.c[2];
    }

    int aRes, alphaI, alphaIm1;
    if (pipe->opaque) {
        aRes = alphaI = alphaIm1 = 255;
    } else {
        aRes = aSrc + aDst - div255(aSrc * aDst);
        if (pipe->groupAlphaPtr) {
            const int a0 = *pipe->groupAlphaPtr++;
            alphaI = a0 + aRes - div255(aRes * a0);
            alphaIm1 = a0 + aDst - div255(a0 * aDst);
        } else {
            alphaI = aRes;
            alphaIm1 = aDst;
        }
    }

    const uint8_t* gray = st->transferGray;
    const uint8_t* tables[3] = {st->transferRed, st->transferGreen, st->transferBlue};
    int res[3] = {0, 0, 0};
    for (int i = 0; i < comps; ++i) {
        const uint8_t* t = comps == 1 ? gray : tables[i];
        int v;
        switch (pipe->resultRule) {
            case ResultColorRule::OpaqueGray:
            case ResultColorRule::OpaqueRgb:
                v = t[div255((255 - aDst) * s[i] + aDst * bl[i])];
                break;
            case ResultColorRule::AlphaGray:
            case ResultColorRule::AlphaRgb:
                v = alphaI == 0 ? 0 : t[clip255(((alphaI - aSrc) * dst[i] + aSrc * s[i]) / alphaI)];
                break;
            default:
                v = alphaI == 0
                        ? 0
                        : t[clip255(((alphaI - aSrc) * dst[i] +
                                     (aSrc * ((255 - alphaIm1) * s[i] + alphaIm1 * bl[i])) / 255) /
                                    alphaI)];
                break;
        }
        res[i] = v;
    }

    switch (mode) {
        case PixelMode::Bilevel: halftoneWrite(pipe, res[0]); break;
        case PixelMode::Gray8: pipe->destColorPtr[0] = static_cast<uint8_t>(res[0]); break;
        case PixelMode::Rgb24:
            pipe->destColorPtr[0] = static_cast<uint8_t>(res[0]);
            pipe->destColorPtr[1] = static_cast<uint8_t>(res[1]);
            pipe->destColorPtr[2] = static_cast<uint8_t>(res[2]);
            break;
        case PixelMode::Bgr24:
            pipe->destColorPtr[0] = static_cast<uint8_t>(res[2]);
            pipe->destColorPtr[1] = static_cast<uint8_t>(res[1]);
            pipe->destColorPtr[2] = static_cast<uint8_t>(res[0]);
            break;
    }
    if (pipe->destAlphaPtr) *pipe->destAlphaPtr = static_cast<uint8_t>(aRes);
    pipeAdvance(pipe);
}

void Rasterizer::runPipeOpaqueBilevel(PaintPipe* pipe) {
    halftoneWrite(pipe, state->transferGray[pipe->sourceColor->c[0]]);
    pipe->destColorMask >>= 1;
    if (pipe->destColorMask == 0) {
        pipe->destColorMask = 0x80;
        ++pipe->destColorPtr;
    }
    ++pipe->pipeX;
}

void Rasterizer::runPipeOpaqueGray8(PaintPipe* pipe) {
    *pipe->destColorPtr++ = state->transferGray[pipe->sourceColor->c[0]];
    *pipe->destAlphaPtr++ = 255;
    ++pipe->pipeX;
}

// The 24-bit runs differ only in the byte order: red lands at byte R and
// blue at byte B of the pixel.
template <int R, int B>
static inline void opaqueRun24(PaintPipe* pipe, const RasterState* st) {
    const uint8_t* s = pipe->sourceColor->c;
    uint8_t* d = pipe->destColorPtr;
    d[R] = st->transferRed[s[0]];
    d[1] = st->transferGreen[s[1]];
    d[B] = st->transferBlue[s[2]];
    pipe->destColorPtr += 3;
    *pipe->destAlphaPtr++ = 255;
    ++pipe->pipeX;
}

// One pixel of the 24-bit shape runs: colour d, alpha *a.
template <int R, int B>
static inline void shapePixel24(uint8_t* d, uint8_t* a, int shape, int inputAlpha,
                                const uint8_t* s, const RasterState* st) {
    const int aSrc = div255(shape * inputAlpha);
    const int aDst = *a;
    const int aRes = aSrc + aDst - div255(aDst * aSrc);
    // The two common backdrops, untouched (aDst 0: the blend below gives
    // the source colour itself) and opaque (aDst 255: aRes is 255), without
    // the divisions by a varying aRes; the results are the same.
    if (aDst == 0 && aSrc != 0) {
        d[R] = st->transferRed[s[0]];
        d[1] = st->transferGreen[s[1]];
        d[B] = st->transferBlue[s[2]];
    } else if (aDst == 255) {
        const int keep = 255 - aSrc;
        d[R] = st->transferRed[(keep * d[R] + aSrc * s[0]) / 255];
        d[1] = st->transferGreen[(keep * d[1] + aSrc * s[1]) / 255];
        d[B] = st->transferBlue[(keep * d[B] + aSrc * s[2]) / 255];
    } else if (aRes == 0) {
        d[0] = d[1] = d[2] = 0;
    } else {
        const int keep = aRes - aSrc;
        d[R] = st->transferRed[(keep * d[R] + aSrc * s[0]) / aRes];
        d[1] = st->transferGreen[(keep * d[1] + aSrc * s[1]) / aRes];
        d[B] = st->transferBlue[(keep * d[B] + aSrc * s[2]) / aRes];
    }
    *a = static_cast<uint8_t>(aRes);
}

// One pixel of the grey shape run: grey d, alpha *a.
static inline void shapePixelGray8(uint8_t* d, uint8_t* a, int shape, int inputAlpha, const uint8_t* s,
                                   const RasterState* st) {
    const int aSrc = div255(shape * inputAlpha);
    const int aDst = *a;
    const int aRes = aSrc + aDst - div255(aDst * aSrc);
    d[0] = aRes == 0 ? 0 : st->transferGray[((aRes - aSrc) * d[0] + aSrc * s[0]) / aRes];
    *a = static_cast<uint8_t>(aRes);
}

// One pixel of N bytes (1: grey; 3: red at byte R, green, blue at byte B).
template <int N, int R, int B>
static inline void shapePixel(uint8_t* d, uint8_t* a, int shape, int inputAlpha, const uint8_t* s,
                              const RasterState* st) {
    if constexpr (N == 1) {
        shapePixelGray8(d, a, shape, inputAlpha, s, st);
    } else {
        shapePixel24<R, B>(d, a, shape, inputAlpha, s, st);
    }
}

template <int R, int B>
static inline void shapeRun24(PaintPipe* pipe, const RasterState* st) {
    shapePixel24<R, B>(pipe->destColorPtr, pipe->destAlphaPtr, pipe->shape, pipe->inputAlpha,
                       pipe->sourceColor->c, st);
    ++pipe->destAlphaPtr;
    pipe->destColorPtr += 3;
    ++pipe->pipeX;
}

// A run of full coverage over one backdrop alpha aDst (the inside of a
// translucent fill) has one result alpha aRes for all its pixels, and so
// one divisor in the blend of shapePixel24 and shapePixelGray8: each
// colour byte v becomes transfer[(keep * v + aSrc * s) / aRes]. The
// division is a product with aRes's inverse rounded up at 32 bits: for
// these dividends (at most 255 * aRes) the quotient is exact, the
// product's error (under 2^-16) being less than the least fraction short
// of the next whole number (1 / aRes). The pixels are those of the
// pixel-by-pixel blend.
struct BackdropBlend {
    BackdropBlend(int inputAlpha, int aDst) {
        const int aSrc = div255(255 * inputAlpha);
        aRes = aSrc + aDst - div255(aDst * aSrc);
        source = uint32_t(aSrc);
        keep = uint32_t(aRes - aSrc);
        inverse = aRes ? (uint64_t(1) << 32) / uint32_t(aRes) + 1 : 0;
    }
    // The blended byte v of source colour byte sc through transfer table t
    // (aRes 0 gives 0: nothing under, nothing painted).
    uint8_t operator()(const uint8_t* t, uint32_t v, uint32_t sc) const {
        return aRes ? t[((keep * v + source * sc) * inverse) >> 32] : 0;
    }
    int aRes;
    uint32_t source, keep;
    uint64_t inverse;
};

// Runs of full coverage over one backdrop alpha at least kBackdropRun long
// are blended with the run's constants (one division for the run); at
// least kTableRun long through the pipe's tables, one per byte, kept for
// the colour and backdrop alpha they were made for (every byte then a
// function of itself alone). Making them costs about as much as blending
// a few hundred pixels: they are made for a run of kTableRun over an
// opaque backdrop (the common one, made once for a fill), and over
// another for a run of kNewTableRun, or once runs one after the other
// over that same backdrop alpha (and colour) come to kNewTableRun: runs
// over backdrops whose alpha changes from run to run are not each given
// tables for a few hundred pixels, while the short rows of a narrow page
// filled over and over at a low opacity (its alpha stopped short of 255,
// alike throughout) are not blended a pixel at a time, fill after fill.
constexpr int kBackdropRun = 8;
constexpr int kTableRun = 64;
constexpr int kNewTableRun = 512;

// Whether the eight shapes from i on, all within the n of a row, are 0.
static inline bool eightBlank(const uint8_t* shapes, int i, int n) {
    if (i + 8 > n) return false;
    uint64_t eight;
    std::memcpy(&eight, shapes + i, 8);
    return eight == 0;
}

// A row of shapes through the shape run of pixels of N bytes (see
// shapePixel), pixels of shape 0 left alone.
template <int N, int R, int B>
static void shapeRow(PaintPipe* pipe, const RasterState* st, const uint8_t* shapes, int n) {
    static_assert(N == 1 || N == 3);
    uint8_t* d = pipe->destColorPtr;
    uint8_t* a = pipe->destAlphaPtr;
    const uint8_t* s = pipe->sourceColor->c;
    const int inputAlpha = pipe->inputAlpha;
    // Source byte c goes through transfer[c] and table overBackdrop[c]
    // (red, green, blue; the grey alone in its first).
    const uint8_t* transfer[3] = {st->transferRed, st->transferGreen, st->transferBlue};
    if constexpr (N == 1) transfer[0] = st->transferGray;
    int i = 0;
    while (i < n) {
        // Glyph rows are mostly blank: eight blank pixels are passed at once.
        if (eightBlank(shapes, i, n)) {
            i += 8;
            continue;
        }
        // A run of full coverage over one backdrop alpha: an opaque one, or
        // another (a page filled only at low opacities, whose alpha the
        // rounded blend stops raising short of 255).
        if (shapes[i] == 255) {
            const uint8_t backdrop = a[i];
            int j = i + 1;
            while (j < n && shapes[j] == 255 && a[j] == backdrop) ++j;
            const int run = j - i;
            if (run < kBackdropRun) {
                if (backdrop != 0 && backdrop != 255) pipe->singleBlendedPixels += run;
                for (; i < j; ++i) shapePixel<N, R, B>(d + N * i, a + i, 255, inputAlpha, s, st);
                continue;
            }
            const BackdropBlend blend(inputAlpha, backdrop);
            const int64_t key = int64_t(s[0]) | int64_t(N == 3 ? s[1] : 0) << 8 | int64_t(N == 3 ? s[2] : 0) << 16 |
                                int64_t(blend.source) << 24 | int64_t(backdrop) << 32;
            const bool kept = pipe->overBackdropKey == key;
            if (!kept) {
                if (pipe->repeatedBackdropKey != key) {
                    pipe->repeatedBackdropKey = key;
                    pipe->repeatedBackdropPixels = 0;
                }
                pipe->repeatedBackdropPixels += run;
            }
            uint8_t* const first = d + N * int64_t(i);
            uint8_t* const last = d + N * int64_t(j);
            if (run >= kTableRun && (kept || run >= (backdrop == 255 ? kTableRun : kNewTableRun) ||
                                     pipe->repeatedBackdropPixels >= kNewTableRun)) {
                if (!kept) {
                    for (int c = 0; c < N; ++c) {
                        for (uint32_t v = 0; v < 256; ++v) pipe->overBackdrop[c][v] = blend(transfer[c], v, s[c]);
                    }
                    pipe->overBackdropKey = key;
                }
                if constexpr (N == 1) {
                    const uint8_t* gray = pipe->overBackdrop[0];
                    for (uint8_t* p = first; p < last; ++p) *p = gray[*p];
                } else {
                    const uint8_t* red = pipe->overBackdrop[0];
                    const uint8_t* green = pipe->overBackdrop[1];
                    const uint8_t* blue = pipe->overBackdrop[2];
                    for (uint8_t* p = first; p < last; p += 3) {
                        p[R] = red[p[R]];
                        p[1] = green[p[1]];
                        p[B] = blue[p[B]];
                    }
                }
            } else if constexpr (N == 1) {
                for (uint8_t* p = first; p < last; ++p) *p = blend(transfer[0], *p, s[0]);
            } else {
                for (uint8_t* p = first; p < last; p += 3) {
                    p[R] = blend(transfer[0], p[R], s[0]);
                    p[1] = blend(transfer[1], p[1], s[1]);
                    p[B] = blend(transfer[2], p[B], s[2]);
                }
            }
            if (backdrop != 255) std::memset(a + i, blend.aRes, size_t(run));
            pipe->runBlendedPixels += run;
            i = j;
            continue;
        }
        const int end = std::min(n, i + 8);
        for (; i < end; ++i) {
            if (shapes[i] != 0) shapePixel<N, R, B>(d + N * i, a + i, shapes[i], inputAlpha, s, st);
        }
    }
    pipe->destColorPtr = d + N * int64_t(n);
    pipe->destAlphaPtr = a + n;
    pipe->pipeX += n;
}

#if defined(__SSE2__)
// Sixteen pixels of N bytes composited by shape alone, with no transfer:
// each pixel's alpha becomes aRes = shape + aDst - div255(aDst * shape)
// and each byte (keep * d + shape * s) / aRes rounded down, keep being
// aRes - shape, as the pixel-by-pixel blend gives (shape 0 leaves the pixel
// as it is). The alphas are worked out a pixel at a time; the colours in
// 16-bit lanes, each quotient in single precision: numerator and divisor
// are whole numbers under 2^16, held exactly, and a quotient short of a
// whole number falls short by at least 1/255, far more than the division's
// rounding, so truncating it gives the exact quotient.
template <int N>
static void blendOverBackdrop16(uint8_t* d, uint8_t* a, const uint8_t* colors, const uint8_t* shapes) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Over an opaque backdrop (the common one, once a page is painted)
    // aRes is 255 and keep 255 - shape: x / 255 rounded down is
    // (x + 1 + (x >> 8)) >> 8 for x up to 255 * 255, and the alphas stay.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(load(a), _mm_set1_epi8(char(0xff)))) == 0xffff) {
        uint8_t spread[16 * N];
        for (int k = 0; k < 16; ++k) {
            for (int c = 0; c < N; ++c) spread[N * k + c] = shapes[k];
        }
        const __m128i full = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
        auto lanes = [&](__m128i dv, __m128i sv, __m128i av) {
            __m128i x = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, av), dv), _mm_mullo_epi16(av, sv));
            x = _mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8));
            return _mm_srli_epi16(x, 8);
        };
        for (int j = 0; j < 16 * N; j += 16) {
            const __m128i dv = load(d + j), sv = load(colors + j), av = load(spread + j);
            const __m128i lo = lanes(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero),
                                     _mm_unpacklo_epi8(av, zero));
            const __m128i hi = lanes(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero),
                                     _mm_unpackhi_epi8(av, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(lo, hi));
        }
        return;
    }
    uint8_t keep[16 * N], source[16 * N], divisor[16 * N];
    for (int k = 0; k < 16; ++k) {
        const int aSrc = shapes[k], aDst = a[k];
        const int aRes = aSrc + aDst - div255(aDst * aSrc);
        a[k] = static_cast<uint8_t>(aRes);
        // Nothing over nothing (aRes 0) is left as it is: d / 1.
        const int by = aRes ? aRes : 1;
        for (int c = 0; c < N; ++c) {
            keep[N * k + c] = static_cast<uint8_t>(by - aSrc);
            source[N * k + c] = static_cast<uint8_t>(aSrc);
            divisor[N * k + c] = static_cast<uint8_t>(by);
        }
    }
    auto quotients = [&](__m128i num, __m128i by) {  // eight 16-bit lanes each
        const __m128 lo = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(num, zero)),
                                     _mm_cvtepi32_ps(_mm_unpacklo_epi16(by, zero)));
        const __m128 hi = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(num, zero)),
                                     _mm_cvtepi32_ps(_mm_unpackhi_epi16(by, zero)));
        return _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
    };
    for (int j = 0; j < 16 * N; j += 16) {
        const __m128i dv = load(d + j), sv = load(colors + j), kv = load(keep + j), av = load(source + j),
                      bv = load(divisor + j);
        auto half = [&](auto unpack) {
            const __m128i num = _mm_add_epi16(_mm_mullo_epi16(unpack(kv, zero), unpack(dv, zero)),
                                              _mm_mullo_epi16(unpack(av, zero), unpack(sv, zero)));
            return quotients(num, unpack(bv, zero));
        };
        const __m128i lo = half([](__m128i x, __m128i z) { return _mm_unpacklo_epi8(x, z); });
        const __m128i hi = half([](__m128i x, __m128i z) { return _mm_unpackhi_epi8(x, z); });
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(lo, hi));
    }
}
#endif

// A row of a bitmap composited through the shape run of pixels of N bytes:
// each pixel its own colour (in the bitmap's byte order, as the
// destination's) and shape, pixels of shape 0 or outside the clip (in[i]
// 0, where in is given) left alone.
template <int N, int R, int B>
static void compositeRow(PaintPipe* pipe, const RasterState* st, const uint8_t* colors,
                         const uint8_t* shapes, const uint8_t* in, int n, bool plainOver) {
    uint8_t* d = pipe->destColorPtr;
    uint8_t* a = pipe->destAlphaPtr;
    const int inputAlpha = pipe->inputAlpha;
    int i = 0;
    while (i < n) {
        if (eightBlank(shapes, i, n)) {
            i += 8;
            continue;
        }
#if defined(__SSE2__)
        if (plainOver && i + 16 <= n) {
            blendOverBackdrop16<N>(d + N * i, a + i, colors + N * i, shapes + i);
            i += 16;
            continue;
        }
#endif
        const int end = std::min(n, i + 8);
        for (; i < end; ++i) {
            if (!shapes[i] || (in && !in[i])) continue;
            const uint8_t* c = colors + N * i;
            const uint8_t s[3] = {c[R], c[N == 3 ? 1 : 0], c[B]};
            shapePixel<N, R, B>(d + N * i, a + i, shapes[i], inputAlpha, s, st);
        }
    }
    pipe->destColorPtr = d + N * int64_t(n);
    pipe->destAlphaPtr = a + n;
    pipe->pipeX += n;
}

bool Rasterizer::compositeShapeRow(PaintPipe* pipe, const uint8_t* colors, const uint8_t* shapes,
                                   const uint8_t* in, int n) {
    // Pixels are blended sixteen at a time where nothing else enters the
    // blend: no clip row, a source of full opacity and no transfer.
    const RasterState* st = state.get();
    const bool plainOver = !in && pipe->inputAlpha == 255 && st->transferIsIdentity();
    if (pipe->runFunction == &Rasterizer::runPipeShapeBgr24) {
        compositeRow<3, 2, 0>(pipe, st, colors, shapes, in, n, plainOver);
    } else if (pipe->runFunction == &Rasterizer::runPipeShapeRgb24) {
        compositeRow<3, 0, 2>(pipe, st, colors, shapes, in, n, plainOver);
    } else if (pipe->runFunction == &Rasterizer::runPipeShapeGray8) {
        compositeRow<1, 0, 0>(pipe, st, colors, shapes, in, n, plainOver);
    } else {
        return false;
    }
    return true;
}

void Rasterizer::paintShapeRow(PaintPipe* pipe, const uint8_t* shapes, int n) {
    if (pipe->runFunction == &Rasterizer::runPipeShapeBgr24) {
        shapeRow<3, 2, 0>(pipe, state.get(), shapes, n);
        return;
    }
    if (pipe->runFunction == &Rasterizer::runPipeShapeRgb24) {
        shapeRow<3, 0, 2>(pipe, state.get(), shapes, n);
        return;
    }
    if (pipe->runFunction == &Rasterizer::runPipeShapeGray8) {
        shapeRow<1, 0, 0>(pipe, state.get(), shapes, n);
        return;
    }
    const int x0 = pipe->pipeX, y = pipe->pipeY;
    bool placed = true;
    for (int i = 0; i < n; ++i) {
        if (shapes[i] == 0) {
            placed = false;
            continue;
        }
        if (!placed) pipeSetXY(pipe, x0 + i, y);
        pipe->shape = shapes[i];
        (this->*pipe->runFunction)(pipe);
        placed = true;
    }
    pipeSetXY(pipe, x0 + n, y);
}

void Rasterizer::runPipeOpaqueRgb24(PaintPipe* pipe) {
    opaqueRun24<0, 2>(pipe, state.get());
}

void Rasterizer::runPipeOpaqueBgr24(PaintPipe* pipe) {
    opaqueRun24<2, 0>(pipe, state.get());
}

void Rasterizer::runPipeShapeBilevel(PaintPipe* pipe) {
    const int aSrc = div255(pipe->shape * pipe->inputAlpha);
    const int dst = (*pipe->destColorPtr & pipe->destColorMask) ? 255 : 0;
    halftoneWrite(pipe, state->transferGray[div255((255 - aSrc) * dst + aSrc * pipe->sourceColor->c[0])]);
    pipe->destColorMask >>= 1;
    if (pipe->destColorMask == 0) {
        pipe->destColorMask = 0x80;
        ++pipe->destColorPtr;
    }
    ++pipe->pipeX;
}

void Rasterizer::runPipeShapeGray8(PaintPipe* pipe) {
    shapePixelGray8(pipe->destColorPtr, pipe->destAlphaPtr, pipe->shape, pipe->inputAlpha, pipe->sourceColor->c,
                    state.get());
    ++pipe->destAlphaPtr;
    ++pipe->destColorPtr;
    ++pipe->pipeX;
}

void Rasterizer::runPipeShapeRgb24(PaintPipe* pipe) {
    shapeRun24<0, 2>(pipe, state.get());
}

void Rasterizer::runPipeShapeBgr24(PaintPipe* pipe) {
    shapeRun24<2, 0>(pipe, state.get());
}

// With an input alpha of 255, shape 255 gives a source alpha of 255: the
// blend of the shape runs weights the backdrop by 0 and gives the result
// alpha 255 + aDst - div255(255 * aDst) = 255 for every backdrop alpha, so the
// pixel becomes the source colour through the transfer tables, as the opaque
// runs store it. The shape runs are chosen only when no soft mask, blend
// function or group alpha enters the blend; the general run keeps those. The
// 1-bit runs go through the halftone screen pixel by pixel and stay as they
// are.
bool Rasterizer::pipeFullCoverageIsSolid(const PaintPipe* pipe) const {
    const auto f = pipe->runFunction;
    if (f == &Rasterizer::runPipeOpaqueGray8 || f == &Rasterizer::runPipeOpaqueRgb24 ||
        f == &Rasterizer::runPipeOpaqueBgr24) {
        return true;
    }
    return pipe->inputAlpha == 255 &&
           (f == &Rasterizer::runPipeShapeGray8 || f == &Rasterizer::runPipeShapeRgb24 ||
            f == &Rasterizer::runPipeShapeBgr24);
}

bool Rasterizer::pipeSkipsBlankShapes(const PaintPipe* pipe) {
    const auto f = pipe->runFunction;
    return f == &Rasterizer::runPipeShapeGray8 || f == &Rasterizer::runPipeShapeRgb24 ||
           f == &Rasterizer::runPipeShapeBgr24;
}

// Stores count pixels of the source colour (through the transfer tables)
// with alpha 255 from the pipe's pixel on, and leaves the pipe after them.
// Only for pipes that pipeFullCoverageIsSolid accepts: a 8- or 24-bit
// bitmap with an alpha plane, no soft mask and no group alpha to step.
void Rasterizer::pipeFillSolid(PaintPipe* pipe, int count) {
    if (count <= 0) return;
    const uint8_t* s = pipe->sourceColor->c;
    const RasterState* st = state.get();
    uint8_t* d = pipe->destColorPtr;
    switch (bitmap->getMode()) {
        case PixelMode::Gray8:
            std::memset(d, st->transferGray[s[0]], size_t(count));
            pipe->destColorPtr += count;
            break;
        case PixelMode::Rgb24:
        case PixelMode::Bgr24: {
            const bool bgr = bitmap->getMode() == PixelMode::Bgr24;
            const uint8_t red = st->transferRed[s[0]], green = st->transferGreen[s[1]],
                          blue = st->transferBlue[s[2]];
            const uint8_t b0 = bgr ? blue : red, b2 = bgr ? red : blue;
            for (int i = 0; i < count; ++i, d += 3) {
                d[0] = b0;
                d[1] = green;
                d[2] = b2;
            }
            pipe->destColorPtr = d;
            break;
        }
        case PixelMode::Bilevel:
            return;  // not accepted by pipeFullCoverageIsSolid
    }
    std::memset(pipe->destAlphaPtr, 255, size_t(count));
    pipe->destAlphaPtr += count;
    pipe->pipeX += count;
}

void Rasterizer::drawSpan(PaintPipe* pipe, int x0, int x1, int y, bool noClip) {
    if (noClip) {
        if (x0 > x1) return;
        pipeSetXY(pipe, x0, y);
        // An opaque span is one colour throughout.
        if (pipe->opaque && pipeFullCoverageIsSolid(pipe)) {
            pipeFillSolid(pipe, x1 - x0 + 1);
            return;
        }
        for (int x = x0; x <= x1; ++x) (this->*pipe->runFunction)(pipe);
        return;
    }
    const RasterClip* clip = state->clip.get();
    x0 = std::max(x0, clip->pixelMinX);
    x1 = std::min(x1, clip->pixelMaxX);
    if (x0 > x1) return;
    const uint8_t* in = clipRow(x0, x1, y);
    pipeSetXY(pipe, x0, y);
    for (int x = x0; x <= x1; ++x) {
        if (in[x - x0]) {
            (this->*pipe->runFunction)(pipe);
        } else {
            pipeIncX(pipe);
        }
    }
}
