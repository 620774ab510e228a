// Scan conversion of large paths: a page of text-like outlines (many small
// closed curves) and a page of line art (long thin strokes crossing the
// page), converted to anti-aliased rows and to plain spans. Reports spans per
// second (sample-row spans for the anti-aliased runs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "raster/scan/FlattenedPath.h"
#include "raster/RasterBitmap.h"
#include "raster/scan/RasterPath.h"
#include "raster/scan/SpanScanner.h"

namespace {

constexpr int kPageWidth = 2480;  // A4 at 300 dpi
constexpr int kPageHeight = 3508;
const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// Draws four cubic curves, one for each quarter, with the control points at k times the radius.
// reverse negates only the vertical offsets, so the contour starts at the same point but runs the
// other way round: with radii 6.5 and 8 the first quarter ends at cy - 8 instead of cy + 8. Under
// a nonzero winding rule a reversed inner contour cancels the outer one and leaves a hole.
void addEllipse(RasterPath& p, double cx, double cy, double rx, double ry, bool reverse) {
    const double k = 0.5523;
    const double s = reverse ? -1 : 1;
    p.moveTo(cx + rx, cy);
    p.curveTo(cx + rx, cy + s * k * ry, cx + k * rx, cy + s * ry, cx, cy + s * ry);
    p.curveTo(cx - k * rx, cy + s * ry, cx - rx, cy + s * k * ry, cx - rx, cy);
    p.curveTo(cx - rx, cy - s * k * ry, cx - k * rx, cy - s * ry, cx, cy - s * ry);
    p.curveTo(cx + k * rx, cy - s * ry, cx + rx, cy - s * k * ry, cx + rx, cy);
    p.close(false);
}

// Lines of 'o'-like glyphs (an outer and an inner contour) and stems, 40
// pixels high, as a page of 12-point text at 300 dpi.
std::unique_ptr<RasterPath> textPage() {
    auto p = std::make_unique<RasterPath>();
    // The margins of 100 leave 67 lines (y from 100 to 3400) of 95 positions each (x from 100 to
    // 2356).
    for (double y = 100; y < kPageHeight - 100; y += 50) {
        for (double x = 100; x < kPageWidth - 100; x += 24) {
            if (int(x) % 3 == 0) {
                p->moveTo(x, y - 15);
                p->lineTo(x + 3.5, y - 15);
                p->lineTo(x + 3.5, y + 15);
                p->lineTo(x, y + 15);
                p->close(false);
            } else {
                addEllipse(*p, x + 10, y, 10, 11, false);
                addEllipse(*p, x + 10, y, 6.5, 8, true);
            }
        }
    }
    return p;
}

// Thin quadrilaterals 100 to 600 pixels long at random angles: the outlines
// of stroked lines.
std::unique_ptr<RasterPath> lineArtPage() {
    auto p = std::make_unique<RasterPath>();
    std::mt19937 rng(7);
    // Only the start point is sure to be on the page; the far end may lie up to 600 pixels beyond
    // an edge, so the scanner also meets segments that leave its row range.
    std::uniform_real_distribution<double> px(0, kPageWidth), py(0, kPageHeight);
    std::uniform_real_distribution<double> angle(0, 6.2832), length(100, 600);
    for (int i = 0; i < 1000; ++i) {
        // The declarators are evaluated from left to right, so the generator is drawn from in a
        // fixed order. With the fixed seed this repeats the same page on each run; reordering the
        // names would change the workload.
        const double x0 = px(rng), y0 = py(rng), a = angle(rng), l = length(rng);
        const double x1 = x0 + l * std::cos(a), y1 = y0 + l * std::sin(a);
        const double len = std::hypot(x1 - x0, y1 - y0) + 1e-9;
        // The unit normal scaled to 0.75 on either side makes the outline 1.5 pixels wide. A
        // horizontal line (a = 0) gets nx = 0 and ny = 0.75, so its long edges lie at y0 + 0.75
        // and y0 - 0.75.
        const double nx = -(y1 - y0) / len * 0.75, ny = (x1 - x0) / len * 0.75;
        p->moveTo(x0 + nx, y0 + ny);
        p->lineTo(x1 + nx, y1 + ny);
        p->lineTo(x1 - nx, y1 - ny);
        p->lineTo(x0 - nx, y0 - ny);
        p->close(false);
    }
    return p;
}

// Drains each row in ascending order until nextSpan reports no more. rows must agree with the row
// range the scanner was built for.
int64_t countSpans(SpanScanner& s, int rows) {
    int64_t n = 0;
    int x0, x1;
    for (int y = 0; y < rows; ++y) {
        while (s.nextSpan(y, &x0, &x1)) ++n;
    }
    return n;
}

void scanAA(benchmark::State& state, std::unique_ptr<RasterPath> (*make)()) {
    auto path = make();
    // Curves are flattened once, outside the timed loop, so the figures cover copying, sorting and
    // scanning only.
    FlattenedPath flat(*path, kIdentity, 1.0, true);
    // Scaling has to come before the copies below, whose scanners count four sample rows to a page
    // row: 14032 rows for 3508.
    flat.aaScale();
    // Holds one page row at a time, as 4 x 4 one-bit samples per pixel (9920 x 4), and is used
    // again for each row.
    RasterBitmap buffer(4 * kPageWidth, 4, 1, PixelMode::Bilevel, 0, 1);
    int64_t spans = 0;
    {
        // An untimed pass counts the sample-row spans, since the timed loop renders whole rows and
        // never sees single spans.
        FlattenedPath sorted(flat);
        sorted.sort();
        SpanScanner s(&sorted, false, 0, 4 * kPageHeight - 1);
        spans = countSpans(s, 4 * kPageHeight);
    }
    for (auto _ : state) {
        // sort() changes the path in place, so each iteration starts from a fresh unsorted copy;
        // otherwise later iterations would time the sorting of sorted data.
        FlattenedPath work(flat);
        work.sort();
        SpanScanner scanner(&work, false, 0, 4 * kPageHeight - 1);
        int x0, x1;
        for (int y = 0; y < kPageHeight; ++y) scanner.renderAALine(&buffer, &x0, &x1, y);
        benchmark::DoNotOptimize(buffer.getFirstRow());
    }
    state.counters["segments"] = flat.getSegmentCount();
    state.counters["spans/s"] =
        benchmark::Counter(double(spans) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Works without aaScale(), so rows here are page rows. Spans are added up inside the timed loop,
// and the total goes to the counter without the multiplication by iterations that scanAA needs.
void scanSpans(benchmark::State& state, std::unique_ptr<RasterPath> (*make)()) {
    auto path = make();
    FlattenedPath flat(*path, kIdentity, 1.0, true);
    int64_t spans = 0;
    for (auto _ : state) {
        FlattenedPath work(flat);
        work.sort();
        SpanScanner scanner(&work, false, 0, kPageHeight - 1);
        spans += countSpans(scanner, kPageHeight);
    }
    state.counters["segments"] = flat.getSegmentCount();
    state.counters["spans/s"] = benchmark::Counter(double(spans), benchmark::Counter::kIsRate);
}

void BM_TextAA(benchmark::State& s) { scanAA(s, textPage); }
void BM_LineArtAA(benchmark::State& s) { scanAA(s, lineArtPage); }
void BM_TextSpans(benchmark::State& s) { scanSpans(s, textPage); }
void BM_LineArtSpans(benchmark::State& s) { scanSpans(s, lineArtPage); }

}  // namespace

BENCHMARK(BM_TextAA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineArtAA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineArtSpans)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
