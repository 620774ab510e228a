#include "raster/state/RasterState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "raster/state/HalftoneScreen.h"
#include "raster/RasterBitmap.h"
#include "raster/state/RasterClip.h"
#include "raster/state/RasterPattern.h"
#include "raster/scan/RasterPath.h"
#include "support/ChildMemory.h"

TEST(RasterState, DefaultsAndDeepCopies) {
    RasterState state(100, 50, true, nullptr);
    EXPECT_EQ(state.clip->xMax, 100);
    EXPECT_EQ(state.clip->yMax, 50);
    EXPECT_TRUE(state.clip->antialias);
    EXPECT_EQ(state.screen->screenSize, 2);
    EXPECT_EQ(state.miterLimit, 10.0);
    EXPECT_EQ(state.transferGray[77], 77);
    RasterColor c{};
    state.fillPattern->getColor(3, 4, &c);
    EXPECT_EQ(c.c[0] + c.c[1] + c.c[2], 0);
    EXPECT_TRUE(state.fillPattern->isStatic());

    const double dash[3] = {3, 1, 2};
    state.setLineDash(dash, 3, 0.5);
    state.setFillPattern(std::make_unique<SolidColorPattern>(RasterColor{{10, 20, 30, 0}}));
    state.setSoftMask(new RasterBitmap(100, 50, 1, PixelMode::Gray8, 0, 1));

    auto saved = std::make_unique<RasterState>(state);
    EXPECT_NE(saved->lineDash, state.lineDash);
    EXPECT_EQ(saved->lineDashCount, 3);
    EXPECT_EQ(saved->lineDash[2], 2);
    EXPECT_EQ(saved->lineDashPhase, 0.5);
    EXPECT_NE(saved->fillPattern, state.fillPattern);
    saved->fillPattern->getColor(0, 0, &c);
    EXPECT_EQ(c.c[1], 20);
    EXPECT_EQ(saved->softMask, state.softMask);  // shared, not owned by the copy
    EXPECT_EQ(saved->ownedSoftMask, nullptr);
    EXPECT_NE(saved->clip, state.clip);
    EXPECT_NE(saved->screen, state.screen);

    // A soft mask set on the copy dies with the copy; the original's survives.
    saved->setSoftMask(new RasterBitmap(100, 50, 1, PixelMode::Gray8, 0, 1));
    saved->setLineDash(nullptr, 0, 0);
    EXPECT_EQ(saved->lineDash, nullptr);
    saved.reset();
    state.softMask->getFirstRow()[0] = 1;

    ScreenParams p;
    p.kind = HalftoneKind::Clustered;
    p.size = 4;
    HalftoneScreen screen(&p);
    RasterState withScreen(10, 10, false, screen);
    EXPECT_EQ(withScreen.screen->threshold(1, 0), 1);
}

// A page that sets a large clip path and then nests its saves: every save
// copies the state, and the copies share the clip's path and scanner, so
// memory does not grow with the nesting. (A copy of this 100,000-segment
// clip costs about 8 MB; 60 of them cost about 500 MB.)
TEST(RasterState, SavedStatesShareTheClipPath) {
    RasterState state(612, 612, true, nullptr);
    RasterPath star;
    const int points = 100000;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * M_PI * i / points, r = i % 2 ? 250 : 240;
        const double x = 306 + r * std::cos(a), y = 306 + r * std::sin(a);
        if (i == 0) {
            star.moveTo(x, y);
        } else {
            star.lineTo(x, y);
        }
    }
    star.close(false);
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    state.clip->clipToPath(star, identity, 1.0, false);
    ASSERT_EQ(state.clip->getClipCount(), 1);

    const std::optional<long> idleKb = qvxtest::childPeakGrowthKb([] { return true; });
    ASSERT_TRUE(idleKb.has_value());
    const std::optional<long> growthKb = qvxtest::childPeakGrowthKb([&] {
        std::unique_ptr<RasterState> top = std::make_unique<RasterState>(state);
        for (int level = 1; level < 60; ++level) {
            auto saved = std::make_unique<RasterState>(*top);
            saved->savedState = std::move(top);
            top = std::move(saved);
        }
        return top->clip->sharesPathClipsWith(*state.clip) && top->clip->testPoint(306, 306) &&
               !top->clip->testPoint(20, 20);
    });
    ASSERT_TRUE(growthKb.has_value()) << "the copies lost the clip";
    EXPECT_LT(*growthKb - *idleKb, 32 << 10);
}
