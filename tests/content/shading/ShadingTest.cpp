// Shadings of types 1 to 7 written here: the colours their functions give
// at sample parameters, the vertices, triangles and patches the mesh data
// holds, truncated data, and bit widths or row lengths that must end
// cleanly; the bit reader; tiling and shading patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ContentTestSupport.h"
#include "content/SharedRef.h"
#include "content/pattern/Pattern.h"
#include "content/shading/Shading.h"
#include "content/shading/ShadingBitReader.h"
#include "document/MemorySourceStream.h"

namespace {

using contenttest::ObjectDoc;

// Builds binary stream data from values 0 to 255. Appending char by char keeps zero bytes, which a
// C string literal would take as its end.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Gives an empty pointer when the shading is refused, which the tests check as a bool. Object 3 is
// the default because the tests with a single shading put it there.
RefPtr<Shading> parseShading(ObjectDoc& doc, int number = 3) {
    PdfObject obj;
    doc.fetch(number, &obj);
    return RefPtr<Shading>(Shading::parse(&obj));
}

// Copies the leading n components into a vector so that one EXPECT_EQ compares and prints them
// together. The colour space of the test decides n: 3 for DeviceRGB.
std::vector<ColorComponent> first(const ColorValue& c, int n) {
    return std::vector<ColorComponent>(c.components, c.components + n);
}

// With exponent N = 1 this is a straight blend: t = 0 gives red, t = 1 blue and t = 0.5 gives
// (0.5, 0, 0.5). Components are fixed point with 0x10000 for 1.0, so that middle colour reads
// 0x8000, 0, 0x8000.
const char* const kRedToBlue =
    "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

TEST(Shading, FunctionAxialAndRadialColours) {
    ObjectDoc doc({
        {3, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true false] "
            "/Function " + std::string(kRedToBlue) + " >>"},
        {4, "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 50] /Domain [2 4] /Function ["
            "<< /FunctionType 2 /Domain [0 10] /N 1 >> << /FunctionType 2 /Domain [0 10] /N 2 >> "
            "<< /FunctionType 2 /Domain [0 10] /C0 [0.25] /C1 [0.25] /N 1 >>] >>"},
        {5, "stream:/ShadingType 1 /ColorSpace /DeviceGray /Domain [0 10 0 5] /Function 6 0 R|"},
        {6, "stream:/FunctionType 4 /Domain [0 10 0 5] /Range [0 1]|{ 5 div exch 10 div add 2 div }"},
        // Two functions of 32 outputs each: the second would write past the
        // 32 outputs from output 1 on.
        {7, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Extend [true] "
            "/Function [8 0 R 8 0 R] >>"},
        {10, "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 10] /Function 6 0 R >>"},
        {8, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
            "0 0 0 0 0 0] /C1 [1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1] /N 1 >>"},
    });
    RefPtr<Shading> axial = parseShading(doc, 3);
    ASSERT_TRUE(axial);
    auto* a = static_cast<AxialShading*>(axial.get());
    EXPECT_TRUE(a->extend0);
    EXPECT_FALSE(a->extend1);
    ColorValue color;
    a->getColor(0.5, &color);
    EXPECT_EQ(first(color, 3), (std::vector<ColorComponent>{0x8000, 0, 0x8000}));

    // getColor hands its argument to the functions as it is, not as a fraction of /Domain [2 4].
    // At 0.5 the three functions, one for each component, give 0.5, then 0.5 squared = 0.25, then
    // the constant 0.25: 0x8000, 0x4000, 0x4000.
    RefPtr<Shading> radial = parseShading(doc, 4);
    ASSERT_TRUE(radial);
    auto* r = static_cast<RadialShading*>(radial.get());
    EXPECT_EQ(r->t0, 2);
    EXPECT_EQ(r->r1, 50);
    r->getColor(0.5, &color);
    EXPECT_EQ(first(color, 3), (std::vector<ColorComponent>{0x8000, 0x4000, 0x4000}));

    RefPtr<Shading> function = parseShading(doc, 5);
    ASSERT_TRUE(function);
    auto* f = static_cast<FunctionShading*>(function.get());
    EXPECT_EQ((std::vector<double>{f->getX0(), f->getX1(), f->getY0(), f->getY1()}),
              (std::vector<double>{0, 10, 0, 5}));
    // The calculator function works out (x / 10 + y / 5) / 2, so (5, 2.5) gives (0.5 + 0.5) / 2 =
    // 0.5. Both inputs sit at the middle of their ranges.
    f->getColor(5, 2.5, &color);
    EXPECT_EQ(color.components[0], 0x8000);

    RefPtr<Shading> wide = parseShading(doc, 7);
    ASSERT_TRUE(wide);
    // An /Extend array of one entry instead of two is ignored as a whole, so even its first value,
    // true, has no effect.
    EXPECT_FALSE(static_cast<AxialShading*>(wide.get())->extend0);
    // A /Domain of two numbers where a type 1 shading needs four is dropped without refusing the
    // shading, and the unit square takes its place.
    RefPtr<Shading> unitSquare = parseShading(doc, 10);
    ASSERT_TRUE(unitSquare);
    auto* u = static_cast<FunctionShading*>(unitSquare.get());
    EXPECT_EQ((std::vector<double>{u->getX0(), u->getX1(), u->getY0(), u->getY1()}),
              (std::vector<double>{0, 1, 0, 1}));
    // At t = 1 the outputs of both functions are 1, so the last of the 32 components must be
    // 0x10000, while the second function's surplus output must not be stored past it.
    static_cast<AxialShading*>(wide.get())->getColor(1, &color);
    EXPECT_EQ(color.components[31], 0x10000);
}

TEST(Shading, CommonKeysAndFailures) {
    std::string functions33;
    // One function more than the 32 colour components there can be.
    for (int i = 0; i < 33; ++i) functions33 += std::string(kRedToBlue) + " ";
    // The table separates keys that sink the shading from keys that are merely ignored. /Coords of
    // the wrong length, too many functions, a missing function or an unknown colour space refuse
    // it. An empty function list, a /Background with two values for three components and a /BBox
    // of three numbers leave it parsed, the last two as if the key were absent.
    const struct {
        std::string body;
        bool parses;
        bool hasBackground;
        bool hasBBox;
    } cases[] = {
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1 0 0] /Function 9 0 R >>", false, false, false},
        {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function 9 0 R >>", false, false, false},
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function [" + functions33 + "] >>", false, false, false},
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function [] >>", true, false, false},
        {"<< /ShadingType 2 /ColorSpace /Foo /Coords [0 0 1 1] /Function 9 0 R >>", false, false, false},
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] >>", false, false, false},
        {"<< /ShadingType 8 /ColorSpace /DeviceRGB >>", false, false, false},
        {"<< /ShadingType 1.0 /ColorSpace /DeviceRGB >>", false, false, false},
        {"<< /ShadingType 4 /ColorSpace /DeviceRGB >>", false, false, false},
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function 9 0 R "
         "/Background [1 0] /BBox [0 0 1] >>", true, false, false},
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Function 9 0 R "
         "/Background [0.5 0.25 1] /BBox [0 0 10 10] >>", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 90));
        // Object 9 is the function that the bodies refer to, so a refused case fails on its own
        // keys and not on a dangling reference.
        ObjectDoc doc({{3, c.body}, {9, kRedToBlue}});
        RefPtr<Shading> s = parseShading(doc);
        ASSERT_EQ(static_cast<bool>(s), c.parses);
        if (!s) continue;
        EXPECT_EQ(s->getHasBackground(), c.hasBackground);
        EXPECT_EQ(s->getHasBBox(), c.hasBBox);
        if (c.hasBackground) {
            // The background goes through the same fixed-point scale: 0.5 is 32768, 0.25 is 16384
            // and 1 is 65536.
            EXPECT_EQ(first(s->getBackground(), 3), (std::vector<ColorComponent>{32768, 16384, 65536}));
        }
        // Among the cases that parse, this picks the one with an empty function list. With no
        // function to give a component, the colour must still come out as defined zeros.
        if (s->getShadingType() == 2 && static_cast<AxialShading*>(s.get())->getFunctions().getCount() == 0) {
            ColorValue color;
            static_cast<AxialShading*>(s.get())->getColor(0.5, &color);
            EXPECT_EQ(first(color, 3), (std::vector<ColorComponent>{0, 0, 0}));
        }
    }
}

// The functions of one shading share one bound on parsing work: a list
// naming the same large sampled function twice is refused.
TEST(Shading, FunctionListsShareOneWorkBudget) {
    // 3000000 samples of one bit take 375000 bytes, so the stream is complete and a refusal cannot
    // come from missing data.
    const std::string big = "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3000000] "
                            "/BitsPerSample 1|" + std::string(375000, '\x5a');
    const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function ";
    ObjectDoc doc({{3, axial + "[5 0 R] >>"}, {4, axial + "[5 0 R 5 0 R] >>"}, {5, big}});
    // A single use fits the bound. This shows that the refusal on the next line comes from naming
    // the function twice and not from its size alone.
    EXPECT_TRUE(parseShading(doc, 3));
    EXPECT_FALSE(parseShading(doc, 4));
}

// Eight bits for coordinates, components and flags make a free-form vertex four whole bytes: flag,
// x, y, grey. A lattice vertex has no flag and takes three. The trailing space lets more keys be
// appended directly.
const char* const kMeshKeys = "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 ";

TEST(Shading, FreeFormTriangleMesh) {
    // Four vertices: (0,0), (10,0) and (0,10) with flag 0, then (10,10) with flag 2. As /Decode
    // maps 0 to 255 onto itself for x and y, the bytes are the coordinates.
    const std::string vertices = bytes({0, 0, 0, 0, 0, 10, 0, 255, 0, 0, 10, 128, 2, 10, 10, 0});
    ObjectDoc doc({
        {3, "stream:/ShadingType 4 " + std::string(kMeshKeys) + "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]|" + vertices},
        {4, "stream:/ShadingType 4 " + std::string(kMeshKeys) + "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]|" +
                vertices.substr(0, 14)},
        // Flags 1 and 0: a strip, then a new triangle.
        {5, "stream:/ShadingType 4 " + std::string(kMeshKeys) + "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]|" +
                vertices + bytes({1, 20, 20, 0, 0, 30, 30, 0, 0, 31, 31, 0, 0, 32, 32, 0})},
        // With a function: component 0 is t.
        {6, "stream:/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
            "/BitsPerFlag 8 /Decode [0 255 0 255 0 1] /Function " + std::string(kRedToBlue) + "|" + vertices},
    });
    RefPtr<Shading> s = parseShading(doc, 3);
    ASSERT_TRUE(s);
    auto* mesh = static_cast<TriangleMeshShading*>(s.get());
    ASSERT_EQ(mesh->getVertexCount(), 4);
    const double xs[] = {0, 10, 0, 10}, ys[] = {0, 0, 10, 10};
    // Grey 128 decodes to 128 / 255; times 65536 that is about 32896.5, and the fraction is
    // dropped.
    const ColorComponent cs[] = {0, 65536, 32896, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh->getVertex(i).x, xs[i]);
        EXPECT_EQ(mesh->getVertex(i).y, ys[i]);
        EXPECT_EQ(mesh->getVertex(i).color.components[0], cs[i]);
    }
    ASSERT_EQ(mesh->getTriangleCount(), 2);
    EXPECT_EQ(std::vector<int>(mesh->getTriangleIndices(0), mesh->getTriangleIndices(0) + 3), (std::vector<int>{0, 1, 2}));
    // Flag 2 joins the new vertex to the first and third corners of the triangle before it, so
    // vertex 3 after (0, 1, 2) gives (0, 2, 3).
    EXPECT_EQ(std::vector<int>(mesh->getTriangleIndices(1), mesh->getTriangleIndices(1) + 3), (std::vector<int>{0, 2, 3}));

    // Fourteen bytes hold three whole vertices and half of a fourth. The half is dropped and the
    // triangle before it stays.
    RefPtr<Shading> cut = parseShading(doc, 4);
    ASSERT_TRUE(cut);
    EXPECT_EQ(static_cast<TriangleMeshShading*>(cut.get())->getVertexCount(), 3);
    EXPECT_EQ(static_cast<TriangleMeshShading*>(cut.get())->getTriangleCount(), 1);

    RefPtr<Shading> strip = parseShading(doc, 5);
    ASSERT_TRUE(strip);
    auto* st = static_cast<TriangleMeshShading*>(strip.get());
    // Flag 1 joins vertex 4 to the second and third corners of (0, 2, 3), which gives (2, 3, 4).
    // The next vertex has flag 0 and starts afresh, so 5, 6 and 7 form a triangle that shares
    // nothing with the strip.
    ASSERT_EQ(st->getTriangleCount(), 4);
    EXPECT_EQ(std::vector<int>(st->getTriangleIndices(2), st->getTriangleIndices(2) + 3), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(std::vector<int>(st->getTriangleIndices(3), st->getTriangleIndices(3) + 3), (std::vector<int>{5, 6, 7}));

    RefPtr<Shading> withFunction = parseShading(doc, 6);
    ASSERT_TRUE(withFunction);
    double x[3], y[3];
    ColorValue colors[3];
    // With a function the stored component is its input t, and getTriangle returns the finished
    // colours. Vertex 1 has byte 255, so t = 1 and blue; vertex 0 has t = 0 and is red.
    static_cast<TriangleMeshShading*>(withFunction.get())->getTriangle(0, x, y, colors);
    EXPECT_EQ(first(colors[1], 3), (std::vector<ColorComponent>{0, 0, 0x10000}));
    EXPECT_EQ(first(colors[0], 3), (std::vector<ColorComponent>{0x10000, 0, 0}));
}

TEST(Shading, LatticeMeshRowsAndBadRowLengths) {
    std::string vertices;
    // Seven vertices leave one over for rows of two or three. The largest byte is 6 * 30 = 180, so
    // no value overflows.
    for (int i = 0; i < 7; ++i) vertices += bytes({i * 10, i, i * 30});
    const std::string keys = "stream:/ShadingType 5 " + std::string(kMeshKeys) + "/Decode [0 255 0 255 0 1] ";
    const struct {
        const char* perRow;
        int triangles;
    } cases[] = {{"3", 4}, {"0", 0}, {"1", 0}, {"-5", 0}, {"7", 0}, {"2147483647", 0}, {"2", 4}};
    // The triangle count is 2 * (rows - 1) * (per row - 1) over whole rows. Three per row gives
    // two rows and 2 * 1 * 2 = 4; two per row gives three rows and 2 * 2 * 1 = 4. A row length
    // below 2, or fewer than two whole rows, gives no triangles, yet the shading parses and keeps
    // its seven vertices.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perRow);
        ObjectDoc doc({{3, keys + "/VerticesPerRow " + c.perRow + "|" + vertices}});
        RefPtr<Shading> s = parseShading(doc);
        ASSERT_TRUE(s);
        auto* mesh = static_cast<TriangleMeshShading*>(s.get());
        EXPECT_EQ(mesh->getVertexCount(), 7);
        ASSERT_EQ(mesh->getTriangleCount(), c.triangles);
        if (std::string(c.perRow) == "3") {
            // Row 0 is vertices 0 to 2 and row 1 is 3 to 5; vertex 6 is left over. Each cell is
            // split along one diagonal: the cell 0, 1, 3, 4 becomes (0, 1, 3) and (1, 3, 4).
            const std::vector<std::vector<int>> expected = {{0, 1, 3}, {1, 3, 4}, {1, 2, 4}, {2, 4, 5}};
            for (int t = 0; t < 4; ++t) {
                EXPECT_EQ(std::vector<int>(mesh->getTriangleIndices(t), mesh->getTriangleIndices(t) + 3), expected[t]);
            }
        }
    }
}

TEST(Shading, BitWidthsOutsidePdfsAreRefused) {
    const struct {
        const char* keys;
        bool parses;
    } cases[] = {
        {"/BitsPerCoordinate 0 /BitsPerComponent 8 /BitsPerFlag 8", false},
        {"/BitsPerCoordinate -8 /BitsPerComponent 8 /BitsPerFlag 8", false},
        {"/BitsPerCoordinate 33 /BitsPerComponent 8 /BitsPerFlag 8", false},
        {"/BitsPerCoordinate 8 /BitsPerComponent 0 /BitsPerFlag 8", false},
        {"/BitsPerCoordinate 8 /BitsPerComponent 17 /BitsPerFlag 8", false},
        {"/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 0", false},
        {"/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 3", false},
        {"/BitsPerCoordinate 8 /BitsPerComponent 8", false},
        {"/BitsPerCoordinate 32 /BitsPerComponent 16 /BitsPerFlag 2", true},
        {"/BitsPerCoordinate 1 /BitsPerComponent 1 /BitsPerFlag 4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Type 5 is left out because its data has no edge flags, so the /BitsPerFlag cases would
        // not apply to it.
        for (int type : {4, 6, 7}) {
            ObjectDoc doc({{3, "stream:/ShadingType " + std::to_string(type) + " /ColorSpace /DeviceGray " +
                                   c.keys + " /Decode [0 1 0 1 0 1]|" + std::string(400, '\x55')}});
            EXPECT_EQ(static_cast<bool>(parseShading(doc)), c.parses) << type;
        }
    }
    // A grey mesh needs six /Decode numbers, a pair each for x, y and the component. With four the
    // component has no range, so the mesh is refused.
    ObjectDoc shortDecode({{3, "stream:/ShadingType 4 " + std::string(kMeshKeys) +
                                   "/BitsPerFlag 8 /Decode [0 1 0 1]|abcd"}});
    EXPECT_FALSE(parseShading(shortDecode));
}

// A square patch from (0,0) to (3,3) with its boundary evenly spaced: the
// twelve boundary points in stream order.
std::string squareBoundary(int dx) {
    // Pairs are row, column. The walk starts at the origin, runs along y = 0 to x = 3, up to
    // (3,3), back along y = 3 and down x = 0, stopping one point before the start.
    const int pts[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                            {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
    std::string s;
    for (const auto& p : pts) s += bytes({p[1] + dx, p[0]});  // x = column, y = row
    return s;
}

TEST(Shading, PatchMeshes) {
    const std::string keys = std::string(kMeshKeys) + "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]";
    // Patch 0: flag 0, the square, colours 10 20 30 40. Patch 1: flag 2, the
    // eight points after its shared edge and two colours.
    std::string patch1 = bytes({2});
    // The points are (50,60) to (57,67), far from the square and different from one another, so a
    // point stored in the wrong place shows in the checks below.
    for (int i = 0; i < 8; ++i) patch1 += bytes({50 + i, 60 + i});
    patch1 += bytes({70, 80});
    const std::string patch0 = bytes({0}) + squareBoundary(0) + bytes({10, 20, 30, 40});
    std::string tensor = bytes({0}) + squareBoundary(0);
    // The bytes are x then y, giving (1,1), (2,1), (2,2), (1,2). The inner points go round the
    // square like the boundary, not row by row.
    tensor += bytes({1, 1, 2, 1, 2, 2, 1, 2});  // p11 p12 p22 p21
    tensor += bytes({10, 20, 30, 40});
    // Record sizes depend on the flag: 29 bytes for a Coons patch with flag 0 and 19 for one that
    // shares an edge. In object 4 the bad flag 5 is therefore followed by 18 filler bytes, so that
    // the last patch begins where the reader expects it.
    ObjectDoc doc({
        {3, "stream:/ShadingType 6 " + keys + "|" + patch0 + patch1},
        {4, "stream:/ShadingType 6 " + keys + "|" + patch1 + patch0 + bytes({5}) + std::string(18, '\x01') + patch0},
        {5, "stream:/ShadingType 7 " + keys + "|" + tensor + tensor.substr(0, 20)},
    });
    RefPtr<Shading> s = parseShading(doc, 3);
    ASSERT_TRUE(s);
    auto* mesh = static_cast<PatchMeshShading*>(s.get());
    ASSERT_EQ(mesh->getPatchCount(), 2);
    // In x[i][j] and y[i][j] the first index is the row, which follows y here, and the second the
    // column, which follows x.
    const ShadingPatch& p0 = mesh->getPatch(0);
    // Inner points of a Coons patch over an even square lie at thirds.
    EXPECT_NEAR(p0.x[1][1], 1, 1e-12);
    EXPECT_NEAR(p0.y[1][1], 1, 1e-12);
    EXPECT_NEAR(p0.x[2][2], 2, 1e-12);
    EXPECT_NEAR(p0.y[1][2], 1, 1e-12);
    EXPECT_NEAR(p0.x[1][2], 2, 1e-12);
    const ShadingPatch& p1 = mesh->getPatch(1);
    // Flag 2 takes the old patch's row 3 backwards as the new row 0, so the shared edge runs from
    // (3,3) to (0,3).
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(p1.x[0][j], p0.x[3][3 - j]);
        EXPECT_EQ(p1.y[0][j], p0.y[3][3 - j]);
    }
    // The eight explicit points follow on from the end of the shared edge: the first, (50,60),
    // lands at [1][3] and the last, (57,67), at [1][0].
    EXPECT_EQ(p1.x[1][3], 50);
    EXPECT_EQ(p1.y[1][0], 67);
    // The two corners of the shared edge bring their colours along, the third and fourth of patch
    // 0. The first colour in patch 1's own data, 70, then goes to the opposite corner [1][1].
    EXPECT_EQ(p1.color[0][0].components[0], p0.color[1][1].components[0]);
    EXPECT_EQ(p1.color[0][1].components[0], p0.color[1][0].components[0]);
    EXPECT_EQ(p1.color[1][1].components[0], realToComponent(70 / 255.0));

    // A first patch sharing an edge and a flag of 5 are consumed and dropped.
    RefPtr<Shading> dropped = parseShading(doc, 4);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(static_cast<PatchMeshShading*>(dropped.get())->getPatchCount(), 2);

    RefPtr<Shading> t = parseShading(doc, 5);
    ASSERT_TRUE(t);
    auto* tm = static_cast<PatchMeshShading*>(t.get());
    ASSERT_EQ(tm->getPatchCount(), 1);  // the truncated second patch is dropped
    // These values are decoded rather than computed, so they compare exactly. Reading the last
    // three inner points in row order would put other values at [1][2] or [2][1].
    EXPECT_EQ(tm->getPatch(0).x[1][2], 2);
    EXPECT_EQ(tm->getPatch(0).y[2][1], 2);
}

TEST(ShadingBitReader, ReadsMostSignificantBitsFirst) {
    const char data[] = {'\xAB', '\xCD', '\xEF', '\x01', '\x23', '\x45', '\x67'};
    PdfObject none;
    none.initNull();
    MemorySourceStream* stream = new MemorySourceStream(data, 0, sizeof data, &none);
    PdfObject holder;
    holder.initStream(stream);
    {
        // The reads cross byte borders on purpose. Twelve bits give ABC; discardBits drops the D
        // left in the second byte, so the next four bits are E. The 32 bits after it span five
        // bytes, from the F of the third to the 6 of the last. Four bits then remain, too few for
        // the final read of eight, which must fail. The block ends the reader while the stream's
        // holder still exists.
        ShadingBitReader reader(stream);
        uint32_t v = 0;
        ASSERT_TRUE(reader.getBits(12, &v));
        EXPECT_EQ(v, 0xABCu);
        reader.discardBits();
        ASSERT_TRUE(reader.getBits(4, &v));
        EXPECT_EQ(v, 0xEu);
        ASSERT_TRUE(reader.getBits(32, &v));
        EXPECT_EQ(v, 0xF0123456u);
        EXPECT_FALSE(reader.getBits(8, &v));
    }
}

TEST(Pattern, TilingAndShadingPatterns) {
    ObjectDoc doc({
        {3, "stream:/PatternType 1|0 0 m"},
        {4, "stream:/PatternType 1 /PaintType 2 /TilingType 3 /BBox [0 0 /a 5] /XStep -20 /YStep 7.5 "
            "/Resources << >> /Matrix [2 0 0 2 1 1]|0 0 m"},
        {5, "stream:/PatternType 1 /BBox [0 0 1 2 3] /Matrix [1 2 3 4 5]|x"},
        {6, "<< /PatternType 1 >>"},
        {7, "stream:/PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
            "/Function 9 0 R >>|"},
        {8, "<< /PatternType 1.0 >>"},
        {9, kRedToBlue},
        {10, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
             "/Function 9 0 R >> /Matrix [1 0 0 1 10 20] >>"},
        {11, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB >> >>"},
    });
    // The fetched object is gone when the lambda returns, so whatever the tests read from a
    // pattern later, such as its resources or content stream, the pattern must hold itself.
    auto parse = [&doc](int n) {
        PdfObject obj;
        doc.fetch(n, &obj);
        return RefPtr<Pattern>(Pattern::parse(&obj));
    };
    RefPtr<Pattern> defaults = parse(3);
    ASSERT_TRUE(defaults);
    auto* t = static_cast<TilingPattern*>(defaults.get());
    EXPECT_EQ(t->getPaintType(), 1);
    EXPECT_EQ(t->getTilingType(), 1);
    EXPECT_EQ(std::vector<double>(t->getBBox(), t->getBBox() + 4), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(t->getXStep(), 1);
    EXPECT_EQ(t->getYStep(), 1);
    EXPECT_TRUE(t->getResources()->isNull());
    EXPECT_EQ(std::vector<double>(t->getMatrix(), t->getMatrix() + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(t->getContentStream()->isStream());

    RefPtr<Pattern> given = parse(4);
    ASSERT_TRUE(given);
    auto* g = static_cast<TilingPattern*>(given.get());
    EXPECT_EQ(g->getPaintType(), 2);
    EXPECT_EQ(g->getTilingType(), 3);
    // The name /a in the third place of /BBox is not a number, so that entry alone keeps its
    // default of 1 while the others are taken.
    EXPECT_EQ(std::vector<double>(g->getBBox(), g->getBBox() + 4), (std::vector<double>{0, 0, 1, 5}));
    EXPECT_EQ(g->getXStep(), -20);
    EXPECT_EQ(g->getYStep(), 7.5);
    EXPECT_TRUE(g->getResources()->isDict());
    EXPECT_EQ(std::vector<double>(g->getMatrix(), g->getMatrix() + 6), (std::vector<double>{2, 0, 0, 2, 1, 1}));

    RefPtr<Pattern> badArrays = parse(5);
    ASSERT_TRUE(badArrays);
    auto* b = static_cast<TilingPattern*>(badArrays.get());
    // Arrays of the wrong length are ignored whole: five numbers for /BBox or /Matrix leave the
    // unit box and the identity.
    EXPECT_EQ(std::vector<double>(b->getBBox(), b->getBBox() + 4), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(std::vector<double>(b->getMatrix(), b->getMatrix() + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));

    EXPECT_FALSE(parse(6));
    // The shading here is the same as in object 10, which parses. What differs is the form: a
    // shading pattern has to be a dictionary, not a stream, just as object 6 fails as a tiling
    // pattern without a stream.
    EXPECT_FALSE(parse(7));
    EXPECT_FALSE(parse(8));
    // A pattern whose shading cannot be parsed is refused with it; this axial shading lacks both
    // its coordinates and its function.
    EXPECT_FALSE(parse(11));
    RefPtr<Pattern> shading = parse(10);
    ASSERT_TRUE(shading);
    auto* sp = static_cast<ShadingPattern*>(shading.get());
    EXPECT_EQ(sp->getShading()->getShadingType(), 2);
    EXPECT_EQ(sp->getMatrix()[5], 20);
    // copy() hands back the same object and not a duplicate, so the two pointers compare equal.
    RefPtr<Pattern> shared(shading->copy());
    EXPECT_EQ(shared.get(), shading.get());
}

}  // namespace
