// Graphics state and paths: base matrices checked against the page
// transform `mutool trace` reports for the same page, matrix clamping, a
// singular matrix, save and restore with the path handed down, clip box
// narrowing, blend-mode names, and the path builder's subpath rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../ContentTestSupport.h"
#include "content/color/DeviceColorSpaces.h"
#include "content/state/GraphicsState.h"
#include "foundation/Memory.h"
#include "support/ChildMemory.h"
#include "support/HeapWatch.h"

namespace {

PdfRect rect(double x1, double y1, double x2, double y2) {
    PdfRect r;
    r.x1 = x1;
    r.y1 = y1;
    r.x2 = x2;
    r.y2 = y2;
    return r;
}

std::vector<double> numbers(const std::string& text) {
    std::vector<double> values;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && *p == ' ') ++p;
        double v = 0;
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) break;
        values.push_back(v);
        p = r.ptr;
    }
    return values;
}

// The value of the first attribute name="..." in an XML text, or "".
std::string attribute(const std::string& xml, const std::string& name) {
    const std::string key = name + "=\"";
    const size_t start = xml.find(key);
    if (start == std::string::npos) return "";
    const size_t end = xml.find('"', start + key.size());
    return end == std::string::npos ? "" : xml.substr(start + key.size(), end - start - key.size());
}

TEST(GraphicsState, BaseMatricesMapPageCornersWhereMutoolDoes) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("mutool"), "mutool");
    const PdfRect media = rect(10, 20, 300, 500);
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        qvxtest::PdfBuilder b;
        const std::string content = "0 0 1 rg 10 20 m 300 20 l 300 500 l 10 500 l f";
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [10 20 300 500] /Rotate " +
                        std::to_string(rotate) + " /Contents 4 0 R >>");
        b.stream(4, "", content);
        b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
        qvxtest::TempDir dir;
        const std::string path = dir.file("page.pdf");
        qvxtest::writeFile(path, b.data());
        const std::string trace = qvxtest::runCommand({"mutool", "trace", path}).output;
        const std::vector<double> size = numbers(attribute(trace, "mediabox"));
        const std::vector<double> m = numbers(attribute(trace, "transform"));
        ASSERT_EQ(size.size(), 4u);
        ASSERT_EQ(m.size(), 6u);

        GraphicsState state(72, 72, media, rotate, true);
        EXPECT_NEAR(state.deviceWidth, size[2] - size[0], 1e-9);
        EXPECT_NEAR(state.deviceHeight, size[3] - size[1], 1e-9);
        for (const auto& corner : {std::pair{10.0, 20.0}, {300.0, 20.0}, {300.0, 500.0}, {10.0, 500.0}}) {
            double x, y;
            state.transform(corner.first, corner.second, &x, &y);
            EXPECT_NEAR(x, m[0] * corner.first + m[2] * corner.second + m[4], 1e-6);
            EXPECT_NEAR(y, m[1] * corner.first + m[3] * corner.second + m[5], 1e-6);
        }
    }
}

TEST(GraphicsState, InitialStateAndMatrixClamping) {
    GraphicsState state(72, 72, rect(0, 0, 612, 792), 0, true);
    EXPECT_EQ(std::vector<double>(state.matrix, state.matrix + 6), (std::vector<double>{1, 0, 0, -1, 0, 792}));
    EXPECT_EQ((std::vector<double>{state.clipXMin, state.clipYMin, state.clipXMax, state.clipYMax}),
              (std::vector<double>{0, 0, 612, 792}));
    EXPECT_EQ(state.fillColorSpace->getMode(), ColorSpaceMode::DeviceGray);
    GraphicsState rotated45(72, 72, rect(0, 0, 612, 792), 45, true);
    EXPECT_EQ(std::vector<double>(rotated45.matrix, rotated45.matrix + 6),
              std::vector<double>(state.matrix, state.matrix + 6));
    state.setMatrix(1e11, 0, 0, -1e12, std::nan(""), 5);
    EXPECT_EQ(std::vector<double>(state.matrix, state.matrix + 6),
              (std::vector<double>{1e10, 0, 0, -1e10, -1e10, 5}));
    state.setMatrix(2, 0, 0, 2, 10, 10);
    state.concatMatrix(1, 0, 0, 1, 5, 5);
    EXPECT_EQ(std::vector<double>(state.matrix, state.matrix + 6), (std::vector<double>{2, 0, 0, 2, 20, 20}));
}

TEST(GraphicsState, SingularMatrixGivesAnEmptyUserClipBox) {
    GraphicsState state(72, 72, rect(0, 0, 612, 792), 0, true);
    EXPECT_TRUE(state.isInvertible());
    for (const auto& m : std::vector<std::vector<double>>{{0, 0, 0, 0, 0, 0}, {1, 2, 2, 4, 0, 0}}) {
        GraphicsState* s = state.copy(true);
        s->concatMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_FALSE(s->isInvertible());
        double box[4];
        s->getUserClipBox(&box[0], &box[1], &box[2], &box[3]);
        for (double v : box) EXPECT_TRUE(std::isfinite(v));
        EXPECT_GT(box[0], box[2]);
        s->getPath()->moveTo(1, 1);
        s->getPath()->lineTo(5, 5);
        s->clipToPathBounds();
        for (double v : {s->clipXMin, s->clipYMin, s->clipXMax, s->clipYMax}) EXPECT_TRUE(std::isfinite(v));
        delete s;
    }
}

TEST(GraphicsState, RestoreKeepsThePathAndCurrentPointButNotColours) {
    GraphicsState* state = new GraphicsState(72, 72, rect(0, 0, 612, 792), 0, true);
    state->fillColor.components[0] = 0x8000;
    EXPECT_EQ(state->restore(), state);  // nothing saved
    GraphicsState* saved = state;
    state = state->save();
    EXPECT_EQ(state->fillColorSpace.get(), saved->fillColorSpace.get());  // shared, not copied
    EXPECT_EQ(state->fillColorSpace->getRefCount(), 2);
    EXPECT_EQ(saved->getPath(), nullptr);  // the top state holds the path
    state->setFillColorSpace(makeRef<DeviceRgbColorSpace>());
    state->fillColor.components[0] = 0x10000;
    state->concatMatrix(2, 0, 0, 2, 0, 0);
    state->getPath()->moveTo(1, 2);
    state->getPath()->lineTo(3, 4);
    state->currentX = 3;
    state->currentY = 4;
    state = state->restore();
    EXPECT_EQ(state, saved);
    EXPECT_EQ(state->fillColorSpace->getMode(), ColorSpaceMode::DeviceGray);
    EXPECT_EQ(state->fillColorSpace->getRefCount(), 1);
    EXPECT_EQ(state->fillColor.components[0], 0x8000);
    EXPECT_EQ(state->matrix[0], 1);
    ASSERT_TRUE(state->getPath());
    EXPECT_EQ(state->getPath()->getSubpathCount(), 1);
    EXPECT_EQ(state->currentX, 3);
    EXPECT_EQ(state->currentY, 4);
    // Nested saves left unbalanced are restored by the owner.
    state = state->save()->save();
    MemArray<double> dash(static_cast<double*>(memAllocArray(2, sizeof(double))));
    dash[0] = 3;
    dash[1] = 1;
    const double* const given = dash.get();
    state->setLineDash(std::move(dash), 2, 0);
    state = state->save();
    EXPECT_EQ(state->lineDashCount, 2);
    EXPECT_NE(state->lineDash.get(), given);
    while (state->hasSaved()) state = state->restore();
    EXPECT_EQ(state->getPath()->getSubpathCount(), 1);
    delete state;
}

TEST(GraphicsState, ClipBoxNarrowing) {
    GraphicsState state(72, 72, rect(0, 0, 612, 792), 0, true);
    state.clipToUserRect(100, 100, 200, 300);
    EXPECT_EQ((std::vector<double>{state.clipXMin, state.clipYMin, state.clipXMax, state.clipYMax}),
              (std::vector<double>{100, 492, 200, 692}));
    double box[4];
    state.getUserClipBox(&box[0], &box[1], &box[2], &box[3]);
    EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{100, 100, 200, 300}));
    // Stroke bounds under a 90-degree rotation widen both ways.
    GraphicsState rotated(72, 72, rect(0, 0, 612, 792), 90, true);
    rotated.lineWidth = 4;
    rotated.getPath()->moveTo(100, 100);
    rotated.getPath()->lineTo(200, 100);
    rotated.clipToStrokeBounds();
    EXPECT_EQ((std::vector<double>{rotated.clipXMin, rotated.clipYMin, rotated.clipXMax, rotated.clipYMax}),
              (std::vector<double>{98, 98, 102, 202}));
    // An empty result is kept as it is.
    state.clipToUserRect(500, 500, 600, 600);
    EXPECT_GT(state.clipXMin, state.clipXMax);
}

TEST(GraphicsState, TextSpaceMeasures) {
    GraphicsState state(72, 72, rect(0, 0, 612, 792), 0, true);
    const double tm[6] = {2, 0, 0, 3, 5, 5};
    std::copy(tm, tm + 6, state.textMatrix);
    state.fontSize = 10;
    EXPECT_EQ(state.getTransformedFontSize(), 30);
    double m[4];
    state.getFontTransformMatrix(&m[0], &m[1], &m[2], &m[3]);
    EXPECT_EQ(std::vector<double>(m, m + 4), (std::vector<double>{20, 0, 0, -30}));
    state.advanceInTextSpace(1, 2);
    EXPECT_EQ(state.currentX, 2);
    EXPECT_EQ(state.currentY, 6);
    state.advanceInUserSpace(-2, 1);
    EXPECT_EQ(state.currentX, 0);
    EXPECT_EQ(state.currentY, 7);
}

TEST(GraphicsState, BlendModeNames) {
    const struct {
        const char* text;
        bool result;
        int mode;
    } cases[] = {
        {"/Normal", true, 0},     {"/Compatible", true, 0},  {"/Luminosity", true, 15},
        {"/multiply", false, 7},  {"[/Foo /Multiply]", true, 1}, {"[/Foo]", true, 0},
        {"[]", true, 0},          {"[1]", false, 7},         {"[/Foo 1 /Screen]", false, 7},
        {"3", false, 7},
    };
    for (const auto& c : cases) {
        PdfObject obj = contenttest::value(c.text);
        BlendMode mode = BlendMode::ColorBurn;
        EXPECT_EQ(GraphicsState::parseBlendMode(&obj, &mode), c.result) << c.text;
        EXPECT_EQ(static_cast<int>(mode), c.mode) << c.text;
    }
}

TEST(GraphicsPath, SubpathRules) {
    GraphicsPath moves;
    moves.moveTo(1, 1);
    moves.moveTo(2, 2);
    moves.lineTo(3, 3);
    ASSERT_EQ(moves.getSubpathCount(), 1);
    EXPECT_EQ(moves.getSubpath(0)->getX(0), 2);
    EXPECT_EQ(moves.getSubpath(0)->getPointCount(), 2);

    GraphicsPath single;
    EXPECT_FALSE(single.hasCurrentPoint());
    single.lineTo(1, 1);  // no current point: ignored
    single.moveTo(0, 0);
    single.closePath();
    ASSERT_EQ(single.getSubpathCount(), 1);
    EXPECT_EQ(single.getSubpath(0)->getPointCount(), 1);
    EXPECT_TRUE(single.getSubpath(0)->isClosed());

    GraphicsPath square;
    square.moveTo(0, 0);
    square.lineTo(10, 0);
    square.lineTo(10, 10);
    square.closePath();
    square.lineTo(5, 5);
    ASSERT_EQ(square.getSubpathCount(), 2);
    EXPECT_EQ(square.getSubpath(0)->getPointCount(), 4);
    EXPECT_TRUE(square.getSubpath(0)->isClosed());
    EXPECT_EQ(square.getSubpath(1)->getX(0), 0);
    EXPECT_EQ(square.getSubpath(1)->getX(1), 5);

    GraphicsPath closedAlready;
    closedAlready.moveTo(0, 0);
    closedAlready.lineTo(10, 0);
    closedAlready.lineTo(0, 0);
    closedAlready.closePath();
    EXPECT_EQ(closedAlready.getSubpath(0)->getPointCount(), 3);

    GraphicsPath many;
    for (int i = 0; i < 17; ++i) {
        many.moveTo(i, 0);
        many.lineTo(i, 1);
    }
    EXPECT_EQ(many.getSubpathCapacity(), 32);
    // Points and control flags survive each growth of the subpath's room.
    GraphicsPath curve;
    curve.moveTo(0, 0);
    curve.curveTo(-1, -2, -3, -4, -5, -6);
    for (int i = 0; i < 15; ++i) curve.lineTo(i, 2 * i);
    const GraphicsSubpath* grown = curve.getSubpath(0);
    EXPECT_EQ(grown->getPointCapacity(), 20);
    curve.curveTo(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(grown->getPointCapacity(), 40);
    ASSERT_EQ(grown->getPointCount(), 22);
    for (int i = 0; i < 22; ++i) {
        const bool control = i == 1 || i == 2 || i == 19 || i == 20;
        EXPECT_EQ(grown->isControl(i), control) << i;
    }
    EXPECT_EQ(grown->getX(3), -5);
    EXPECT_EQ(grown->getY(18), 28);
    EXPECT_EQ(grown->getX(20), 3);
    EXPECT_EQ(grown->getLastY(), 6);
    std::unique_ptr<GraphicsPath> curveCopy(curve.copy());
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(curveCopy->getSubpath(0)->getY(i), grown->getY(i));
        EXPECT_EQ(curveCopy->getSubpath(0)->isControl(i), grown->isControl(i));
    }

    // A cleared path starts over: the subpaths it keeps for the next path
    // carry none of their points, control flags or closed state into it,
    // and the room of a path of many subpaths goes back to the start.
    GraphicsPath reused;
    reused.moveTo(0, 0);
    reused.curveTo(1, 1, 2, 2, 3, 0);
    reused.closePath();
    for (int i = 0; i < 40; ++i) {
        reused.moveTo(i, 5);
        reused.lineTo(i, 6);
    }
    reused.clear();
    EXPECT_FALSE(reused.hasCurrentPoint());
    EXPECT_EQ(reused.getSubpathCapacity(), 16);
    reused.lineTo(9, 9);  // no current point: nothing
    EXPECT_EQ(reused.getSubpathCount(), 0);
    for (int i = 0; i < 20; ++i) {
        reused.moveTo(7, i);
        reused.lineTo(8, i);
    }
    ASSERT_EQ(reused.getSubpathCount(), 20);
    for (int i = 0; i < 20; ++i) {
        const GraphicsSubpath* s = reused.getSubpath(i);
        ASSERT_EQ(s->getPointCount(), 2) << i;
        EXPECT_FALSE(s->isClosed()) << i;
        EXPECT_FALSE(s->isControl(0) || s->isControl(1)) << i;
        EXPECT_EQ(s->getX(0), 7);
        EXPECT_EQ(s->getY(1), i);
    }

    std::unique_ptr<GraphicsPath> copy(square.copy());
    EXPECT_EQ(copy->getSubpathCount(), 2);
    EXPECT_NE(copy->getSubpath(0), square.getSubpath(0));
    EXPECT_EQ(copy->getSubpath(0)->getPointCount(), 4);
}

// A path of a great many small subpaths (a stroke of a million short
// pieces) keeps each in one small block: some 150 bytes a subpath, where
// three blocks with room for sixteen points took over 400.
TEST(GraphicsPath, SmallSubpathsTakeLittleMemory) {
    constexpr int kSubpaths = 200000;
    const std::optional<long> idleKb = qvxtest::childPeakGrowthKb([] { return true; });
    ASSERT_TRUE(idleKb.has_value());
    const std::optional<long> growthKb = qvxtest::childPeakGrowthKb([] {
        GraphicsPath path;
        for (int i = 0; i < kSubpaths; ++i) {
            path.moveTo(i % 600, i / 600);
            path.lineTo(i % 600 + 3, i / 600 + 3);
        }
        return path.getSubpathCount() == kSubpaths;
    });
    ASSERT_TRUE(growthKb.has_value());
    EXPECT_LT((*growthKb - *idleKb) * 1024 / kSubpaths, 300) << *growthKb - *idleKb << " KiB";
}

// A long path drawn again and again (a curve of thousands of pieces in a form
// drawn at every use, a clip of a zigzag of a hundred thousand corners) is
// built the second time in the room the first one grew: the heap is not
// taken again. What clear() keeps is bounded in all: a longer subpath, or a
// second long one past the bound, gives its memory back and is grown anew.
TEST(GraphicsPath, ClearedPathKeepsLongSubpathsUpToABound) {
    // The bytes a point's room takes: its two coordinates and its flag.
    constexpr size_t kPointBytes = 2 * sizeof(double) + 1;
    struct Case {
        const char* name;
        std::vector<int> curves;  // a subpath of this many curves each
        std::vector<bool> kept;   // whether each subpath's room is kept
    };
    const Case cases[] = {
        {"a stroke of 2,000 curves", {2000}, {true}},
        {"a clip of 44,000 pieces", {44000}, {true}},
        {"two long subpaths, both within the bound", {20000, 20000}, {true, true}},
        {"two long subpaths past the bound in all", {44000, 44000}, {true, false}},
        {"a subpath longer than the bound", {100000}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsPath path;
        const auto build = [&] {
            for (size_t s = 0; s < c.curves.size(); ++s) {
                path.moveTo(double(s), 0);
                for (int i = 0; i < c.curves[s]; ++i) path.curveTo(i, 1, i, 2, i + 1, 0);
            }
        };
        build();
        path.clear();
        const std::optional<size_t> growth = qvxtest::heapPeakGrowth(build);
        ASSERT_TRUE(growth) << "needs the test build's allocator, which counts the heap's bytes";
        size_t regrown = 0;  // the room of the subpaths not kept, in points
        for (size_t s = 0; s < c.curves.size(); ++s) {
            if (!c.kept[s]) regrown += 3 * size_t(c.curves[s]) + 1;
        }
        if (regrown == 0) {
            EXPECT_LT(*growth, 1024u);
        } else {
            EXPECT_GE(*growth, regrown * kPointBytes);
            // A kept room is not taken again besides: all the growth is the
            // regrown subpaths' (a growth's old and new blocks at once).
            EXPECT_LT(*growth, 3 * regrown * kPointBytes);
        }
        ASSERT_EQ(path.getSubpathCount(), int(c.curves.size()));
        for (size_t s = 0; s < c.curves.size(); ++s) {
            const GraphicsSubpath* sub = path.getSubpath(int(s));
            ASSERT_EQ(sub->getPointCount(), 3 * c.curves[s] + 1);
            EXPECT_EQ(sub->getX(0), double(s));
            EXPECT_TRUE(sub->isControl(1));
            EXPECT_EQ(sub->getLastX(), c.curves[s]);
        }
    }

    // A copy of a short path started over in a long kept room takes room
    // for its own points only.
    GraphicsPath path;
    path.moveTo(0, 0);
    for (int i = 0; i < 44000; ++i) path.curveTo(i, 1, i, 2, i + 1, 0);
    path.clear();
    path.moveTo(0, 0);
    path.lineTo(1, 1);
    ASSERT_GE(path.getSubpath(0)->getPointCapacity(), 3 * 44000 + 1);
    std::unique_ptr<GraphicsPath> copy;
    const std::optional<size_t> copied = qvxtest::heapPeakGrowth([&] { copy.reset(path.copy()); });
    ASSERT_TRUE(copied);
    EXPECT_LT(*copied, 1024u);
    EXPECT_EQ(copy->getSubpath(0)->getPointCount(), 2);
    EXPECT_EQ(copy->getSubpath(0)->getX(1), 1);
}

}  // namespace
