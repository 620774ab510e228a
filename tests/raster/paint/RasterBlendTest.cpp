#include "raster/paint/RasterBlend.h"

#include <gtest/gtest.h>

#include <vector>

#include "raster/RasterBitmap.h"
#include "raster/paint/Rasterizer.h"

namespace {

std::vector<int> blend(int mode, RasterColor s, RasterColor d, PixelMode pm = PixelMode::Rgb24) {
    RasterColor out{};
    blendFunctionTable[mode](&s, &d, &out, pm);
    return {out.c[0], out.c[1], out.c[2]};
}

}  // namespace

TEST(RasterBlend, ModeTable) {
    EXPECT_EQ(blendFunctionTable[0], nullptr);
    struct Case {
        int mode;
        RasterColor s, d;
        std::vector<int> result;
    };
    const Case cases[] = {
        {1, {{255, 255, 255, 0}}, {{10, 128, 250, 0}}, {10, 128, 250}},  // multiply by white
        {2, {{0, 0, 0, 0}}, {{10, 128, 250, 0}}, {10, 128, 250}},        // screen with black
        {10, {{77, 0, 200, 0}}, {{77, 0, 200, 0}}, {0, 0, 0}},          // difference of equals
        {3, {{100, 100, 100, 0}}, {{50, 200, 128, 0}}, {39, 189, 101}},
        {4, {{100, 10, 200, 0}}, {{50, 200, 128, 0}}, {50, 10, 128}},
        {5, {{100, 10, 200, 0}}, {{50, 200, 128, 0}}, {100, 200, 200}},
        {6, {{255, 128, 0, 0}}, {{50, 200, 128, 0}}, {255, 255, 128}},
        {7, {{0, 128, 255, 0}}, {{50, 200, 128, 0}}, {0, 146, 128}},
        {9, {{0, 255, 128, 0}}, {{200, 40, 128, 0}}, {157, 100, 128}},
        {11, {{255, 0, 128, 0}}, {{200, 40, 128, 0}}, {55, 40, 128}},
        // The grey 23, 23, 23 (luminosity 22 by truncation) brought to
        // luminosity 255 reaches 256 in every component: clamped, not divided by 0.
        {15, {{255, 255, 255, 0}}, {{23, 23, 23, 0}}, {255, 255, 255}},
        {14, {{255, 0, 0, 0}}, {{128, 128, 128, 0}}, {255, 75, 75}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blend(c.mode, c.s, c.d), c.result) << "mode " << c.mode;
    }
    // The non-separable modes leave grey destinations alone.
    for (int mode = 12; mode < 16; ++mode) {
        EXPECT_EQ(blend(mode, {{200, 0, 0, 0}}, {{90, 0, 0, 0}}, PixelMode::Gray8)[0], 90);
    }
}

// A blend function set in the state takes the general run with the blended
// colour: multiply onto an opaque destination.
TEST(RasterBlend, ThroughThePipe) {
    RasterBitmap bm(1, 1, 1, PixelMode::Gray8, 1, 1);
    Rasterizer r(&bm, false, nullptr);
    r.clear(RasterColor{{100, 0, 0, 0}}, 255);
    r.setBlendFunction(blendFunctionTable[1]);
    RasterColor src{{128, 0, 0, 0}};
    PaintPipe pipe;
    r.initPipe(&pipe, 0, 0, nullptr, &src, 255, false, false);
    EXPECT_TRUE(pipe.runFunction == &Rasterizer::runPipe);
    (r.*pipe.runFunction)(&pipe);
    // Opaque with a blend: div255((255 - 255) * 128 + 255 * (128 * 100 / 255)).
    EXPECT_EQ(bm.getFirstRow()[0], 128 * 100 / 255);
}
