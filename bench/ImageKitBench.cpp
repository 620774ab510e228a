// The imaging kit on an A4 page at 300 dpi (2480 x 3508) that holds a photo
// everywhere: colour reduction, resampling, turns and a few encoders.
#include "imagekit/KitImage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

using imagekit::KitColor;
using imagekit::KitImage;

namespace {

// The seed is fixed, so every call paints the same page and runs stay comparable.
void makePage(KitImage& image) {
    const int w = 2480, h = 3508;
    image.create(w, h, 24);
    uint32_t seed = 1;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = image.mutableTopRow(y);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The gradient reaches 254 and the noise adds up to 31, so sums past 255 wrap: 254 +
            // 31 = 285 becomes 29, a hard edge near the right side.
            row[x * 3] = static_cast<uint8_t>((x * 255 / w + (seed >> 20) % 32) & 255);
            row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / h + (seed >> 12) % 32) & 255);
            // Stays within 8 to 248, so it needs no mask.
            row[x * 3 + 2] = static_cast<uint8_t>(128 + 120 * std::sin((x + y) * 0.01));
        }
    }
}

void BM_Reduce(benchmark::State& state) {
    int bpp = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The reduction changes the image, so each pass needs a fresh page, painted with the clock
        // stopped.
        state.PauseTiming();
        KitImage image;
        makePage(image);
        state.ResumeTiming();
        KitColor palette[256];
        // 4 bits ask for 16 colours and 8 bits for 256, which just fills the palette array; a
        // larger depth would overrun it.
        int n = image.quantize(1 << bpp, bpp == 8 ? 7 : 8, palette);
        image.decreaseBpp(bpp, false, palette, n);
    }
}
BENCHMARK(BM_Reduce)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_Resample(benchmark::State& state) {
    KitImage page;
    makePage(page);
    for (auto _ : state) {
        KitImage image;
        image.create(page.width(), page.height(), 24);
        // One block copy of all rows, which relies on both images having the same stride. It runs
        // inside the timed loop and counts in the result.
        std::copy(page.storedRow(0), page.storedRow(0) + static_cast<size_t>(page.stride()) * page.height(),
                  image.mutableStoredRow(0));
        // Height follows the A4 ratio in integers: 1240 gives 1753, 3000 gives 4242.
        image.resample(static_cast<int>(state.range(0)), static_cast<int>(state.range(0) * 1414 / 1000), 0);
    }
}
BENCHMARK(BM_Resample)->Arg(1240)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    KitImage image;
    makePage(image);
    int format = static_cast<int>(state.range(0));
    image.setCodecOption(imagekit::kTiffLzw, imagekit::KitFormatTif);
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/imagekit_bench.out";
    // Each pass writes the same path again, so file output is timed along with encoding.
    for (auto _ : state) image.save(path.c_str(), format);
    std::remove(path.c_str());
}
BENCHMARK(BM_Save)
    ->Arg(imagekit::KitFormatPng)
    ->Arg(imagekit::KitFormatJpg)
    ->Arg(imagekit::KitFormatTif)
    ->Arg(imagekit::KitFormatJp2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
