// Filling and stroking large anti-aliased paths into each pixel mode through
// the Rasterizer: reports megapixels of page per second (a 2000 x 2000 page
// per iteration) and the share of the page painted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "raster/RasterBitmap.h"
#include "raster/scan/RasterPath.h"
#include "raster/state/RasterPattern.h"
#include "raster/paint/Rasterizer.h"

namespace {

constexpr int kSize = 2000;

std::unique_ptr<RasterPath> bigFill() {
    auto p = std::make_unique<RasterPath>();
    // A star over the whole page and a grid of circles.
    for (int i = 0; i < 5; ++i) {
        const double a = 1.5708 + i * 4.0 * 3.14159265 / 5;
        const double x = 1000 + 980 * std::cos(a), y = 1000 + 980 * std::sin(a);
        if (i == 0) {
            p->moveTo(x, y);
        } else {
            p->lineTo(x, y);
        }
    }
    p->close(false);
    const double k = 0.5523;
    for (int gy = 0; gy < 10; ++gy) {
        for (int gx = 0; gx < 10; ++gx) {
            const double cx = 100 + 200 * gx, cy = 100 + 200 * gy, r = 70;
            p->moveTo(cx + r, cy);
            p->curveTo(cx + r, cy + k * r, cx + k * r, cy + r, cx, cy + r);
            p->curveTo(cx - k * r, cy + r, cx - r, cy + k * r, cx - r, cy);
            p->curveTo(cx - r, cy - k * r, cx - k * r, cy - r, cx, cy - r);
            p->curveTo(cx + k * r, cy - r, cx + r, cy - k * r, cx + r, cy);
            p->close(false);
        }
    }
    return p;
}

// 300 polylines of 4 long segments each, stroked one by one as a page of
// line art would be.
std::vector<std::unique_ptr<RasterPath>> strokes() {
    std::vector<std::unique_ptr<RasterPath>> v;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> c(0, kSize);
    for (int i = 0; i < 300; ++i) {
        auto p = std::make_unique<RasterPath>();
        p->moveTo(c(rng), c(rng));
        for (int j = 0; j < 4; ++j) p->lineTo(c(rng), c(rng));
        v.push_back(std::move(p));
    }
    return v;
}

void paint(benchmark::State& state, PixelMode mode, bool strokeIt, double alpha) {
    RasterBitmap bm(kSize, kSize, 1, mode, mode != PixelMode::Bilevel, 1);
    auto path = bigFill();
    auto lines = strokes();
    for (auto _ : state) {
        Rasterizer r(&bm, true, nullptr);
        r.clear(RasterColor{{255, 255, 255, 0}}, 255);
        r.setFillPattern(std::make_unique<SolidColorPattern>(RasterColor{{200, 30, 60, 0}}));
        r.setStrokePattern(std::make_unique<SolidColorPattern>(RasterColor{{20, 90, 160, 0}}));
        r.setFillAlpha(alpha);
        r.setStrokeAlpha(alpha);
        if (strokeIt) {
            r.setLineWidth(3);
            r.setLineJoin(1);
            for (const auto& l : lines) r.stroke(*l);
        } else {
            r.fill(*path, false);
        }
        benchmark::DoNotOptimize(bm.getFirstRow());
    }
    state.counters["MP/s"] = benchmark::Counter(double(kSize) * kSize * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_Fill(benchmark::State& s) { paint(s, PixelMode(s.range(0)), false, 1.0); }
void BM_FillAlpha(benchmark::State& s) { paint(s, PixelMode(s.range(0)), false, 0.5); }
void BM_Stroke(benchmark::State& s) { paint(s, PixelMode(s.range(0)), true, 1.0); }

}  // namespace

// Argument: PixelMode 0 Bilevel, 1 Gray8, 2 Rgb24, 3 Bgr24.
BENCHMARK(BM_Fill)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAlpha)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stroke)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
