// The graphics-state, colour, path, painting and clipping operators: what
// each tells the device, with the paths in default user space.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "InterpTestSupport.h"

namespace {

using interptest::PageDoc;
using interptest::contentLines;

// Each case runs a short content stream on a page of its own and lists every call the device
// should hear, in order. All cases share one set of resources and the default 200 by 100 page, and
// build the ends of their fill and stroke lines from the two tails below. Operators that are
// refused, or that the device is not told of, such as ri, show only by the absence of a line.
struct OperatorCase {
    const char* name;
    // State lasts from one operator to the next within a case. Several cases therefore end with a
    // valid operator after refused ones, such as the "2 w" after segments without a current point,
    // to show that the interpreter goes on and that no path is left over.
    std::string content;
    // Coordinates are those after the matrix: under "2 0 0 2 10 0 cm" the unit square runs from x
    // = 10 to 12 and y = 0 to 2. The page's own closing restore is trimmed before the comparison,
    // so the two restores that end the pattern case belong to the last cell and to the fill around
    // it.
    std::vector<std::string> expected;
};

// The attributes the recording device adds to every fill and stroke of a
// default state.
const std::string fillTail = " alpha=1 blend=Normal clip=[0 0 200 100]";
// The clip in both tails is PageDoc's default media box, so changing that default breaks them. A
// case that clips before it paints must write its attributes out, as the "W n" case does with
// clip=[10 10 60 30].
const std::string strokeTail =
    " alpha=1 blend=Normal width=1 cap=0 join=0 miter=10 dash=[] phase=0 clip=[0 0 200 100]";

// /CS1 only names a device space, so the trace shows DeviceRGB and not the name. The cases use
// /Nothing and /Missing as unknown names, so neither may be defined here.
const std::string pageResources =
    "/ColorSpace << /CS1 /DeviceRGB /PCS [/Pattern /DeviceRGB] >> "
    "/Pattern << /P1 10 0 R >>";
// Object 10 is the /P1 named above; lower numbers are taken by PageDoc's own objects 1 to 4. The
// cell's box and steps are both 10 but its content fills only 5 by 5, which keeps the cell's clip
// and its fill apart in the trace.
const std::map<int, std::string> pageObjects = {
    {10, "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
         "/YStep 10 /Resources << >>|0 0 5 5 re f"}};

// Some cases differ only in when a pending clip is used up. On an empty path, "W n" drops it but
// "W f" keeps it for the next path that ends. A lone moveto is not an empty path in this sense:
// "10 10 m W f" applies a clip with nothing in it, and the clip box becomes [0 0 0 0].
TEST(GraphicsOperatorsTest, Cases) {
    // In the pattern case the filled box is 0 to 5 each way, and the cells starting at -10 touch
    // it at 0, so four cells run although three have a clip without area. In the curves case, v
    // takes the current point (5, 6) as its first control point, and y repeats its end point (13,
    // 14) as its second. After the singular matrix, a later "1 0 0 1 5 5 cm" still leaves the
    // product all zeros, so the last fill paints nothing either.
    const std::vector<OperatorCase> cases = {
        {"line parameters", "3 w 1 J 2 j 5 M [3 1] 2 d [] 0 d /Perceptual ri",
         {"onLineWidthChange 3", "onLineCapChange 1", "onLineJoinChange 2",
          "onMiterLimitChange 5", "onLineDashChange [3 1] 2", "onLineDashChange [] 0"}},
        {"flatness truncates toward zero", "1.9 i -1.9 i",
         {"onFlatnessChange 1", "onFlatnessChange -1"}},
        {"out-of-range values are kept", "-2 w 7 j", {"onLineWidthChange -2", "onLineJoinChange 7"}},
        {"device colours", "1 0 0 rg 0.5 G 0 1 0 0 k",
         {"onFillColorSpaceChange DeviceRGB", "onFillColorChange DeviceRGB[1 0 0]",
          "onStrokeColorSpaceChange DeviceGray", "onStrokeColorChange DeviceGray[0.5]",
          "onFillColorSpaceChange DeviceCMYK", "onFillColorChange DeviceCMYK[0 1 0 0]"}},
        {"a named space gets its default colour, sc sets it", "/CS1 cs 0.25 0.5 1 sc",
         {"onFillColorSpaceChange DeviceRGB", "onFillColorChange DeviceRGB[0 0 0]",
          "onFillColorChange DeviceRGB[0.25 0.5 1]"}},
        {"sc with the wrong count keeps the colour", "/DeviceCMYK CS 1 0 0 SC",
         {"onStrokeColorSpaceChange DeviceCMYK", "onStrokeColorChange DeviceCMYK[0 0 0 1]"}},
        {"an unknown space changes nothing", "/Nothing cs 0.5 sc",
         {"onFillColorChange DeviceGray[0.5]"}},
        {"scn with a name in a Pattern space selects the pattern; the fill runs the cells that "
         "meet the path's box (cells -1 and 0 in x and y), each clipped to its box",
         "/Pattern cs /P1 scn 0 0 5 5 re f /Missing scn",
         {"onFillColorSpaceChange Pattern",
          "onFillColorChange Pattern[]",
          "onStateSaved",
          "onFillColorSpaceChange DeviceGray",
          "onStrokeColorSpaceChange DeviceGray",
          "onLineWidthChange 0",
          "clip path=[m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h] clip=[0 0 5 5]",
          "onStateSaved",
          "onMatrixChange [1 0 0 1 -10 -10] ctm=[1 0 0 1 -10 -10]",
          "clip path=[m -10 -10 l 0 -10 l 0 0 l -10 0 l -10 -10 h] clip=[0 0 0 0]",
          "fill path=[m -10 -10 l -5 -10 l -5 -5 l -10 -5 l -10 -10 h] fill=DeviceGray[0]"
          " alpha=1 blend=Normal clip=[0 0 0 0]",
          "onStateRestored",
          "onStateSaved",
          "onMatrixChange [1 0 0 1 0 -10] ctm=[1 0 0 1 0 -10]",
          "clip path=[m 0 -10 l 10 -10 l 10 0 l 0 0 l 0 -10 h] clip=[0 0 5 0]",
          "fill path=[m 0 -10 l 5 -10 l 5 -5 l 0 -5 l 0 -10 h] fill=DeviceGray[0]"
          " alpha=1 blend=Normal clip=[0 0 5 0]",
          "onStateRestored",
          "onStateSaved",
          "onMatrixChange [1 0 0 1 -10 0] ctm=[1 0 0 1 -10 0]",
          "clip path=[m -10 0 l 0 0 l 0 10 l -10 10 l -10 0 h] clip=[0 0 0 5]",
          "fill path=[m -10 0 l -5 0 l -5 5 l -10 5 l -10 0 h] fill=DeviceGray[0]"
          " alpha=1 blend=Normal clip=[0 0 0 5]",
          "onStateRestored",
          "onStateSaved",
          "onMatrixChange [1 0 0 1 0 0] ctm=[1 0 0 1 0 0]",
          "clip path=[m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h] clip=[0 0 5 5]",
          "fill path=[m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h] fill=DeviceGray[0]"
          " alpha=1 blend=Normal clip=[0 0 5 5]",
          "onStateRestored",
          "onStateRestored"}},
        {"scn in an uncoloured Pattern space", "/PCS cs 1 0 0 /P1 scn 1 0 scn",
         {"onFillColorSpaceChange Pattern", "onFillColorChange Pattern[]",
          "onFillColorChange Pattern[]"}},
        {"scn in a plain space", "/DeviceRGB cs 0 1 0 scn 1 scn",
         {"onFillColorSpaceChange DeviceRGB", "onFillColorChange DeviceRGB[0 0 0]",
          "onFillColorChange DeviceRGB[0 1 0]"}},
        {"curves", "0 0 m 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y S",
         {"stroke path=[m 0 0 c 1 2 3 4 5 6 c 5 6 7 8 9 10 c 11 12 13 14 13 14] "
          "stroke=DeviceGray[0]" + strokeTail}},
        {"segments need a current point", "5 5 l 1 1 2 2 3 3 c h S 2 w", {"onLineWidthChange 2"}},
        {"re with a negative width", "50 10 -20 30 re f",
         {"fill path=[m 50 10 l 30 10 l 30 40 l 50 40 l 50 10 h] fill=DeviceGray[0]" + fillTail}},
        {"fill, even-odd fill, fill and stroke", "0 0 1 1 re F 0 0 1 1 re f* 0 0 1 1 re B*",
         {"fill path=[m 0 0 l 1 0 l 1 1 l 0 1 l 0 0 h] fill=DeviceGray[0]" + fillTail,
          "fillEvenOdd path=[m 0 0 l 1 0 l 1 1 l 0 1 l 0 0 h] fill=DeviceGray[0]" + fillTail,
          "fillEvenOdd path=[m 0 0 l 1 0 l 1 1 l 0 1 l 0 0 h] fill=DeviceGray[0]" + fillTail,
          "stroke path=[m 0 0 l 1 0 l 1 1 l 0 1 l 0 0 h] stroke=DeviceGray[0]" + strokeTail}},
        {"b closes before painting, s before stroking", "0 0 m 4 0 l 4 4 l b 0 0 m 4 0 l s",
         {"fill path=[m 0 0 l 4 0 l 4 4 l 0 0 h] fill=DeviceGray[0]" + fillTail,
          "stroke path=[m 0 0 l 4 0 l 4 4 l 0 0 h] stroke=DeviceGray[0]" + strokeTail,
          "stroke path=[m 0 0 l 4 0 l 0 0 h] stroke=DeviceGray[0]" + strokeTail}},
        {"the matrix maps the path", "2 0 0 2 10 0 cm 0 0 1 1 re f",
         {"onMatrixChange [2 0 0 2 10 0] ctm=[2 0 0 2 10 0]",
          "fill path=[m 10 0 l 12 0 l 12 2 l 10 2 l 10 0 h] fill=DeviceGray[0]" + fillTail}},
        {"a singular matrix paints nothing and ends cleanly",
         "0 0 0 0 0 0 cm 0 0 10 10 re f 0 0 10 10 re S 0 0 10 10 re W n 1 0 0 1 5 5 cm 0 0 1 1 re f",
         {"onMatrixChange [0 0 0 0 0 0] ctm=[0 0 0 0 0 0]",
          "clip path=[m 0 0 l 0 0 l 0 0 l 0 0 l 0 0 h] clip=[0 0 0 0]",
          "onMatrixChange [1 0 0 1 5 5] ctm=[0 0 0 0 0 0]"}},
        {"W n clips after the path ends", "10 10 50 20 re W n 0 0 1 1 re f",
         {"clip path=[m 10 10 l 60 10 l 60 30 l 10 30 l 10 10 h] clip=[10 10 60 30]",
          "fill path=[m 0 0 l 1 0 l 1 1 l 0 1 l 0 0 h] fill=DeviceGray[0] alpha=1 "
          "blend=Normal clip=[10 10 60 30]"}},
        {"W* clips even-odd after painting", "0 0 5 5 re W* f",
         {"fill path=[m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h] fill=DeviceGray[0]" + fillTail,
          "clipEvenOdd path=[m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h] clip=[0 0 5 5]"}},
        {"a moveto alone paints nothing but takes a pending clip", "10 10 m f 10 10 m W f",
         {"clip path=[] clip=[0 0 0 0]"}},
        {"W n on an empty path drops the clip", "W n 0 0 5 5 re n", {}},
        {"W f on an empty path leaves the clip pending", "W f 0 0 5 5 re n",
         {"clip path=[m 0 0 l 5 0 l 5 5 l 0 5 l 0 0 h] clip=[0 0 5 5]"}},
    };
    for (const OperatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same resources and pattern object, used or not, and a new document,
        // so each starts from the default graphics state.
        PageDoc page(c.content, pageResources, pageObjects);
        // A failure here ends the whole test, not just this case, because a trace of a document
        // that did not open would say nothing about the operators.
        ASSERT_TRUE(page.doc->isOk());
        // An empty expected list is a real check: once the page's set-up and closing calls are
        // trimmed, nothing may remain.
        EXPECT_EQ(contentLines(*page.trace()), c.expected);
    }
}

}  // namespace
