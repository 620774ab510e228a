// Colour spaces: parsing of every family (names, short forms, nesting,
// malformed arrays) and the conversions of the device, CIE-based, Indexed,
// Separation and DeviceN spaces, as tables of colours and expected results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ContentTestSupport.h"
#include "content/SharedRef.h"
#include "content/color/CieColorSpaces.h"
#include "content/color/ColorSpace.h"
#include "content/color/IccBasedColorSpace.h"
#include "content/color/IndexedColorSpace.h"
#include "content/color/PatternColorSpace.h"
#include "content/color/SeparationColorSpace.h"
#include "support/AllocationFaults.h"

namespace {

using contenttest::ObjectDoc;

// The PdfObject lives only until the return, so the parsed space has to hold by itself whatever it
// needs later. A parse that fails comes back as a null RefPtr, which the callers test before using
// it.
RefPtr<ColorSpace> parseText(const std::string& text) {
    PdfObject obj = contenttest::value(text);
    return RefPtr<ColorSpace>(ColorSpace::parse(&obj));
}

// Goes through a document because some spaces refer to streams, and a PDF stream has to be an
// indirect object. Here the array's "3 0 R" can be followed, which the inline text of parseText
// does not offer.
RefPtr<ColorSpace> parseObject(ObjectDoc& doc, int number) {
    PdfObject obj;
    doc.fetch(number, &obj);
    return RefPtr<ColorSpace>(ColorSpace::parse(&obj));
}

// Fills the components from index 0 and does no bounds check, so the list must not be longer than
// the components array. The count given is not recorded: components after the last one listed keep
// what ColorValue's own construction left there.
ColorValue colorOf(std::initializer_list<ColorComponent> components) {
    ColorValue c;
    int i = 0;
    for (ColorComponent v : components) c.components[i++] = v;
    return c;
}

// Amounts are 16.16 fixed point, where 0x10000 is 1.0 and 0x8000 is one half. Intermediate results
// are written in decimal, so 19661 stands for 0.3.
struct Expected {
    ColorComponent gray;
    std::vector<ColorComponent> rgb;
    std::vector<ColorComponent> cmyk;  // empty: not checked
};

// Takes gray, RGB and CMYK from one call of contenttest::convert and compares them exactly,
// without tolerance. A change in rounding by a single unit is therefore enough to fail the tables
// that use it.
void expectConversions(const ColorSpace* space, const ColorValue& color, const Expected& e) {
    const auto [gray, rgb, cmyk] = contenttest::convert(space, color);
    EXPECT_EQ(gray.gray, e.gray);
    EXPECT_EQ((std::vector<ColorComponent>{rgb.r, rgb.g, rgb.b}), e.rgb);
    if (!e.cmyk.empty()) {
        EXPECT_EQ((std::vector<ColorComponent>{cmyk.c, cmyk.m, cmyk.y, cmyk.k}), e.cmyk);
    }
}

// Families that need parameters, such as Indexed, fail as a bare name, while Pattern works both
// bare and in an array. Pattern reports 0 components even with an underlying space, and Indexed
// reports 1 whatever its base. The highest Indexed index must be an integer from 0 to 255: 256, -1
// and 1.5 are refused.
TEST(ColorSpace, ParsesNamesArraysAndShortForms) {
    const struct {
        const char* text;
        // Compared as a plain integer, so the table also fixes the numeric values of the mode
        // enumeration: renumbering it breaks these rows. The alternateMode column of the ICCBased
        // test uses the same numbers.
        int mode;  // -1: fails
        int components;
    } cases[] = {
        {"/DeviceGray", 0, 1},
        {"/G", 0, 1},
        {"/RGB", 2, 3},
        {"/CMYK", 4, 4},
        {"[/G]", 0, 1},
        {"[/RGB]", 2, 3},
        {"[/CMYK]", 4, 4},
        {"[/DeviceRGB 1 2 3]", 2, 3},
        {"/Pattern", 10, 0},
        {"[/Pattern]", 10, 0},
        {"[/Pattern /DeviceRGB]", 10, 0},
        {"[/Pattern /Foo]", -1, 0},
        {"[/Pattern /DeviceRGB /DeviceGray]", -1, 0},
        {"/Indexed", -1, 0},
        {"/I", -1, 0},
        {"[/I /DeviceRGB 0 <FF0000>]", 7, 1},
        {"/Foo", -1, 0},
        {"[]", -1, 0},
        {"[1 2]", -1, 0},
        {"[/Foo]", -1, 0},
        {"42", -1, 0},
        {"[/CalGray 5]", -1, 0},
        {"[/CalGray << >>]", 1, 1},
        {"[/CalGray]", -1, 0},
        {"[/CalRGB << /Gamma [2.2 2.2 2.2] /Matrix [1 0 0 0 1 0 0 0 1] >>]", 3, 3},
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", 5, 3},
        {"[/ICCBased]", -1, 0},
        {"[/ICCBased << /N 3 >>]", -1, 0},
        {"[/Indexed /DeviceGray 256 <00>]", -1, 0},
        {"[/Indexed /DeviceGray -1 <00>]", -1, 0},
        {"[/Indexed /DeviceGray 1.5 <00>]", -1, 0},
        {"[/Indexed /DeviceGray 0 5]", -1, 0},
        {"[/Indexed /DeviceGray 0 <>]", -1, 0},
        {"[/Indexed /Pattern 0 <00>]", 7, 1},
        {"[/Indexed /DeviceGray 0]", -1, 0},
        {"[/Separation /Spot /DeviceGray /Identity]", 8, 1},
        {"[/Separation (Spot) /DeviceGray /Identity]", -1, 0},
        {"[/Separation /Spot /Foo /Identity]", -1, 0},
        {"[/Separation /Spot /DeviceGray 5]", -1, 0},
        {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK /Identity]", 9, 2},
        {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK /Identity << >>]", 9, 2},
        {"[/DeviceN [/Cyan 5] /DeviceCMYK /Identity]", -1, 0},
        {"[/DeviceN /Cyan /DeviceCMYK /Identity]", -1, 0},
        {"[/DeviceN [/Cyan] /DeviceCMYK]", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RefPtr<ColorSpace> space = parseText(c.text);
        // Has to be an ASSERT: it ends the test when a row that should fail parses or the reverse,
        // so the lines below never use a null space.
        ASSERT_EQ(static_cast<bool>(space), c.mode >= 0);
        // A row that is meant to fail ends here, and its components column is not read.
        if (!space) continue;
        EXPECT_EQ(static_cast<int>(space->getMode()), c.mode);
        EXPECT_EQ(space->getComponentCount(), c.components);
    }
}

// [/Indexed base 0 <00>] nested levels deep over DeviceGray: the base is
// parsed at depth levels.
std::string nestedIndexed(int levels) {
    // Builds from the inside out. Two levels give "[/Indexed [/Indexed /DeviceGray 0 <00>] 0
    // <00>]", whose innermost name is reached after two steps down.
    std::string space = "/DeviceGray";
    for (int i = 0; i < levels; ++i) space = "[/Indexed " + space + " 0 <00>]";
    return space;
}

// The two calls sit on either side of the limit: with 8 levels the innermost DeviceGray is still
// accepted, with 9 it is refused and the failure travels out through the enclosing arrays. A
// change of the limit has to move both numbers.
TEST(ColorSpace, NestingIsBoundedAtEightLevels) {
    EXPECT_TRUE(parseText(nestedIndexed(8)));
    EXPECT_FALSE(parseText(nestedIndexed(9)));
}

// The gray values show the weights in use. DeviceRGB red gives 0.3 * 65536 = 19661, and (1, 0.5,
// 0) gives 0.3 + 0.59 / 2 = 0.595, or 38994. CalRGB weighs red by 0.299 instead, which gives
// 19595. CalGray with Gamma 2.2 returns 0x8000 unchanged, so the gamma has no effect on the
// result.
TEST(ColorSpace, DeviceAndCieConversions) {
    const struct {
        const char* space;
        // Several inputs lie outside 0 to 0x10000 on purpose and must be clamped before any
        // arithmetic: 0x18000 becomes 1.0 and -5 becomes 0. The extreme int values would overflow
        // in a subtraction from 1.0 or a weighted sum. The smallest int is spelled -2147483647 - 1
        // because 2147483648 does not fit in an int.
        ColorValue color;
        // CMYK results from gray and RGB move the part shared by C, M and Y into K, so black
        // becomes (0, 0, 0, 0x10000). In the other direction pure K has gray 0 but an RGB of
        // (8998, 7969, 8224), a dark tone and not zero. Pure cyan has gray 1 - 0.3 = 0.7, which is
        // 45875.
        Expected expected;
    } cases[] = {
        {"/DeviceGray", colorOf({0x18000}), {0x10000, {0x10000, 0x10000, 0x10000}, {0, 0, 0, 0}}},
        {"/DeviceGray", colorOf({-5}), {0, {0, 0, 0}, {0, 0, 0, 0x10000}}},
        {"/DeviceGray", colorOf({-2147483647 - 1}), {0, {0, 0, 0}, {0, 0, 0, 0x10000}}},
        {"[/CalGray << /Gamma 2.2 >>]", colorOf({0x8000}), {0x8000, {0x8000, 0x8000, 0x8000}, {0, 0, 0, 0x8000}}},
        {"/DeviceRGB", colorOf({0x10000, 0, 0}), {19661, {0x10000, 0, 0}, {0, 0x10000, 0x10000, 0}}},
        {"/DeviceRGB", colorOf({0, 0, 0}), {0, {0, 0, 0}, {0, 0, 0, 0x10000}}},
        {"/DeviceRGB", colorOf({0x10000, 0x8000, 0}), {38994, {0x10000, 0x8000, 0}, {0, 0x8000, 0x10000, 0}}},
        {"/DeviceRGB", colorOf({2147483647, 2147483647, 2147483647}),
         {0x10000, {0x10000, 0x10000, 0x10000}, {0, 0, 0, 0}}},
        {"[/CalRGB << >>]", colorOf({0x10000, 0, 0}), {19595, {0x10000, 0, 0}, {0, 0x10000, 0x10000, 0}}},
        {"/DeviceCMYK", colorOf({0, 0, 0, 0}), {0x10000, {0x10000, 0x10000, 0x10000}, {0, 0, 0, 0}}},
        {"/DeviceCMYK", colorOf({0x10000, 0x10000, 0x10000, 0x10000}), {0, {0, 0, 0}, {0x10000, 0x10000, 0x10000, 0x10000}}},
        {"/DeviceCMYK", colorOf({0, 0, 0, 0x10000}), {0, {8998, 7969, 8224}, {0, 0, 0, 0x10000}}},
        {"/DeviceCMYK", colorOf({0x10000, 0, 0, 0}), {45875, {0, 44459, 61426}, {0x10000, 0, 0, 0}}},
        {"/DeviceCMYK", colorOf({-2147483647 - 1, 0, 0, -2147483647 - 1}), {0x10000, {0x10000, 0x10000, 0x10000}, {0, 0, 0, 0}}},
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", colorOf({0, 0, 0}), {0, {0, 0, 0}, {0, 0, 0, 0x10000}}},
        {"[/Lab << /WhitePoint [2 3 4] >>]", colorOf({0, 0, 0}), {0, {0, 0, 0}, {0, 0, 0, 0x10000}}},
        // L* 100 with a* = b* = 0 is the white point itself.
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", colorOf({100 << 16, 0, 0}), {0x10000, {0x10000, 0x10000, 0x10000}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space);
        RefPtr<ColorSpace> space = parseText(c.space);
        // Conversions dereference the space, so a failed parse must stop the test here.
        ASSERT_TRUE(space);
        expectConversions(space.get(), c.color, c.expected);
    }
}

// A Lab space without Range uses -100 to 100 for a* and b*. With [10 20 -30 -5] the default colour
// is zero moved to the nearest allowed value: a* goes up to 10 and b* down to -5, while L* stays
// 0.
TEST(ColorSpace, LabDefaultsAndRanges) {
    const struct {
        const char* text;
        // The second vector holds the width of the interval, not its upper end: a* from 10 to 20
        // gives low 10 and range 10, b* from -30 to -5 gives low -30 and range 25.
        std::vector<double> low, range;
        // These are 16.16 values, unlike the plain doubles beside them. The negative one is
        // written -(5 << 16) because shifting a negative number left is undefined before C++20.
        std::vector<ColorComponent> defaultColor;
    } cases[] = {
        {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", {0, -100, -100}, {100, 200, 200}, {0, 0, 0}},
        {"[/Lab << /WhitePoint [0.9505 1 1.089] /Range [10 20 -30 -5] >>]", {0, 10, -30}, {100, 10, 25},
         {0, 10 << 16, -(5 << 16)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RefPtr<ColorSpace> space = parseText(c.text);
        ASSERT_TRUE(space);
        // Sized for the largest component count, since the space decides how many entries it
        // writes. The checks below look at the three that Lab has.
        double low[kMaxColorComponents], range[kMaxColorComponents];
        // The ranges come back in Lab's own units, such as 100 for L*, and are not scaled by the
        // 255 passed in.
        space->getDefaultRanges(low, range, 255);
        EXPECT_EQ(std::vector<double>(low, low + 3), c.low);
        EXPECT_EQ(std::vector<double>(range, range + 3), c.range);
        ColorValue color;
        space->getDefaultColor(&color);
        EXPECT_EQ(std::vector<ColorComponent>(color.components, color.components + 3), c.defaultColor);
    }
}

// An Alternate is used when its component count agrees with N, as with CalRGB for N 3. With N 1
// and a DeviceRGB alternate, DeviceGray takes its place. N 5 without an Alternate ends as 4
// components over DeviceCMYK, while N 2, 0 and -3 fail, 0 even with an Alternate present.
TEST(ColorSpace, IccBasedComponentCountMustMatchItsConversion) {
    // Streams 3 to 10 are the profiles, and arrays 20 to 27 refer to them in the same order. The
    // stream body is just the word "profile", so no conversion result can come from real ICC data.
    ObjectDoc doc({
        {3, "stream:/N 3|profile"},
        {4, "stream:/N 5|profile"},
        {5, "stream:/N 2|profile"},
        {6, "stream:/N 1 /Alternate /DeviceRGB|profile"},
        {7, "stream:/N 0 /Alternate /DeviceGray|profile"},
        {8, "stream:/N 4 /Range [0 1 0 1 0.5 1 -1 -0.5]|profile"},
        {9, "stream:/N 3 /Alternate [/CalRGB << >>]|profile"},
        {10, "stream:/N -3|profile"},
        {20, "[/ICCBased 3 0 R]"},
        {21, "[/ICCBased 4 0 R]"},
        {22, "[/ICCBased 5 0 R]"},
        {23, "[/ICCBased 6 0 R]"},
        {24, "[/ICCBased 7 0 R]"},
        {25, "[/ICCBased 8 0 R]"},
        {26, "[/ICCBased 9 0 R]"},
        {27, "[/ICCBased 10 0 R]"},
    });
    const struct {
        int object;
        int components;  // 0: fails
        int alternateMode;
    } cases[] = {
        {20, 3, 2}, {21, 4, 4}, {22, 0, 0}, {23, 1, 0}, {24, 0, 0}, {25, 4, 4}, {26, 3, 3}, {27, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        RefPtr<ColorSpace> space = parseObject(doc, c.object);
        ASSERT_EQ(static_cast<bool>(space), c.components > 0);
        if (!space) continue;
        EXPECT_EQ(space->getMode(), ColorSpaceMode::IccBased);
        EXPECT_EQ(space->getComponentCount(), c.components);
        // The cast relies on the table: objects 20 to 27 are ICCBased arrays without exception. A
        // row of another family would need its own check.
        auto* icc = static_cast<IccBasedColorSpace*>(space.get());
        EXPECT_EQ(static_cast<int>(icc->getAlternate()->getMode()), c.alternateMode);
        // Array 20 refers to stream 3 and array 27 to stream 10, so the distance is always 17. New
        // objects have to keep that spacing.
        EXPECT_EQ(icc->getProfileRef().number, c.object - 17);
    }
    // N 3 behaves as DeviceRGB; the default colour comes from Range.
    RefPtr<ColorSpace> rgb = parseObject(doc, 20);
    // Gray 19661 is the DeviceRGB weight of 0.3 for red. The CalRGB weight would give 19595, so
    // this value shows which alternate did the work.
    expectConversions(rgb.get(), colorOf({0x10000, 0, 0}), {19661, {0x10000, 0, 0}, {0, 0x10000, 0x10000, 0}});
    RefPtr<ColorSpace> ranged = parseObject(doc, 25);
    ColorValue color;
    ranged->getDefaultColor(&color);
    // Range is [0 1 0 1 0.5 1 -1 -0.5]. Zero lies inside the first two intervals, is raised to 0.5
    // in the third and lowered to -0.5 in the fourth, hence 0x8000 and -0x8000.
    EXPECT_EQ(std::vector<ColorComponent>(color.components, color.components + 4),
              (std::vector<ColorComponent>{0, 0, 0x8000, -0x8000}));
}

TEST(ColorSpace, IndexedLookups) {
    const struct {
        const char* text;
        // The last usable index, which can be lower than the one in the array. With 2 given but
        // just three bytes of RGB data, one entry is complete and the value becomes 0.
        int indexHigh;
        // The index is 16.16 as well, so entry 1 is 1 << 16. A plain 1 would be a tiny fraction
        // above 0.
        ColorComponent index;
        // Byte 0x80 is 128 / 255 of 65536, which is 32896.5 and is stored as 32896.
        std::vector<ColorComponent> rgb;
    } cases[] = {
        {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", 1, 1 << 16, {0, 0x10000, 0}},
        {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", 1, 0, {0x10000, 0, 0}},
        // Indexes outside the table are clamped into it.
        {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", 1, 7 << 16, {0, 0x10000, 0}},
        {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", 1, -(3 << 16), {0x10000, 0, 0}},
        {"[/Indexed /DeviceRGB 2 <FF0000>]", 0, 2 << 16, {0x10000, 0, 0}},
        {"[/Indexed /DeviceGray 255 <80>]", 0, 200 << 16, {32896, 32896, 32896}},
        // Lab base: entries decode through the base's ranges.
        {"[/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] >>] 0 <FF8080>]", 0, 0, {65535, 65535, 65535}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RefPtr<ColorSpace> space = parseText(c.text);
        ASSERT_TRUE(space);
        EXPECT_EQ(static_cast<IndexedColorSpace*>(space.get())->getIndexHigh(), c.indexHigh);
        RgbColor rgb;
        space->getRgb(colorOf({c.index}), &rgb);
        // The tolerance of 600, a little under one percent of 65536, is for the Lab row. Byte 0x80
        // decodes to -100 + 200 * 128 / 255, about 0.39, so a* and b* are not quite 0 and the
        // white is not quite neutral.
        EXPECT_NEAR(rgb.r, c.rgb[0], 600);
        EXPECT_NEAR(rgb.g, c.rgb[1], 600);
        EXPECT_NEAR(rgb.b, c.rgb[2], 600);
        // Position 11 is the first letter of the base name in "[/Indexed /Device...". In the Lab
        // row the base is an array and a slash stands there. The test depends on the exact spacing
        // of the texts in the table.
        if (c.text[11] == 'D') {  // exact for device bases
            EXPECT_EQ((std::vector<ColorComponent>{rgb.r, rgb.g, rgb.b}), c.rgb);
        }
    }
}

// Five bytes hold one complete RGB entry and two left over, so the highest index drops from 3 to
// 0. Looking up index 2 is then clamped to entry 0, which is red. The length 5 is passed to
// std::string because the data contains zero bytes, which would otherwise end it early.
TEST(ColorSpace, IndexedLookupFromAShortStream) {
    ObjectDoc doc({
        {3, "stream:|" + std::string("\xff\x00\x00\x00\xff", 5)},
        {4, "[/Indexed /DeviceRGB 3 3 0 R]"},
        {5, "stream:|"},
        {6, "[/Indexed /DeviceRGB 3 5 0 R]"},
    });
    RefPtr<ColorSpace> space = parseObject(doc, 4);
    ASSERT_TRUE(space);
    EXPECT_EQ(static_cast<IndexedColorSpace*>(space.get())->getIndexHigh(), 0);
    RgbColor rgb;
    space->getRgb(colorOf({2 << 16}), &rgb);
    EXPECT_EQ((std::vector<ColorComponent>{rgb.r, rgb.g, rgb.b}), (std::vector<ColorComponent>{0x10000, 0, 0}));
    // No complete entry: no usable table.
    EXPECT_FALSE(parseObject(doc, 6));
}

// The tint function turns the tints into a colour of the alternate space, and that space does the
// conversion. The expected numbers are therefore those of the device spaces: 38994 for (1, 0.5, 0)
// and 45875 for pure cyan.
TEST(ColorSpace, SeparationAndDeviceNThroughTintFunctions) {
    // The calculator program pushes two zeros on top of its two inputs, so tints (c, m) leave c m
    // 0 0 as the four CMYK outputs. Being a stream, the function has to be referred to by object
    // number.
    ObjectDoc doc({
        {3, "stream:/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]|"
            "{ 0 0 }"},
        {4, "[/DeviceN [/Spot1 /Spot2] /DeviceCMYK 3 0 R]"},
    });
    const struct {
        const char* text;
        // One amount per colorant. The inline DeviceN row passes two full tints to an exponential
        // function, which takes one input, so the result is cyan alone.
        ColorValue color;
        Expected expected;
    } cases[] = {
        // Full tint of a spot colour mapped to (1, 0.5, 0) RGB.
        {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0.5 0] /N 1 >>]",
         colorOf({0x10000}), {38994, {0x10000, 0x8000, 0}, {0, 0x8000, 0x10000, 0}}},
        {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0.5 0] /N 1 >>]",
         colorOf({0}), {0x10000, {0x10000, 0x10000, 0x10000}, {0, 0, 0, 0}}},
        // Half tint of black through a gray alternate: 1 - t.
        {"[/Separation /Black /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]",
         colorOf({0x8000}), {0x8000, {0x8000, 0x8000, 0x8000}, {0, 0, 0, 0x8000}}},
        // Fewer outputs than the alternate has components: the rest are 0.
        {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /N 1 >>]",
         colorOf({0x10000}), {19661, {0x10000, 0, 0}, {0, 0x10000, 0x10000, 0}}},
        // An unbounded tint function output saturates instead of overflowing.
        {"[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [100000000000.0] /N 1 >>]",
         colorOf({0x10000}), {0x10000, {0x10000, 0x10000, 0x10000}, {0, 0, 0, 0}}},
        {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
         "/C1 [1 0 0 0] /N 1 >>]",
         colorOf({0x10000, 0x10000}), {45875, {0, 44459, 61426}, {0x10000, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RefPtr<ColorSpace> space = parseText(c.text);
        ASSERT_TRUE(space);
        expectConversions(space.get(), c.color, c.expected);
    }
    // A DeviceN of two spots through a calculator function to C M 0 0.
    RefPtr<ColorSpace> deviceN = parseObject(doc, 4);
    ASSERT_TRUE(deviceN);
    expectConversions(deviceN.get(), colorOf({0x10000, 0}), {45875, {0, 44459, 61426}, {0x10000, 0, 0, 0}});
    ColorValue color;
    // Tints start at full strength, so both components are 0x10000, where the Lab and ICCBased
    // defaults start from zero.
    deviceN->getDefaultColor(&color);
    EXPECT_EQ(color.components[0], 0x10000);
    EXPECT_EQ(color.components[1], 0x10000);
}

// The mask has a bit for each process colorant: Cyan 1, Magenta 2, Yellow 4, Black 8. Cyan with
// Magenta gives 1 + 2 = 3. A spot name anywhere gives 15, and so does None. A DeviceN without
// names marks nothing and has mask 0, and Indexed passes on the mask of its base.
TEST(ColorSpace, ColorantsSetNonMarkingAndOverprintMask) {
    // Starts with a space and closes the array, so a row supplies just the opening part. In the
    // Indexed row it closes the inner Separation, and the row adds the rest.
    const std::string f = " /DeviceGray /Identity]";
    std::string forty = "[/DeviceN [";
    // Forty names exceed the limit on components: the space still parses but keeps 32. Repeated
    // names do not change the mask, which stays 1.
    for (int i = 0; i < 40; ++i) forty += "/Cyan ";
    forty += "]" + f;
    const struct {
        // A std::string and not a const char*, because the rows are joined at run time and a
        // pointer into such a temporary would dangle.
        std::string text;
        bool nonMarking;
        int mask;
        int components;
    } cases[] = {
        {"[/Separation /None" + f, true, 15, 1},
        {"[/Separation /Black" + f, false, 8, 1},
        {"[/Separation /Cyan" + f, false, 1, 1},
        {"[/Separation /Spot" + f, false, 15, 1},
        {"[/DeviceN [/Cyan /Magenta]" + f, false, 3, 2},
        {"[/DeviceN [/Cyan /Spot]" + f, false, 15, 2},
        {"[/DeviceN [/None /None]" + f, true, 15, 2},
        {"[/DeviceN []" + f, true, 0, 0},
        {forty, false, 1, 32},
        {"[/Indexed [/Separation /Yellow" + f + " 0 <00>]", false, 4, 1},
        {"/DeviceRGB", false, 15, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RefPtr<ColorSpace> space = parseText(c.text);
        ASSERT_TRUE(space);
        EXPECT_EQ(space->isNonMarking(), c.nonMarking);
        EXPECT_EQ(space->getOverprintMask(), c.mask);
        EXPECT_EQ(space->getComponentCount(), c.components);
    }
}

TEST(ColorSpace, PatternSpacesPaintBlackAndCopiesShareOneSpace) {
    RefPtr<ColorSpace> space = parseText("[/Pattern /DeviceRGB]");
    ASSERT_TRUE(space);
    auto* pattern = static_cast<PatternColorSpace*>(space.get());
    ASSERT_TRUE(pattern->getUnderlying());
    EXPECT_EQ(pattern->getUnderlying()->getMode(), ColorSpaceMode::DeviceRgb);
    // The input is white in the underlying DeviceRGB, so black shows that the colour is not passed
    // on to that space.
    expectConversions(space.get(), colorOf({0x10000, 0x10000, 0x10000}), {0, {0, 0, 0}, {0, 0, 0, 0x10000}});
    RefPtr<ColorSpace> copy(space->copy());
    EXPECT_EQ(copy.get(), space.get());
    // Two counts are the two RefPtrs, space and copy. The raw pointer from the cast adds none, and
    // neither may the space keep a further reference to itself.
    EXPECT_EQ(space->getRefCount(), 2);
}

// Parsing each nesting family with every allocation failing in turn, the
// spaces' own objects included, leaves nothing behind: a part already built
// (an underlying, base or alternate space, a tint function) goes with the
// failed parse, and so does a space built before its parameters are read.
TEST(ColorSpace, ParsingLeavesNothingOnAllocationFailure) {
    // The objects form chains, so that a failure can strike deep inside: 12 is a Pattern over 7,
    // an Indexed space over 4, an ICCBased space whose stream 5 takes its Range from array 6. The
    // document is built before the walk, which keeps its own allocations out of the failures.
    ObjectDoc doc({
        {3, "[/Pattern /DeviceRGB]"},
        {4, "[/ICCBased 5 0 R]"},
        {5, "stream:/N 3 /Range 6 0 R|profile"},
        {6, "[0 1 0 1 0 1]"},
        {7, "[/Indexed 4 0 R 1 <000000ffffff>]"},
        {8, "[/Separation /Spot /DeviceCMYK 9 0 R]"},
        {9, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>"},
        {10, "[/DeviceN [/Cyan /Spot] 4 0 R 11 0 R]"},
        {11, "stream:/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]|{ pop dup dup }"},
        {12, "[/Pattern 7 0 R]"},
    });
    for (int number = 3; number <= 12; ++number) {
        // These four are parts of the others (a profile, a range and two functions) and not colour
        // spaces, so the ASSERT below would reject them.
        if (number == 5 || number == 6 || number == 9 || number == 11) continue;
        SCOPED_TRACE(number);
        // Parses once without failures first. If the space were malformed, the walk would stop at
        // the same early error each time and prove little.
        ASSERT_TRUE(parseObject(doc, number));
        // The result is dropped at once, so a run that succeeds must release the whole space too.
        const auto parse = [&] { parseObject(doc, number); };
        EXPECT_TRUE(qvxtest::walkLeftNothing(qvxtest::walkAllocationFaults(
            parse, 20000, qvxtest::FaultPoints::Every, qvxtest::FaultKinds::WithObjects)));
    }
}

}  // namespace
