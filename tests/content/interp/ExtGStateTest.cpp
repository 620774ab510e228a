// The ExtGState operator "gs": line parameters, blend mode, opacity,
// overprint, transfer functions and soft masks as the device hears them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "InterpTestSupport.h"

namespace {

using interptest::PageDoc;
using interptest::contentLines;

// 10: a transfer function; 11: a luminosity group in DeviceGray; 12: a
// function of two outputs; 13: a group without a blending space.
const std::map<int, std::string> objects = {
    {10, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"},
    {11, "stream:/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Group << /S /Transparency "
         "/CS /DeviceGray /I true >>|0 0 10 10 re f"},
    {12, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>"},
    {13, "stream:/BBox [0 0 20 20] /Matrix [2 0 0 2 0 0] /Group << /S /Transparency /K true >>|"
         "0 0 1 1 re f"},
};

// A case pairs one graphics-state dictionary with the exact device calls it must cause. The table
// test puts the dictionary into a page's resources as /GS1, runs "/GS1 gs" as the whole content,
// and compares the full list in order, so an extra, absent or reordered call fails. Soft-mask
// cases take most of their list from group11, since running the mask's group makes calls of its
// own.
struct GsCase {
    const char* name;
    // Pasted as text behind "/GS1 ", so it must be a complete dictionary with its own brackets; it
    // may refer to objects 10 to 13.
    std::string dict;
    // Order follows the interpreter, not the dictionary: "/ca 0.5 /BM /Darken" expects the blend
    // mode first. An empty list means the operator must leave the device untouched.
    std::vector<std::string> expected;
};

// The calls of running group 11 as a soft mask, up to the mask itself.
std::vector<std::string> group11(const std::string& applySoftMask) {
    // Fits only dictionaries that set neither blend mode nor opacity. With those set, as in the
    // group 13 case, the group first resets them to Normal and 1, which adds two calls before
    // dropSoftMask. The mask itself comes after endGroup and the restore, so it applies to the
    // state outside the group.
    return {"onStateSaved",
            "onMatrixChange [1 0 0 1 0 0] ctm=[1 0 0 1 0 0]",
            "clip path=[m 0 0 l 50 0 l 50 50 l 0 50 l 0 0 h] clip=[0 0 50 50]",
            "dropSoftMask",
            "beginGroup box=[0 0 50 50] space=DeviceGray isolated=1 knockout=0 softmask=1",
            "fill path=[m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h] fill=DeviceGray[0] alpha=1 "
            "blend=Normal clip=[0 0 50 50]",
            "endGroup",
            "onStateRestored",
            applySoftMask};
}

TEST(ExtGStateTest, Cases) {
    // In the group 13 case the matrix doubles everything on the device: the 20 by 20 box clips to
    // [0 0 40 40] and the unit square fills 2 by 2. The boxes given to beginGroup and
    // applySoftMask stay [0 0 20 20], in the group's own space.
    const std::vector<GsCase> cases = {
        {"line parameters", "<< /LW 3 /LC 1 /LJ 2 /ML 5 /D [[2 1] 3] /FL 2.7 /SA true >>",
         {"onLineWidthChange 3", "onLineCapChange 1", "onLineJoinChange 2",
          "onMiterLimitChange 5", "onLineDashChange [2 1] 3", "onFlatnessChange 2",
          "onStrokeAdjustChange 1"}},
        {"values of other kinds are passed over", "<< /LW /a /LC 1.5 /D [[2 1]] /SA 1 /Font 3 >>",
         {}},
        {"transparency and overprint", "<< /BM /Multiply /ca 0.5 /CA 0.25 /op true /OP false /OPM 1 >>",
         {"onBlendModeChange Multiply", "onFillOpacityChange 0.5", "onStrokeOpacityChange 0.25",
          "onFillOverprintChange 1", "onStrokeOverprintChange 0", "onOverprintModeChange 1"}},
        {"opacities are clamped", "<< /ca 1.5 /CA -0.2 >>",
         {"onFillOpacityChange 1", "onStrokeOpacityChange 0"}},
        {"OP alone sets both overprints", "<< /OP true >>",
         {"onStrokeOverprintChange 1", "onFillOverprintChange 1"}},
        {"blend mode arrays; unknown modes change nothing", "<< /BM [/Bogus /Screen] >>",
         {"onBlendModeChange Screen"}},
        {"an unknown blend mode", "<< /BM /Bogus >>", {}},
        {"transfer function", "<< /TR 10 0 R >>", {"onTransferChange functions=1"}},
        {"four transfer functions", "<< /TR [10 0 R 10 0 R 10 0 R 10 0 R] >>",
         {"onTransferChange functions=4"}},
        {"three transfer functions", "<< /TR [10 0 R 10 0 R 10 0 R] >>", {}},
        {"a bad third of four", "<< /TR [10 0 R 10 0 R 5 10 0 R] >>", {}},
        {"TR2 before TR", "<< /TR2 /Identity /TR 10 0 R >>", {"onTransferChange functions=0"}},
        {"no soft mask", "<< /SMask /None >>", {"dropSoftMask"}},
        {"a soft mask without a group", "<< /SMask << /S /Luminosity >> >>", {}},
        {"luminosity soft mask",
         "<< /SMask << /S /Luminosity /G 11 0 R >> >>",
         group11("applySoftMask box=[0 0 50 50] alpha=0 transfer=0 backdrop=[0 0 0 0]")},
        {"alpha soft mask with backdrop and transfer function",
         "<< /SMask << /S /Alpha /G 11 0 R /BC [0.5] /TR 10 0 R >> >>",
         group11("applySoftMask box=[0 0 50 50] alpha=1 transfer=1 backdrop=[0.5 0 0 0]")},
        {"a transfer function of two outputs is dropped",
         "<< /SMask << /G 11 0 R /TR 12 0 R >> >>",
         group11("applySoftMask box=[0 0 50 50] alpha=0 transfer=0 backdrop=[0 0 0 0]")},
        {"group matrix, knockout, no blending space",
         "<< /ca 0.5 /BM /Darken /SMask << /S /Alpha /G 13 0 R >> >>",
         {"onBlendModeChange Darken", "onFillOpacityChange 0.5", "onStateSaved",
          "onMatrixChange [2 0 0 2 0 0] ctm=[2 0 0 2 0 0]",
          "clip path=[m 0 0 l 40 0 l 40 40 l 0 40 l 0 0 h] clip=[0 0 40 40]",
          "onBlendModeChange Normal", "onFillOpacityChange 1", "dropSoftMask",
          "beginGroup box=[0 0 20 20] space=None isolated=0 knockout=1 softmask=1",
          "fill path=[m 0 0 l 2 0 l 2 2 l 0 2 l 0 0 h] fill=DeviceGray[0] alpha=1 "
          "blend=Normal clip=[0 0 40 40]",
          "endGroup", "onStateRestored",
          "applySoftMask box=[0 0 20 20] alpha=1 transfer=0 backdrop=[0 0 0 0]"}},
    };
    for (const GsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so no state or cached object carries over from the one
        // before.
        PageDoc page("/GS1 gs", "/ExtGState << /GS1 " + c.dict + " >>", objects);
        ASSERT_TRUE(page.doc->isOk());
        EXPECT_EQ(contentLines(*page.trace()), c.expected);
    }
}

TEST(ExtGStateTest, MissingOrWrongKindDoesNothing) {
    // /Nope is not in the resources and /GS1 is an array, not a dictionary. The trailing "3 w"
    // shows that the content runs on after both; without it, content that stopped at the first gs
    // would look the same.
    PageDoc page("/Nope gs /GS1 gs 3 w", "/ExtGState << /GS1 [1 2] >>");
    EXPECT_EQ(contentLines(*page.trace()), (std::vector<std::string>{"onLineWidthChange 3"}));
}

// Soft-mask groups that set soft masks of their own: the chain stops once 20
// groups enclose the next one.
TEST(ExtGStateTest, SoftMaskNestingIsBounded) {
    // State /Gi names group 20 + i as its mask, and that group's content sets /G(i+1). The groups
    // carry no resources of their own, so these names have to be found in the page's.
    std::map<int, std::string> chain;
    std::string states;
    for (int i = 0; i < 25; ++i) {
        chain[20 + i] = "stream:/BBox [0 0 10 10] /Group << /S /Transparency >>|/G" +
                        std::to_string(i + 1) + " gs";
        states += "/G" + std::to_string(i) + " << /SMask << /G " + std::to_string(20 + i) +
                  " 0 R >> >> ";
    }
    PageDoc page("/G0 gs", "/ExtGState << " + states + ">>", chain);
    // Groups 20 to 40 begin, the last of them inside twenty others. The chain has 25, so it is the
    // bound and not the chain's end that gives 21.
    EXPECT_EQ(page.trace()->only({"beginGroup"}).size(), 21u);
}

// A group that sets its own soft mask again, twice, is cut at once instead
// of running 2^20 times.
TEST(ExtGStateTest, SoftMaskGroupCycleIsCut) {
    PageDoc page("/G0 gs", "/ExtGState << /G0 << /SMask << /G 20 0 R >> >> >>",
                 {{20, "stream:/BBox [0 0 10 10] /Group << /S /Transparency >>|/G0 gs /G0 gs "
                       "0 0 1 1 re f"}});
    auto device = page.trace();
    EXPECT_EQ(device->only({"beginGroup"}).size(), 1u);
    // The page itself fills nothing, so this is the group's own fill: its content goes on after
    // both inner gs operators are refused.
    EXPECT_EQ(device->only({"fill"}).size(), 1u);
}

}  // namespace
