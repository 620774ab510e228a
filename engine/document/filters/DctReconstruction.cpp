#include "document/filters/DctReconstruction.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// 32-bit arithmetic that wraps around on overflow (only damaged data makes
// the values that large); done in unsigned types so nothing is undefined.
inline int32_t wadd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wsub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wmul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Arithmetic shift right: the floor of the quotient (defined for negative
// values since C++20).
inline int32_t asr(int32_t a, int s) { return a >> s; }

// 4096 times the trigonometric constants of the transform.
constexpr int32_t kR2 = 5793;  // sqrt(2)
constexpr int32_t kH2 = 2896;  // sqrt(1/2)
constexpr int32_t kC6 = 1567;  // cos(3pi/8)
constexpr int32_t kS6 = 3784;  // sin(3pi/8)
constexpr int32_t kC3 = 3406;  // cos(3pi/16)
constexpr int32_t kS3 = 2276;  // sin(3pi/16)
constexpr int32_t kC1 = 4017;  // cos(pi/16)
constexpr int32_t kS1 = 799;   // sin(pi/16)

// Four 32-bit lanes: the column pass transforms four columns of a unit at
// once. GCC and Clang lower these vectors to whatever the target offers (one
// SSE2 register on the x86-64 baseline).
typedef int32_t Lanes __attribute__((vector_size(16)));
typedef uint32_t ULanes __attribute__((vector_size(16)));

inline Lanes wadd(Lanes a, Lanes b) { return reinterpret_cast<Lanes>(reinterpret_cast<ULanes>(a) + reinterpret_cast<ULanes>(b)); }
inline Lanes wsub(Lanes a, Lanes b) { return reinterpret_cast<Lanes>(reinterpret_cast<ULanes>(a) - reinterpret_cast<ULanes>(b)); }
inline Lanes wadd(Lanes a, int32_t b) { return reinterpret_cast<Lanes>(reinterpret_cast<ULanes>(a) + static_cast<uint32_t>(b)); }
inline Lanes wmul(int32_t k, Lanes a) { return reinterpret_cast<Lanes>(reinterpret_cast<ULanes>(a) * static_cast<uint32_t>(k)); }
inline Lanes wmul(Lanes a, int32_t k) { return wmul(k, a); }
inline Lanes asr(Lanes a, int s) { return a >> s; }

// One-dimensional 8-point inverse transform of x[0..7] in place, on single
// values or on lanes; s and r are the shift and bias of the pass, oddScale
// multiplies the inputs x3 and x5.
template <typename T>
[[gnu::always_inline]] inline void transform1d(T x[8], int s, int32_t r, int32_t oddScale) {
    const T p0 = asr(wadd(wmul(kR2, x[0]), r), s);
    const T p1 = asr(wadd(wmul(kR2, x[4]), r), s);
    const T p2 = x[2];
    const T p3 = x[6];
    const T p4 = asr(wadd(wmul(kH2, wsub(x[1], x[7])), r), s);
    const T p7 = asr(wadd(wmul(kH2, wadd(x[1], x[7])), r), s);
    const T p5 = wmul(x[3], oddScale);
    const T p6 = wmul(x[5], oddScale);

    const T q0 = asr(wadd(wadd(p0, p1), 1), 1);
    const T q1 = asr(wadd(wsub(p0, p1), 1), 1);
    const T q2 = asr(wadd(wsub(wmul(kC6, p2), wmul(kS6, p3)), r), s);
    const T q3 = asr(wadd(wadd(wmul(kS6, p2), wmul(kC6, p3)), r), s);
    const T q4 = asr(wadd(wadd(p4, p6), 1), 1);
    const T q6 = asr(wadd(wsub(p4, p6), 1), 1);
    const T q7 = asr(wadd(wadd(p7, p5), 1), 1);
    const T q5 = asr(wadd(wsub(p7, p5), 1), 1);

    const T w0 = asr(wadd(wadd(q0, q3), 1), 1);
    const T w3 = asr(wadd(wsub(q0, q3), 1), 1);
    const T w1 = asr(wadd(wadd(q1, q2), 1), 1);
    const T w2 = asr(wadd(wsub(q1, q2), 1), 1);
    const T w4 = asr(wadd(wsub(wmul(kC3, q4), wmul(kS3, q7)), 2048), 12);
    const T w7 = asr(wadd(wadd(wmul(kS3, q4), wmul(kC3, q7)), 2048), 12);
    const T w5 = asr(wadd(wsub(wmul(kC1, q5), wmul(kS1, q6)), 2048), 12);
    const T w6 = asr(wadd(wadd(wmul(kS1, q5), wmul(kC1, q6)), 2048), 12);

    x[0] = wadd(w0, w7);
    x[7] = wsub(w0, w7);
    x[1] = wadd(w1, w6);
    x[6] = wsub(w1, w6);
    x[2] = wadd(w2, w5);
    x[5] = wsub(w2, w5);
    x[3] = wadd(w3, w4);
    x[4] = wsub(w3, w4);
}

// The final sample of a transformed value: 128 + (v + 8) / 16, clamped.
inline int32_t finalSample(int32_t v) {
    const int32_t s = 128 + asr(wadd(v, 8), 4);
    return s < 0 ? 0 : s > 255 ? 255 : s;
}

// YCbCr -> RGB of one pixel (values 0..255), in 16.16 fixed point. The sums
// stay within -256..511 before clamping.
inline void yccToRgb(int32_t yy, int32_t cb, int32_t cr, int32_t& r, int32_t& g, int32_t& b) {
    cb -= 128;
    cr -= 128;
    r = (yy * 65536 + 91881 * cr + 32768) >> 16;
    g = (yy * 65536 - 22553 * cb - 46802 * cr + 32768) >> 16;
    b = (yy * 65536 + 116130 * cb + 32768) >> 16;
    r = r < 0 ? 0 : r > 255 ? 255 : r;
    g = g < 0 ? 0 : g > 255 ? 255 : g;
    b = b < 0 ? 0 : b > 255 ? 255 : b;
}

}  // namespace

const uint8_t DctReconstruction::zigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};


namespace {

// The inverse transform of one unit; keepColumns leaves the column pass
// results in coeffs.
template <bool keepColumns>
[[gnu::always_inline]] inline void transformUnit(const uint16_t quant[64], int32_t coeffs[64], uint8_t* out, int stride) {
    int32_t ac = 0;
    for (int i = 0; i < 64; ++i) {
        coeffs[i] = wmul(coeffs[i], static_cast<int32_t>(quant[i]));
        ac |= i == 0 ? 0 : coeffs[i];
    }
    if (ac == 0) {
        // Only the DC value: every row and then every column takes the
        // short form below, and all 64 samples are equal.
        const int32_t rowValue = asr(wadd(wmul(kR2, coeffs[0]), 512), 10);
        const int32_t column = asr(wadd(wmul(kR2, rowValue), 8192), 14);
        if (keepColumns) {
            for (int i = 0; i < 64; ++i) coeffs[i] = column;
        }
        const int32_t value = finalSample(column);
        for (int i = 0; i < 8; ++i) {
            uint8_t* row = out + static_cast<long>(i) * stride;
            for (int j = 0; j < 8; ++j) row[j] = static_cast<uint8_t>(value);
        }
        return;
    }

    // Rows: shift 8, bias 128, odd inputs x3 and x5 scaled by 16. A row
    // without AC values takes a short form (all zero rows stay zero).
    for (int row = 0; row < 8; ++row) {
        int32_t* v = coeffs + row * 8;
        if ((v[1] | v[2] | v[3] | v[4] | v[5] | v[6] | v[7]) == 0) {
            if (v[0] == 0) continue;
            const int32_t t = asr(wadd(wmul(kR2, v[0]), 512), 10);
            for (int i = 0; i < 8; ++i) v[i] = t;
        } else {
            transform1d(v, 8, 128, 16);
        }
    }

    // Columns, four at a time: shift 12, bias 2048; a column without AC
    // values takes the short form.
    Lanes columns[2][8];
    for (int half = 0; half < 2; ++half) {
        Lanes* x = columns[half];
        for (int i = 0; i < 8; ++i) std::memcpy(&x[i], coeffs + i * 8 + half * 4, sizeof x[i]);
        const Lanes shortForm = asr(wadd(wmul(kR2, x[0]), 8192), 14);
        const Lanes useShort = (x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0;
        transform1d(x, 12, 2048, 1);
        for (int i = 0; i < 8; ++i) {
            x[i] = (shortForm & useShort) | (x[i] & ~useShort);
            if (keepColumns) std::memcpy(coeffs + i * 8 + half * 4, &x[i], sizeof x[i]);
        }
    }
    // Samples: 128 + (v + 8) / 16, clamped, a row of eight at a time.
    for (int i = 0; i < 8; ++i) {
        const Lanes left = asr(wadd(columns[0][i], 8), 4) + 128;
        const Lanes right = asr(wadd(columns[1][i], 8), 4) + 128;
        uint8_t* row = out + static_cast<long>(i) * stride;
#if defined(__SSE2__)
        // Saturation to 16 bits and then to 0..255 is the clamp to 0..255.
        const __m128i words = _mm_packs_epi32(reinterpret_cast<__m128i>(left), reinterpret_cast<__m128i>(right));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(words, words));
#else
        for (int j = 0; j < 4; ++j) {
            row[j] = static_cast<uint8_t>(left[j] < 0 ? 0 : left[j] > 255 ? 255 : left[j]);
            row[j + 4] = static_cast<uint8_t>(right[j] < 0 ? 0 : right[j] > 255 ? 255 : right[j]);
        }
#endif
    }
}

}  // namespace

void DctReconstruction::inverseTransform(const uint16_t quant[64], int32_t coeffs[64], uint8_t samples[64]) {
    transformUnit<true>(quant, coeffs, samples, 8);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Built twice, for the x86-64 baseline and for processors with AVX2 (whose
// 32-bit vector multiply the transform uses much); the loader picks one.
__attribute__((target_clones("avx2", "default")))
#endif
void DctReconstruction::inverseTransform(const uint16_t quant[64], int32_t coeffs[64], uint8_t* out, int stride) {
    transformUnit<false>(quant, coeffs, out, stride);
}

int DctReconstruction::decideColorTransform(int transform, int componentCount, bool jfif, const int ids[3]) {
    if (transform != -1) return transform;
    if (componentCount != 3) return 0;
    if (jfif) return 1;
    if (ids[0] == 82 && ids[1] == 71 && ids[2] == 66) return 0;
    return 1;
}

void DctReconstruction::widenRow(const uint8_t* in, int width, int factor, uint8_t* out) {
    const int count = (width + 7) / 8 * 8 / factor;
    if (factor == 2) {
#if defined(__SSE2__)
        // Sixteen samples at a time (both rows are padded to whole units).
        for (int i = 0; i + 16 <= count; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(v, v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(v, v));
        }
        for (int i = count / 16 * 16; i < count; ++i) {
            out[2 * i] = in[i];
            out[2 * i + 1] = in[i];
        }
        return;
#endif
        for (int i = 0; i < count; ++i) {
            out[2 * i] = in[i];
            out[2 * i + 1] = in[i];
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < factor; ++k) out[i * factor + k] = in[i];
    }
}

namespace {

#if defined(__SSE2__)
// Stores eight pixels of three or four bytes from byte lanes (eight values
// each, in the low halves). Three-byte pixels are written as two-pixel
// groups of eight bytes, each store overlapping the next by two bytes: the
// caller leaves two writable bytes after the row.
inline void storePixels(__m128i c0, __m128i c1, __m128i c2, __m128i c3, int count, uint8_t* out) {
    const __m128i lo01 = _mm_unpacklo_epi8(c0, c1);
    const __m128i lo23 = _mm_unpacklo_epi8(c2, c3);
    const __m128i first = _mm_unpacklo_epi16(lo01, lo23);
    const __m128i second = _mm_unpackhi_epi16(lo01, lo23);
    if (count == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
        return;
    }
    uint64_t pairs[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 2), second);
    for (int i = 0; i < 4; ++i) {
        const uint64_t p = pairs[i];
        const uint64_t packed = (p & 0xFFFFFF) | ((p >> 8) & 0xFFFFFF000000ull);
        std::memcpy(out + 6 * i, &packed, 8);
    }
}

inline __m128i loadEight(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// (a * ka + b * kb) >> 16 in 32 bits for eight 16-bit pairs, narrowed back
// to 16 bits (the results are small).
inline __m128i weighted(__m128i a, __m128i b, __m128i weights, __m128i bias) {
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights), bias), 16);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights), bias), 16);
    return _mm_packs_epi32(lo, hi);
}
#endif

}  // namespace

void DctReconstruction::interleaveRow(const uint8_t* const rows[4], int count, bool convert, int width,
                                      uint8_t* out) {
    if (count == 1) {
        std::memcpy(out, rows[0], static_cast<size_t>(width));
        return;
    }
    if (!convert || (count != 3 && count != 4)) {
#if defined(__SSE2__)
        if (count >= 3) {
            for (int x = 0; x < width; x += 8) {
                storePixels(loadEight(rows[0] + x), loadEight(rows[1] + x), loadEight(rows[2] + x),
                            count == 4 ? loadEight(rows[3] + x) : _mm_setzero_si128(), count, out + x * count);
            }
            return;
        }
#endif
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < count; ++c) out[x * count + c] = rows[c][x];
        }
        return;
    }
    const uint8_t* y = rows[0];
    const uint8_t* cb = rows[1];
    const uint8_t* cr = rows[2];
#if defined(__SSE2__)
    // The conversion of yccToRgb in 16-bit lanes, exactly: each product
    // with a factor of 65536 or more is split into a whole multiple of 65536
    // (which passes the shift unchanged) and a factor below 32768, and the
    // bias 32768 is added in 32 bits.
    const __m128i zero = _mm_setzero_si128();
    const __m128i offset = _mm_set1_epi16(128);
    const __m128i two = _mm_set1_epi16(2);
    const __m128i rWeights = _mm_set1_epi32((16384 << 16) | 26345);  // cr' x 26345 + 2 x 16384
    const __m128i bWeights = _mm_set1_epi32((16384 << 16) | (-14942 & 0xFFFF));
    const __m128i gWeights = _mm_set1_epi32((18734 << 16) | (-22553 & 0xFFFF));  // cb', cr'
    const __m128i gBias = _mm_set1_epi32(32768);
    const __m128i invert = _mm_set1_epi8(static_cast<char>(0xFF));
    for (int x = 0; x < width; x += 8) {
        const __m128i yy = _mm_unpacklo_epi8(loadEight(y + x), zero);
        const __m128i cbs = _mm_sub_epi16(_mm_unpacklo_epi8(loadEight(cb + x), zero), offset);
        const __m128i crs = _mm_sub_epi16(_mm_unpacklo_epi8(loadEight(cr + x), zero), offset);
        // R = Y + cr' + (26345 cr' + 32768) >> 16
        const __m128i r = _mm_add_epi16(_mm_add_epi16(yy, crs), weighted(crs, two, rWeights, zero));
        // G = Y - cr' + (-22553 cb' + 18734 cr' + 32768) >> 16
        const __m128i g = _mm_add_epi16(_mm_sub_epi16(yy, crs), weighted(cbs, crs, gWeights, gBias));
        // B = Y + 2 cb' + (-14942 cb' + 32768) >> 16
        const __m128i b = _mm_add_epi16(_mm_add_epi16(yy, _mm_add_epi16(cbs, cbs)), weighted(cbs, two, bWeights, zero));
        __m128i r8 = _mm_packus_epi16(r, r);
        __m128i g8 = _mm_packus_epi16(g, g);
        __m128i b8 = _mm_packus_epi16(b, b);
        if (count == 3) {
            storePixels(r8, g8, b8, zero, 3, out + x * 3);
        } else {
            r8 = _mm_xor_si128(r8, invert);
            g8 = _mm_xor_si128(g8, invert);
            b8 = _mm_xor_si128(b8, invert);
            storePixels(r8, g8, b8, loadEight(rows[3] + x), 4, out + x * 4);
        }
    }
#else
    // Eight pixels at a time, converted in lanes, then stored interleaved.
    for (int x0 = 0; x0 < width; x0 += 8) {
        int32_t r[8], g[8], b[8];
        for (int j = 0; j < 8; ++j) yccToRgb(y[x0 + j], cb[x0 + j], cr[x0 + j], r[j], g[j], b[j]);
        const int n = width - x0 < 8 ? width - x0 : 8;
        if (count == 3) {
            uint8_t* o = out + x0 * 3;
            for (int j = 0; j < n; ++j) {
                o[3 * j] = static_cast<uint8_t>(r[j]);
                o[3 * j + 1] = static_cast<uint8_t>(g[j]);
                o[3 * j + 2] = static_cast<uint8_t>(b[j]);
            }
        } else {
            const uint8_t* k = rows[3];
            uint8_t* o = out + x0 * 4;
            for (int j = 0; j < n; ++j) {
                o[4 * j] = static_cast<uint8_t>(255 - r[j]);
                o[4 * j + 1] = static_cast<uint8_t>(255 - g[j]);
                o[4 * j + 2] = static_cast<uint8_t>(255 - b[j]);
                o[4 * j + 3] = k[x0 + j];
            }
        }
    }
#endif
}
