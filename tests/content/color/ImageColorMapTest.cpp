// Image colour maps: the decoded tables of the usual image kinds, Decode
// arrays that are unusable, the bit depths PDF allows, and the row
// conversions agreeing with the per-pixel ones for every kind of space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ContentTestSupport.h"
#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "content/color/ImageColorMap.h"

namespace {

// The text "null" for decode selects the default mapping. Both PdfObjects die on return, so the
// map has to take what it needs during construction, and it receives the space by move. A failed
// parse is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<ImageColorMap> makeMap(int bits, const char* decode, const char* space) {
    PdfObject decodeObj = contenttest::value(decode);
    PdfObject spaceObj = contenttest::value(space);
    RefPtr<ColorSpace> cs = ColorSpace::parse(&spaceObj);
    EXPECT_TRUE(cs) << space;
    return std::make_unique<ImageColorMap>(bits, &decodeObj, std::move(cs));
}

// One pixel: a byte per component of the image's space, whatever the bit depth, and the RGB it
// must give.
struct Sample {
    std::vector<uint8_t> samples;
    std::vector<ColorComponent> rgb;
};

// A sample s becomes low + s * (high - low) / max. At 4 bits, 5 of 15 is a third of 65536, or
// 21845. For 2-bit Indexed with [3 0], sample 0 selects entry 3, whose byte 0x80 gives 32896, and
// sample 3 selects entry 0, which is black.
TEST(ImageColorMap, DecodesSamplesThroughItsTables) {
    const struct {
        int bits;
        const char* decode;
        const char* space;
        std::vector<Sample> samples;
    } cases[] = {
        {8, "null", "/DeviceGray", {{{255}, {0x10000, 0x10000, 0x10000}}, {{0}, {0, 0, 0}}, {{128}, {32896, 32896, 32896}}}},
        {1, "[1 0]", "/DeviceGray", {{{0}, {0x10000, 0x10000, 0x10000}}, {{1}, {0, 0, 0}}}},
        {4, "null", "/DeviceRGB", {{{15, 0, 5}, {0x10000, 0, 21845}}}},
        // Indexed: samples above hival are clamped to the last entry.
        {8, "null", "[/Indexed /DeviceRGB 1 <FF000000FF00>]",
         {{{0}, {0x10000, 0, 0}}, {{1}, {0, 0x10000, 0}}, {{2}, {0, 0x10000, 0}}, {{255}, {0, 0x10000, 0}}}},
        {2, "[3 0]", "[/Indexed /DeviceGray 3 <00405080>]", {{{0}, {32896, 32896, 32896}}, {{3}, {0, 0, 0}}}},
        // Separation: the tint function is evaluated once per sample value.
        {8, "null",
         "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0.5 1] /N 1 >>]",
         {{{0}, {0x10000, 0x10000, 0x10000}}, {{255}, {0, 0x8000, 0x10000}}}},
        // 16-bit samples arrive as their high byte: 255 is the largest sample.
        {16, "null", "/DeviceGray", {{{255}, {0x10000, 0x10000, 0x10000}}, {{128}, {32896, 32896, 32896}}}},
        {8, "[0 1 0 1 0 1 0 1]", "/DeviceCMYK", {{{0, 0, 0, 255}, {8998, 7969, 8224}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.space) + " " + c.decode + " bits " + std::to_string(c.bits));
        auto map = makeMap(c.bits, c.decode, c.space);
        // Conversions are meaningful for a usable map only, so the test stops here otherwise.
        ASSERT_TRUE(map->isOk());
        for (const Sample& s : c.samples) {
            RgbColor rgb;
            map->getRgb(s.samples.data(), &rgb);
            EXPECT_EQ((std::vector<ColorComponent>{rgb.r, rgb.g, rgb.b}), s.rgb) << int(s.samples[0]);
        }
    }
}

// getColor applies Decode but does not convert. The Indexed image returns its index and not the
// green stored there. For gray with [1 0], sample 255 becomes 1 - 255 / 255 = 0.
TEST(ImageColorMap, GetColorStaysInTheImagesOwnSpace) {
    auto indexed = makeMap(8, "null", "[/Indexed /DeviceRGB 1 <FF000000FF00>]");
    const uint8_t sample[] = {1};
    ColorValue color;
    indexed->getColor(sample, &color);
    EXPECT_EQ(color.components[0], 1 << 16);  // the index itself
    auto gray = makeMap(8, "[1 0]", "/DeviceGray");
    const uint8_t black[] = {255};
    gray->getColor(black, &color);
    EXPECT_EQ(color.components[0], 0);
}

// Decode needs a pair of numbers for each component: one pair for DeviceRGB, a name among the
// numbers or a value that is no array makes the map unusable. Of the depths tried, 2, 8 and 16 are
// accepted, while 3, 0, 32 and -8 are refused.
TEST(ImageColorMap, UnusableDepthsAndDecodeArrays) {
    const struct {
        int bits;
        const char* decode;
        const char* space;
        bool ok;
        int components;
    } cases[] = {
        {8, "[0 1]", "/DeviceRGB", false, 0},
        {8, "[0 1 0 1 0 1 0 1]", "/DeviceRGB", true, 3},  // extra pair ignored
        {8, "[0 1 /One 0 0 1]", "/DeviceRGB", false, 0},
        {8, "5", "/DeviceGray", false, 0},
        {8, "[0 1]", "/DeviceGray", true, 1},
        {3, "null", "/DeviceGray", false, 0},
        {0, "null", "/DeviceGray", false, 0},
        {32, "null", "/DeviceGray", false, 0},
        {-8, "null", "/DeviceGray", false, 0},
        {16, "null", "/DeviceRGB", true, 3},
        {2, "null", "/DeviceGray", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.decode) + " bits " + std::to_string(c.bits));
        auto map = makeMap(c.bits, c.decode, c.space);
        EXPECT_EQ(map->isOk(), c.ok);
        // An unusable map has no component count to rely on, so that column is ignored for it.
        if (c.ok) {
            EXPECT_EQ(map->getComponentCount(), c.components);
        }
    }
}

TEST(ImageColorMap, RowConversionsMatchPixelConversions) {
    // The program copies its two inputs and averages the copies: (a, b) gives the RGB colour (a,
    // b, (a + b) / 2). Both tints therefore affect the result, and swapping them in a row
    // conversion would show.
    contenttest::ObjectDoc doc({
        {3, "stream:/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]|{ 2 copy add 2 div }"},
        {4, "[/DeviceN [/A /B] /DeviceRGB 3 0 R]"},
    });
    PdfObject deviceNObj;
    doc.fetch(4, &deviceNObj);
    const struct {
        int bits;
        // The word deviceN is not PDF text but a marker for the space fetched above, whose
        // function is a stream and cannot be written inline.
        const char* space;
        int components;
    } cases[] = {
        {8, "/DeviceGray", 1},
        {1, "/DeviceGray", 1},
        {8, "/DeviceRGB", 3},
        {8, "/DeviceCMYK", 4},
        {4, "[/Lab << /WhitePoint [0.9505 1 1.089] >>]", 3},
        {8, "[/Indexed /DeviceCMYK 2 <FF000000 00FF0000 00000080>]", 1},
        {8, "[/Separation /S /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.3 0.6 0.2] /N 2 >>]", 1},
        {8, "[/CalRGB << >>]", 3},
        {16, "/DeviceRGB", 3},
        {2, "/DeviceRGB", 3},
        {4, "[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF 808080>]", 1},
        {8, "deviceN", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space);
        std::unique_ptr<ImageColorMap> map;
        if (std::string(c.space) == "deviceN") {
            PdfObject null;
            // An explicit null object selects the default Decode, as the text "null" does in
            // makeMap.
            null.initNull();
            map = std::make_unique<ImageColorMap>(c.bits, &null, ColorSpace::parse(&deviceNObj));
        } else {
            map = makeMap(c.bits, "null", c.space);
        }
        ASSERT_TRUE(map->isOk());
        const int width = 300;  // more than one conversion chunk
        // Four bits give 15. For 16 bits the limit is 255 too, because such samples arrive as
        // their high byte.
        const int maxSample = c.bits >= 8 ? 255 : (1 << c.bits) - 1;
        std::vector<uint8_t> samples(width * c.components);
        // A fixed, repeatable mix that stays within the depth: at 8 bits, i = 7 gives (259 + 1) %
        // 256 = 4. For the Indexed rows many samples lie past the last entry, so clamping is
        // compared as well.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>((i * 37 + i / 7) % (maxSample + 1));
        std::vector<GrayColor> gray(width);
        std::vector<RgbColor> rgb(width);
        std::vector<CmykColor> cmyk(width);
        std::vector<uint8_t> grayBytes(width), rgbBytes(3 * width);
        // The five row calls read the same samples and write to separate buffers, so the loop
        // below can check them against one set of single-pixel results.
        map->getGrayRow(samples.data(), gray.data(), width);
        map->getRgbRow(samples.data(), rgb.data(), width);
        map->getCmykRow(samples.data(), cmyk.data(), width);
        map->getGrayByteRow(samples.data(), grayBytes.data(), width);
        map->getRgbByteRow(samples.data(), rgbBytes.data(), width);
        for (int x = 0; x < width; ++x) {
            // Pixels are interleaved, with the components of one pixel side by side, so pixel x
            // starts at x * components.
            const uint8_t* px = &samples[x * c.components];
            GrayColor g;
            RgbColor r;
            CmykColor k;
            map->getGray(px, &g);
            map->getRgb(px, &r);
            map->getCmyk(px, &k);
            ASSERT_EQ(gray[x].gray, g.gray) << x;
            ASSERT_EQ((std::vector<int>{rgb[x].r, rgb[x].g, rgb[x].b}), (std::vector<int>{r.r, r.g, r.b})) << x;
            ASSERT_EQ((std::vector<int>{cmyk[x].c, cmyk[x].m, cmyk[x].y, cmyk[x].k}),
                      (std::vector<int>{k.c, k.m, k.y, k.k}))
                << x;
            // The byte rows have no single-pixel counterpart here. They must equal the 16.16 pixel
            // result passed through componentToByte, so a shortcut in the row code may not round
            // differently.
            ASSERT_EQ(grayBytes[x], componentToByte(g.gray)) << x;
            ASSERT_EQ((std::vector<int>{rgbBytes[3 * x], rgbBytes[3 * x + 1], rgbBytes[3 * x + 2]}),
                      (std::vector<int>{componentToByte(r.r), componentToByte(r.g), componentToByte(r.b)}))
                << x;
        }
    }
}

}  // namespace
