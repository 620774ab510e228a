#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "raster/state/HalftoneScreen.h"
#include "raster/RasterBitmap.h"
#include "raster/fonts/GlyphBitmap.h"
#include "raster/RasterMath.h"
#include "raster/paint/RasterBlend.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"
#include "raster/paint/Rasterizer.h"

namespace {

using RunFn = void (Rasterizer::*)(PaintPipe*);

std::vector<uint8_t> pixels(const RasterBitmap& b) {
    const uint8_t* p = b.getFirstRow();
    std::vector<uint8_t> v(p, p + size_t(b.getRowStride()) * size_t(b.getHeight()));
    if (b.getAlphaPlane()) {
        v.insert(v.end(), b.getAlphaPlane(), b.getAlphaPlane() + size_t(b.getWidth()) * b.getHeight());
    }
    return v;
}

void fillRandom(RasterBitmap& b, std::mt19937& rng) {
    const size_t n = size_t(b.getRowStride()) * size_t(b.getHeight());
    for (size_t i = 0; i < n; ++i) b.getFirstRow()[i] = uint8_t(rng());
    // A third of the alphas untouched (0), a third opaque (255): the runs
    // take those backdrops their own way.
    if (b.getAlphaPlane()) {
        for (int i = 0; i < b.getWidth() * b.getHeight(); ++i) {
            const uint32_t v = rng();
            b.getAlphaPlane()[i] = v % 3 == 0 ? 0 : v % 3 == 1 ? 255 : uint8_t(v >> 8);
        }
    }
}

}  // namespace

// Each specialised run gives the pixels of the general run, in every mode,
// on random destinations, spans, colours, shapes and alphas.
TEST(PaintPipe, SpecialisedRunsEqualTheGeneralRun) {
    struct Case {
        PixelMode mode;
        bool shape;
        RunFn expected;
    };
    const Case cases[] = {
        {PixelMode::Bilevel, false, &Rasterizer::runPipeOpaqueBilevel},
        {PixelMode::Gray8, false, &Rasterizer::runPipeOpaqueGray8},
        {PixelMode::Rgb24, false, &Rasterizer::runPipeOpaqueRgb24},
        {PixelMode::Bgr24, false, &Rasterizer::runPipeOpaqueBgr24},
        {PixelMode::Bilevel, true, &Rasterizer::runPipeShapeBilevel},
        {PixelMode::Gray8, true, &Rasterizer::runPipeShapeGray8},
        {PixelMode::Rgb24, true, &Rasterizer::runPipeShapeRgb24},
        {PixelMode::Bgr24, true, &Rasterizer::runPipeShapeBgr24},
    };
    std::mt19937 rng(99);
    const int w = 37, h = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " shape " << c.shape);
        const bool alpha = c.mode != PixelMode::Bilevel;
        RasterBitmap fast(w, h, 1, c.mode, alpha, 1), general(w, h, 1, c.mode, alpha, 1);
        ScreenParams sp;
        sp.kind = HalftoneKind::Dispersed;
        sp.size = 4;
        Rasterizer rf(&fast, false, &sp), rg(&general, false, &sp);
        uint8_t ramp[256];
        for (int i = 0; i < 256; ++i) ramp[i] = uint8_t(255 - i / 2);
        rf.setTransfer(ramp, ramp, ramp, ramp);
        rg.setTransfer(ramp, ramp, ramp, ramp);
        for (int trial = 0; trial < 40; ++trial) {
            fillRandom(fast, rng);
            std::memcpy(general.getFirstRow(), fast.getFirstRow(), size_t(fast.getRowStride()) * h);
            if (alpha) std::memcpy(general.getAlphaPlane(), fast.getAlphaPlane(), size_t(w) * h);
            RasterColor color{{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0}};
            // The 1-bit shape run rounds where the general run truncates; the
            // two agree for black and white sources.
            if (c.mode == PixelMode::Bilevel && c.shape) color.c[0] = (rng() & 1) ? 255 : 0;
            const uint8_t inputAlpha = c.shape ? uint8_t(rng()) : 255;
            const int y = int(rng() % h);
            const int x0 = int(rng() % w);
            const int x1 = x0 + int(rng() % (w - x0));
            PaintPipe pf, pg;
            rf.initPipe(&pf, x0, y, nullptr, &color, inputAlpha, c.shape, false);
            rg.initPipe(&pg, x0, y, nullptr, &color, inputAlpha, c.shape, false);
            ASSERT_TRUE(pf.runFunction == c.expected);
            pg.runFunction = &Rasterizer::runPipe;
            rf.pipeSetXY(&pf, x0, y);
            rg.pipeSetXY(&pg, x0, y);
            for (int x = x0; x <= x1; ++x) {
                pf.shape = pg.shape = uint8_t(rng());
                (rf.*pf.runFunction)(&pf);
                (rg.*pg.runFunction)(&pg);
            }
            ASSERT_EQ(pixels(fast), pixels(general)) << "trial " << trial;
        }
    }
}

TEST(PaintPipe, NumericExamples) {
    // Opaque black and white into a 1-bit bitmap, and grey 128 through the
    // 2 x 2 dispersed screen 85 170 / 255 1.
    RasterBitmap bits(8, 2, 1, PixelMode::Bilevel, 0, 1);
    Rasterizer r(&bits, false, nullptr);
    struct Case {
        uint8_t gray;
        uint8_t row0, row1;
    };
    for (const Case& c : {Case{0, 0x00, 0x00}, Case{255, 0xFF, 0xFF}, Case{128, 0xAA, 0x55}}) {
        bits.getFirstRow()[0] = 0x5A;
        bits.getFirstRow()[1] = 0xA5;
        RasterColor color{{c.gray, 0, 0, 0}};
        PaintPipe pipe;
        r.initPipe(&pipe, 0, 0, nullptr, &color, 255, false, false);
        r.drawSpan(&pipe, 0, 7, 0, true);
        r.drawSpan(&pipe, 0, 7, 1, true);
        EXPECT_EQ(bits.getFirstRow()[0], c.row0) << int(c.gray);
        EXPECT_EQ(bits.getFirstRow()[1], c.row1) << int(c.gray);
    }
    // A pipe at x = 5 starts on mask 0x04; three skips reach 0x80 of the next byte.
    PaintPipe pipe;
    RasterColor black{};
    r.initPipe(&pipe, 5, 0, nullptr, &black, 255, false, false);
    EXPECT_EQ(pipe.destColorMask, 0x04);
    for (int i = 0; i < 3; ++i) r.pipeIncX(&pipe);
    EXPECT_EQ(pipe.destColorMask, 0x80);
    EXPECT_EQ(pipe.destColorPtr, bits.getFirstRow() + 1);

    // Bgr24 stores blue, green, red.
    RasterBitmap bgr(1, 1, 1, PixelMode::Bgr24, 1, 1);
    Rasterizer rb(&bgr, false, nullptr);
    RasterColor c{{10, 20, 30, 0}};
    rb.initPipe(&pipe, 0, 0, nullptr, &c, 255, false, false);
    (rb.*pipe.runFunction)(&pipe);
    EXPECT_EQ(std::vector<int>(bgr.getFirstRow(), bgr.getFirstRow() + 3), (std::vector<int>{30, 20, 10}));
    EXPECT_EQ(bgr.getAlphaPlane()[0], 255);

    // Gray8 with alpha: the general and the shape runs.
    RasterBitmap gray(1, 1, 1, PixelMode::Gray8, 1, 1);
    Rasterizer rg(&gray, false, nullptr);
    struct AlphaCase {
        uint8_t dst, dstAlpha, src, inputAlpha;
        bool shape;
        uint8_t shapeValue;
        uint8_t result, resultAlpha;
    };
    const AlphaCase alphaCases[] = {
        {200, 255, 0, 128, false, 0, 99, 255},   // truncated, not 100
        {200, 255, 0, 255, true, 90, 129, 255},  // the shape run
        {50, 0, 180, 128, false, 0, 180, 128},   // onto nothing: the source colour
    };
    for (const AlphaCase& a : alphaCases) {
        gray.getFirstRow()[0] = a.dst;
        gray.getAlphaPlane()[0] = a.dstAlpha;
        RasterColor src{{a.src, 0, 0, 0}};
        rg.initPipe(&pipe, 0, 0, nullptr, &src, a.inputAlpha, a.shape, false);
        pipe.shape = a.shapeValue;
        (rg.*pipe.runFunction)(&pipe);
        EXPECT_EQ(gray.getFirstRow()[0], a.result) << int(a.dst) << " " << int(a.src);
        EXPECT_EQ(gray.getAlphaPlane()[0], a.resultAlpha);
    }

    // A zero soft-mask byte leaves the destination, except that alpha 0
    // gives colour 0.
    RasterBitmap* mask = new RasterBitmap(2, 1, 1, PixelMode::Gray8, 0, 1);
    mask->getFirstRow()[0] = mask->getFirstRow()[1] = 0;
    RasterBitmap two(2, 1, 1, PixelMode::Gray8, 1, 1);
    Rasterizer rm(&two, false, nullptr);
    rm.setSoftMask(mask);
    two.getFirstRow()[0] = 77;
    two.getAlphaPlane()[0] = 200;
    two.getFirstRow()[1] = 77;
    two.getAlphaPlane()[1] = 0;
    RasterColor white{{255, 255, 255, 0}};
    rm.initPipe(&pipe, 0, 0, nullptr, &white, 255, false, false);
    EXPECT_TRUE(pipe.runFunction == &Rasterizer::runPipe);
    rm.drawSpan(&pipe, 0, 1, 0, true);
    EXPECT_EQ(two.getFirstRow()[0], 77);
    EXPECT_EQ(two.getAlphaPlane()[0], 200);
    EXPECT_EQ(two.getFirstRow()[1], 0);
    EXPECT_EQ(two.getAlphaPlane()[1], 0);
}

namespace {

// The outline of the rectangle from (x0, y0) to (x1, y1), left open.
void addRect(RasterPath* p, double x0, double y0, double x1, double y1) {
    p->moveTo(x0, y0);
    p->lineTo(x1, y0);
    p->lineTo(x1, y1);
    p->lineTo(x0, y1);
}

// Path i of a fill test: a pixel-aligned rectangle (all of its inside
// fully covered), a circle of curves, an even-odd star, a thin sliver
// (edges only); 4 is the clip, a quadrilateral that cuts the rows.
void buildPath(int i, RasterPath* p) {
    const double k = 0.55228475, cx = 30.3, cy = 17.6, r = 13.2;
    switch (i) {
        case 0:
            addRect(p, 3, 2, 40, 20);
            break;
        case 1:
            p->moveTo(cx + r, cy);
            p->curveTo(cx + r, cy + k * r, cx + k * r, cy + r, cx, cy + r);
            p->curveTo(cx - k * r, cy + r, cx - r, cy + k * r, cx - r, cy);
            p->curveTo(cx - r, cy - k * r, cx - k * r, cy - r, cx, cy - r);
            p->curveTo(cx + k * r, cy - r, cx + r, cy - k * r, cx + r, cy);
            break;
        case 2:
            for (int j = 0; j < 5; ++j) {
                const double a = 0.3 + j * 4 * 3.14159265 / 5;
                const double x = 20.5 + 15.7 * std::cos(a), y = 15.2 + 11.9 * std::sin(a);
                if (j == 0) {
                    p->moveTo(x, y);
                } else {
                    p->lineTo(x, y);
                }
            }
            break;
        case 3:
            p->moveTo(1.1, 27.3);
            p->lineTo(50.2, 25.9);
            p->lineTo(50.2, 26.4);
            break;
        default:
            p->moveTo(5.3, 0);
            p->lineTo(47.6, 4);
            p->lineTo(44.2, 29.5);
            p->lineTo(2.1, 26);
            break;
    }
    p->close(false);
}

// The reference of a fill: every pixel of non-zero coverage in cover (a
// grey bitmap whose alpha plane holds each pixel's shape) run through r's
// pipe for its fill pattern at that shape and the opacity alpha.
void paintCoverage(Rasterizer& r, const RasterBitmap& cover, double alpha) {
    const int w = cover.getWidth(), h = cover.getHeight();
    PaintPipe pipe;
    r.initPipe(&pipe, 0, 0, r.getFillPattern(), nullptr, opacityByte(alpha), true, false);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t shape = cover.getAlphaPlane()[y * w + x];
            if (shape == 0) continue;
            r.pipeSetXY(&pipe, x, y);
            pipe.shape = shape;
            (r.*pipe.runFunction)(&pipe);
        }
    }
}

}  // namespace

// A fill paints every pixel as the pipe paints it with the pixel's coverage
// as its shape, fully covered pixels of an opaque colour included: the
// reference runs the pipe pixel by pixel with the coverage read from the
// same fill onto an empty bitmap. Over random backdrops (every alpha), in
// each mode with an alpha plane, opaque and translucent, with a soft mask,
// a blend mode, a non-isolated group target and a clip that cuts the rows.
TEST(PaintPipe, FillsEqualThePipePixelByPixel) {
    struct Case {
        const char* name;
        double alpha;
        bool softMask, multiply, group, clip;
    };
    const Case cases[] = {
        {"opaque", 1.0, false, false, false, false},
        {"opaque, clipped", 1.0, false, false, false, true},
        {"translucent", 0.6, false, false, false, false},
        {"soft mask", 1.0, true, false, false, false},
        {"multiply", 1.0, false, true, false, true},
        {"non-isolated group", 1.0, false, false, true, false},
    };
    const PixelMode modes[] = {PixelMode::Gray8, PixelMode::Rgb24, PixelMode::Bgr24};
    const int w = 53, h = 31;
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        for (PixelMode mode : modes) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << int(mode));
            RasterBitmap filled(w, h, 1, mode, 1, 1), expected(w, h, 1, mode, 1, 1);
            RasterBitmap backdrop(w + 4, h + 4, 1, mode, 1, 1);
            fillRandom(filled, rng);
            fillRandom(backdrop, rng);
            std::memcpy(expected.getFirstRow(), filled.getFirstRow(), size_t(filled.getRowStride()) * h);
            std::memcpy(expected.getAlphaPlane(), filled.getAlphaPlane(), size_t(w) * h);
            Rasterizer rf(&filled, true, nullptr), re(&expected, true, nullptr);
            for (Rasterizer* r : {&rf, &re}) {
                r->setFillAlpha(c.alpha);
                uint8_t ramp[256];
                for (int i = 0; i < 256; ++i) ramp[i] = uint8_t(i / 2 + 64);
                r->setTransfer(ramp, ramp, ramp, ramp);
                if (c.softMask) {
                    RasterBitmap* mask = new RasterBitmap(w, h, 1, PixelMode::Gray8, 0, 1);
                    for (int i = 0; i < w * h; ++i) mask->getFirstRow()[i] = uint8_t(i * 37);
                    r->setSoftMask(mask);
                }
                if (c.multiply) r->setBlendFunction(blendFunctionTable[1]);
                if (c.group) r->setNonIsolatedTarget(&backdrop, 2, 3);
                if (c.clip) {
                    RasterPath clip;
                    buildPath(4, &clip);
                    r->clipToPath(clip, false);
                }
            }
            for (int i = 0; i < 4; ++i) {
                RasterPath path;
                buildPath(i, &path);
                const bool evenOdd = i == 2;
                RasterColor color{{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0}};
                auto pattern = std::make_unique<SolidColorPattern>(color);
                re.setFillPattern(pattern->copy());
                rf.setFillPattern(std::move(pattern));
                rf.fill(path, evenOdd);

                // The coverage of every pixel: the same fill, opaque, with
                // no transfer, onto an empty grey bitmap under the same clip.
                RasterBitmap cover(w, h, 1, PixelMode::Gray8, 1, 1);
                Rasterizer rc(&cover, true, nullptr);
                rc.clear(RasterColor{}, 0);
                if (c.clip) {
                    RasterPath clip;
                    buildPath(4, &clip);
                    rc.clipToPath(clip, false);
                }
                RasterPath again;
                buildPath(i, &again);
                rc.fill(again, evenOdd);

                paintCoverage(re, cover, c.alpha);
                ASSERT_EQ(pixels(filled), pixels(expected)) << "path " << i;
            }
        }
    }
}

// The inside of a translucent fill over a long opaque backdrop is blended
// through tables made once for the fill's colour: every pixel still equals
// the pipe's own pixel, in grey and 24-bit, for runs longer and shorter
// than that takes, backdrops opaque in long stretches broken by untouched
// and half-covered pixels, colours that change between fills, and a
// transfer function.
TEST(PaintPipe, TranslucentFillsOverOpaqueRunsEqualThePipe) {
    const int w = 301, h = 12;
    const PixelMode modes[] = {PixelMode::Gray8, PixelMode::Rgb24, PixelMode::Bgr24};
    std::mt19937 rng(31);
    for (PixelMode mode : modes) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode));
        RasterBitmap filled(w, h, 1, mode, 1, 1), expected(w, h, 1, mode, 1, 1);
        fillRandom(filled, rng);
        for (int i = 0; i < w * h; ++i) {
            const uint32_t v = rng();
            filled.getAlphaPlane()[i] = v % 97 == 0 ? 0 : v % 89 == 0 ? uint8_t(v >> 8) : 255;
        }
        std::memcpy(expected.getFirstRow(), filled.getFirstRow(), size_t(filled.getRowStride()) * h);
        std::memcpy(expected.getAlphaPlane(), filled.getAlphaPlane(), size_t(w) * h);
        Rasterizer rf(&filled, true, nullptr), re(&expected, true, nullptr);
        uint8_t ramp[256];
        for (int i = 0; i < 256; ++i) ramp[i] = uint8_t(255 - i / 3);
        for (Rasterizer* r : {&rf, &re}) r->setTransfer(ramp, ramp, ramp, ramp);
        // A wide rectangle, a slanted one, and narrow ones between them.
        const double boxes[][4] = {{1, 1, 299, 11}, {0.5, 0.3, 290.2, 7.8}, {10, 2, 70, 9}, {100, 0, 163, 12}};
        const double alphas[] = {0.6, 0.25, 0.6, 0.9};
        for (int k = 0; k < 4; ++k) {
            for (Rasterizer* r : {&rf, &re}) r->setFillAlpha(alphas[k]);
            RasterColor color{{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0}};
            auto pattern = std::make_unique<SolidColorPattern>(color);
            re.setFillPattern(pattern->copy());
            rf.setFillPattern(std::move(pattern));
            const double* b = boxes[k];
            auto build = [&](RasterPath* p) {
                p->moveTo(b[0], b[1]);
                p->lineTo(b[2], b[1] + (k == 1 ? 1.7 : 0));
                p->lineTo(b[2], b[3]);
                p->lineTo(b[0], b[3]);
                p->close(false);
            };
            RasterPath path;
            build(&path);
            rf.fill(path, false);

            RasterBitmap cover(w, h, 1, PixelMode::Gray8, 1, 1);
            Rasterizer rc(&cover, true, nullptr);
            rc.clear(RasterColor{}, 0);
            RasterPath again;
            build(&again);
            rc.fill(again, false);
            paintCoverage(re, cover, alphas[k]);
            ASSERT_EQ(pixels(filled), pixels(expected)) << "fill " << k;
        }
    }
}

// A translucent fill over a backdrop of one alpha short of opaque (a page
// filled only at low opacities, whose alpha the rounded blend stops raising
// short of 255) blends its runs of full coverage a run at a time, as it
// does over an opaque one, and every pixel still equals the general pipe's:
// backdrop alphas from untouched to almost opaque, opacities down to a few
// thousandths, in grey and both 24-bit byte orders, under a transfer
// function, in a row of a long run (through
// tables), a shorter one over another alpha (with the run's constants),
// five pixels over a third alpha (one by one) and a run after them over
// the first alpha again (through the same tables).
TEST(PaintPipe, FullRunsOverOneBackdropAlphaAreBlendedARunAtATime) {
    const int w = 900;
    const PixelMode modes[] = {PixelMode::Gray8, PixelMode::Rgb24, PixelMode::Bgr24};
    const int backdrops[] = {0, 1, 128, 213, 254, 255};
    const double opacities[] = {0.0, 0.004, 0.01, 0.3, 0.75};
    std::mt19937 rng(5);
    uint8_t ramp[256];
    for (int i = 0; i < 256; ++i) ramp[i] = uint8_t(255 - i / 3);
    for (PixelMode mode : modes) {
        for (int backdrop : backdrops) {
            for (double opacity : opacities) {
                SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", backdrop " << backdrop
                                                << ", opacity " << opacity);
                RasterBitmap run(w, 1, 1, mode, 1, 1), one(w, 1, 1, mode, 1, 1);
                const size_t bytes = size_t(run.getRowStride());
                for (size_t i = 0; i < bytes; ++i) run.getFirstRow()[i] = uint8_t(rng());
                uint8_t* alphas = run.getAlphaPlane();
                std::memset(alphas, backdrop, w);
                std::memset(alphas + 600, backdrop ^ 1, 100);
                std::memset(alphas + 700, backdrop ^ 2, 5);
                std::memcpy(one.getFirstRow(), run.getFirstRow(), bytes);
                std::memcpy(one.getAlphaPlane(), alphas, size_t(w));
                Rasterizer rr(&run, true, nullptr), ro(&one, true, nullptr);
                const RasterColor color{{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0}};
                for (Rasterizer* r : {&rr, &ro}) {
                    r->setTransfer(ramp, ramp, ramp, ramp);
                    r->setFillPattern(std::make_unique<SolidColorPattern>(color));
                }
                const uint8_t alpha = opacityByte(opacity);
                PaintPipe pipe;
                rr.initPipe(&pipe, 0, 0, rr.getFillPattern(), nullptr, alpha, true, false);
                const std::vector<uint8_t> shapes(w, 255);
                rr.paintShapeRow(&pipe, shapes.data(), w);
                EXPECT_EQ(pipe.runBlendedPixels, w - 5);
                PaintPipe general;
                ro.initPipe(&general, 0, 0, ro.getFillPattern(), nullptr, alpha, true, false);
                for (int x = 0; x < w; ++x) {
                    ro.pipeSetXY(&general, x, 0);
                    general.shape = 255;
                    ro.runPipe(&general);
                }
                ASSERT_EQ(pixels(run), pixels(one));
            }
        }
    }
}

// Rows too short for tables of their own over one backdrop alpha short of
// opaque (a narrow page filled over and over at a low opacity) get them
// once their runs come to kNewTableRun pixels, and keep them for the rows
// after; rows whose backdrop alpha changes from row to row never do. Every
// pixel equals the general pipe's either way.
TEST(PaintPipe, ShortRunsOverOneBackdropAlphaComeToTables) {
    const int w = 200, h = 6;
    std::mt19937 rng(9);
    for (const bool alternating : {false, true}) {
        SCOPED_TRACE(alternating ? "alternating backdrops" : "one backdrop");
        RasterBitmap run(w, h, 1, PixelMode::Rgb24, 1, 1), one(w, h, 1, PixelMode::Rgb24, 1, 1);
        const size_t bytes = size_t(run.getRowStride()) * h;
        for (size_t i = 0; i < bytes; ++i) run.getFirstRow()[i] = uint8_t(rng());
        for (int y = 0; y < h; ++y) {
            std::memset(run.getAlphaPlane() + y * w, alternating && (y & 1) ? 214 : 213, w);
        }
        std::memcpy(one.getFirstRow(), run.getFirstRow(), bytes);
        std::memcpy(one.getAlphaPlane(), run.getAlphaPlane(), size_t(w) * h);
        Rasterizer rr(&run, true, nullptr), ro(&one, true, nullptr);
        const RasterColor color{{40, 90, 200, 0}};
        for (Rasterizer* r : {&rr, &ro}) r->setFillPattern(std::make_unique<SolidColorPattern>(color));
        const uint8_t alpha = opacityByte(0.03);
        PaintPipe pipe, general;
        rr.initPipe(&pipe, 0, 0, rr.getFillPattern(), nullptr, alpha, true, false);
        ro.initPipe(&general, 0, 0, ro.getFillPattern(), nullptr, alpha, true, false);
        const std::vector<uint8_t> shapes(w, 255);
        for (int y = 0; y < h; ++y) {
            SCOPED_TRACE(y);
            rr.pipeSetXY(&pipe, 0, y);
            rr.paintShapeRow(&pipe, shapes.data(), w);
            const bool tables = !alternating && (y + 1) * w >= 512;
            EXPECT_EQ(pipe.overBackdropKey != -1, tables);
            for (int x = 0; x < w; ++x) {
                ro.pipeSetXY(&general, x, y);
                general.shape = 255;
                ro.runPipe(&general);
            }
        }
        EXPECT_EQ(pipe.runBlendedPixels, int64_t(w) * h);
        ASSERT_EQ(pixels(run), pixels(one));
    }
}

// An anti-aliased glyph paints every pixel of non-zero coverage as the pipe
// paints it with that coverage as its shape and leaves the blank ones
// alone: glyph rows with blank runs longer and shorter than eight pixels,
// over random backdrops (every alpha), in each mode with an alpha plane,
// opaque and translucent, inside the clip and cut by it.
TEST(PaintPipe, GlyphsEqualThePipePixelByPixel) {
    const int w = 61, h = 23;
    GlyphBitmap glyph;
    glyph.w = 45;
    glyph.h = 17;
    glyph.x = 3;
    glyph.y = 14;
    glyph.antialiased = 1;
    std::vector<uint8_t> coverage(size_t(glyph.w) * glyph.h);
    std::mt19937 rng(11);
    for (int j = 0; j < glyph.h; ++j) {
        for (int i = 0; i < glyph.w; ++i) {
            // Blank columns 9..26 (a run of 18), scattered blanks elsewhere.
            const uint32_t v = rng();
            coverage[size_t(j) * glyph.w + i] =
                (i >= 9 && i <= 26) || v % 4 == 0 ? 0 : v % 4 == 1 ? 255 : uint8_t(v >> 8);
        }
    }
    glyph.data = coverage.data();
    const PixelMode modes[] = {PixelMode::Gray8, PixelMode::Rgb24, PixelMode::Bgr24};
    for (double alpha : {1.0, 0.45}) {
        for (bool clipped : {false, true}) {
            for (PixelMode mode : modes) {
                SCOPED_TRACE(testing::Message() << "alpha " << alpha << (clipped ? ", clipped" : "")
                                                << ", mode " << int(mode));
                RasterBitmap painted(w, h, 1, mode, 1, 1), expected(w, h, 1, mode, 1, 1);
                fillRandom(painted, rng);
                std::memcpy(expected.getFirstRow(), painted.getFirstRow(),
                            size_t(painted.getRowStride()) * h);
                std::memcpy(expected.getAlphaPlane(), painted.getAlphaPlane(), size_t(w) * h);
                Rasterizer rp(&painted, true, nullptr), re(&expected, true, nullptr);
                const RasterColor color{{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0}};
                for (Rasterizer* r : {&rp, &re}) {
                    r->setFillAlpha(alpha);
                    r->setFillPattern(std::make_unique<SolidColorPattern>(color));
                    if (clipped) {
                        RasterPath clip;
                        addRect(&clip, 10, 0, 40, 12);
                        clip.close(false);
                        r->clipToPath(clip, false);
                    }
                }
                // The glyph's top left lands at pixel (5, 2).
                ASSERT_EQ(rp.fillGlyphAtPixel(8, 16, glyph), RasterResult::Done);
                PaintPipe pipe;
                re.initPipe(&pipe, 0, 0, re.getFillPattern(), nullptr, opacityByte(alpha), true, false);
                for (int j = 0; j < glyph.h; ++j) {
                    for (int i = 0; i < glyph.w; ++i) {
                        const int x = 5 + i, y = 2 + j;
                        const uint8_t shape = coverage[size_t(j) * glyph.w + i];
                        if (shape == 0 || (clipped && (x < 10 || x >= 40 || y >= 12))) continue;
                        re.pipeSetXY(&pipe, x, y);
                        pipe.shape = shape;
                        (re.*pipe.runFunction)(&pipe);
                    }
                }
                ASSERT_EQ(pixels(painted), pixels(expected));
            }
        }
    }
}

// Flattening a page onto its paper colour makes each byte
// div255(p * a + (255 - a) * paper): every alpha, in runs of 32 untouched
// pixels (holding the paper colour, and not), of opaque ones, and mixed,
// at every offset of a row whose width is no multiple of 8; the alpha
// plane is opaque afterwards.
TEST(PaintPipe, BackgroundCompositeBlendsEachPixelOverThePaper) {
    const int w = 141, h = 9;
    const RasterColor paper{{250, 23, 140, 0}};
    std::mt19937 rng(5);
    for (PixelMode mode : {PixelMode::Gray8, PixelMode::Rgb24, PixelMode::Bgr24}) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode));
        const int n = mode == PixelMode::Gray8 ? 1 : 3;
        const bool bgr = mode == PixelMode::Bgr24;
        RasterBitmap page(w, h, 1, mode, 1, 1);
        fillRandom(page, rng);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = page.getFirstRow() + int64_t(y) * page.getRowStride();
            uint8_t* alpha = page.getAlphaPlane() + int64_t(y) * w;
            // Row 0: all of it untouched paper; row 1: untouched, colours
            // changed; row 2: opaque; the others random by the fill.
            if (y <= 2) std::memset(alpha, y == 2 ? 255 : 0, size_t(w));
            if (y == 0) {
                for (int x = 0; x < w; ++x) {
                    for (int k = 0; k < n; ++k) row[n * x + k] = paper.c[n == 1 ? 0 : bgr ? 2 - k : k];
                }
            }
            // A run of 40 untouched pixels of paper in a random row.
            if (y == 5) {
                std::memset(alpha + 37, 0, 40);
                for (int x = 37; x < 77; ++x) {
                    for (int k = 0; k < n; ++k) row[n * x + k] = paper.c[n == 1 ? 0 : bgr ? 2 - k : k];
                }
            }
        }
        std::vector<uint8_t> expected(size_t(page.getRowStride()) * h);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = page.getFirstRow() + int64_t(y) * page.getRowStride();
            const uint8_t* alpha = page.getAlphaPlane() + int64_t(y) * w;
            uint8_t* out = expected.data() + size_t(y) * page.getRowStride();
            std::memcpy(out, row, size_t(page.getRowStride()));
            for (int x = 0; x < w; ++x) {
                const int a = alpha[x];
                for (int k = 0; k < n; ++k) {
                    const int c = paper.c[n == 1 ? 0 : bgr ? 2 - k : k];
                    out[n * x + k] = uint8_t(div255(row[n * x + k] * a + (255 - a) * c));
                }
            }
        }
        Rasterizer r(&page, true, nullptr);
        r.compositeBackground(paper);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = page.getFirstRow() + int64_t(y) * page.getRowStride();
            ASSERT_EQ(std::vector<uint8_t>(row, row + n * w),
                      std::vector<uint8_t>(expected.data() + size_t(y) * page.getRowStride(),
                                           expected.data() + size_t(y) * page.getRowStride() + n * w))
                << "row " << y;
        }
        EXPECT_EQ(std::vector<uint8_t>(page.getAlphaPlane(), page.getAlphaPlane() + size_t(w) * h),
                  std::vector<uint8_t>(size_t(w) * h, 255));
    }
}
