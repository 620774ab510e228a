/*
 * Checks the threshold matrices that HalftoneScreen builds from a ScreenParams. The tests
 * construct screens from small parameter sets, flatten their thresholds into vectors, and compare
 * these with exact values where the matrix is small, or with ranges and counts where it is larger.
 * They also cover size rounding, construction from null parameters, copies, and repeatability of
 * the stochastic kind.
 */
#include "raster/state/HalftoneScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Reads screenSize * screenSize bytes row by row and widens them to int, so a failed comparison
// prints numbers rather than characters. The screen keeps ownership of its array.
std::vector<int> matrixOf(const HalftoneScreen& s) {
    const unsigned char* t = s.thresholds.get();
    return std::vector<int>(t, t + s.screenSize * s.screenSize);
}

// Gamma and the black and white thresholds keep their ScreenParams defaults; a test that needs
// others sets them on the result.
ScreenParams params(HalftoneKind kind, int size, int radius = 2) {
    ScreenParams p;
    p.kind = kind;
    p.size = size;
    p.dotRadius = radius;
    return p;
}

}  // namespace

TEST(HalftoneScreen, SizesArePowersOfTwo) {
    struct Case {
        ScreenParams p;
        int size, log2;
    };
    // Requests round up to a power of two, at least 2: 10 gives 16. A dot radius of 3 raises a
    // requested 4 to 8. Two billion must stop at the maximum, since the next power of two, 2^31,
    // does not fit in an int.
    const Case cases[] = {
        {params(HalftoneKind::Dispersed, 10), 16, 4},
        {params(HalftoneKind::Dispersed, 1), 2, 1},
        {params(HalftoneKind::Clustered, 2), 2, 1},
        {params(HalftoneKind::StochasticClustered, 4, 3), 8, 3},
        {params(HalftoneKind::Dispersed, 2000000000), HalftoneScreen::kMaxScreenSize, 10},
    };
    for (const Case& c : cases) {
        HalftoneScreen s(&c.p);
        EXPECT_EQ(s.screenSize, c.size);
        EXPECT_EQ(s.sizeLog2, c.log2);
        EXPECT_EQ(s.sizeMask, c.size - 1);
    }
    HalftoneScreen byDefault(nullptr);
    // Null parameters must give the same matrix as a dispersed screen of size 2.
    EXPECT_EQ(matrixOf(byDefault), (std::vector<int>{85, 170, 255, 1}));
}

TEST(HalftoneScreen, ExactMatrices) {
    struct Case {
        ScreenParams p;
        std::vector<int> rows;
    };
    // Gamma acts on the threshold as a fraction of 255: 85 is 1/3, squared 1/9, giving 28; 170 is
    // 2/3, squared 4/9, giving 113.
    ScreenParams gamma2 = params(HalftoneKind::Dispersed, 2);
    gamma2.gamma = 2.0;
    ScreenParams white = params(HalftoneKind::Dispersed, 2);
    white.whiteThreshold = 0.5;
    // 0.5 scales to 128, so 85 and 1 are raised to it while 170 and 255 stay.
    ScreenParams black = params(HalftoneKind::Dispersed, 2);
    black.blackThreshold = 0.5;
    const Case cases[] = {
        {params(HalftoneKind::Dispersed, 2), {85, 170, 255, 1}},
        {params(HalftoneKind::Dispersed, 4),
         {17, 255, 34, 204, 153, 85, 170, 102, 51, 221, 1, 238, 187, 119, 136, 68}},
        {params(HalftoneKind::Clustered, 4),
         {136, 1, 85, 221, 34, 170, 255, 119, 68, 204, 153, 17, 238, 102, 51, 187}},
        {gamma2, {28, 113, 255, 1}},   // 1 maps to 0 and is raised to the black threshold 1
        {white, {85, 128, 128, 1}},    // thresholds at or above 128 become 128
        {black, {128, 170, 255, 128}},
    };
    for (const Case& c : cases) {
        HalftoneScreen s(&c.p);
        EXPECT_EQ(matrixOf(s), c.rows) << "kind " << int(c.p.kind) << " size " << c.p.size;
        HalftoneScreen copy(s);
        EXPECT_EQ(matrixOf(copy), c.rows);
        // Coordinates past the edge wrap through the mask: at size 4, 5 & 3 is 1 and 6 & 3 is 2.
        EXPECT_EQ(copy.threshold(5, 6), s.threshold(1, 2));
    }
}

TEST(HalftoneScreen, LargerScreensUseEveryLevelRange) {
    for (HalftoneKind kind : {HalftoneKind::Dispersed, HalftoneKind::Clustered}) {
        ScreenParams p = params(kind, 16);
        HalftoneScreen s(&p);
        std::vector<int> m = matrixOf(s);
        EXPECT_EQ(*std::min_element(m.begin(), m.end()), 1);
        EXPECT_EQ(*std::max_element(m.begin(), m.end()), 255);
        // std::unique drops only adjacent repeats, so the values must be sorted before counting
        // distinct ones.
        std::sort(m.begin(), m.end());
        // 256 cells over 254 levels: all but a few thresholds are distinct.
        EXPECT_GE(std::unique(m.begin(), m.end()) - m.begin(), 250);
    }
}

TEST(HalftoneScreen, StochasticClusteredScreen) {
    ScreenParams p = params(HalftoneKind::StochasticClustered, 16, 2);
    HalftoneScreen a(&p);
    HalftoneScreen b(&p);
    EXPECT_EQ(a.screenSize, 16);
    // The fixed seed gives the same screen every time.
    EXPECT_EQ(matrixOf(a), matrixOf(b));
    const std::vector<int> m = matrixOf(a);
    EXPECT_GE(*std::min_element(m.begin(), m.end()), 1);
    // Each dot centre holds 255, and there are several dots.
    EXPECT_GE(std::count(m.begin(), m.end(), 255), 4);
    // 64 is a quarter of the 256 cells: the full value must stay confined to few pixels.
    EXPECT_LT(std::count(m.begin(), m.end(), 255), 64);
    EXPECT_LE(*std::min_element(m.begin(), m.end()), 60);

    // Radius 0: every pixel is a dot of its own, a region of one pixel, which
    // gets 255 instead of dividing by zero.
    ScreenParams single = params(HalftoneKind::StochasticClustered, 4, 0);
    HalftoneScreen s(&single);
    EXPECT_EQ(matrixOf(s), std::vector<int>(16, 255));
}
