#include "raster/paint/Rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "content/interp/PageWorkBudget.h"
#include "foundation/Memory.h"
#include "foundation/ScopeGuard.h"
#include "raster/scan/FlattenedPath.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/state/HalftoneScreen.h"
#include "raster/RasterBitmap.h"
#include "raster/state/RasterClip.h"
#include "raster/fonts/RasterFont.h"
#include "raster/RasterMath.h"
#include "raster/paint/RasterBlend.h"
#include "raster/scan/RasterPath.h"
#include "raster/scan/ScanScratch.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"
#include "raster/scan/SpanScanner.h"

using namespace PathPointFlag;

// floor((n / 16)^1.5 * 255 + 0.5) for n = 0..16.
const uint8_t Rasterizer::coverageGamma[17] = {0,   4,   11,  21,  32,  45,  59,  74, 90,
                                               108, 126, 145, 166, 187, 209, 231, 255};

namespace {

constexpr uint8_t kNibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// floor(2^24 / d) + 1: (v * kReciprocals.of[d]) >> 24 is v / d for every v
// below 2^16 and d of 1..255 (the excess stays below v / 2^24 < 1/256 of a
// unit, less than the fraction v / d can lack).
struct Reciprocals {
    uint32_t of[256];
    constexpr Reciprocals() : of{} {
        for (int d = 1; d < 256; ++d) of[d] = (1u << 24) / uint32_t(d) + 1;
    }
};
constexpr Reciprocals kReciprocals;

// The samples a byte of a sample row holds of each of its two pixels: the
// first pixel's (the high nibble) in the low byte, the second's in the high
// byte, as the pair's bytes lie in memory once stored. The sum over a pixel
// row's four sample rows holds each pixel's coverage (0..16) in its byte.
struct PairCounts {
    uint16_t of[256];
    constexpr PairCounts() : of{} {
        for (int v = 0; v < 256; ++v) {
            of[v] = uint16_t(kNibbleBits[v >> 4] | kNibbleBits[v & 0x0F] << 8);
        }
    }
};
constexpr PairCounts kPairCounts;

// What the charge of a fill counts of a pixel of coverage n: fully covered
// pixels in the high word, the other painted ones in the low word.
constexpr uint64_t tallyOf(int n) {
    return n == 16 ? uint64_t(1) << 32 : n > 0 ? 1 : 0;
}
constexpr uint64_t kCoverageTally[17] = {tallyOf(0),  tallyOf(1),  tallyOf(2),  tallyOf(3),  tallyOf(4),  tallyOf(5),
                                         tallyOf(6),  tallyOf(7),  tallyOf(8),  tallyOf(9),  tallyOf(10), tallyOf(11),
                                         tallyOf(12), tallyOf(13), tallyOf(14), tallyOf(15), tallyOf(16)};

// An opaque colour painted through a 24-bit shape run: the colour's bytes
// and those of the colour itself through the transfer tables.
struct CoverageColour {
    int src[3];
    uint8_t red, green, blue;
};

// The 24-bit shape run's blend of an opaque colour c at source alpha aSrc
// (1..254) over colour d of alpha aDst (1..255): (keep * d + aSrc * s) /
// aRes through the transfer tables, divided through a reciprocal. Returns
// the result alpha.
template <int R, int B>
[[gnu::noinline]] int blendCoveragePixel24(uint8_t* d, int aSrc, int aDst, const CoverageColour& c,
                                           const RasterState* st) {
    const int aRes = aSrc + aDst - div255(aDst * aSrc);
    const int keep = aRes - aSrc;
    const uint64_t m = kReciprocals.of[aRes];
    const uint8_t r = st->transferRed[(uint64_t(uint32_t(keep * d[R] + aSrc * c.src[0])) * m) >> 24];
    const uint8_t g = st->transferGreen[(uint64_t(uint32_t(keep * d[1] + aSrc * c.src[1])) * m) >> 24];
    const uint8_t b = st->transferBlue[(uint64_t(uint32_t(keep * d[B] + aSrc * c.src[2])) * m) >> 24];
    d[R] = r;
    d[1] = g;
    d[B] = b;
    return aRes;
}

// Pixels xa..xb of a row of an opaque colour c through the 24-bit shape run
// (red at byte R, blue at byte B), the same bytes as the run gives, their
// coverage counted in the four sample rows rows[k * stride + b - first]
// (byte b holding pixels 2b and 2b + 1). Returns the tally (kCoverageTally)
// of the pixels painted. Kept out of line, and the blend over a backdrop
// neither untouched nor opaque too: inside a larger loop the values of
// this one would not stay in registers.
//
// With an input alpha of 255 the source alpha is the shape itself. Over an
// untouched backdrop and at full coverage the pixel becomes the colour
// through the transfer tables, with the source alpha; else the run's blend.
// A pixel of no coverage is left alone: it is painted into spare (whose
// alpha stays 0) instead, so that no branch depends on it.
template <int R, int B>
[[gnu::noinline]] uint64_t paintCoverageRow24(const uint8_t* rows, int stride, int first, int xa, int xb,
                                              uint8_t* colourRow, uint8_t* alphaRow, const CoverageColour& c,
                                              const RasterState* st) {
    // Pixel x's byte is q0[(x >> 1) - b0].
    const int b0 = xa >> 1;
    const uint8_t* q0 = rows + (b0 - first);
    const uint8_t* q2 = q0 + 2 * int64_t(stride);
    uint8_t pixel[3];
    pixel[R] = c.red;
    pixel[1] = c.green;
    pixel[B] = c.blue;
    uint16_t firstTwo;
    std::memcpy(&firstTwo, pixel, 2);
    const uint8_t third = pixel[2];
    uint8_t spare[4] = {0, 0, 0, 0};
    const uintptr_t spareColour = reinterpret_cast<uintptr_t>(spare);
    uint64_t tally = 0;
    uint8_t* d = colourRow + 3 * int64_t(xa);
    uint8_t* a = alphaRow + xa;
    for (int x = xa; x <= xb; ++x, d += 3, ++a) {
        const int j = (x >> 1) - b0;
        // A pair of pixels every sample of which is set (the inside of a
        // fill) becomes the colour at full alpha whatever lay under it, as
        // full coverage does below: written at once, without counting.
        if (!(x & 1) && x < xb && (q0[j] & q0[j + stride] & q2[j] & q2[j + stride]) == 0xFF) {
            std::memcpy(d, pixel, 3);
            std::memcpy(d + 3, pixel, 3);
            a[0] = a[1] = 255;
            tally += 2 * kCoverageTally[16];
            ++x;
            d += 3;
            ++a;
            continue;
        }
        const unsigned counts = unsigned(kPairCounts.of[q0[j]]) + kPairCounts.of[q0[j + stride]] +
                                kPairCounts.of[q2[j]] + kPairCounts.of[q2[j + stride]];
        const int n = int((counts >> ((x & 1) << 3)) & 0xFF);
        tally += kCoverageTally[n];
        // The pixel, or spare when it has no coverage (picked by masks: a
        // branch here would follow the coverage).
        const uintptr_t covers = uintptr_t(0) - uintptr_t(n != 0);
        uint8_t* pd = reinterpret_cast<uint8_t*>(spareColour ^ ((reinterpret_cast<uintptr_t>(d) ^ spareColour) & covers));
        uint8_t* pa = pd == d ? a : spare + 3;
        const int aSrc = Rasterizer::coverageGamma[n];
        const int aDst = *pa;
        // Untouched backdrop or full coverage, as one test (two would take
        // turns mispredicting where both are common).
        if (aDst * (255 - aSrc) == 0) {
            std::memcpy(pd, &firstTwo, 2);
            pd[2] = third;
            *pa = static_cast<uint8_t>(aSrc);
        } else if (aDst == 255) {
            // Over an opaque backdrop (the page itself): the result alpha
            // is 255, and the blend divides by it.
            const int keep = 255 - aSrc;
            pd[R] = st->transferRed[(keep * pd[R] + aSrc * c.src[0]) / 255];
            pd[1] = st->transferGreen[(keep * pd[1] + aSrc * c.src[1]) / 255];
            pd[B] = st->transferBlue[(keep * pd[B] + aSrc * c.src[2]) / 255];
        } else {
            *pa = static_cast<uint8_t>(blendCoveragePixel24<R, B>(pd, aSrc, aDst, c, st));
        }
    }
    return tally;
}

// Asks the processor for the target's bytes of pixels x0..x1 of rows y0..y1
// (colour and alpha) ahead of their painting, those within the bitmap. What
// the rows have in common is worked out once for a fill; a row is asked for
// with no branch but its loop over cache lines (a row outside y0..y1 is
// taken as the nearest of them).
class RowPrefetcher {
public:
    RowPrefetcher(const RasterBitmap* b, int x0, int x1, int y0, int y1) {
        x0 = std::max(x0, 0);
        x1 = std::min(x1, b->getWidth() - 1);
        rowLo = std::max(y0, 0);
        rowHi = std::min(y1, b->getHeight() - 1);
        if (x0 > x1 || rowLo > rowHi || b->getMode() == PixelMode::Bilevel) return;
        const int bytesPerPixel = b->getMode() == PixelMode::Gray8 ? 1 : 3;
        colour = b->getFirstRow() + int64_t(bytesPerPixel) * x0;
        colourStride = b->getRowStride();
        colourBytes = bytesPerPixel * (x1 - x0 + 1);
        // A bitmap without alpha has its colour asked for twice instead.
        alpha = colour;
        alphaStride = colourStride;
        alphaBytes = colourBytes;
        if (b->getAlphaPlane()) {
            alpha = b->getAlphaPlane() + x0;
            alphaStride = b->getWidth();
            alphaBytes = x1 - x0 + 1;
        }
    }
    // Whether there is anything to ask for.
    bool any() const { return colour != nullptr; }
    // Always inlined: a call the compiler finds has no effect (a prefetch
    // has none it counts) would be dropped whole.
    [[gnu::always_inline]] inline void row(int y) const {
        y = std::clamp(y, rowLo, rowHi);
        const uint8_t* c = colour + int64_t(y) * colourStride;
        for (int i = 0; i < colourBytes; i += 64) __builtin_prefetch(c + i, 1);
        __builtin_prefetch(c + colourBytes - 1, 1);
        const uint8_t* a = alpha + int64_t(y) * alphaStride;
        for (int i = 0; i < alphaBytes; i += 64) __builtin_prefetch(a + i, 1);
        __builtin_prefetch(a + alphaBytes - 1, 1);
    }

private:
    const uint8_t* colour = nullptr;
    const uint8_t* alpha = nullptr;
    int64_t colourStride = 0, alphaStride = 0;
    int colourBytes = 0, alphaBytes = 0;
    int rowLo = 0, rowHi = -1;
};

}  // namespace

Rasterizer::Rasterizer(RasterBitmap* bm, bool aa, const ScreenParams* params)
    : bitmap(bm), antialiasVectors(aa) {
    state = std::make_unique<RasterState>(bm->getWidth(), bm->getHeight(), aa, params);
    init(aa);
}

Rasterizer::Rasterizer(RasterBitmap* bm, bool aa, const HalftoneScreen& screen)
    : bitmap(bm), antialiasVectors(aa) {
    state = std::make_unique<RasterState>(bm->getWidth(), bm->getHeight(), aa, screen);
    init(aa);
}

void Rasterizer::init(bool aa) {
    scanScratch = std::make_shared<ScanScratch>();
    keptBlockBytes = kKeptBlockBytes;
    keptOutlineBytes = kKeptBlockBytes;
    if (aa) {
        const int64_t w = int64_t(bitmap->getWidth()) * 4;
        if (w > INT32_MAX) throw MemoryException();
        aaBuffer = std::make_unique<RasterBitmap>(static_cast<int>(w), 4, 1, PixelMode::Bilevel, 0, 1);
    }
}

Rasterizer::~Rasterizer() = default;

int64_t Rasterizer::keptScratchBytes() const {
    return scanScratch->keptBytes() + (strokeOutlinePath ? strokeOutlinePath->heldBytes() : 0) +
           (keptLinePath ? keptLinePath->heldBytes() : 0);
}

void Rasterizer::setKeptBlockLimit(int64_t bytes, int64_t outlineBytes) {
    keptBlockBytes = bytes;
    keptOutlineBytes = outlineBytes;
    scanScratch->setBlockLimit(bytes, outlineBytes);
}

void Rasterizer::shareKeptBlocks(const Rasterizer& other) {
    scanScratch = other.scanScratch;
    keptBlockBytes = other.keptBlockBytes;
    keptOutlineBytes = other.keptOutlineBytes;
}

// ---------------------------------------------------------------- state

void Rasterizer::setMatrix(const double* m) {
    std::memcpy(state->matrix, m, sizeof(state->matrix));
}
RasterPattern* Rasterizer::getStrokePattern() const { return state->strokePattern.get(); }
RasterPattern* Rasterizer::getFillPattern() const { return state->fillPattern.get(); }
HalftoneScreen* Rasterizer::getScreen() const { return state->screen.get(); }
int Rasterizer::getStrokeAdjust() const { return state->strokeAdjust; }
void Rasterizer::setStrokePattern(std::unique_ptr<RasterPattern> p) {
    state->setStrokePattern(std::move(p));
}
void Rasterizer::setFillPattern(std::unique_ptr<RasterPattern> p) {
    state->setFillPattern(std::move(p));
}
void Rasterizer::setBlendFunction(BlendFunction f) { state->blendFunction = f; }
void Rasterizer::setStrokeAlpha(double a) { state->strokeAlpha = a; }
void Rasterizer::setFillAlpha(double a) { state->fillAlpha = a; }
void Rasterizer::setLineWidth(double w) { state->lineWidth = w; }
void Rasterizer::setLineCap(int cap) { state->lineCap = cap; }
void Rasterizer::setLineJoin(int join) { state->lineJoin = join; }
void Rasterizer::setMiterLimit(double limit) { state->miterLimit = limit; }
void Rasterizer::setFlatness(double f) { state->flatness = f < 1.0 ? 1.0 : f; }
void Rasterizer::setLineDash(const double* d, int n, double phase) { state->setLineDash(d, n, phase); }
void Rasterizer::setStrokeAdjust(int flag) { state->strokeAdjust = flag; }
void Rasterizer::setSoftMask(RasterBitmap* mask) { state->setSoftMask(mask); }
void Rasterizer::setTransfer(const uint8_t* r, const uint8_t* g, const uint8_t* b, const uint8_t* gray) {
    state->setTransfer(r, g, b, gray);
}

int Rasterizer::clipToPath(const RasterPath& path, bool evenOdd) {
    return state->clip->clipToPath(path, state->matrix, state->flatness, evenOdd, workBudget);
}

void Rasterizer::setNonIsolatedTarget(RasterBitmap* backdrop, int x, int y) {
    groupAlphaBitmap = backdrop;
    groupAlphaX = x;
    groupAlphaY = y;
    state->nonIsolatedTarget = 1;
}

void Rasterizer::saveState() {
    auto copy = std::make_unique<RasterState>(*state);
    copy->savedState = std::move(state);
    state = std::move(copy);
}

RasterResult Rasterizer::restoreState() {
    if (!state->savedState) return RasterResult::NothingSaved;
    state = std::move(state->savedState);  // the saved state takes over; the top one goes
    return RasterResult::Done;
}

// ---------------------------------------------------------------- clear

void Rasterizer::spendPixels(int64_t pixels, int64_t weight) {
    if (workBudget) workBudget->spendPixels(pixels * weight);
}

double Rasterizer::farRowGrowth() const {
    const double size = double(bitmap->getWidth()) * bitmap->getHeight() / PageWorkBudget::kReferencePixels;
    return std::clamp(std::sqrt(size), 1.0, kMaxHairlineRowGrowth);
}

bool Rasterizer::affordPixels(int64_t pixels, int64_t weight) {
    return !workBudget || workBudget->spendAffordablePixels(pixels * weight);
}

bool Rasterizer::affordClipRows(int y0, int y1) {
    const RasterClip* clip = state->clip.get();
    if (!clip->getClipCount()) return true;
    clip->expectRows(std::min(y1, clip->pixelMaxY));
    if (!workBudget) return true;
    const int64_t steps = clip->walkWork(std::max(y0, clip->pixelMinY), std::min(y1, clip->pixelMaxY));
    constexpr int64_t perCrossing = RasterClip::kClipStepsPerCrossing;
    return workBudget->spendCrossings((steps + perCrossing - 1) / perCrossing);
}

const uint8_t* Rasterizer::clipRow(int x0, int x1, int y) {
    const int64_t n = int64_t(x1) - x0 + 1;
    if (n > clipRowCapacity) {
        const int capacity = growCapacity(clipRowCapacity, n, 256);
        clipRowMask.reset(static_cast<uint8_t*>(memAlloc(capacity)));
        clipRowCapacity = capacity;
    }
    state->clip->testPoints(x0, x1, y, clipRowMask.get());
    return clipRowMask.get();
}

int64_t Rasterizer::imagePixelWeight(bool turned, bool throughClip) const {
    const bool general = state->softMask || state->blendFunction || state->nonIsolatedTarget ||
                         !(state->fillAlpha >= 1);
    const int64_t own = turned ? kTurnedImagePixelWeight : kImagePixelWeight;
    return (general ? std::max(own, generalPipeWeight()) : own) +
           (throughClip ? kClippedPixelWeight : 0);
}

int64_t Rasterizer::maskPixelWeight(const PaintPipe& pipe, bool turned, bool throughClip) const {
    return std::max(turned ? kTurnedMaskPixelWeight : kUprightMaskPixelWeight, pipeWeight(pipe)) +
           (throughClip ? kClippedPixelWeight : 0);
}

int64_t Rasterizer::generalPipeWeight() const {
    // A grey or 1-bit bitmap takes a non-separable mode's backdrop as it is.
    const PixelMode mode = bitmap->getMode();
    const bool colour = mode == PixelMode::Rgb24 || mode == PixelMode::Bgr24;
    if (!state->blendFunction) return kGeneralPipeWeight;
    if (blendIsNonSeparable(state->blendFunction)) {
        if (!colour) return kGeneralPipeWeight;
        // Mode 15 is luminosity.
        return state->blendFunction == blendFunctionTable[15] ? kLuminosityPipeWeight : kNonSeparablePipeWeight;
    }
    return kBlendPipeWeight;
}

void Rasterizer::clear(const RasterColor& color, uint8_t alpha) {
    if (!bitmap->hasRows()) return;
    spendPixels(int64_t(bitmap->getWidth()) * bitmap->getHeight());
    const int stride = bitmap->getRowStride();
    const int64_t rowBytes = stride < 0 ? -int64_t(stride) : stride;
    const int h = bitmap->getHeight();
    const int w = bitmap->getWidth();
    uint8_t* lowest = stride < 0 ? bitmap->getFirstRow() + int64_t(stride) * (h - 1) : bitmap->getFirstRow();
    const size_t area = size_t(rowBytes) * size_t(h);
    switch (bitmap->getMode()) {
        case PixelMode::Bilevel:
            std::memset(lowest, (color.c[0] & 0x80) ? 0xFF : 0x00, area);
            break;
        case PixelMode::Gray8:
            std::memset(lowest, color.c[0], area);
            break;
        case PixelMode::Rgb24:
        case PixelMode::Bgr24: {
            if (color.c[0] == color.c[1] && color.c[1] == color.c[2]) {
                std::memset(lowest, color.c[0], area);
                break;
            }
            const bool bgr = bitmap->getMode() == PixelMode::Bgr24;
            const uint8_t b0 = bgr ? color.c[2] : color.c[0];
            const uint8_t b2 = bgr ? color.c[0] : color.c[2];
            for (int y = 0; y < h; ++y) {
                uint8_t* p = bitmap->getFirstRow() + int64_t(y) * stride;
                for (int x = 0; x < w; ++x, p += 3) {
                    p[0] = b0;
                    p[1] = color.c[1];
                    p[2] = b2;
                }
            }
            break;
        }
    }
    if (bitmap->getAlphaPlane()) {
        std::memset(bitmap->getAlphaPlane(), alpha, size_t(w) * size_t(h));
    }
}

// ---------------------------------------------------------------- fill

bool Rasterizer::pathOutsideClip(const RasterPath& path) const {
    double dx0, dy0, dx1, dy1;
    if (!deviceBox(path, &dx0, &dy0, &dx1, &dy1)) return true;
    return state->clip->testRect(floorToInt(dx0), floorToInt(dy0), floorToInt(dx1), floorToInt(dy1)) ==
           ClipResult::AllOutside;
}

bool Rasterizer::deviceBox(const RasterPath& path, double* bx0, double* by0, double* bx1,
                           double* by1) const {
    const int n = path.getLength();
    if (n == 0) return false;
    const RasterPoint* p = path.getPoints();
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
#if defined(__SSE2__)
    // Both coordinates of a point at once (a stroke's outline has many).
    // _mm_min_pd(a, b) is a < b ? a : b lane by lane, as std::min(b, a).
    static_assert(sizeof(RasterPoint) == 2 * sizeof(double));
    __m128d lo = _mm_loadu_pd(&p[0].x), hi = lo;
    for (int i = 1; i < n; ++i) {
        const __m128d v = _mm_loadu_pd(&p[i].x);
        lo = _mm_min_pd(v, lo);
        hi = _mm_max_pd(v, hi);
    }
    x0 = _mm_cvtsd_f64(lo);
    y0 = _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo));
    x1 = _mm_cvtsd_f64(hi);
    y1 = _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi));
#else
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, p[i].x);
        x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y);
        y1 = std::max(y1, p[i].y);
    }
#endif
    const double* m = state->matrix;
    double dx0 = 0, dx1 = 0, dy0 = 0, dy1 = 0;
    const double cx[4] = {x0, x1, x0, x1}, cy[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        const double tx = clampDeviceCoord(m[0] * cx[i] + m[2] * cy[i] + m[4]);
        const double ty = clampDeviceCoord(m[1] * cx[i] + m[3] * cy[i] + m[5]);
        if (i == 0 || tx < dx0) dx0 = tx;
        if (i == 0 || tx > dx1) dx1 = tx;
        if (i == 0 || ty < dy0) dy0 = ty;
        if (i == 0 || ty > dy1) dy1 = ty;
    }
    *bx0 = dx0;
    *by0 = dy0;
    *bx1 = dx1;
    *by1 = dy1;
    return true;
}

void Rasterizer::paintSpanClipped(PaintPipe* pipe, int x0, int x1, int y, ClipResult r) {
    if (r == ClipResult::AllInside) {
        drawSpan(pipe, x0, x1, y, true);
        return;
    }
    const RasterClip* clip = state->clip.get();
    x0 = std::max(x0, clip->pixelMinX);
    x1 = std::min(x1, clip->pixelMaxX);
    if (x0 > x1) return;
    const ClipResult sr = clip->testSpan(x0, x1, y);
    if (sr == ClipResult::AllOutside) return;
    drawSpan(pipe, x0, x1, y, sr == ClipResult::AllInside);
}

RasterResult Rasterizer::fill(RasterPath& path, bool evenOdd) {
    return fillPathWith(path, evenOdd, state->fillPattern.get(), state->fillAlpha,
                        PageWorkBudget::kFreePieces);
}

RasterResult Rasterizer::fillPathWith(RasterPath& path, bool evenOdd, const RasterPattern* pattern,
                                      double alpha, int64_t freePieces, bool usesUpPath) {
    if (path.getLength() == 0) return RasterResult::PathEmpty;
    if (pathOutsideClip(path)) return RasterResult::Done;

    // Stroke adjustment of a lone rectangle: snap its two pairs of sides.
    if (state->strokeAdjust && path.getHintCount() == 0) {
        const uint8_t* f = path.getFlags();
        bool hint = false;
        if (path.getLength() == 4 && !(f[0] & closedSubpath) && !(f[1] & lastOfSubpath) &&
            !(f[2] & lastOfSubpath)) {
            path.close(true);
            hint = true;
        } else if (path.getLength() == 5 && (f[0] & closedSubpath) && !(f[1] & lastOfSubpath) &&
                   !(f[2] & lastOfSubpath) && !(f[3] & lastOfSubpath)) {
            hint = true;
        }
        if (hint) {
            path.addStrokeAdjustHint(0, 2, 0, 4);
            path.addStrokeAdjustHint(1, 3, 0, 4);
        }
    }

    const bool aa = antialiasVectors && !fillingShading;
    // The pieces the path is flattened into, the crossings its scanner
    // makes and walks, and those of the clips in force, are charged before
    // each is made: a fill the page cannot afford is left out. A path of
    // more pieces than the page can afford stops flattening there.
    const int64_t maxPieces = workBudget ? workBudget->affordablePieces() : PageWorkBudget::kMaxPathPieces;
    const RasterClip* clip = state->clip.get();
    const FlattenWindow window = clip->flattenWindow();
    FlattenedPath flat(path, state->matrix, state->flatness, true,
                       usesUpPath ? path.mutablePoints() : nullptr, aa, maxPieces, scanScratch.get(),
                       &window);
    if (flat.isCut() || (workBudget && !workBudget->spendPieces(flat.getSegmentCount() - freePieces))) {
        if (workBudget) workBudget->giveUp();
        return RasterResult::Done;
    }
    const int rowMin = aa ? 4 * clip->pixelMinY : clip->pixelMinY;
    const int rowMax = aa ? 4 * clip->pixelMaxY + 3 : clip->pixelMaxY;
    // Rows are painted in turn: the scanner holds a band of them at a time
    // (and puts the path in scan order for that alone, once paid for).
    SpanScanner scanner(&flat, evenOdd, rowMin, rowMax, fillBandCrossings, scanScratch.get());
    if (scanner.isOversized() && !workBudget) throw MemoryException();
    if (workBudget && !scanner.isEmpty()) {
        int sx0, sy0, sx1, sy1;
        scanner.getBounds(&sx0, &sy0, &sx1, &sy1);
        const int64_t sampleRows = int64_t(sy1) - sy0 + 1;
        // A small path drawn whole into a tile makes each crossing once, as
        // an end of its loop's interval in the row, and walks none: half of
        // what a simple shape's operators pay for is its, and the rest cost
        // what setting them into the tile takes.
        // Rows served from loop intervals are never sorted; crossings are,
        // and a row of more than a few costs more to sort than its crossings.
        const bool tiled = aa && scanner.drawsIntoTile(aaBuffer->getWidth());
        const bool sorted = !(aa && scanner.servesLoopIntervals());
        const int64_t crossings =
            tiled ? scanner.madeCrossings() - PageWorkBudget::kFreeCrossingsPerRow / 2 * sampleRows
                  : scanner.madeCrossings() + scanner.walkedCrossings(sy0, sy1) +
                        (sorted ? scanner.comparisonSortWork(sy0, sy1) : 0) -
                        PageWorkBudget::kFreeCrossingsPerRow * sampleRows;
        if (scanner.isOversized() ||
            !workBudget->spendScan(sampleRows, crossings,
                                   tiled ? PageWorkBudget::kTileCrossingWork : PageWorkBudget::kCrossingWork,
                                   aa ? PageWorkBudget::kSampleRowWork : PageWorkBudget::kRowWork) ||
            !workBudget->spendWork(PageWorkBudget::Kind::Scan, PageWorkBudget::kFillWork) ||
            !workBudget->spendSortedPieces(scanner.segmentsToOrder())) {
            workBudget->giveUp();
            return RasterResult::Done;
        }
    }
    int x0, y0, x1, y1;
    if (aa) {
        scanner.getBoundsAA(&x0, &y0, &x1, &y1);
    } else {
        scanner.getBounds(&x0, &y0, &x1, &y1);
    }
    if (scanner.isEmpty()) return RasterResult::Done;
    ClipResult r = clip->testRect(x0, y0, x1, y1);
    if (r == ClipResult::AllOutside) return RasterResult::Done;
    if (scanner.isRowClipped()) r = ClipResult::Partial;
    if (r != ClipResult::AllInside &&
        !affordClipRows(std::max(y0, clip->pixelMinY), std::min(y1, clip->pixelMaxY))) {
        return RasterResult::Done;
    }
    if (workBudget && farRowGrowth() > 1) {
        const int64_t painted = int64_t(std::min(y1, clip->pixelMaxY)) - std::max(y0, clip->pixelMinY) + 1;
        if (!workBudget->spendSteppedRows(painted, kFarRowWeight * (farRowGrowth() - 1))) return RasterResult::Done;
    }

    PaintPipe pipe;
    initPipe(&pipe, 0, y0, pattern, nullptr, opacityByte(alpha), aa, false);
    // What the fill paints: the pixels it covers, through the pipe; the
    // gaps between its spans (the inside of a ring) are stepped over for a
    // small part of that. Its rows were charged with its scan.
    int64_t touched = 0;
    if (!aa) {
        for (int y = y0; y <= y1; ++y) {
            int sx0, sx1;
            while (scanner.nextSpan(y, &sx0, &sx1)) {
                touched += int64_t(sx1) - sx0 + 1;
                paintSpanClipped(&pipe, sx0, sx1, y, r);
            }
        }
        spendPixels(touched, pipeWeight(pipe));
        return RasterResult::Done;
    }
    const int stride = aaBuffer->getRowStride();
    const int aaWidth = aaBuffer->getWidth();
    const uint8_t* rows = aaBuffer->getFirstRow();
    // Fully covered pixels of an opaque colour are stored without the blend
    // where the pipe would give the colour itself (the inside of a fill);
    // edges, soft masks, blend functions and translucent colours go through
    // the pipe pixel by pixel.
    const bool solid = pipeFullCoverageIsSolid(&pipe);
    // A translucent colour through a grey or 24-bit shape run (no soft
    // mask, blend function or group alpha): each row's coverage is gathered
    // first and painted in one pass of that run, instead of a call for each
    // pixel.
    const bool shapeRows = !solid && pipeSkipsBlankShapes(&pipe);
    // An opaque colour through a 24-bit shape run (what thin strokes take):
    // the rows read straight from a tile are counted and painted in one
    // pass, without the pipe's call for each pixel and with no branch on
    // the coverage.
    const bool coverageBgr = pipe.runFunction == &Rasterizer::runPipeShapeBgr24;
    const bool coverageRows = solid && (coverageBgr || pipe.runFunction == &Rasterizer::runPipeShapeRgb24);
    const RasterState* st = state.get();
    CoverageColour colour{};
    if (coverageRows) {
        const uint8_t* s = pipe.sourceColor->c;
        colour = {{s[0], s[1], s[2]}, st->transferRed[s[0]], st->transferGreen[s[1]], st->transferBlue[s[2]]};
    }
    // Pixels painted through the pipe: wholly covered ones, and edges (in
    // part), each blended with what lies under it.
    int64_t stepped = 0, covered = 0, edges = 0;
    // The target rows of a small fill (thin strokes, dots) are rarely in the
    // cache: the lines of each row are asked for ahead of its painting, so
    // that their loads overlap the scan of the rows before.
    // A fill of a few rows (a thin stroke) has all of them asked for at
    // once, before its scan; a taller one its first rows, then each row
    // those ahead of it.
    const int px0 = std::max(x0, clip->pixelMinX), px1 = std::min(x1, clip->pixelMaxX);
    const RowPrefetcher ahead(bitmap, px0, px1, y0, y1);
    const bool prefetch = ahead.any() && px1 - px0 < kPrefetchRowPixels;
    const bool fewRows = int64_t(y1) - y0 < kPrefetchAllRows;
    if (prefetch) {
        const int last = fewRows ? y1 : y0 + kPrefetchRowsAhead - 1;
        for (int y = y0; y <= last; ++y) ahead.row(y);
    }
    const bool rolling = prefetch && !fewRows;
    for (int y = y0; y <= y1; ++y) {
        if (rolling && y + kPrefetchRowsAhead <= y1) ahead.row(y + kPrefetchRowsAhead);
        int xa, xb;
        // Byte b of the row's four sample rows is rk[b - off]: in the
        // buffer, or read straight from the tile a small path was drawn
        // into when no clip is to be applied to them.
        const uint8_t* r0 = rows;
        int rowStride = stride, off = 0;
        const bool fromTile = r == ClipResult::AllInside &&
                              scanner.tileLine(aaWidth, y, &r0, &rowStride, &off, &xa, &xb);
        if (!fromTile) {
            r0 = rows;
            rowStride = stride;
            off = 0;
            int spans = 0, clipSpans = 0;
            scanner.renderAALine(aaBuffer.get(), &xa, &xb, y, &spans);
            if (r != ClipResult::AllInside) clip->clipAALine(aaBuffer.get(), &xa, &xb, y, &clipSpans);
            // Each span of the row apart from the one before it, beyond
            // the first, is painted at columns of its own
            // (kFarSpanPixelWeight): the fill's own, or the ranges the
            // clips keep of it (a rectangle painted through a stroke's
            // outline), whichever are more. Paid for before the row is
            // painted.
            spans = std::max(spans, clipSpans);
            if (spans > 1 && !affordPixels(spans - 1, kFarSpanPixelWeight)) break;
        }
        if (xa > xb) continue;
        stepped += int64_t(xb) - xa + 1;
        if (coverageRows && fromTile) {
            uint8_t* colourRow = bitmap->getFirstRow() + int64_t(y) * bitmap->getRowStride();
            uint8_t* alphaRow = bitmap->getAlphaPlane() + int64_t(y) * bitmap->getWidth();
            const uint64_t tally =
                coverageBgr ? paintCoverageRow24<2, 0>(r0, rowStride, off, xa, xb, colourRow, alphaRow, colour, st)
                            : paintCoverageRow24<0, 2>(r0, rowStride, off, xa, xb, colourRow, alphaRow, colour, st);
            touched += int64_t(tally >> 32);
            edges += int64_t(tally & 0xFFFFFFFFu);
            continue;
        }
        pipeSetXY(&pipe, xa, y);
        const uint8_t* r1 = r0 + rowStride;
        const uint8_t* r2 = r0 + 2 * rowStride;
        const uint8_t* r3 = r0 + 3 * rowStride;
        if (shapeRows) {
            const int n = xb - xa + 1;
            if (n > rowShapeCapacity) {
                rowShapes.reset(static_cast<uint8_t*>(memAllocArray(n, 1)));
                rowShapeCapacity = n;
            }
            uint8_t* shapes = rowShapes.get();
            int x = xa;
            while (x <= xb) {
                // Gaps between the spans (the inside of a ring) are stepped
                // over a byte at a time; each stretch between them is
                // gathered and painted in one pass.
                if (!(x & 1)) {
                    int b = x >> 1;
                    const int bLast = xb >> 1;
                    while (b <= bLast && (r0[b - off] | r1[b - off] | r2[b - off] | r3[b - off]) == 0) ++b;
                    if (2 * b > xb) break;
                    x = 2 * b;
                }
                const int start = x;
                while (x <= xb) {
                    const int bx = x >> 1;
                    if (!(x & 1)) {
                        const uint8_t any = r0[bx - off] | r1[bx - off] | r2[bx - off] | r3[bx - off];
                        if (any == 0) break;
                        // Two pixels of a byte wholly inside.
                        if ((r0[bx - off] & r1[bx - off] & r2[bx - off] & r3[bx - off]) == 0xFF && x < xb) {
                            shapes[x - start] = shapes[x - start + 1] = coverageGamma[16];
                            covered += 2;
                            x += 2;
                            continue;
                        }
                    }
                    const int shift = (x & 1) ? 0 : 4;
                    const int k = kNibbleBits[(r0[bx - off] >> shift) & 0x0F] + kNibbleBits[(r1[bx - off] >> shift) & 0x0F] +
                                  kNibbleBits[(r2[bx - off] >> shift) & 0x0F] + kNibbleBits[(r3[bx - off] >> shift) & 0x0F];
                    shapes[x - start] = coverageGamma[k];
                    covered += k == 16;
                    edges += k > 0 && k < 16;
                    ++x;
                }
                pipeSetXY(&pipe, start, y);
                paintShapeRow(&pipe, shapes, x - start);
            }
            continue;
        }
        for (int x = xa; x <= xb; ++x) {
            const int byte = x >> 1;
            // Gaps between the spans of a row (two pixels per byte) are
            // stepped over in one move.
            if (!(x & 1) && (r0[byte - off] | r1[byte - off] | r2[byte - off] | r3[byte - off]) == 0) {
                int b = byte + 1;
                const int bLast = xb >> 1;
                while (b <= bLast && (r0[b - off] | r1[b - off] | r2[b - off] | r3[b - off]) == 0) ++b;
                if (2 * b > xb) break;
                x = 2 * b;
                pipeSetXY(&pipe, x, y);
            }
            const int shift = (x & 1) ? 0 : 4;
            const int bx = x >> 1;
            // A run of bytes whose four sample rows are all set: two fully
            // covered pixels a byte.
            if (solid && !(x & 1) && (r0[bx - off] & r1[bx - off] & r2[bx - off] & r3[bx - off]) == 0xFF && 2 * bx + 1 <= xb) {
                int b = bx + 1;
                while (2 * b + 1 <= xb && (r0[b - off] & r1[b - off] & r2[b - off] & r3[b - off]) == 0xFF) ++b;
                pipeFillSolid(&pipe, 2 * (b - bx));
                touched += 2 * (b - bx);
                x = 2 * b - 1;
                continue;
            }
            if (coverageRows) {
                // A stretch of edge pixels (bytes neither clear nor full:
                // every pixel of a fill of fine stripes, or under a clip of
                // them) is counted and painted in one pass.
                int e = x | 1;
                while (e + 2 <= xb) {
                    const int b = (e + 1) >> 1;
                    const uint8_t any = r0[b - off] | r1[b - off] | r2[b - off] | r3[b - off];
                    const uint8_t all = r0[b - off] & r1[b - off] & r2[b - off] & r3[b - off];
                    if (any == 0 || all == 0xFF) break;
                    e += 2;
                }
                e = std::min(e, xb);
                uint8_t* colourRow = bitmap->getFirstRow() + int64_t(y) * bitmap->getRowStride();
                uint8_t* alphaRow = bitmap->getAlphaPlane() + int64_t(y) * bitmap->getWidth();
                const uint64_t tally =
                    coverageBgr ? paintCoverageRow24<2, 0>(r0, rowStride, off, x, e, colourRow, alphaRow, colour, st)
                                : paintCoverageRow24<0, 2>(r0, rowStride, off, x, e, colourRow, alphaRow, colour, st);
                touched += int64_t(tally >> 32);
                edges += int64_t(tally & 0xFFFFFFFFu);
                x = e;
                pipeSetXY(&pipe, x + 1, y);
                continue;
            }
            const int n = kNibbleBits[(r0[bx - off] >> shift) & 0x0F] + kNibbleBits[(r1[bx - off] >> shift) & 0x0F] +
                          kNibbleBits[(r2[bx - off] >> shift) & 0x0F] + kNibbleBits[(r3[bx - off] >> shift) & 0x0F];
            if (n == 16 && solid) {
                pipeFillSolid(&pipe, 1);
                ++touched;
            } else if (n > 0) {
                pipe.shape = coverageGamma[n];
                (this->*pipe.runFunction)(&pipe);
                ++(n == 16 ? covered : edges);
            } else {
                pipeIncX(&pipe);
            }
        }
    }
    spendPixels(touched / kSolidPixelsPerPixel + stepped / kSteppedPixelsPerPixel + covered * pipeWeight(pipe) +
                edges * std::max(pipeWeight(pipe), kEdgePixelWeight) +
                pipe.singleBlendedPixels * kSingleBlendPixelWeight);
    return RasterResult::Done;
}

// ---------------------------------------------------------------- glyphs

RasterResult Rasterizer::fillChar(double x, double y, int code, RasterFont* font) {
    const double* m = state->matrix;
    const double xt = clampDeviceCoord(m[0] * x + m[2] * y + m[4]);
    const double yt = clampDeviceCoord(m[1] * x + m[3] * y + m[5]);
    const int x0 = floorToInt(xt), y0 = floorToInt(yt);
    // Four sub-pixel positions per axis.
    const int xFrac = std::clamp(floorToInt((xt - x0) * 4), 0, 3);
    const int yFrac = std::clamp(floorToInt((yt - y0) * 4), 0, 3);
    GlyphBitmap glyph;
    if (!font->getGlyph(code, xFrac, yFrac, &glyph)) return RasterResult::GlyphUnavailable;
    return fillGlyphAtPixel(x0, y0, glyph);
}

RasterResult Rasterizer::fillGlyphBitmap(double x, double y, const GlyphBitmap& glyph) {
    const double* m = state->matrix;
    const double xt = m[0] * x + m[2] * y + m[4];
    const double yt = m[1] * x + m[3] * y + m[5];
    return fillGlyphAtPixel(floorToInt(xt), floorToInt(yt), glyph);
}

RasterResult Rasterizer::fillGlyphAtPixel(int x0, int y0, const GlyphBitmap& glyph) {
    if (glyph.w <= 0 || glyph.h <= 0 || !glyph.data) return RasterResult::Done;
    const int64_t left = int64_t(x0) - glyph.x, top = int64_t(y0) - glyph.y;
    const int64_t right = left + glyph.w - 1, bottom = top + glyph.h - 1;
    if (left < -kIntCoordLimit || top < -kIntCoordLimit || right > kIntCoordLimit ||
        bottom > kIntCoordLimit) {
        return RasterResult::Done;
    }
    const RasterClip* clip = state->clip.get();
    const ClipResult r = clip->testRect(int(left), int(top), int(right), int(bottom));
    if (r == ClipResult::AllOutside) return RasterResult::Done;
    PaintPipe pipe;
    initPipe(&pipe, int(left), int(top), state->fillPattern.get(), nullptr, opacityByte(state->fillAlpha),
             glyph.antialiased != 0, false);
    spendPixels(std::max<int64_t>(glyph.w, kGlyphRowPixels) * glyph.h, pipeWeight(pipe));
    const bool inside = r == ClipResult::AllInside;
    if (!inside && !affordClipRows(int(top), int(bottom))) return RasterResult::Done;
    // The columns the clip's rectangle leaves of the glyph's.
    const int cx0 = std::max(int(left), clip->pixelMinX);
    const int cx1 = std::min(int(right), clip->pixelMaxX);
    const uint8_t* p = glyph.data;
    const int rowBytes = glyph.antialiased ? glyph.w : (glyph.w + 7) >> 3;
    for (int j = 0; j < glyph.h; ++j, p += rowBytes) {
        const int y = int(top) + j;
        // Rows outside the clip (and so outside the bitmap) are skipped whole.
        if (y < clip->pixelMinY || y > clip->pixelMaxY) continue;
        if (inside && glyph.antialiased) {
            pipeSetXY(&pipe, int(left), y);
            paintShapeRow(&pipe, p, glyph.w);
            continue;
        }
        // The clip's answer for the row's pixels, at once.
        const uint8_t* in = inside || cx0 > cx1 ? nullptr : clipRow(cx0, cx1, y);
        // The pipe steps one pixel a run: it is placed anew only after
        // pixels left out.
        int at = INT_MIN;
        for (int i = 0; i < glyph.w; ++i) {
            const int x = int(left) + i;
            const bool on = glyph.antialiased ? p[i] != 0 : (p[i >> 3] & (0x80 >> (i & 7))) != 0;
            if (!on || (!inside && (x < cx0 || x > cx1 || !in[x - cx0]))) continue;
            if (x != at) pipeSetXY(&pipe, x, y);
            if (glyph.antialiased) pipe.shape = p[i];
            (this->*pipe.runFunction)(&pipe);
            at = x + 1;
        }
    }
    return RasterResult::Done;
}
