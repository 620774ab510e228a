#include "document/filters/DctReconstruction.h"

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

// One-dimensional 8-point inverse transform over v[0], v[step], ... v[7*step]
// in place; s and r are the shift and bias of the pass, oddScale multiplies
// the inputs x3 and x5.
inline void transform1d(int32_t* v, int step, int s, int32_t r, int32_t oddScale) {
    const int32_t x0 = v[0], x1 = v[step], x2 = v[2 * step], x3 = v[3 * step];
    const int32_t x4 = v[4 * step], x5 = v[5 * step], x6 = v[6 * step], x7 = v[7 * step];

    const int32_t p0 = asr(wadd(wmul(kR2, x0), r), s);
    const int32_t p1 = asr(wadd(wmul(kR2, x4), r), s);
    const int32_t p2 = x2;
    const int32_t p3 = x6;
    const int32_t p4 = asr(wadd(wmul(kH2, wsub(x1, x7)), r), s);
    const int32_t p7 = asr(wadd(wmul(kH2, wadd(x1, x7)), r), s);
    const int32_t p5 = wmul(x3, oddScale);
    const int32_t p6 = wmul(x5, oddScale);

    const int32_t q0 = asr(wadd(wadd(p0, p1), 1), 1);
    const int32_t q1 = asr(wadd(wsub(p0, p1), 1), 1);
    const int32_t q2 = asr(wadd(wsub(wmul(kC6, p2), wmul(kS6, p3)), r), s);
    const int32_t q3 = asr(wadd(wadd(wmul(kS6, p2), wmul(kC6, p3)), r), s);
    const int32_t q4 = asr(wadd(wadd(p4, p6), 1), 1);
    const int32_t q6 = asr(wadd(wsub(p4, p6), 1), 1);
    const int32_t q7 = asr(wadd(wadd(p7, p5), 1), 1);
    const int32_t q5 = asr(wadd(wsub(p7, p5), 1), 1);

    const int32_t w0 = asr(wadd(wadd(q0, q3), 1), 1);
    const int32_t w3 = asr(wadd(wsub(q0, q3), 1), 1);
    const int32_t w1 = asr(wadd(wadd(q1, q2), 1), 1);
    const int32_t w2 = asr(wadd(wsub(q1, q2), 1), 1);
    const int32_t w4 = asr(wadd(wsub(wmul(kC3, q4), wmul(kS3, q7)), 2048), 12);
    const int32_t w7 = asr(wadd(wadd(wmul(kS3, q4), wmul(kC3, q7)), 2048), 12);
    const int32_t w5 = asr(wadd(wsub(wmul(kC1, q5), wmul(kS1, q6)), 2048), 12);
    const int32_t w6 = asr(wadd(wadd(wmul(kS1, q5), wmul(kC1, q6)), 2048), 12);

    v[0] = wadd(w0, w7);
    v[7 * step] = wsub(w0, w7);
    v[step] = wadd(w1, w6);
    v[6 * step] = wsub(w1, w6);
    v[2 * step] = wadd(w2, w5);
    v[5 * step] = wsub(w2, w5);
    v[3 * step] = wadd(w3, w4);
    v[4 * step] = wsub(w3, w4);
}


inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

template <typename T>
void placeBlockImpl(const uint8_t samples[64], T* plane, int stride, int x, int y, int hr, int vr) {
    if (hr == 1 && vr == 1) {
        for (int i = 0; i < 8; ++i) {
            T* row = plane + static_cast<long>(y + i) * stride + x;
            for (int j = 0; j < 8; ++j) row[j] = samples[i * 8 + j];
        }
        return;
    }
    for (int i = 0; i < 8; ++i) {
        for (int dy = 0; dy < vr; ++dy) {
            T* row = plane + static_cast<long>(y + i * vr + dy) * stride + x;
            for (int j = 0; j < 8; ++j) {
                const T s = samples[i * 8 + j];
                for (int dx = 0; dx < hr; ++dx) row[j * hr + dx] = s;
            }
        }
    }
}

template <typename T>
void convertColorsImpl(T* const planes[4], int count, int stride, int x0, int y0, int w, int h) {
    if (count != 3 && count != 4) return;
    const uint8_t* clamp = DctReconstruction::clampTable.data() + 256;
    for (int y = y0; y < y0 + h; ++y) {
        const long base = static_cast<long>(y) * stride;
        for (int x = x0; x < x0 + w; ++x) {
            const long at = base + x;
            const int32_t yy = static_cast<int32_t>(planes[0][at]);
            const int32_t cb = static_cast<int32_t>(planes[1][at]) - 128;
            const int32_t cr = static_cast<int32_t>(planes[2][at]) - 128;
            const int32_t r = clamp[(yy * 65536 + 91881 * cr + 32768) >> 16];
            const int32_t g = clamp[(yy * 65536 - 22553 * cb - 46802 * cr + 32768) >> 16];
            const int32_t b = clamp[(yy * 65536 + 116130 * cb + 32768) >> 16];
            if (count == 3) {
                planes[0][at] = static_cast<T>(r);
                planes[1][at] = static_cast<T>(g);
                planes[2][at] = static_cast<T>(b);
            } else {
                planes[0][at] = static_cast<T>(255 - r);
                planes[1][at] = static_cast<T>(255 - g);
                planes[2][at] = static_cast<T>(255 - b);
            }
        }
    }
}

}  // namespace

const uint8_t DctReconstruction::zigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};


void DctReconstruction::inverseTransform(const uint16_t quant[64], int32_t coeffs[64], uint8_t samples[64]) {
    for (int i = 0; i < 64; ++i) coeffs[i] = wmul(coeffs[i], static_cast<int32_t>(quant[i]));

    // Rows: shift 8, bias 128, odd inputs x3 and x5 scaled by 16.
    for (int row = 0; row < 8; ++row) {
        int32_t* v = coeffs + row * 8;
        if ((v[1] | v[2] | v[3] | v[4] | v[5] | v[6] | v[7]) == 0) {
            const int32_t t = asr(wadd(wmul(kR2, v[0]), 512), 10);
            for (int i = 0; i < 8; ++i) v[i] = t;
        } else {
            transform1d(v, 1, 8, 128, 16);
        }
    }
    // Columns: shift 12, bias 2048.
    for (int col = 0; col < 8; ++col) {
        int32_t* v = coeffs + col;
        if ((v[8] | v[16] | v[24] | v[32] | v[40] | v[48] | v[56]) == 0) {
            const int32_t t = asr(wadd(wmul(kR2, v[0]), 8192), 14);
            for (int i = 0; i < 8; ++i) v[i * 8] = t;
        } else {
            transform1d(v, 8, 12, 2048, 1);
        }
    }
    for (int i = 0; i < 64; ++i) samples[i] = clampByte(128 + asr(wadd(coeffs[i], 8), 4));
}

void DctReconstruction::placeBlock(const uint8_t samples[64], uint8_t* plane, int stride, int x, int y, int hr, int vr) {
    placeBlockImpl(samples, plane, stride, x, y, hr, vr);
}

void DctReconstruction::placeBlock(const uint8_t samples[64], int32_t* plane, int stride, int x, int y, int hr, int vr) {
    placeBlockImpl(samples, plane, stride, x, y, hr, vr);
}

void DctReconstruction::convertColors(uint8_t* const planes[4], int count, int stride, int x0, int y0, int w, int h) {
    convertColorsImpl(planes, count, stride, x0, y0, w, h);
}

void DctReconstruction::convertColors(int32_t* const planes[4], int count, int stride, int x0, int y0, int w, int h) {
    convertColorsImpl(planes, count, stride, x0, y0, w, h);
}

int DctReconstruction::decideColorTransform(int transform, int componentCount, bool jfif, const int ids[3]) {
    if (transform != -1) return transform;
    if (componentCount != 3) return 0;
    if (jfif) return 1;
    if (ids[0] == 82 && ids[1] == 71 && ids[2] == 66) return 0;
    return 1;
}
