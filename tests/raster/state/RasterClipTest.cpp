#include "raster/state/RasterClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "raster/RasterBitmap.h"
#include "raster/scan/RasterPath.h"

namespace {

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

struct Pt {
    double x, y;
};

void polygon(RasterPath& p, const std::vector<Pt>& pts, bool close) {
    p.moveTo(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) p.lineTo(pts[i].x, pts[i].y);
    if (close) p.close(false);
}

bool sampleSet(const RasterBitmap& b, int sx, int k) {
    return b.getFirstRow()[k * b.getRowStride() + (sx >> 3)] & (0x80 >> (sx & 7));
}

}  // namespace

TEST(RasterClip, RectangleBoundsAndTests) {
    RasterClip clip(10.25, 0, 0, 10, false);  // corners in any order
    EXPECT_EQ(clip.xMin, 0);
    EXPECT_EQ(clip.xMax, 10.25);
    EXPECT_EQ(clip.pixelMaxX, 10);
    EXPECT_EQ(clip.pixelMaxY, 9);
    clip.clipToRect(20, 10, 0, 0);  // never enlarges
    EXPECT_EQ(clip.xMax, 10.25);
    clip.clipToRect(10, 10, 0, 0);
    EXPECT_EQ(clip.xMax, 10);
    EXPECT_EQ(clip.pixelMaxX, 9);

    struct RectCase {
        int x0, y0, x1, y1;
        ClipResult result;
    };
    const RectCase rects[] = {
        {0, 0, 9, 9, ClipResult::AllInside},   {0, 0, 10, 9, ClipResult::Partial},
        {10, 0, 12, 9, ClipResult::AllOutside}, {-5, -5, -1, 3, ClipResult::AllOutside},
        {3, 3, 4, 4, ClipResult::AllInside},    {-1, 0, 3, 3, ClipResult::Partial},
    };
    for (const RectCase& c : rects) {
        EXPECT_EQ(clip.testRect(c.x0, c.y0, c.x1, c.y1), c.result)
            << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
    struct SpanCase {
        int x0, x1, y;
        ClipResult result;
    };
    const SpanCase spans[] = {
        {0, 9, 0, ClipResult::AllInside}, {0, 10, 0, ClipResult::Partial},
        {0, 9, 10, ClipResult::AllOutside}, {10, 11, 3, ClipResult::AllOutside},
    };
    for (const SpanCase& c : spans) {
        EXPECT_EQ(clip.testSpan(c.x0, c.x1, c.y), c.result) << c.x0 << ".." << c.x1 << " row " << c.y;
    }
    EXPECT_TRUE(clip.testPoint(9, 9));
    EXPECT_FALSE(clip.testPoint(10, 9));
    EXPECT_FALSE(clip.testPoint(-1, 0));
}

TEST(RasterClip, RectangularPathsNarrowTheRectangle) {
    const std::vector<std::vector<Pt>> shapes = {
        {{2, 3}, {8, 3}, {8, 7}, {2, 7}},          // four points, closed by flattening
        {{2, 3}, {2, 7}, {8, 7}, {8, 3}},          // the other way round
        {{8, 7}, {2, 7}, {2, 3}, {8, 3}},          // from another corner
        {{8, 3}, {8, 7}, {2, 7}, {2, 3}, {8, 3}},  // five points repeating the first
    };
    for (size_t i = 0; i < shapes.size(); ++i) {
        for (bool aa : {false, true}) {
            SCOPED_TRACE(testing::Message() << "shape " << i << " aa " << aa);
            RasterClip clip(0, 0, 20, 20, aa);
            RasterPath p;
            polygon(p, shapes[i], false);
            clip.clipToPath(p, kIdentity, 1.0, true);
            EXPECT_EQ(clip.getClipCount(), 0);
            EXPECT_EQ(clip.xMin, 2);
            EXPECT_EQ(clip.yMin, 3);
            EXPECT_EQ(clip.xMax, 8);
            EXPECT_EQ(clip.yMax, 7);
            EXPECT_EQ(clip.testRect(2, 3, 7, 6), ClipResult::AllInside);
        }
    }
}

// Any other path clip narrows the rectangle to the box of what its scanner
// keeps (pixels, or samples a quarter of a pixel each), from the left of its
// first column to the right of its last: what lies outside it is outside
// the region, and fills and paints skip it, where they would otherwise
// render its rows and have the clip clear them.
TEST(RasterClip, PathClipsNarrowTheRectangleToTheirBox) {
    struct Case {
        bool aa;
        double xMin, yMin, xMax, yMax;
        int pixelMinX, pixelMinY, pixelMaxX, pixelMaxY;
    };
    // A diamond of corners (10, 4), (14, 8.5), (10, 13), (6, 8.5).
    const Case cases[] = {
        {false, 6, 4, 15, 14, 6, 4, 14, 13},
        {true, 6, 4, 14.25, 13.25, 6, 4, 14, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "aa " << c.aa);
        RasterClip clip(0, 0, 20, 20, c.aa);
        RasterPath p;
        polygon(p, {{10, 4}, {14, 8.5}, {10, 13}, {6, 8.5}}, true);
        ASSERT_EQ(clip.clipToPath(p, kIdentity, 1.0, false), 0);
        EXPECT_EQ(clip.getClipCount(), 1);
        EXPECT_EQ(clip.xMin, c.xMin);
        EXPECT_EQ(clip.yMin, c.yMin);
        EXPECT_EQ(clip.xMax, c.xMax);
        EXPECT_EQ(clip.yMax, c.yMax);
        EXPECT_EQ(clip.pixelMinX, c.pixelMinX);
        EXPECT_EQ(clip.pixelMinY, c.pixelMinY);
        EXPECT_EQ(clip.pixelMaxX, c.pixelMaxX);
        EXPECT_EQ(clip.pixelMaxY, c.pixelMaxY);
        EXPECT_EQ(clip.testRect(0, 0, 19, 3), ClipResult::AllOutside);
        EXPECT_EQ(clip.testRect(15, 0, 19, 19), ClipResult::AllOutside);
        EXPECT_TRUE(clip.testPoint(10, 8));
    }
}

TEST(RasterClip, PathClips) {
    struct Case {
        std::vector<Pt> pts;
        int clipCount;
    };
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {{{10, 2}, {10 + 6 * s, 2 + 6 * s}, {10, 2 + 12 * s}, {10 - 6 * s, 2 + 6 * s}}, 1},  // rotated square
        {{{2, 2}, {18, 2}, {2, 18}}, 1},                                                       // triangle
        {{{2, 2}, {18, 2}, {18, 18}, {10, 19}, {2, 18}}, 1},                                   // five sides
    };
    for (const Case& c : cases) {
        RasterClip clip(0, 0, 20, 20, false);
        RasterPath p;
        polygon(p, c.pts, true);
        clip.clipToPath(p, kIdentity, 1.0, false);
        EXPECT_EQ(clip.getClipCount(), c.clipCount);
        EXPECT_NE(clip.testRect(4, 4, 5, 5), ClipResult::AllInside);
    }

    // Triangle: inside points, the pixels its edges pass through, outside points.
    for (bool aa : {false, true}) {
        RasterClip clip(0, 0, 20, 20, aa);
        RasterPath p;
        polygon(p, {{2, 2}, {18, 2}, {2, 18}}, true);
        clip.clipToPath(p, kIdentity, 1.0, false);
        EXPECT_TRUE(clip.testPoint(5, 5));
        EXPECT_FALSE(clip.testPoint(15, 15));
        EXPECT_FALSE(clip.testPoint(1, 5));
        EXPECT_EQ(clip.testSpan(3, 8, 4), ClipResult::AllInside);
        EXPECT_EQ(clip.testSpan(3, 17, 10), ClipResult::Partial);

        // A saved copy answers the same, and keeps doing so when the
        // original narrows its region.
        RasterClip* copy = new RasterClip(clip);
        clip.clipToRect(0, 0, 4, 20);
        EXPECT_TRUE(copy->testPoint(5, 5));
        EXPECT_FALSE(clip.testPoint(5, 5));
        EXPECT_FALSE(copy->testPoint(15, 15));
        delete copy;
        EXPECT_TRUE(clip.testPoint(3, 5));
    }

    // A clip path without segments empties the region.
    RasterClip clip(0, 0, 20, 20, false);
    RasterPath lone;
    lone.moveTo(5, 5);
    clip.clipToPath(lone, kIdentity, 1.0, false);
    for (int x : {-5, 0, 5, 19, 30}) {
        EXPECT_EQ(clip.testRect(x, x, x + 30, x + 30), ClipResult::AllOutside) << x;
        EXPECT_EQ(clip.testRect(x - 40, 0, x + 30, 5), ClipResult::AllOutside) << x;
        EXPECT_FALSE(clip.testPoint(x, x));
    }
}

// A copy (what every save makes) holds the very path clips of its original
// until one of the two sets a clip path of its own; rectangles narrow each
// one's own bounds only. Whichever goes first, the other keeps answering.
TEST(RasterClip, CopiesSharePathClipsUntilOneSetsAnother) {
    for (bool originalGoesFirst : {false, true}) {
        auto clip = std::make_unique<RasterClip>(0, 0, 20, 20, true);
        RasterPath triangle;
        polygon(triangle, {{2, 2}, {18, 2}, {2, 18}}, true);
        clip->clipToPath(triangle, kIdentity, 1.0, false);
        auto copy = std::make_unique<RasterClip>(*clip);
        EXPECT_TRUE(copy->sharesPathClipsWith(*clip));
        const double xMax = clip->xMax;
        copy->clipToRect(0, 0, 10, 20);
        EXPECT_TRUE(copy->sharesPathClipsWith(*clip));
        EXPECT_EQ(clip->xMax, xMax);

        RasterPath band;  // a parallelogram: not a rectangle, so a path clip
        polygon(band, {{0, 4}, {20, 6}, {20, 10}, {0, 8}}, true);
        copy->clipToPath(band, kIdentity, 1.0, true);
        EXPECT_FALSE(copy->sharesPathClipsWith(*clip));
        EXPECT_EQ(copy->getClipCount(), 2);
        EXPECT_EQ(clip->getClipCount(), 1);
        RasterClip second(*copy);
        EXPECT_TRUE(second.sharesPathClipsWith(*copy));

        if (originalGoesFirst) {
            clip.reset();
        } else {
            copy.reset();
        }
        if (clip) {
            EXPECT_TRUE(clip->testPoint(5, 12));
            EXPECT_TRUE(clip->testPoint(12, 4));
            EXPECT_FALSE(clip->testPoint(15, 15));
        }
        if (copy) {
            EXPECT_FALSE(copy->testPoint(5, 12));  // outside the band
            EXPECT_FALSE(copy->testPoint(12, 4));  // outside the rectangle
            EXPECT_TRUE(copy->testPoint(5, 6));
        }
        for (const RasterClip* c : {copy.get(), &second}) {
            if (!c) continue;
            EXPECT_EQ(c->getClipCount(), 2);
            EXPECT_TRUE(c->testPoint(5, 6));
            EXPECT_FALSE(c->testPoint(5, 12));
        }
    }

    // Many clip paths, each set on a copy of the last: released one by one
    // (not by recursion) when the clips go.
    std::vector<std::unique_ptr<RasterClip>> levels;
    levels.push_back(std::make_unique<RasterClip>(0, 0, 20, 20, false));
    RasterPath triangle;
    polygon(triangle, {{2, 2}, {18, 2}, {2, 18}}, true);
    for (int i = 0; i < 100000; ++i) {
        auto next = std::make_unique<RasterClip>(*levels.back());
        next->clipToPath(triangle, kIdentity, 1.0, false);
        if (i % 1000 == 0) {
            levels.push_back(std::move(next));
        } else {
            levels.back() = std::move(next);
        }
    }
    EXPECT_EQ(levels.back()->getClipCount(), 100000);
    EXPECT_TRUE(levels.back()->testPoint(5, 5));
    levels.erase(levels.begin() + 1, levels.end() - 1);
    EXPECT_EQ(levels.back()->getClipCount(), 100000);
}

TEST(RasterClip, AntialiasedRowClipping) {
    // Rectangle 1.5..6.0: samples before 6 and from floor(4 * 6) + 1 = 25 on
    // are cleared; the span narrows to pixels 1..6.
    RasterClip clip(1.5, 0, 6.0, 4, true);
    RasterBitmap buffer(32, 4, 1, PixelMode::Bilevel, 0, 1);
    for (int i = 0; i < 16; ++i) buffer.getFirstRow()[i] = 0xFF;
    int x0 = 0, x1 = 7;
    clip.clipAALine(&buffer, &x0, &x1, 0);
    EXPECT_EQ(x0, 1);
    EXPECT_EQ(x1, 6);
    for (int k = 0; k < 4; ++k) {
        for (int sx = 0; sx < 32; ++sx) EXPECT_EQ(sampleSet(buffer, sx, k), sx >= 6 && sx <= 24) << sx;
    }

    // With a triangular path clip the samples left are those inside it.
    RasterClip tri(0, 0, 8, 8, true);
    RasterPath p;
    polygon(p, {{0, 0}, {8, 0}, {0, 8}}, true);
    tri.clipToPath(p, kIdentity, 1.0, false);
    for (int y = 0; y < 8; ++y) {
        for (int i = 0; i < 16; ++i) buffer.getFirstRow()[i] = 0xFF;
        x0 = 0;
        x1 = 7;
        tri.clipAALine(&buffer, &x0, &x1, y);
        for (int k = 0; k < 4; ++k) {
            for (int sx = 0; sx < 32; ++sx) {
                const int sy = 4 * y + k;
                // Inside when the sample square reaches the region x + y < 32
                // (samples the edge passes through are kept).
                EXPECT_EQ(sampleSet(buffer, sx, k), sx + sy <= 32) << sx << "," << sy;
            }
        }
    }
}

// A row's pixels asked at once answer as each asked alone: inside the
// rectangle and every path clip, with and without anti-aliasing, for rows
// and runs that reach past the region, and for clips whose rows share the
// crossings of the row above.
TEST(RasterClip, TestPointsAnswersAsTestPointDoes) {
    std::vector<RasterPath> paths(3);
    polygon(paths[0], {{1, 1}, {38.5, 3}, {20, 30.25}, {3, 25}}, true);
    polygon(paths[1], {{30, 0}, {5.5, 12}, {36, 29}}, true);
    // Many tall rectangles: rows that repeat the row above.
    for (int i = 0; i < 150; ++i) {
        const double x = 1 + (i * 7) % 36 + 0.25 * (i % 4);
        polygon(paths[2], {{x, 0}, {x + 1.5, 0}, {x + 1.5, 30}, {x, 30}}, true);
    }
    for (bool aa : {false, true}) {
        for (size_t count = 1; count <= paths.size(); ++count) {
            SCOPED_TRACE(testing::Message() << "anti-aliased " << aa << ", clips " << count);
            RasterClip clip(0.5, 0.25, 39, 31.5, aa);
            for (size_t k = 0; k < count; ++k) clip.clipToPath(paths[k], kIdentity, 1.0, k == 2);
            std::vector<uint8_t> inside(64);
            for (int y = -2; y < 34; ++y) {
                for (int x0 : {0, 3}) {
                    const int x1 = 39;
                    clip.testPoints(x0, x1, y, inside.data());
                    for (int x = x0; x <= x1; ++x) {
                        ASSERT_EQ(inside[size_t(x - x0)] != 0, clip.testPoint(x, y)) << x << "," << y;
                    }
                }
            }
        }
    }
}

// A path clip costs the page what making and walking it takes: a clip the
// page cannot afford empties the region (nothing more is drawn under it)
// and the page stops; one it can afford is kept, and the rows a paint
// consults cost it the crossings they hold.
TEST(RasterClip, PathClipsAreChargedToThePage) {
    RasterPath zigzag;
    zigzag.moveTo(0, 0);
    for (int i = 1; i <= 2000; ++i) zigzag.lineTo(i * 0.05, i % 2 ? 99 : 0);
    zigzag.close(false);
    {
        PageWorkBudget budget(100 * 100);
        RasterClip clip(0, 0, 100, 100, true);
        EXPECT_EQ(clip.clipToPath(zigzag, kIdentity, 1.0, false, &budget), 0);
        EXPECT_EQ(clip.getClipCount(), 1);
        EXPECT_FALSE(budget.stopped());
        // Each of the 397 sample rows the zigzag crosses holds 2,000 crossings.
        EXPECT_GE(clip.walkWork(0, 99), 2000 * 390);
        EXPECT_EQ(clip.walkWork(0, -1), 0);
    }
    {
        // 100,000 level pieces down 1,000 pixel rows: the clip is held a
        // band at a time. A paint of rows that follow those it holds pays
        // for the rows; one elsewhere pays for the walk over the segments
        // starting over near its rows too.
        RasterPath level;
        level.moveTo(0, 0);
        for (int i = 1; i <= 100000; ++i) level.lineTo(i % 2 ? 100 : 0, i * 0.01);
        level.close(false);
        PageWorkBudget budget(100 * 1000);
        RasterClip clip(0, 0, 100, 1000, true);
        ASSERT_EQ(clip.clipToPath(level, kIdentity, 1.0, false, &budget), 0);
        RasterBitmap buffer(400, 4, 1, PixelMode::Bilevel, 0, 1);
        clip.expectRows(499);
        int x0 = 0, x1 = 99;
        clip.clipAALine(&buffer, &x0, &x1, 499);
        EXPECT_GT(clip.walkWork(800, 800), clip.walkWork(500, 500) + 1000);
    }
    {
        PageWorkBudget budget(100 * 100);
        budget.spendWork(PageWorkBudget::kMaxWork - 100);
        RasterClip clip(0, 0, 100, 100, true);
        EXPECT_EQ(clip.clipToPath(zigzag, kIdentity, 1.0, false, &budget), -1);
        EXPECT_TRUE(budget.stopped());
        EXPECT_EQ(clip.testRect(0, 0, 99, 99), ClipResult::AllOutside);
        EXPECT_FALSE(clip.testPoint(50, 50));
    }
}

// A page that sets a clip, paints under it and drops it, thousands of
// times over, takes the clip's working blocks (its path's pieces, its
// scanner's row index and crossings, the ranges a paint keeps) from those
// the region keeps, and gives them back when the clip goes: the copies of
// a region (one for each save of the graphics state) share them, so the
// next clip set takes them again.
TEST(RasterClip, ClipsSetAndDroppedInTurnTakeTheRegionsKeptBlocks) {
    RasterPath zigzag;
    zigzag.moveTo(0, 0);
    for (int i = 1; i <= 200; ++i) zigzag.lineTo(i * 2.0, i % 2 ? 299 : 0);
    zigzag.close(false);
    RasterClip page(0, 0, 400, 300, true);
    EXPECT_EQ(page.keptBytes(), 0);
    RasterBitmap buffer(1600, 4, 1, PixelMode::Bilevel, 0, 1);
    int64_t kept[2];
    for (int turn = 0; turn < 2; ++turn) {
        {
            RasterClip saved(page);
            PageWorkBudget budget(400 * 300);
            ASSERT_EQ(saved.clipToPath(zigzag, kIdentity, 1.0, false, &budget), 0);
            saved.expectRows(299);
            for (int y = 0; y < 300; ++y) {
                int x0 = 0, x1 = 399;
                saved.clipAALine(&buffer, &x0, &x1, y);
            }
            // The second clip holds what the first gave back.
            if (turn == 1) {
                EXPECT_LT(page.keptBytes(), kept[0] / 4);
            }
        }
        kept[turn] = page.keptBytes();
    }
    // 200 crossings on each of 1,200 sample rows: a band of them, and the
    // row index, at least.
    EXPECT_GT(kept[0], int64_t(RasterClip::kClipBandCrossings) * 8);
    EXPECT_EQ(kept[1], kept[0]);
}
