// Dequantisation (ITU-T T.800 Annex E), the inverse wavelet transforms
// (Annex F: reversible 5/3 and irreversible 9/7 lifting), the inverse
// component transforms, level shift and clamping (Annex G). The irreversible
// path works in integers with a tile's fraction bits (at most 16).
#include <algorithm>
#include <cmath>
#include <limits>

#include "imagecodecs/Jpeg2000Decoder.h"
#include "imagecodecs/Jpeg2000Quantisation.h"
#include "foundation/Saturate.h"

namespace {

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// One-dimensional inverse transform of n samples at buffer[i0 ..), i0 being 3
// or 4; low-pass samples lie at odd indices.
void inverseTransform1D(int64_t* x, uint32_t i0, uint32_t n, bool reversible) {
    if (n == 0) return;
    if (n == 1) {
        if (i0 == 4) x[4] >>= 1;
        return;
    }
    const int64_t end = int64_t{i0} + n;
    // Whole-sample symmetric extension (T.800 F.3.7), repeated for short
    // signals: period 2 (n - 1).
    const int64_t period = 2 * (int64_t{n} - 1);
    auto mirror = [&](int64_t p) {
        int64_t q = (p - i0) % period;
        if (q < 0) q += period;
        if (q >= n) q = period - q;
        return x[i0 + q];
    };
    for (int64_t p = 0; p < i0; ++p) x[p] = mirror(p);
    for (int64_t p = end; p < end + 4; ++p) x[p] = mirror(p);

    if (reversible) {
        for (int64_t i = 3; i <= end; i += 2) x[i] -= (x[i - 1] + x[i + 1] + 2) >> 2;
        if (end > 4)
            for (int64_t i = 4; i <= end - 1; i += 2) x[i] += (x[i - 1] + x[i + 1]) >> 1;
        return;
    }
    constexpr double alpha = -1.586134342059924, beta = -0.052980118572961;
    constexpr double gamma = 0.882911075530934, delta = 0.443506852043971;
    constexpr double K = 1.230174104914001, invK = 0.8128930661159609;
    for (int64_t i = 1; i <= end + 2; i += 2) x[i] = saturatingInt(static_cast<double>(x[i]) * K);
    for (int64_t i = 0; i <= end + 3; i += 2) x[i] = saturatingInt(static_cast<double>(x[i]) * invK);
    for (int64_t i = 1; i <= end + 2; i += 2)
        x[i] = saturatingInt(static_cast<double>(x[i]) - delta * static_cast<double>(x[i - 1] + x[i + 1]));
    for (int64_t i = 2; i <= end + 1; i += 2)
        x[i] = saturatingInt(static_cast<double>(x[i]) - gamma * static_cast<double>(x[i - 1] + x[i + 1]));
    if (end >= 3)
        for (int64_t i = 3; i <= end; i += 2)
            x[i] = saturatingInt(static_cast<double>(x[i]) - beta * static_cast<double>(x[i - 1] + x[i + 1]));
    if (end >= 5)
        for (int64_t i = 4; i <= end - 1; i += 2)
            x[i] = saturatingInt(static_cast<double>(x[i]) - alpha * static_cast<double>(x[i - 1] + x[i + 1]));
}

}  // namespace

uint32_t jpeg2000StepValue(const Jpeg2000TileComponent& tc, uint32_t resolution, uint32_t subband) {
    if (tc.stepValues.empty()) return 0;
    size_t index = 0;
    if (resolution > 0 && (tc.quantisationStyle & 0x1f) != 1) index = 3 * size_t{resolution} - 2 + subband;
    return tc.stepValues[std::min(index, tc.stepValues.size() - 1)];
}

int jpeg2000MagnitudeBits(const Jpeg2000TileComponent& tc, uint32_t resolution, uint32_t subband) {
    const int guard = static_cast<int>(tc.quantisationStyle >> 5);
    const uint32_t step = jpeg2000StepValue(tc, resolution, subband);
    int exponent;
    switch (tc.quantisationStyle & 0x1f) {
    case 0:
        exponent = static_cast<int>((step >> 3) & 0x1f);
        break;
    case 1: {
        // Derived from the lowest band's exponent (T.800 E.1.1.2).
        const int levels = static_cast<int>(tc.decompositionLevels);
        const int nb = resolution == 0 ? levels : levels - static_cast<int>(resolution) + 1;
        exponent = static_cast<int>(step >> 11) - levels + nb;
        break;
    }
    default:
        exponent = static_cast<int>(step >> 11);
        break;
    }
    return std::clamp(guard + exponent - 1, 0, 30);
}

void Jpeg2000Decoder::dequantiseBand(Jpeg2000TileComponent* tc, uint32_t r, uint32_t s,
                                     const Jpeg2000Subband& band) {
    const uint32_t style = tc->quantisationStyle & 0x1f;
    const int fraction = static_cast<int>(tc->fractionBits);
    // The shift that takes the decoded bits to their place: without
    // quantisation the band's magnitude bits; with it the exponent cancels
    // against the step size's, leaving the guard bits plus the band's
    // nominal range (bit depth plus gain) less one.
    const int gain = r == 0 ? 0 : s == 2 ? 2 : 1;
    const int guard = static_cast<int>(tc->quantisationStyle >> 5);
    const int m = (style == 0 ? jpeg2000MagnitudeBits(*tc, r, s)
                              : guard + static_cast<int>(tc->bitDepth) - 1 + gain) + fraction;
    const double factor =
        style == 0 ? 1.0 : (0x800 + (jpeg2000StepValue(*tc, r, s) & 0x7ff)) * (1.0 / 2048);
    for (const Jpeg2000CodeBlock& cb : band.codeBlocks) {
        const uint32_t w = cb.x1 - cb.x0, h = cb.y1 - cb.y0;
        if (cb.touched.empty()) continue;  // no data ever arrived: all zero
        for (uint32_t y = 0; y < h; ++y) {
            int32_t* row = tc->samples + cb.coefficients + static_cast<size_t>(y) * tc->rowLength;
            for (uint32_t x = 0; x < w; ++x) {
                const int64_t v = row[x];
                if (v == 0) continue;
                const int n = m - static_cast<int>(cb.cleanupPasses) -
                              static_cast<int>(cb.zeroBitPlanes) - cb.touched[y * w + x];
                int64_t value;
                if (n > 0) {
                    const int64_t half = int64_t{1} << (n - 1);
                    value = v > 0 ? v * (int64_t{1} << n) + half : v * (int64_t{1} << n) - half;
                } else {
                    value = v >> std::min(-n, 62);
                }
                if (style != 0) {
                    row[x] = saturatingInt(static_cast<double>(value) * factor);
                } else {
                    if (tc->transform == 0 && fraction > 0) value &= ~((int64_t{1} << fraction) - 1);
                    row[x] = saturate(value);
                }
            }
        }
    }
}

void Jpeg2000Decoder::inverseTransform(Jpeg2000TileComponent* tc) {
    if (!tc->samples || tc->resolutionLevels.empty()) return;
    for (const Jpeg2000Precinct& precinct : tc->resolutionLevels[0].precincts)
        dequantiseBand(tc, 0, 0, precinct.subbands[0]);
    for (uint32_t r = 1; r <= tc->decompositionLevels; ++r) {
        for (const Jpeg2000Precinct& precinct : tc->resolutionLevels[r].precincts)
            for (uint32_t s = 0; s < 3; ++s) dequantiseBand(tc, r, s, precinct.subbands[s]);
        inverseTransformLevel(tc, r);
    }
}

void Jpeg2000Decoder::inverseTransformLevel(Jpeg2000TileComponent* tc, uint32_t r) {
    const Jpeg2000ResolutionLevel& res = tc->resolutionLevels[r];
    const uint32_t lowWidth = res.bx1[1] - res.bx0[1];
    const uint32_t totalWidth = lowWidth + (res.bx1[0] - res.bx0[0]);
    const uint32_t lowHeight = res.by1[0] - res.by0[0];
    const uint32_t totalHeight = lowHeight + (res.by1[1] - res.by0[1]);
    if (totalWidth == 0 || totalHeight == 0) return;
    // The origin of the resolution this level reconstructs.
    const bool last = r == tc->decompositionLevels;
    const uint32_t x0 = last ? tc->x0 : tc->resolutionLevels[r + 1].x0;
    const uint32_t y0 = last ? tc->y0 : tc->resolutionLevels[r + 1].y0;
    const bool reversible = tc->transform == 1;
    int64_t* buf = tc->transformBuffer;
    const size_t stride = tc->rowLength;

    // Rows: the low samples go to odd buffer positions, the high ones to even.
    {
        const uint32_t start = 3 + (x0 & 1);
        const uint32_t lowFirst = (x0 & 1) ? start + 1 : start;
        const uint32_t highFirst = (x0 & 1) ? start : start + 1;
        for (uint32_t y = 0; y < totalHeight; ++y) {
            int32_t* row = tc->samples + y * stride;
            for (uint32_t i = 0; i < lowWidth; ++i) buf[lowFirst + 2 * i] = row[i];
            for (uint32_t i = 0; i < totalWidth - lowWidth; ++i) buf[highFirst + 2 * i] = row[lowWidth + i];
            inverseTransform1D(buf, start, totalWidth, reversible);
            for (uint32_t i = 0; i < totalWidth; ++i) row[i] = saturate(buf[start + i]);
        }
    }
    // Columns.
    {
        const uint32_t start = 3 + (y0 & 1);
        const uint32_t lowFirst = (y0 & 1) ? start + 1 : start;
        const uint32_t highFirst = (y0 & 1) ? start : start + 1;
        for (uint32_t x = 0; x < totalWidth; ++x) {
            int32_t* col = tc->samples + x;
            for (uint32_t i = 0; i < lowHeight; ++i) buf[lowFirst + 2 * i] = col[i * stride];
            for (uint32_t i = 0; i < totalHeight - lowHeight; ++i)
                buf[highFirst + 2 * i] = col[(lowHeight + i) * stride];
            inverseTransform1D(buf, start, totalHeight, reversible);
            for (uint32_t i = 0; i < totalHeight; ++i) col[i * stride] = saturate(buf[start + i]);
        }
    }
}

bool Jpeg2000Decoder::inverseComponentTransform(Jpeg2000Tile* tile) {
    auto& comps = tile->tileComponents;
    if (tile->multipleComponentTransform == 1) {
        if (comps.size() < 3) return false;
        const Jpeg2000TileComponent& c0 = *comps[0];
        for (int i = 1; i < 3; ++i)
            if (comps[i]->XRsiz != c0.XRsiz || comps[i]->YRsiz != c0.YRsiz) return false;
        const size_t count = size_t{c0.rowLength} * (c0.y1 - c0.y0);
        int32_t* a = comps[0]->samples;
        int32_t* b = comps[1]->samples;
        int32_t* c = comps[2]->samples;
        if (count && a && b && c) {
            if (c0.transform == 1) {
                for (size_t i = 0; i < count; ++i) {
                    const int64_t y0 = a[i], y1 = b[i], y2 = c[i];
                    const int64_t g = y0 - ((y1 + y2) >> 2);
                    a[i] = saturate(y2 + g);
                    b[i] = saturate(g);
                    c[i] = saturate(y1 + g);
                }
            } else {
                for (size_t i = 0; i < count; ++i) {
                    const double y = a[i], cb = b[i], cr = c[i];
                    a[i] = saturatingInt(y + 1.402 * cr + 0.5);
                    b[i] = saturatingInt(y - 0.34413 * cb - 0.71414 * cr + 0.5);
                    c[i] = saturatingInt(y + 1.772 * cb + 0.5);
                }
            }
        }
    }
    for (auto& tcp : comps) {
        Jpeg2000TileComponent& tc = *tcp;
        if (!tc.samples) continue;
        const size_t count = size_t{tc.rowLength} * (tc.y1 - tc.y0);
        const int64_t b = tc.bitDepth;
        const int64_t lo = tc.isSigned ? -(int64_t{1} << (b - 1)) : 0;
        const int64_t hi = tc.isSigned ? (int64_t{1} << (b - 1)) - 1 : (int64_t{1} << b) - 1;
        const int64_t shift = tc.isSigned ? 0 : int64_t{1} << (b - 1);
        const int fraction = tc.transform == 0 ? static_cast<int>(tc.fractionBits) : 0;
        // The fraction bits are rounded off to the nearest sample value.
        const int64_t round = fraction > 0 ? int64_t{1} << (fraction - 1) : 0;
        for (size_t i = 0; i < count; ++i) {
            int64_t v = tc.samples[i];
            if (fraction > 0) v = (v + round) >> fraction;
            tc.samples[i] = static_cast<int32_t>(std::clamp(v + shift, lo, hi));
        }
    }
    return true;
}
