#include "document/filters/DctReconstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

void unitQuant(uint16_t q[64]) {
    for (int i = 0; i < 64; ++i) q[i] = 1;
}

// Floating-point inverse DCT of ISO 10918-1 (A.3.3), level-shifted and
// rounded, as the reference for the fixed-point transform.
void referenceIdct(const int32_t in[64], double out[64]) {
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
                    const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
                    s += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * pi / 16) *
                         std::cos((2 * y + 1) * v * pi / 16);
                }
            }
            out[y * 8 + x] = s / 4 + 128;
        }
    }
}

TEST(DctReconstruction, DcOnlyUnitGivesTheDocumentedSamples) {
    struct Case {
        int32_t dc;
        int expected;
    };
    // 64 -> rows 362, columns 128, sample 128 + (136 >> 4) = 136; 0 -> 128.
    const Case cases[] = {{64, 136}, {0, 128}, {-64, 120}, {1016, 255}, {-1024, 0}};
    uint16_t q[64];
    unitQuant(q);
    for (const Case& c : cases) {
        int32_t coeffs[64] = {};
        coeffs[0] = c.dc;
        uint8_t samples[64];
        DctReconstruction::inverseTransform(q, coeffs, samples);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(samples[i], c.expected) << "dc " << c.dc << " at " << i;
    }
}

TEST(DctReconstruction, DequantizesBeforeTransforming) {
    uint16_t q[64];
    unitQuant(q);
    q[0] = 16;
    int32_t coeffs[64] = {};
    coeffs[0] = 4;  // 4 x 16 = 64
    uint8_t samples[64];
    DctReconstruction::inverseTransform(q, coeffs, samples);
    EXPECT_EQ(coeffs[0], 128);  // the column pass result left in place
    EXPECT_EQ(samples[0], 136);
    EXPECT_EQ(samples[63], 136);
}

TEST(DctReconstruction, MatchesTheExactTransformWithinOneLevel) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> small(-60, 60);
    std::uniform_int_distribution<int> large(-600, 600);
    uint16_t q[64];
    unitQuant(q);
    for (int trial = 0; trial < 200; ++trial) {
        int32_t coeffs[64];
        for (int i = 0; i < 64; ++i) coeffs[i] = (i < 10 ? large(rng) : small(rng)) / (1 + i / 8);
        double ref[64];
        referenceIdct(coeffs, ref);
        uint8_t samples[64];
        DctReconstruction::inverseTransform(q, coeffs, samples);
        for (int i = 0; i < 64; ++i) {
            const double clamped = std::fmin(255.0, std::fmax(0.0, ref[i]));
            ASSERT_NEAR(samples[i], clamped, 1.6) << "trial " << trial << " sample " << i;
        }
    }
}

TEST(DctReconstruction, ExtremeCoefficientsStayInRange) {
    // The extreme DC values of an 8-bit baseline stream, alone in the
    // block: a flat block at black, mid-grey or white (clamped).
    uint16_t unit[64];
    for (int i = 0; i < 64; ++i) unit[i] = 1;
    struct DcCase {
        int32_t dc;
        uint8_t expected;
    } dcCases[] = {{2047, 255}, {-2048, 0}, {0, 128}};
    for (const DcCase& c : dcCases) {
        int32_t coeffs[64] = {};
        coeffs[0] = c.dc;
        uint8_t samples[64];
        DctReconstruction::inverseTransform(unit, coeffs, samples);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(samples[i], c.expected) << "dc " << c.dc << " sample " << i;
        }
    }
    uint16_t q[64];
    for (int i = 0; i < 64; ++i) q[i] = 65535;
    // Corrupt data: huge coefficients and quantizers wrap around in 32 bits
    // (the sanitizers check that no step is undefined); the result depends
    // on the coefficients alone.
    const int32_t patterns[] = {INT32_MAX, INT32_MIN, 32767, -32768, 1 << 20};
    for (int32_t p : patterns) {
        int32_t coeffs[64];
        for (int i = 0; i < 64; ++i) coeffs[i] = (i % 3 == 0) ? p : -(p / 3);
        int32_t again[64];
        std::copy(coeffs, coeffs + 64, again);
        uint8_t first[64], second[64];
        DctReconstruction::inverseTransform(q, coeffs, first);
        DctReconstruction::inverseTransform(q, again, second);
        EXPECT_TRUE(std::equal(first, first + 64, second)) << "pattern " << p;
    }
}

// Subsampled components are widened row by row: each sample repeated
// factor times, for every factor the decoder uses.
TEST(DctReconstruction, WidenRowReplicates) {
    uint8_t in[16];
    for (int i = 0; i < 16; ++i) in[i] = static_cast<uint8_t>(10 * i + 1);
    for (int factor = 1; factor <= 4; ++factor) {
        const int width = 16 * factor - (factor > 1 ? 3 : 0);  // a last sample cut short
        uint8_t out[64 + 32];
        std::fill(out, out + sizeof out, 0xEE);
        DctReconstruction::widenRow(in, width, factor, out);
        for (int x = 0; x < width; ++x) ASSERT_EQ(out[x], in[x / factor]) << factor << " " << x;
    }
}

// The colour conversion of interleaved rows: fixed vectors (clamping at
// both ends) for YCbCr -> RGB and YCCK -> CMYK (K as it is), across a row
// long enough to take the eight-pixel steps and a partial last step;
// without conversion, or for one or two components, the samples are only
// interleaved.
TEST(DctReconstruction, InterleaveRowConvertsColors) {
    struct Case {
        int y, cb, cr;
        int r, g, b;
    };
    const Case cases[] = {
        {0, 128, 255, 178, 0, 0},      // G clamps from -91
        {128, 128, 128, 128, 128, 128},
        {255, 0, 0, 76, 255, 28},      // G clamps from 390
        {100, 200, 50, 0, 131, 228},   // R clamps from -9
    };
    const int width = 11;
    uint8_t rows[4][16];
    for (int x = 0; x < 16; ++x) {
        const Case& c = cases[x % 4];
        rows[0][x] = static_cast<uint8_t>(c.y);
        rows[1][x] = static_cast<uint8_t>(c.cb);
        rows[2][x] = static_cast<uint8_t>(c.cr);
        rows[3][x] = static_cast<uint8_t>(70 + x);
    }
    const uint8_t* const planes[4] = {rows[0], rows[1], rows[2], rows[3]};
    uint8_t out[16 * 4 + 32];
    for (const int count : {3, 4}) {
        DctReconstruction::interleaveRow(planes, count, true, width, out);
        for (int x = 0; x < width; ++x) {
            const Case& c = cases[x % 4];
            const uint8_t* px = out + x * count;
            const int flip = count == 4 ? 255 : 0;
            EXPECT_EQ(px[0], flip ^ c.r) << count << " " << x;
            EXPECT_EQ(px[1], flip ^ c.g) << count << " " << x;
            EXPECT_EQ(px[2], flip ^ c.b) << count << " " << x;
            if (count == 4) {
                EXPECT_EQ(px[3], 70 + x);
            }
        }
    }
    for (const auto& [count, convert] : {std::pair{3, false}, std::pair{2, true}, std::pair{1, true}}) {
        DctReconstruction::interleaveRow(planes, count, convert, width, out);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < count; ++k) ASSERT_EQ(out[x * count + k], rows[k][x]) << count << " " << x;
        }
    }
}

TEST(DctReconstruction, ColorTransformDecision) {
    struct Case {
        int transform, count;
        bool jfif;
        int ids[3];
        int expected;
    };
    const Case cases[] = {
        {-1, 3, true, {82, 71, 66}, 1},   // JFIF decides first
        {-1, 3, false, {82, 71, 66}, 0},  // R, G, B identifiers
        {-1, 3, false, {1, 2, 3}, 1},
        {-1, 4, false, {1, 2, 3}, 0},     // CMYK assumed
        {-1, 1, true, {1, 0, 0}, 0},
        {0, 3, true, {1, 2, 3}, 0},       // an explicit value stays
        {1, 4, false, {1, 2, 3}, 1},
        {2, 1, false, {1, 0, 0}, 2},      // kept, but one component never converts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DctReconstruction::decideColorTransform(c.transform, c.count, c.jfif, c.ids), c.expected)
            << c.transform << " " << c.count << " " << c.jfif << " " << c.ids[0];
    }
}

TEST(DctReconstruction, ZigzagIsAPermutation) {
    bool seen[64] = {};
    for (int i = 0; i < 64; ++i) seen[DctReconstruction::zigzagToNatural[i]] = true;
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(seen[i]);
    EXPECT_EQ(DctReconstruction::zigzagToNatural[2], 8);
    EXPECT_EQ(DctReconstruction::zigzagToNatural[63], 63);
    EXPECT_EQ(DctReconstruction::clampTable[0], 0);
    EXPECT_EQ(DctReconstruction::clampTable[256 + 100], 100);
    EXPECT_EQ(DctReconstruction::clampTable[767], 255);
}

}  // namespace
