#include "raster/state/RasterState.h"

#include <gtest/gtest.h>

#include <memory>

#include "raster/state/HalftoneScreen.h"
#include "raster/RasterBitmap.h"
#include "raster/state/RasterClip.h"
#include "raster/state/RasterPattern.h"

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
