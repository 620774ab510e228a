// The quantisation values of a band (ITU-T T.800 Annex E), the inverse
// wavelet transforms (Annex F: reversible 5/3 and irreversible 9/7 lifting),
// the inverse component transforms, level shift and clamping (Annex G). The
// irreversible path works in integers with a tile's fraction bits (at most
// 16).
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "imagecodecs/Jpeg2000Decoder.h"
#include "imagecodecs/Jpeg2000Quantisation.h"
#include "foundation/Saturate.h"

namespace {

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A 9/7 result: an integer of the int range already.
int32_t saturate(double v) { return static_cast<int32_t>(v); }

// Lanes: so many neighbouring rows or columns are transformed together,
// each buffer position holding one sample of each (64 bytes a position),
// so that the lifting steps run over whole positions and the columns are
// read and written a row's stretch at a time.
template <typename T>
constexpr uint32_t kLanes = 64 / sizeof(T);

// v truncated toward zero and held to the int range (the lifting values are
// finite: integers times constants).
inline int32_t truncateToInt(double v) {
    return static_cast<int32_t>(std::min(std::max(v, -2147483648.0), 2147483647.0));
}

// The same, kept as a double: the 9/7 buffer holds its integers as doubles,
// so that the lifting steps convert only their results.
inline double truncateToIntValue(double v) { return static_cast<double>(truncateToInt(v)); }

// The 9/7 lifting constants (T.800 Table F.4) and the scale K and its
// reciprocal.
constexpr double kLiftAlpha = -1.586134342059924, kLiftBeta = -0.052980118572961;
constexpr double kLiftGamma = 0.882911075530934, kLiftDelta = 0.443506852043971;
constexpr double kLiftK = 1.230174104914001, kLiftInvK = 0.8128930661159609;

// The 9/7 lifting steps (T.800 F.3.8.2) over L interleaved signals whose
// samples and extensions fill positions 0 .. end + 3: positions first,
// first + 2, ... up to last scaled by a factor, or lifted by a factor times
// their neighbours' sum.
template <uint32_t L>
inline void scale97(double* x, int64_t first, int64_t last, double factor) {
    for (int64_t i = first; i <= last; i += 2) {
        double* xi = x + i * L;
        for (uint32_t c = 0; c < L; ++c) xi[c] = truncateToIntValue(xi[c] * factor);
    }
}

template <uint32_t L>
inline void step97(double* x, int64_t first, int64_t last, double factor) {
    for (int64_t i = first; i <= last; i += 2) {
        double* xi = x + i * L;
        const double* before = xi - L;
        const double* after = xi + L;
        for (uint32_t c = 0; c < L; ++c) xi[c] = truncateToIntValue(xi[c] - factor * (before[c] + after[c]));
    }
}

template <uint32_t L>
inline void lift97(double* x, int64_t end) {
    scale97<L>(x, 1, end + 2, kLiftK);
    scale97<L>(x, 0, end + 3, kLiftInvK);
    step97<L>(x, 1, end + 2, kLiftDelta);
    step97<L>(x, 2, end + 1, kLiftGamma);
    if (end >= 3) step97<L>(x, 3, end, kLiftBeta);
    if (end >= 5) step97<L>(x, 4, end - 1, kLiftAlpha);
}

// The lifting of a full set of lanes (eight doubles a position) in the
// vector units: SSE2, which every x86-64 processor has, or AVX2 where the
// processor has it (looked up once). Both do the same operations on the
// same values as the plain code, so the results are the same.
#if defined(__x86_64__) && defined(__GNUC__)
static_assert(kLanes<double> == 8);

void liftLanes97Sse2(double* x, int64_t end) {
    constexpr uint32_t L = kLanes<double>;
    const __m128d lo = _mm_set1_pd(-2147483648.0), hi = _mm_set1_pd(2147483647.0);
    auto truncate = [lo, hi](__m128d v) {
        return _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, lo), hi)));
    };
    auto scale = [&](int64_t first, int64_t last, double factor) {
        const __m128d f = _mm_set1_pd(factor);
        for (int64_t i = first; i <= last; i += 2) {
            double* xi = x + i * L;
            for (uint32_t c = 0; c < L; c += 2) _mm_storeu_pd(xi + c, truncate(_mm_mul_pd(_mm_loadu_pd(xi + c), f)));
        }
    };
    auto step = [&](int64_t first, int64_t last, double factor) {
        const __m128d f = _mm_set1_pd(factor);
        for (int64_t i = first; i <= last; i += 2) {
            double* xi = x + i * L;
            for (uint32_t c = 0; c < L; c += 2) {
                const __m128d sum = _mm_add_pd(_mm_loadu_pd(xi + c - L), _mm_loadu_pd(xi + c + L));
                _mm_storeu_pd(xi + c, truncate(_mm_sub_pd(_mm_loadu_pd(xi + c), _mm_mul_pd(f, sum))));
            }
        }
    };
    scale(1, end + 2, kLiftK);
    scale(0, end + 3, kLiftInvK);
    step(1, end + 2, kLiftDelta);
    step(2, end + 1, kLiftGamma);
    if (end >= 3) step(3, end, kLiftBeta);
    if (end >= 5) step(4, end - 1, kLiftAlpha);
}

__attribute__((target("avx2"))) void liftLanes97Avx2(double* x, int64_t end) {
    constexpr uint32_t L = kLanes<double>;
    const __m256d lo = _mm256_set1_pd(-2147483648.0), hi = _mm256_set1_pd(2147483647.0);
    auto truncate = [lo, hi](__m256d v) __attribute__((target("avx2"))) {
        return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, lo), hi)));
    };
    auto scale = [&](int64_t first, int64_t last, double factor) __attribute__((target("avx2"))) {
        const __m256d f = _mm256_set1_pd(factor);
        for (int64_t i = first; i <= last; i += 2) {
            double* xi = x + i * L;
            for (uint32_t c = 0; c < L; c += 4)
                _mm256_storeu_pd(xi + c, truncate(_mm256_mul_pd(_mm256_loadu_pd(xi + c), f)));
        }
    };
    auto step = [&](int64_t first, int64_t last, double factor) __attribute__((target("avx2"))) {
        const __m256d f = _mm256_set1_pd(factor);
        for (int64_t i = first; i <= last; i += 2) {
            double* xi = x + i * L;
            for (uint32_t c = 0; c < L; c += 4) {
                const __m256d sum = _mm256_add_pd(_mm256_loadu_pd(xi + c - L), _mm256_loadu_pd(xi + c + L));
                _mm256_storeu_pd(xi + c, truncate(_mm256_sub_pd(_mm256_loadu_pd(xi + c), _mm256_mul_pd(f, sum))));
            }
        }
    };
    scale(1, end + 2, kLiftK);
    scale(0, end + 3, kLiftInvK);
    step(1, end + 2, kLiftDelta);
    step(2, end + 1, kLiftGamma);
    if (end >= 3) step(3, end, kLiftBeta);
    if (end >= 5) step(4, end - 1, kLiftAlpha);
}

void liftLanes97(double* x, int64_t end) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        liftLanes97Avx2(x, end);
    else
        liftLanes97Sse2(x, end);
}
#else
void liftLanes97(double* x, int64_t end) { lift97<kLanes<double>>(x, end); }
#endif

// One-dimensional inverse transform of n samples at positions [i0, i0 + n)
// of L interleaved signals (position p of signal c at x[p * L + c]), i0
// being 3 or 4; low-pass samples lie at odd positions. The reversible 5/3
// works in 64-bit integers with arithmetic shifts (T = int64_t); the
// irreversible 9/7 on 32-bit integers held in doubles (T = double), each
// lifting result formed in floating point and truncated toward zero (the
// neighbours' sum is exact either way).
template <uint32_t L, typename T>
void inverseTransform1D(T* x, uint32_t i0, uint32_t n) {
    if (n == 0) return;
    if (n == 1) {
        if (i0 == 4)
            for (uint32_t c = 0; c < L; ++c) {
                if constexpr (std::is_integral_v<T>)
                    x[4 * L + c] >>= 1;
                else
                    x[4 * L + c] = std::floor(x[4 * L + c] * 0.5);  // the arithmetic shift
            }
        return;
    }
    const int64_t end = int64_t{i0} + n;
    // Whole-sample symmetric extension (T.800 F.3.7), repeated for short
    // signals: period 2 (n - 1).
    const int64_t period = 2 * (int64_t{n} - 1);
    auto extend = [&](int64_t p) {
        int64_t q = (p - i0) % period;
        if (q < 0) q += period;
        if (q >= n) q = period - q;
        std::copy(x + (i0 + q) * L, x + (i0 + q + 1) * L, x + p * L);
    };
    for (int64_t p = 0; p < i0; ++p) extend(p);
    for (int64_t p = end; p < end + 4; ++p) extend(p);

    if constexpr (std::is_integral_v<T>) {
        for (int64_t i = 3; i <= end; i += 2) {
            T* xi = x + i * L;
            const T* before = xi - L;
            const T* after = xi + L;
            for (uint32_t c = 0; c < L; ++c) xi[c] -= (before[c] + after[c] + 2) >> 2;
        }
        if (end > 4)
            for (int64_t i = 4; i <= end - 1; i += 2) {
                T* xi = x + i * L;
                const T* before = xi - L;
                const T* after = xi + L;
                for (uint32_t c = 0; c < L; ++c) xi[c] += (before[c] + after[c]) >> 1;
            }
    } else if constexpr (L == kLanes<double>) {
        liftLanes97(x, end);
    } else {
        lift97<L>(x, end);
    }
}

// The level's rows, L at a time (each row a lane), the rest one at a time:
// the low samples go to odd buffer positions, the high ones to even, from
// the start position 3 or 4 that the parity of the resolution's origin
// gives.
template <uint32_t L, typename T>
void transformRows(Jpeg2000TileComponent* tc, T* buf, uint32_t lowWidth, uint32_t totalWidth,
                   uint32_t totalHeight, uint32_t x0) {
    const uint32_t start = 3 + (x0 & 1);
    const uint32_t lowFirst = (x0 & 1) ? start + 1 : start;
    const uint32_t highFirst = (x0 & 1) ? start : start + 1;
    const uint32_t highWidth = totalWidth - lowWidth;
    uint32_t y = 0;
    if constexpr (L > 1) {
        for (; y + L <= totalHeight; y += L) {
            for (uint32_t k = 0; k < L; ++k) {
                const int32_t* row = tc->samples.get() + static_cast<size_t>(y + k) * tc->rowLength;
                T* low = buf + static_cast<size_t>(lowFirst) * L + k;
                T* high = buf + static_cast<size_t>(highFirst) * L + k;
                for (uint32_t i = 0; i < lowWidth; ++i) low[2 * i * L] = row[i];
                for (uint32_t i = 0; i < highWidth; ++i) high[2 * i * L] = row[lowWidth + i];
            }
            inverseTransform1D<L>(buf, start, totalWidth);
            for (uint32_t k = 0; k < L; ++k) {
                int32_t* row = tc->samples.get() + static_cast<size_t>(y + k) * tc->rowLength;
                const T* from = buf + static_cast<size_t>(start) * L + k;
                for (uint32_t i = 0; i < totalWidth; ++i) row[i] = saturate(from[i * L]);
            }
        }
    }
    for (; y < totalHeight; ++y) {
        int32_t* row = tc->samples.get() + static_cast<size_t>(y) * tc->rowLength;
        for (uint32_t i = 0; i < lowWidth; ++i) buf[lowFirst + 2 * i] = row[i];
        for (uint32_t i = 0; i < highWidth; ++i) buf[highFirst + 2 * i] = row[lowWidth + i];
        inverseTransform1D<1>(buf, start, totalWidth);
        for (uint32_t i = 0; i < totalWidth; ++i) row[i] = saturate(buf[start + i]);
    }
}

// The level's columns, L at a time (the last group may hold fewer; its
// spare lanes are transformed along and not written back).
template <uint32_t L, typename T>
void transformColumns(Jpeg2000TileComponent* tc, T* buf, uint32_t lowHeight, uint32_t totalHeight,
                      uint32_t totalWidth, uint32_t y0) {
    const uint32_t start = 3 + (y0 & 1);
    const uint32_t lowFirst = (y0 & 1) ? start + 1 : start;
    const uint32_t highFirst = (y0 & 1) ? start : start + 1;
    const size_t stride = tc->rowLength;
    for (uint32_t x = 0; x < totalWidth; x += L) {
        const uint32_t lanes = std::min(L, totalWidth - x);
        int32_t* col = tc->samples.get() + x;
        for (uint32_t i = 0; i < totalHeight; ++i) {
            const int32_t* src = col + i * stride;
            const uint32_t p = i < lowHeight ? lowFirst + 2 * i : highFirst + 2 * (i - lowHeight);
            T* to = buf + static_cast<size_t>(p) * L;
            for (uint32_t c = 0; c < lanes; ++c) to[c] = src[c];
        }
        inverseTransform1D<L>(buf, start, totalHeight);
        for (uint32_t i = 0; i < totalHeight; ++i) {
            const T* from = buf + static_cast<size_t>(start + i) * L;
            int32_t* to = col + i * stride;
            for (uint32_t c = 0; c < lanes; ++c) to[c] = saturate(from[c]);
        }
    }
}

// Both passes of a level: rows, then columns, in lanes where the level is
// large enough (so that the buffer stays within twice the level's samples).
template <typename T>
void transformLevel(Jpeg2000TileComponent* tc, std::vector<T>& buffer, uint32_t lowWidth, uint32_t totalWidth,
                    uint32_t lowHeight, uint32_t totalHeight, uint32_t x0, uint32_t y0) {
    constexpr uint32_t L = kLanes<T>;
    const bool rowLanes = totalHeight >= L, columnLanes = totalWidth >= L;
    const size_t need = std::max((size_t{totalWidth} + 8) * (rowLanes ? L : 1),
                                 (size_t{totalHeight} + 8) * (columnLanes ? L : 1));
    // Spare lanes are read before they are written: the buffer starts zeroed.
    if (buffer.size() < need) buffer.assign(need, 0);
    if (rowLanes)
        transformRows<L>(tc, buffer.data(), lowWidth, totalWidth, totalHeight, x0);
    else
        transformRows<1>(tc, buffer.data(), lowWidth, totalWidth, totalHeight, x0);
    if (columnLanes)
        transformColumns<L>(tc, buffer.data(), lowHeight, totalHeight, totalWidth, y0);
    else
        transformColumns<1>(tc, buffer.data(), lowHeight, totalHeight, totalWidth, y0);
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

void Jpeg2000Decoder::inverseTransform(Jpeg2000TileComponent* tc) {
    if (!tc->samples || tc->resolutionLevels.empty()) return;
    // The code-blocks were dequantised as they were decoded.
    for (uint32_t r = 1; r <= tc->decompositionLevels; ++r) inverseTransformLevel(tc, r);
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
    if (tc->transform == 1)
        transformLevel(tc, transformBuffer64_, lowWidth, totalWidth, lowHeight, totalHeight, x0, y0);
    else
        transformLevel(tc, transformBuffer97_, lowWidth, totalWidth, lowHeight, totalHeight, x0, y0);
}

namespace {

// The last step of a component's samples (T.800 G.1): the irreversible
// path's fraction bits rounded off, the level shift of an unsigned
// component, and the clamp to the component's range.
struct SampleFinish {
    explicit SampleFinish(const Jpeg2000TileComponent& tc) {
        const int64_t b = tc.bitDepth;
        lo = tc.isSigned ? -(int64_t{1} << (b - 1)) : 0;
        hi = tc.isSigned ? (int64_t{1} << (b - 1)) - 1 : (int64_t{1} << b) - 1;
        shift = tc.isSigned ? 0 : int64_t{1} << (b - 1);
        fraction = tc.transform == 0 ? static_cast<int>(tc.fractionBits) : 0;
        round = fraction > 0 ? int64_t{1} << (fraction - 1) : 0;
    }
    int32_t operator()(int64_t v) const {
        if (fraction > 0) v = (v + round) >> fraction;
        return static_cast<int32_t>(std::clamp(v + shift, lo, hi));
    }
    int64_t lo, hi, shift, round;
    int fraction;
};

}  // namespace

bool Jpeg2000Decoder::inverseComponentTransform(Jpeg2000Tile* tile) {
    auto& comps = tile->tileComponents;
    // The first three components, when the component transform has turned
    // them into final samples already.
    bool transformed = false;
    if (tile->multipleComponentTransform == 1) {
        if (comps.size() < 3) return false;
        const Jpeg2000TileComponent& c0 = *comps[0];
        for (int i = 1; i < 3; ++i)
            if (comps[i]->XRsiz != c0.XRsiz || comps[i]->YRsiz != c0.YRsiz) return false;
        const size_t count = size_t{c0.rowLength} * (c0.y1 - c0.y0);
        int32_t* a = comps[0]->samples.get();
        int32_t* b = comps[1]->samples.get();
        int32_t* c = comps[2]->samples.get();
        if (count && a && b && c) {
            const SampleFinish fa(*comps[0]), fb(*comps[1]), fc(*comps[2]);
            if (c0.transform == 1) {
                for (size_t i = 0; i < count; ++i) {
                    const int64_t y0 = a[i], y1 = b[i], y2 = c[i];
                    const int64_t g = y0 - ((y1 + y2) >> 2);
                    a[i] = fa(saturate(y2 + g));
                    b[i] = fb(saturate(g));
                    c[i] = fc(saturate(y1 + g));
                }
            } else {
                for (size_t i = 0; i < count; ++i) {
                    const double y = a[i], cb = b[i], cr = c[i];
                    a[i] = fa(truncateToInt(y + 1.402 * cr + 0.5));
                    b[i] = fb(truncateToInt(y - 0.34413 * cb - 0.71414 * cr + 0.5));
                    c[i] = fc(truncateToInt(y + 1.772 * cb + 0.5));
                }
            }
            transformed = true;
        }
    }
    for (size_t k = transformed ? 3 : 0; k < comps.size(); ++k) {
        Jpeg2000TileComponent& tc = *comps[k];
        if (!tc.samples) continue;
        const size_t count = size_t{tc.rowLength} * (tc.y1 - tc.y0);
        const SampleFinish finish(tc);
        for (size_t i = 0; i < count; ++i) tc.samples[i] = finish(tc.samples[i]);
    }
    return true;
}
