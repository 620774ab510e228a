// Shading fills ("sh" and shading patterns) and pattern fills of paths,
// strokes, text and image masks, as the recording device sees them: the
// number of flat pieces each kind of shading is cut into, the cell ranges
// of tiling patterns, the colours and clips a pattern paint sets up, and
// the bounds on hostile tilings, nested patterns and large meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "InterpTestSupport.h"
#include "content/interp/ContentInterpreter.h"
#include "content/state/GraphicsState.h"

namespace {

using interptest::FontConfig;
using interptest::PageDoc;
using qvxtest::RecordedCall;
using qvxtest::RecordingDevice;

// Counts the pieces filled while a shading is active without recording
// them (meshes give hundreds of thousands); everything else is recorded.
class PieceCounter : public RecordingDevice {
public:
    PieceCounter() : RecordingDevice(false) {}
    int64_t pieces = 0;
    int shadings = 0;
    bool active = false;

    void setShadingActive(int on) override {
        active = on != 0;
        if (active) ++shadings;
        RecordingDevice::setShadingActive(on);
    }
    void fill(GraphicsState* state) override {
        if (active) {
            ++pieces;
        } else {
            RecordingDevice::fill(state);
        }
    }
    void onFillColorChange(GraphicsState* state) override {
        if (!active) RecordingDevice::onFillColorChange(state);
    }
};

// Runs the first cell of a tiling pattern through the interpreter, as the
// pre-scan device does, so that cells that paint patterns again nest.
class CellRunner : public RecordingDevice {
public:
    CellRunner() : RecordingDevice(false) { tilingByDevice = true; }
    void fillTilingPattern(GraphicsState* state, ContentInterpreter* interpreter,
                           PdfObject* content, int paintType, PdfDict* resources,
                           const double* matrix, const double* box, int x0, int y0, int x1,
                           int y1, double xStep, double yStep) override {
        RecordingDevice::fillTilingPattern(state, interpreter, content, paintType, resources,
                                           matrix, box, x0, y0, x1, y1, xStep, yStep);
        interpreter->runForm(content, resources, matrix, box);
    }
};

std::string byteString(const std::vector<int>& bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

const char* const kGrayRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
const char* const kGrayFlat = "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>";
const char* const kMeshDict =
    "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
    "/Decode [0 255 0 255 0 1]";

// A free-form triangle mesh of count triangles (flag, x, y, gray per
// vertex), the third vertex of each in gray thirdGray (0..255).
std::string triangleMesh(int count, int thirdGray) {
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i) {
        const std::vector<int> t = {0, 10, 10, 0, 0, 90, 10, 0, 0, 50, 90, thirdGray};
        bytes.insert(bytes.end(), t.begin(), t.end());
    }
    return "stream:/ShadingType 4 " + std::string(kMeshDict) + "|" + byteString(bytes);
}

// A Coons patch mesh of count square patches, the corners on the right in
// gray rightGray (0..255), those on the left 0.
std::string patchMesh(int count, int rightGray) {
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i) {
        // Boundary from (10, 10) up the left side, along the top, down the
        // right side and back along the bottom.
        const std::vector<int> p = {0,  10, 10, 10, 40, 10, 60, 10, 90, 40, 90, 60, 90, 90, 90,
                                    90, 60, 90, 40, 90, 10, 60, 10, 40, 10, 0,  0,  rightGray,
                                    rightGray};
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return "stream:/ShadingType 6 " + std::string(kMeshDict) + "|" + byteString(bytes);
}

struct PieceCase {
    const char* name;
    std::string shading;  // object 10
    std::map<int, std::string> more;
    int64_t pieces;
};

// The number of flat pieces each kind of shading is painted with, by "sh"
// on a device that paints no shading itself.
TEST(ShadingFillTest, PieceCounts) {
    const std::string functionDict = "/ShadingType 1 /ColorSpace /DeviceGray /Function 11 0 R";
    const std::vector<PieceCase> cases = {
        {"a function shading of one colour: always split once, 4 rectangles",
         "<< " + functionDict + " >>", {{11, "stream:/FunctionType 4 /Domain [0 1 0 1] "
                                             "/Range [0 1]|{pop pop 0.5}"}}, 4},
        {"a function shading that changes everywhere: split to depth 6, 4096 rectangles",
         "<< " + functionDict + " >>", {{11, "stream:/FunctionType 4 /Domain [0 1 0 1] "
                                             "/Range [0 1]|{pop}"}}, 4096},
        {"an axial shading of one colour: pieces wider than 64 of 256 parts split, 4 bands",
         std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function ") +
             kGrayFlat + " >>", {}, 4},
        {"an axial ramp from 0 to 1: one band per 1/256 step at most",
         std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function ") +
             kGrayRamp + " >>", {}, 256},
        {"concentric circles of one colour: rings halve towards the end, the last 1/256 alone",
         std::string("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 25 0 50 25 20] "
                     "/Function ") + kGrayFlat + " >>", {}, 9},
        {"the same extended both ways: the start disc and the outside of the end circle",
         std::string("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 25 0 50 25 20] "
                     "/Extend [true true] /Function ") + kGrayFlat + " >>", {}, 11},
        {"a triangle whose colours are close: painted once", triangleMesh(1, 0), {}, 1},
        {"a triangle whose third vertex is far: split to depth 6", triangleMesh(1, 255), {},
         4096},
        {"300 such triangles stop at depth 5: the mesh's pieces are bounded", triangleMesh(300, 255),
         {}, 300 * 1024},
        {"a patch of one colour: painted once at depth 0", patchMesh(1, 0), {}, 1},
        {"a patch with a far side: split to depth 6", patchMesh(1, 255), {}, 4096},
        {"16 patches start at depth 0", patchMesh(16, 255), {}, 16 * 4096},
        {"17 patches start at depth 1", patchMesh(17, 255), {}, 17 * 1024},
        {"65 patches start at depth 2", patchMesh(65, 255), {}, 65 * 256},
        {"129 patches start at depth 3", patchMesh(129, 255), {}, 129 * 64},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objects = c.more;
        objects[10] = c.shading;
        PageDoc page("/Sh sh", "/Shading << /Sh 10 0 R >>", objects, "4 0 R", "0 0 100 50");
        ASSERT_TRUE(page.doc->isOk());
        PieceCounter device;
        ASSERT_TRUE(qvxtest::tracePage(page.doc.get(), 1, &device));
        EXPECT_EQ(device.shadings, 1);
        EXPECT_EQ(device.pieces, c.pieces);
    }
}

// The bands of an axial shading are strips across the clip box, in order
// along the axis, starting where the clip box or the start point does.
TEST(ShadingFillTest, AxialBandsCrossTheClipBox) {
    struct AxialCase {
        const char* name;
        const char* mediaBox;
        const char* coords;
        const char* extend;
        double firstX, lastX;
    };
    const AxialCase cases[] = {
        {"clip box on the axis", "0 0 100 50", "0 0 100 0", "", 0, 100},
        {"a wider clip box without extension: bands from the start point", "0 0 200 50",
         "50 0 150 0", "", 50, 150},
        {"a wider clip box with extend0: bands from its left side", "0 0 200 50", "50 0 150 0",
         "/Extend [true false]", 0, 150},
    };
    for (const AxialCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shading = std::string("<< /ShadingType 2 /ColorSpace /DeviceGray ") +
                                    "/Coords [" + c.coords + "] " + c.extend + " /Function " +
                                    kGrayRamp + " >>";
        PageDoc page("/Sh sh", "/Shading << /Sh 10 0 R >>", {{10, shading}}, "4 0 R",
                     c.mediaBox);
        ASSERT_TRUE(page.doc->isOk());
        auto device = page.trace();
        std::vector<RecordedCall> bands = device->only({"fill"});
        ASSERT_GE(bands.size(), 4u);
        double x = c.firstX;
        for (const RecordedCall& band : bands) {
            // move a0, line b0, b1, a1, close: two vertical edges from y 0
            // to 50.
            ASSERT_GE(band.path.size(), 5u);
            const auto& p = band.path;
            EXPECT_NEAR(p[0].points[0], x, 1e-9);
            EXPECT_NEAR(p[1].points[0], x, 1e-9);
            EXPECT_NEAR(std::fmin(p[0].points[1], p[1].points[1]), 0, 1e-9);
            EXPECT_NEAR(std::fmax(p[0].points[1], p[1].points[1]), 50, 1e-9);
            EXPECT_NEAR(p[2].points[0], p[3].points[0], 1e-9);
            x = p[2].points[0];
        }
        EXPECT_NEAR(x, c.lastX, 1e-9);
        // The first band's colour is the average of the colours at its ends:
        // from the start colour (0) when the band begins at the clip box.
        EXPECT_LT(bands[0].color[0], 0.01);
    }
}

// Colour functions that come back to the same colour within a band: a
// stitching function over the domain [-6 6] that repeats a black-and-white
// piece twelve times (its ends, and those of every quarter of the range, are
// black), and a sampled function of 257 white samples but for a narrow black
// stripe (samples 100 to 103) that no quarter or eighth of the range ends
// in. The shading is drawn 8 times enlarged (the axis 800 device pixels
// long, the end circle's radius 200), and every band or ring wider than two
// device pixels must have the function's colour wherever it lies: only a
// piece about one pixel wide may straddle a change of colour.
TEST(ShadingFillTest, BandsFollowTheFunctionBetweenTheirEnds) {
    const std::string repeating =
        "<< /FunctionType 3 /Domain [-6 6] /Functions [11 0 R 11 0 R 11 0 R 11 0 R 11 0 R "
        "11 0 R 11 0 R 11 0 R 11 0 R 11 0 R 11 0 R 11 0 R] /Bounds [-5 -4 -3 -2 -1 0 1 2 3 4 5] "
        "/Encode [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] >>";
    const std::string piece =
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> "
        "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [1] /N 1 >>] >>";
    auto repeatingAt = [](double s) {
        const double t = -6 + 12 * s;
        return t - std::floor(t) < 0.5 ? 0.0 : 1.0;
    };
    std::vector<int> samples(257, 255);
    for (int k = 100; k <= 103; ++k) samples[k] = 0;
    const std::string stripe = "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [257] "
                               "/BitsPerSample 8 /Encode [0 256]|" + byteString(samples);
    auto stripeAt = [&samples](double s) {
        const double x = s * 256;
        const int e = std::min(255, static_cast<int>(x));
        return (samples[e] + (x - e) * (samples[e + 1] - samples[e])) / 255;
    };
    struct BandCase {
        const char* name;
        const char* type;    // "2" axial, "3" radial
        const char* domain;  // the shading's parameter domain
        std::map<int, std::string> objects;
        std::function<double(double)> expected;
    };
    const std::vector<BandCase> cases = {
        {"axial, repeating stitching", "2", "-6 6", {{11, piece}, {12, repeating}}, repeatingAt},
        {"radial, repeating stitching", "3", "-6 6", {{11, piece}, {12, repeating}}, repeatingAt},
        {"axial, sampled stripe", "2", "0 1", {{12, stripe}}, stripeAt},
        {"radial, sampled stripe", "3", "0 1", {{12, stripe}}, stripeAt},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objects = c.objects;
        const bool axial = std::string(c.type) == "2";
        objects[10] = std::string("<< /ShadingType ") + c.type +
                      " /ColorSpace /DeviceGray /Coords [" +
                      (axial ? "0 25 100 25" : "50 25 0 50 25 25") + "] /Domain [" + c.domain +
                      "] /Function 12 0 R >>";
        PageDoc page("8 0 0 8 0 0 cm /Sh sh", "/Shading << /Sh 10 0 R >>", objects, "4 0 R",
                     "0 0 800 400");
        ASSERT_TRUE(page.doc->isOk());
        auto device = page.trace();
        const std::vector<RecordedCall> pieces = device->only({"fill"});
        ASSERT_FALSE(pieces.empty());
        const double pixels = axial ? 800 : 200;  // the parameter range in device pixels
        int checked = 0;
        std::string wrong;  // the first point painted in the wrong colour
        for (const RecordedCall& p : pieces) {
            // Axial: the band's edges at x (move a0, line b0, b1, a1).
            // Radial: the ring's two circles start at (400 + 8r, 200).
            double s0, s1;
            if (axial) {
                s0 = p.path[0].points[0] / pixels;
                s1 = p.path[2].points[0] / pixels;
            } else {
                size_t second = 1;
                while (second < p.path.size() && p.path[second].op != 'm') ++second;
                ASSERT_LT(second, p.path.size());
                s0 = (p.path[0].points[0] - 400) / pixels;
                s1 = (p.path[second].points[0] - 400) / pixels;
            }
            if ((s1 - s0) * pixels <= 2) continue;
            for (double s = s0 + 0.5 / pixels; s < s1; s += 1 / pixels) {
                if (wrong.empty() && std::fabs(p.color[0] - c.expected(s)) > 0.02) {
                    wrong = "gray " + std::to_string(p.color[0]) + " at " + std::to_string(s) +
                            " in the piece from " + std::to_string(s0) + " to " +
                            std::to_string(s1);
                }
                ++checked;
            }
        }
        EXPECT_EQ(wrong, "");
        EXPECT_GT(checked, pixels / 2);
    }
}

// Start and end points closer than 0.01 in both coordinates give bands of no
// area only.
TEST(ShadingFillTest, DegenerateAxisPaintsNothingVisible) {
    const std::string shading = std::string("<< /ShadingType 2 /ColorSpace /DeviceGray ") +
                                "/Coords [10 10 10.005 10.005] /Function " + kGrayRamp + " >>";
    PageDoc page("/Sh sh", "/Shading << /Sh 10 0 R >>", {{10, shading}});
    ASSERT_TRUE(page.doc->isOk());
    auto device = page.trace();
    for (const RecordedCall& band : device->only({"fill"})) {
        for (const auto& element : band.path) {
            if (element.points.empty()) continue;
            EXPECT_NEAR(element.points[0], 10, 1e-9);
            EXPECT_NEAR(element.points[1], 10, 1e-9);
        }
    }
}

// Circles use 3 points when their device radius is under 1 and never more
// than 200.
TEST(ShadingFillTest, RadialCirclePoints) {
    struct RadialCase {
        const char* coords;
        size_t pointsPerCircle;
    };
    const RadialCase cases[] = {
        {"50 25 0 50 25 0.5", 3},
        {"50 25 0 50 25 100000", 200},
    };
    for (const RadialCase& c : cases) {
        SCOPED_TRACE(c.coords);
        const std::string shading = std::string("<< /ShadingType 3 /ColorSpace /DeviceGray ") +
                                    "/Coords [" + c.coords + "] /Function " + kGrayFlat + " >>";
        PageDoc page("/Sh sh", "/Shading << /Sh 10 0 R >>", {{10, shading}});
        ASSERT_TRUE(page.doc->isOk());
        auto device = page.trace();
        std::vector<RecordedCall> rings = device->only({"fill"});
        ASSERT_FALSE(rings.empty());
        // Two subpaths of n points each, closed: move, n - 1 lines, close
        // (the close may add the first point again).
        size_t points = 0;
        for (const auto& element : rings[0].path) {
            if (element.op == 'm' && points > 0) break;
            if (element.op == 'm' || element.op == 'l') ++points;
        }
        EXPECT_GE(points, c.pointsPerCircle);
        EXPECT_LE(points, c.pointsPerCircle + 1);
    }
}

// A device that paints shadings itself gets types 1 to 3 whole; the meshes
// are always subdivided.
TEST(ShadingFillTest, WholeShadingsGoToDevicesThatTakeThem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function ") +
             kGrayRamp + " >>",
         "fillAxialShading"},
        {std::string("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 25 0 50 25 20] "
                     "/Function ") + kGrayRamp + " >>",
         "fillRadialShading"},
        {"<< /ShadingType 1 /ColorSpace /DeviceGray /Function 11 0 R >>", "fillFunctionShading"},
    };
    for (const auto& [shading, op] : cases) {
        SCOPED_TRACE(op);
        PageDoc page("/Sh sh", "/Shading << /Sh 10 0 R >>",
                     {{10, shading},
                      {11, "stream:/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]|{pop}"}});
        ASSERT_TRUE(page.doc->isOk());
        RecordingDevice device(false);
        device.shadingsByDevice = true;
        ASSERT_TRUE(qvxtest::tracePage(page.doc.get(), 1, &device));
        EXPECT_EQ(device.only({op}).size(), 1u);
        EXPECT_TRUE(device.only({"fill"}).empty());
        EXPECT_EQ(device.only({"setShadingActive"}).size(), 2u);
    }
    PageDoc mesh("/Sh sh", "/Shading << /Sh 10 0 R >>", {{10, triangleMesh(1, 0)}});
    ASSERT_TRUE(mesh.doc->isOk());
    RecordingDevice device(false);
    device.shadingsByDevice = true;
    ASSERT_TRUE(qvxtest::tracePage(mesh.doc.get(), 1, &device));
    EXPECT_EQ(device.only({"fill"}).size(), 1u);
}

const std::string kPatternResources =
    "/ColorSpace << /PCS [/Pattern /DeviceRGB] >> "
    "/Pattern << /P1 10 0 R /P2 11 0 R /SP 12 0 R /SB 13 0 R /PX 14 0 R /P0 15 0 R >> "
    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

std::map<int, std::string> patternObjects() {
    const std::string tiling = "/PatternType 1 /TilingType 1 /BBox [0 0 10 10] /YStep 10 ";
    return {
        {10, "stream:" + tiling + "/PaintType 1 /XStep 10 /Resources << >>|0 0 5 5 re f"},
        {11, "stream:" + tiling + "/PaintType 2 /XStep 10 /Resources << >>|0 0 5 5 re f"},
        {12, std::string("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray "
                         "/Coords [0 0 100 0] /Function ") + kGrayRamp + " >> >>"},
        {13, std::string("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray "
                         "/Coords [0 0 100 0] /Background [0.5] /BBox [10 10 40 40] /Function ") +
                 kGrayRamp + " >> >>"},
        {14, "stream:" + tiling + "/PaintType 1 /XStep -10 /Resources << >>|0 0 5 5 re f"},
        {15, "stream:" + tiling + "/PaintType 1 /XStep 0 /Resources << >>|0 0 5 5 re f"},
    };
}

// What a pattern paint tells the device: its frame, the colours, the clip
// to the area painted, and the cells or the shading.
TEST(PatternFillTest, Cases) {
    FontConfig config;
    struct PatternCase {
        const char* name;
        std::string content;
        std::vector<std::string> ops;  // the operations to compare
        std::vector<std::string> expected;
    };
    const std::vector<PatternCase> cases = {
        {"a fill in a Pattern space before any pattern was set paints nothing",
         "/Pattern cs 0 0 5 5 re f", {"fill", "fillTilingPattern", "onStateSaved"}, {}},
        {"cells from ceil(-10/10) = -1 to floor(25/10) + 1 = 3 in both directions",
         "/Pattern cs /P1 scn 0 0 25 25 re f", {"fillTilingPattern"},
         {"fillTilingPattern paint=1 matrix=[1 0 0 1 0 0] box=[0 0 10 10] cells=-1,-1,3,3 "
          "step=10,10"}},
        {"a negative step paints like a positive one", "/Pattern cs /PX scn 0 0 25 25 re f",
         {"fillTilingPattern"},
         {"fillTilingPattern paint=1 matrix=[1 0 0 1 0 0] box=[0 0 10 10] cells=-1,-1,3,3 "
          "step=10,10"}},
        {"a step of 0 paints one column at offset 0", "/Pattern cs /P0 scn 0 0 25 25 re f",
         {"fillTilingPattern"},
         {"fillTilingPattern paint=1 matrix=[1 0 0 1 0 0] box=[0 0 10 10] cells=0,-1,1,3 "
          "step=0,10"}},
        {"the pattern is placed relative to the page, not the current matrix",
         "2 0 0 2 0 0 cm /Pattern cs /P1 scn 0 0 5 5 re f", {"fillTilingPattern"},
         {"fillTilingPattern paint=1 matrix=[0.5 0 0 0.5 0 0] box=[0 0 10 10] cells=-1,-1,2,2 "
          "step=10,10"}},
        {"a coloured pattern paints its cell in DeviceGray spaces at line width 0, clipped to "
         "the path",
         "/Pattern cs /P1 scn 0 0 25 25 re f",
         {"onStateSaved", "onStateRestored", "onFillColorSpaceChange", "onStrokeColorSpaceChange",
          "onFillColorChange", "onStrokeColorChange", "onLineWidthChange", "clip", "clipEvenOdd"},
         {"onFillColorSpaceChange Pattern", "onFillColorChange Pattern[]", "onStateSaved",
          "onFillColorSpaceChange DeviceGray", "onStrokeColorSpaceChange DeviceGray",
          "onLineWidthChange 0", "clip path=[m 0 0 l 25 0 l 25 25 l 0 25 l 0 0 h] clip=[0 0 25 25]",
          "onStateRestored"}},
        {"an uncoloured pattern in [/Pattern /DeviceRGB]: both spaces DeviceRGB, both colours the "
         "fill colour; an even-odd fill clips even-odd",
         "/PCS cs 1 0 0 /P2 scn 0 0 25 25 re f*",
         {"onFillColorSpaceChange", "onStrokeColorSpaceChange", "onFillColorChange",
          "onStrokeColorChange", "clip", "clipEvenOdd"},
         {"onFillColorSpaceChange Pattern", "onFillColorChange Pattern[]",
          "onFillColorChange Pattern[]", "onFillColorSpaceChange DeviceRGB",
          "onStrokeColorSpaceChange DeviceRGB", "onFillColorChange DeviceRGB[1 0 0]",
          "onStrokeColorChange DeviceRGB[1 0 0]",
          "clipEvenOdd path=[m 0 0 l 25 0 l 25 25 l 0 25 l 0 0 h] clip=[0 0 25 25]"}},
        {"a stroke with a shading pattern clips to the stroke outline and keeps the line width",
         "4 w /Pattern CS /SP SCN 10 10 m 90 10 l S",
         {"onLineWidthChange", "clipToStrokeOutline", "setShadingActive", "stroke"},
         {"onLineWidthChange 4", "clipToStrokeOutline path=[m 10 10 l 90 10] clip=[8 8 92 12]",
          "setShadingActive 1", "setShadingActive 0"}},
        {"a shading pattern's background fills the clip inside its BBox, then the shading",
         "/Pattern cs /SB scn 0 0 100 50 re f",
         {"clip", "fill", "setShadingActive", "onFillColorSpaceChange"},
         {"onFillColorSpaceChange Pattern",
          "clip path=[m 0 0 l 100 0 l 100 50 l 0 50 l 0 0 h] clip=[0 0 100 50]",
          "clip path=[m 10 10 l 40 10 l 40 40 l 10 40 l 10 10 h] clip=[10 10 40 40]",
          "onFillColorSpaceChange DeviceGray",
          "fill path=[m 10 10 l 40 10 l 40 40 l 10 40 l 10 10 h] fill=DeviceGray[0.5] alpha=1 "
          "blend=Normal clip=[10 10 40 40]",
          "setShadingActive 1", "setShadingActive 0"}},
        {"a fill and stroke paints the stroke on the path the pattern fill left",
         "/Pattern cs /P1 scn 0 0 25 25 re B",
         {"fillTilingPattern", "stroke"},
         {"fillTilingPattern paint=1 matrix=[1 0 0 1 0 0] box=[0 0 10 10] cells=-1,-1,3,3 "
          "step=10,10",
          "stroke path=[m 0 0 l 25 0 l 25 25 l 0 25 l 0 0 h] stroke=DeviceGray[0] alpha=1 "
          "blend=Normal width=1 cap=0 join=0 miter=10 dash=[] phase=0 clip=[0 0 200 100]"}},
        {"an image mask with a pattern: the mask is installed, then the unit square is filled "
         "even-odd, all inside a saved state",
         "/Pattern cs /P1 scn q 20 0 0 10 5 5 cm BI /IM true /W 8 /H 1 ID \xff EI Q",
         {"onStateSaved", "onStateRestored", "setSoftMaskFromStencil", "clipEvenOdd",
          "fillTilingPattern"},
         {"onStateSaved", "onStateSaved",
          "setSoftMaskFromStencil size=8x1 cs=None bits=1 mask=stencil invert=0 inline=1 "
          "ctm=[20 0 0 10 5 5]",
          "onStateSaved", "clipEvenOdd path=[m 5 5 l 25 5 l 25 15 l 5 15 l 5 5 h] clip=[5 5 25 15]",
          "fillTilingPattern paint=1 matrix=[0.05 0 0 0.1 -0.25 -0.5] box=[0 0 10 10] "
          "cells=0,0,3,2 step=10,10",
          "onStateRestored", "onStateRestored", "onStateRestored"}},
        {"text filled with a pattern: the glyphs become the clip the device holds, no path clip",
         "BT /F1 20 Tf 10 10 Td /Pattern cs /SP scn (A) Tj ET",
         {"glyph", "onTextObjectEnd", "clip", "setShadingActive"},
         {"glyph unicode=41 code=65 origin=10,10 advance=13.34,0 fill=Pattern[]",
          "onTextObjectEnd", "setShadingActive 1", "setShadingActive 0", "onTextObjectEnd"}},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.name);
        PageDoc page(c.content, kPatternResources, patternObjects());
        ASSERT_TRUE(page.doc->isOk());
        RecordingDevice device(false);
        device.tilingByDevice = true;
        ASSERT_TRUE(qvxtest::tracePage(page.doc.get(), 1, &device));
        std::vector<std::string> lines = interptest::contentLines(device);
        // The pieces of a shading are the piece tests' part: only the
        // bracket is kept.
        std::vector<std::string> got;
        bool inShading = false;
        for (const std::string& line : lines) {
            const std::string op = line.substr(0, line.find(' '));
            if (op == "setShadingActive") inShading = line == "setShadingActive 1";
            if (inShading && op != "setShadingActive") continue;
            for (const std::string& want : c.ops) {
                if (op == want) got.push_back(line);
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Without device tiling the interpreter runs the cell once per cell, each
// with the cell matrix translated by whole steps.
TEST(PatternFillTest, InterpreterRunsEachCell) {
    PageDoc page("/Pattern cs /P1 scn 0 0 25 25 re f", kPatternResources, patternObjects());
    ASSERT_TRUE(page.doc->isOk());
    auto device = page.trace();
    std::vector<RecordedCall> fills = device->only({"fill"});
    ASSERT_EQ(fills.size(), 16u);
    // Rows outside, columns inside: the first row is y = -10.
    EXPECT_EQ(fills[0].path[0].points, (std::vector<double>{-10, -10}));
    EXPECT_EQ(fills[1].path[0].points, (std::vector<double>{0, -10}));
    EXPECT_EQ(fills[4].path[0].points, (std::vector<double>{-10, 0}));
    EXPECT_EQ(fills[15].path[0].points, (std::vector<double>{20, 20}));
}

// Tilings that would ask for billions of cells, cells beyond any range or
// matrices without inverse: each paint ends at once without a cell. Each
// case: name, the pattern's own keys, content before the page's fill.
TEST(PatternFillTest, HostileTilingsEndQuickly) {
    // (PDF numbers have no exponents: the tiny and huge values are written
    // out.)
    const std::string tiny = "0.0001", huge = "1" + std::string(30, '0') + ".0";
    const std::string cases[][3] = {
        {"a tiny step: 2e6 x 1e6 cells",
         "/BBox [0 0 " + tiny + " " + tiny + "] /XStep " + tiny + " /YStep " + tiny, ""},
        {"a huge cell", "/BBox [-" + huge + " -" + huge + " " + huge + " " + huge +
                            "] /XStep 10 /YStep 10", ""},
        {"quotients beyond the int range",
         "/BBox [0 0 1 1] /XStep 0.000000001 /YStep 0.000000001", ""},
        {"a singular pattern matrix", "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [0 0 0 0 0 0]",
         ""},
        {"a singular current matrix", "/BBox [0 0 10 10] /XStep 10 /YStep 10", "0 0 0 0 0 0 cm"},
        {"a matrix that shrinks the cells below any step",
         "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [0.0000000001 0 0 0.0000000001 0 0]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const std::string pattern = std::string("stream:/PatternType 1 /PaintType 1 ") +
                                    "/TilingType 1 /Resources << >> " + c[1] + "|0 0 5 5 re f";
        const std::string content = c[2] +
                                    " /Pattern cs /P scn 0 0 200 100 re f /Pattern CS /P SCN "
                                    "0 0 m 200 100 l S";
        PageDoc page(content, "/Pattern << /P 10 0 R >>", {{10, pattern}});
        ASSERT_TRUE(page.doc->isOk());
        // The interpreter runs no cell of them; a device that tiles gets
        // each paint once, with the cells that reach the clip box, and
        // bounds its own work.
        for (bool byDevice : {true, false}) {
            RecordingDevice device(false);
            device.tilingByDevice = byDevice;
            ASSERT_TRUE(qvxtest::tracePage(page.doc.get(), 1, &device));
            EXPECT_LE(device.only({"fillTilingPattern"}).size(), byDevice ? 2u : 0u);
            EXPECT_TRUE(device.only({"fill"}).empty());
        }
    }
    // Shadings under a singular matrix end too: "sh" runs its (empty) fill,
    // the shading pattern paints nothing.
    PageDoc shading("0 0 0 0 0 0 cm /Sh sh /Pattern cs /SP scn 0 0 9 9 re f", kPatternResources +
                        " /Shading << /Sh 20 0 R >>",
                    [] {
                        auto objects = patternObjects();
                        objects[20] = std::string("<< /ShadingType 3 /ColorSpace /DeviceGray "
                                                  "/Coords [5 5 0 5 5 9] /Extend [true true] "
                                                  "/Function ") + kGrayRamp + " >>";
                        return objects;
                    }());
    ASSERT_TRUE(shading.doc->isOk());
    auto device = shading.trace();
    EXPECT_EQ(device->only({"setShadingActive"}).size(), 2u);
}

// A pattern whose cell paints with the same pattern again nests no deeper
// than kMaxPatternDepth, whether the interpreter or the device runs cells.
TEST(PatternFillTest, SelfNestedPatternIsBounded) {
    const std::string pattern =
        "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
        "/YStep 10 /Resources << /Pattern << /P 10 0 R >> >>|"
        "/Pattern cs /P scn 1 1 8 8 re f 0.5 g 2 2 1 1 re f";
    PageDoc page("/Pattern cs /P scn 1 1 8 8 re f", "/Pattern << /P 10 0 R >>", {{10, pattern}});
    ASSERT_TRUE(page.doc->isOk());
    auto looped = page.trace();
    int grays = 0;
    for (const RecordedCall& c : looped->only({"fill"})) grays += c.color == std::vector<double>{0.5};
    EXPECT_EQ(grays, kMaxPatternDepth);

    CellRunner runner;
    ASSERT_TRUE(qvxtest::tracePage(page.doc.get(), 1, &runner));
    EXPECT_EQ(runner.only({"fillTilingPattern"}).size(), static_cast<size_t>(kMaxPatternDepth));
}

// A device that tiles gets every paint of a page whatever its cell count;
// the interpreter's own cell limits (five such paints are beyond its page
// budget) bound only the cells it runs itself.
TEST(PatternFillTest, DevicesThatTileGetEveryPaint) {
    ASSERT_LT(1002 * 1002, kMaxTilingCells);
    ASSERT_GT(5 * 1002 * 1002, kMaxTilingCellBudget);
    const std::string pattern =
        "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
        "/Resources << >>|0 0 1 1 re f";
    std::string content = "/Pattern cs /P scn";
    for (int i = 0; i < 5; ++i) content += " 0 0 1000 1000 re f";
    PageDoc page(content, "/Pattern << /P 10 0 R >>", {{10, pattern}}, "4 0 R", "0 0 1000 1000");
    ASSERT_TRUE(page.doc->isOk());
    RecordingDevice device(false);
    device.tilingByDevice = true;
    ASSERT_TRUE(qvxtest::tracePage(page.doc.get(), 1, &device));
    EXPECT_EQ(device.only({"fillTilingPattern"}).size(), 5u);
}

// The pages of the corpus that paint patterns and shadings (tiling cells
// run by the interpreter and by the device, Type 3 glyphs that fill with a
// pattern whose cells show them again) end under the sanitizers; a test for
// each row (the many pattern pages of GeoTopo in three).
struct CorpusPatternPages {
    const char* file;
    std::vector<int> pages;
};

const std::vector<CorpusPatternPages>& corpusPatternPages() {
    static const std::vector<CorpusPatternPages> files = {
        {"pdfjs/ShowText-ShadingPattern.pdf", {1}},
        {"pdfjs/alphatrans.pdf", {1}},
        {"pdfjs/function_based_shading.pdf", {1}},
        {"pdfjs/issue20513.pdf", {1}},
        {"pdfjs/pattern_text_embedded_font.pdf", {1}},
        {"pdfjs/tiling-pattern-large-steps.pdf", {1}},
        {"pdfjs/tiling_patterns_variations.pdf", {1}},
        {"pdfjs/tracemonkey_with_editable_annotations.pdf", {11, 13}},
        {"pdfjs/ContentStreamCycleType3insideType3.pdf", {1}},
        {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", {3, 13, 16, 23, 31, 32}},
        {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", {33, 35, 39, 42, 43, 48}},
        {"pypdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", {55, 56, 79, 95, 96}},
    };
    return files;
}

class CorpusPatternPagesTest : public ::testing::TestWithParam<int> {};

TEST_P(CorpusPatternPagesTest, CorpusPatternPagesEnd) {
    FontConfig config;
    const CorpusPatternPages& f = corpusPatternPages()[static_cast<size_t>(GetParam())];
    const std::string path = qvxtest::corpusDir() + "/" + f.file;
    QVX_REQUIRE_REFERENCE(std::filesystem::exists(path), path.c_str());
    PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
    ASSERT_TRUE(doc.isOk()) << f.file;
    for (int pageNumber : f.pages) {
        SCOPED_TRACE(std::string(f.file) + " page " + std::to_string(pageNumber));
        for (bool byDevice : {true, false}) {
            PieceCounter device;
            device.tilingByDevice = byDevice;
            ASSERT_TRUE(qvxtest::tracePage(&doc, pageNumber, &device));
            EXPECT_GT(device.calls.size(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusPatternPagesTest,
                         ::testing::Range(0, static_cast<int>(corpusPatternPages().size())));

}  // namespace
