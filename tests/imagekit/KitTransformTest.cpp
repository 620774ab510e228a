// Quarter turns, turns by an angle and resampling, against references
// computed here from the source pixels.
#include "KitTestSupport.h"
#include "imagekit/KitImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using imagekit::KitColor;
using imagekit::KitImage;

namespace {

// Packs a colour as 0xRRGGBB, so that one comparison covers all three channels.
uint32_t key(const KitColor& c) { return static_cast<uint32_t>(c.red) << 16 | c.green << 8 | c.blue; }

// A 13 x 7 picture in the given depth, every pixel different where the depth allows.
void makePicture(KitImage& image, int bpp) {
    kittest::makePhoto(image, 13, 7);
    if (bpp == 24) return;
    // Only the depth matters here: the palette and all indexes are overwritten below.
    ASSERT_TRUE(image.decreaseBpp(bpp, false, nullptr, 1 << bpp));
    int n = 1 << bpp;
    // Blue falls by one with each entry, so different indexes always show different colours. With
    // 16 entries, entry 1 is (17, 37, 254).
    for (int i = 0; i < n; ++i) image.palette()[i] = imagekit::kitRgb(i * 255 / (n - 1), i * 37 % 256, 255 - i);
    for (int y = 0; y < 7; ++y) {
        // The steps 3 and 5 are odd, so neighbours across and down differ at each depth; at 1 bit
        // the picture is a checkerboard.
        for (int x = 0; x < 13; ++x) image.setIndexAt(image.mutableTopRow(y), x, (x * 3 + y * 5) % n);
    }
}

}  // namespace

TEST(KitTransform, QuarterTurnsMoveEveryPixel) {
    for (int bpp : {1, 4, 8, 24}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp));
        KitImage src;
        makePicture(src, bpp);
        // The two resolutions differ so that a swap can be seen after a turn.
        src.setXDpi(300);
        src.setYDpi(150);
        const int w = src.width(), h = src.height();
        struct Turn {
            const char* name;
            bool (*apply)(KitImage&);
            // source position of turned pixel (x, y), y from the top
            int (*sx)(int x, int y, int w, int h);
            int (*sy)(int x, int y, int w, int h);
        } turns[] = {
            {"clockwise", [](KitImage& i) { return i.rotateRight(); },
             [](int, int y, int, int) { return y; }, [](int x, int, int, int h) { return h - 1 - x; }},
            {"counter-clockwise", [](KitImage& i) { return i.rotateLeft(); },
             [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
            {"90 degrees", [](KitImage& i) { return i.rotate(90.0); },
             [](int, int y, int, int) { return y; }, [](int x, int, int, int h) { return h - 1 - x; }},
            {"270 degrees", [](KitImage& i) { return i.rotate(270.0); },
             [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
        };
        for (const Turn& t : turns) {
            SCOPED_TRACE(t.name);
            // The turns work in place, so each gets its own copy and src stays as the reference.
            KitImage turned;
            ASSERT_TRUE(turned.create(w, h, bpp));
            // The rows copied below hold bare indexes at palette depths and would show other
            // colours without the source's palette.
            turned.setPalette(src.palette(), src.paletteSize());
            for (int y = 0; y < h; ++y) {
                std::copy(src.topRow(y), src.topRow(y) + src.stride(), turned.mutableTopRow(y));
            }
            turned.setXDpi(300);
            turned.setYDpi(150);
            ASSERT_TRUE(t.apply(turned));
            ASSERT_EQ(turned.width(), h);
            ASSERT_EQ(turned.height(), w);
            EXPECT_EQ(turned.bpp(), bpp);
            // Width and height have changed places: the turned picture is h wide and w high.
            for (int y = 0; y < w; ++y) {
                for (int x = 0; x < h; ++x) {
                    ASSERT_EQ(key(turned.colorAt(x, y)), key(src.colorAt(t.sx(x, y, w, h), t.sy(x, y, w, h))))
                        << x << "," << y;
                }
            }
            // Only "clockwise" and "counter-clockwise" contain "wise", so the exchanged
            // resolutions are checked for rotateRight() and rotateLeft(), not for rotate() with an
            // angle.
            if (std::string(t.name).find("wise") != std::string::npos) {
                EXPECT_EQ(turned.xDpi(), 150);
                EXPECT_EQ(turned.yDpi(), 300);
            }
        }
        // Two clockwise turns and a turn by 180 degrees agree; 360 changes nothing.
        KitImage twice, half, full;
        // The list holds pointers so that the images themselves are filled. Each gets the same
        // picture as src, which is why full can be compared with it.
        for (KitImage* im : {&twice, &half, &full}) makePicture(*im, bpp);
        ASSERT_TRUE(twice.rotateRight() && twice.rotateRight());
        ASSERT_TRUE(half.rotate(180.0));
        ASSERT_TRUE(full.rotate(360.0));
        EXPECT_EQ(kittest::rgbOf(half), kittest::rgbOf(twice));
        EXPECT_EQ(kittest::rgbOf(full), kittest::rgbOf(src));
        EXPECT_EQ(full.width(), w);
        EXPECT_EQ(full.height(), h);
    }
}

TEST(KitTransform, TurnByAnAngleFitsTheTurnedPicture) {
    KitImage image;
    ASSERT_TRUE(image.create(100, 40, 24));
    // 300 is 100 pixels of 3 bytes. An all-black picture stands out from the white that fills the
    // open corners.
    for (int y = 0; y < 40; ++y) std::fill(image.mutableTopRow(y), image.mutableTopRow(y) + 300, uint8_t{0});
    ASSERT_TRUE(image.rotate(30.0));
    // 100 cos 30 + 40 sin 30 = 106.6; 100 sin 30 + 40 cos 30 = 84.6
    EXPECT_EQ(image.width(), 107);
    EXPECT_EQ(image.height(), 85);
    EXPECT_EQ(key(image.colorAt(0, 0)), 0xFFFFFFu);     // a corner left open is white
    // (53, 42) is the exact middle of 107 x 85 pixels, as 106 / 2 and 84 / 2.
    EXPECT_EQ(key(image.colorAt(53, 42)), 0u);          // the centre is the black picture
}

TEST(KitTransform, ResamplingMatchesReferences) {
    // Nearest pixel: destination x takes source floor((x + 1/2) * sw / dw).
    for (int bpp : {24, 4}) {
        SCOPED_TRACE("nearest, bpp " + std::to_string(bpp));
        KitImage image;
        kittest::makePhoto(image, 5, 3);
        KitImage before;
        // resample() replaces the picture, so an identical second one is kept as the source of the
        // expected pixels.
        kittest::makePhoto(before, 5, 3);
        if (bpp == 4) {
            ASSERT_TRUE(image.decreaseBpp(4, false, nullptr, 16));
            ASSERT_TRUE(before.decreaseBpp(4, false, nullptr, 16));
        }
        // mode 0 on a palette image also takes the nearest pixel
        ASSERT_TRUE(image.resample(12, 7, bpp == 24 ? 1 : 0));
        EXPECT_EQ(image.bpp(), bpp);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 12; ++x) {
                // Column 3 reads floor(3.5 * 5 / 12) = 1 and row 6 reads floor(6.5 * 3 / 7) = 2.
                // With these sizes no sample falls exactly on a border between two pixels, so
                // floating point rounding can't change the choice.
                int sx = static_cast<int>(std::floor((x + 0.5) * 5 / 12)), sy = static_cast<int>(std::floor((y + 0.5) * 3 / 7));
                ASSERT_EQ(key(image.colorAt(x, y)), key(before.colorAt(sx, sy))) << x << "," << y;
            }
        }
    }
    // Area averaging: a 24-bit picture shrinking in both directions by 2
    // gets the mean of each 2 x 2 block.
    {
        KitImage image;
        kittest::makePhoto(image, 8, 6);
        // Taken before resample() overwrites the picture.
        std::vector<uint8_t> s = kittest::rgbOf(image);
        ASSERT_TRUE(image.resample(4, 3, 0));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                KitColor c = image.colorAt(x, y);
                int got[3] = {c.red, c.green, c.blue};
                for (int ch = 0; ch < 3; ++ch) {
                    int sum = 0;
                    for (int dy = 0; dy < 2; ++dy) {
                        // Result pixel (1, 2) averages columns 2 and 3 of rows 4 and 5; its first
                        // sample starts at byte (4 * 8 + 2) * 3 = 102.
                        for (int dx = 0; dx < 2; ++dx) sum += s[static_cast<size_t>(((2 * y + dy) * 8 + 2 * x + dx) * 3 + ch)];
                    }
                    // The mean of four integers can end in a half, and 0.5 accepts rounding it
                    // either way; cutting off .75 would fail.
                    EXPECT_NEAR(got[ch], sum / 4.0, 0.5) << x << "," << y << " channel " << ch;
                }
            }
        }
    }
    // Bilinear: enlarging 2 x 1 (0 and 200) to 4 x 1 samples at source
    // positions -1/4 (clamped), 1/4, 3/4 and 5/4 (clamped).
    {
        KitImage image;
        ASSERT_TRUE(image.create(2, 1, 24));
        // Only the second pixel is written. The first is expected to be 0 as create() left it.
        std::fill(image.mutableTopRow(0) + 3, image.mutableTopRow(0) + 6, uint8_t{200});
        ASSERT_TRUE(image.resample(4, 2, 0));
        // A quarter of the way from 0 to 200 is 50, three quarters is 150. Both result rows are
        // equal because there is a single source row to sample.
        const int expected[4] = {0, 50, 150, 200};
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) EXPECT_EQ(image.colorAt(x, y).green, expected[x]) << x;
        }
    }
    // Shrinking in one direction only is bilinear too: 3 -> 2 columns samples
    // source positions 1/4 and 7/4.
    {
        KitImage image;
        ASSERT_TRUE(image.create(3, 1, 24));
        const uint8_t values[3] = {0, 100, 200};
        for (int x = 0; x < 3; ++x) std::fill(image.mutableTopRow(0) + x * 3, image.mutableTopRow(0) + x * 3 + 3, values[x]);
        // The height grows from 1 to 4 while the width shrinks, which keeps this out of the
        // averaging case.
        ASSERT_TRUE(image.resample(2, 4, 0));
        // Position 1/4 lies between 0 and 100 and gives 25; 7/4 lies between 100 and 200 and gives
        // 175. Area averaging would give about 33 and 167, so these values tell the two methods
        // apart.
        EXPECT_EQ(image.colorAt(0, 0).red, 25);
        EXPECT_EQ(image.colorAt(1, 0).red, 175);
    }
}
