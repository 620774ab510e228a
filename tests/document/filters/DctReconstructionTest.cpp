#include "document/filters/DctReconstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(DctReconstruction, PlaceBlockReplicates) {
    uint8_t samples[64];
    for (int i = 0; i < 64; ++i) samples[i] = static_cast<uint8_t>(i);
    int32_t plane[32 * 16] = {};
    DctReconstruction::placeBlock(samples, plane, 32, 16, 0, 2, 2);
    EXPECT_EQ(plane[0 * 32 + 15], 0);            // left of the unit: untouched
    EXPECT_EQ(plane[0 * 32 + 16], 0);            // sample (0,0)
    EXPECT_EQ(plane[1 * 32 + 17], 0);            // its 2x2 copy
    EXPECT_EQ(plane[0 * 32 + 18], 1);            // sample (0,1)
    EXPECT_EQ(plane[3 * 32 + 16], 8);            // sample (1,0)
    EXPECT_EQ(plane[15 * 32 + 31], 63);          // sample (7,7), last copy

    uint8_t rows[8 * 8] = {};
    DctReconstruction::placeBlock(samples, rows, 8, 0, 0, 1, 1);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(rows[i], i);
}

TEST(DctReconstruction, ColorConversionVectors) {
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
    for (const Case& c : cases) {
        int32_t p0[1] = {c.y}, p1[1] = {c.cb}, p2[1] = {c.cr}, p3[1] = {77};
        int32_t* planes[4] = {p0, p1, p2, p3};
        DctReconstruction::convertColors(planes, 3, 1, 0, 0, 1, 1);
        EXPECT_EQ(p0[0], c.r) << c.y << " " << c.cb << " " << c.cr;
        EXPECT_EQ(p1[0], c.g);
        EXPECT_EQ(p2[0], c.b);

        // YCCK: the complements, K untouched; bytes the same as 32-bit values.
        uint8_t q0[1] = {static_cast<uint8_t>(c.y)}, q1[1] = {static_cast<uint8_t>(c.cb)};
        uint8_t q2[1] = {static_cast<uint8_t>(c.cr)}, q3[1] = {77};
        uint8_t* bytePlanes[4] = {q0, q1, q2, q3};
        DctReconstruction::convertColors(bytePlanes, 4, 1, 0, 0, 1, 1);
        EXPECT_EQ(q0[0], 255 - c.r);
        EXPECT_EQ(q1[0], 255 - c.g);
        EXPECT_EQ(q2[0], 255 - c.b);
        EXPECT_EQ(q3[0], 77);
    }
    // One or two components: nothing converted.
    uint8_t a[1] = {0}, b[1] = {255};
    uint8_t* two[4] = {a, b, nullptr, nullptr};
    DctReconstruction::convertColors(two, 2, 1, 0, 0, 1, 1);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(b[0], 255);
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
