// The imaging kit's PNG settings against libpng's defaults on rendered
// pages: each BMP file named on the command line is loaded by the kit and
// encoded to memory-backed temporary files alternately by the kit (one Sub
// filter, deflate level 3) and by libpng with its defaults (every filter
// tried on every row, level 6). Prints each page's times and sizes and the
// totals' ratios (kit / defaults). Run pinned to one core:
//
//   taskset -c 2 PngSettingsBench [-n RUNS] page.bmp...
#include "imagekit/KitImage.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using imagekit::KitImage;

namespace {

// libpng at its defaults, as a program that sets nothing would write.
bool writeDefaultPng(const KitImage& image, FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < image.height(); ++y) png_write_row(png, image.topRow(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Seconds and bytes of one encoding into a fresh temporary file.
template <typename Encode>
bool timed(Encode encode, double* seconds, long* bytes) {
    FILE* file = std::tmpfile();
    if (!file) return false;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = encode(file);
    std::fflush(file);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *bytes = std::ftell(file);
    std::fclose(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, arg = 1;
    if (argc > 2 && std::strcmp(argv[1], "-n") == 0) {
        runs = std::max(1, std::atoi(argv[2]));
        arg = 3;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: PngSettingsBench [-n RUNS] page.bmp...\n");
        return 2;
    }
    double kitTotal = 0, defTotal = 0;
    long kitBytes = 0, defBytes = 0;
    std::printf("%-40s %9s %9s %10s %10s\n", "page", "kit s", "default s", "kit bytes", "def bytes");
    for (; arg < argc; ++arg) {
        KitImage image;
        if (!image.load(argv[arg], imagekit::KitFormatBmp) || image.bpp() != 24) {
            std::fprintf(stderr, "%s: not a 24-bit BMP (%s)\n", argv[arg], image.lastError().c_str());
            return 1;
        }
        std::vector<double> kit, def;
        long kb = 0, db = 0;
        for (int r = 0; r < runs; ++r) {
            double s;
            if (!timed([&](FILE* f) { return image.encode(f, imagekit::KitFormatPng); }, &s, &kb)) return 1;
            kit.push_back(s);
            if (!timed([&](FILE* f) { return writeDefaultPng(image, f); }, &s, &db)) return 1;
            def.push_back(s);
        }
        std::sort(kit.begin(), kit.end());
        std::sort(def.begin(), def.end());
        const double k = kit[kit.size() / 2], d = def[def.size() / 2];
        kitTotal += k;
        defTotal += d;
        kitBytes += kb;
        defBytes += db;
        std::string name = argv[arg];
        if (name.size() > 40) name = name.substr(name.size() - 40);
        std::printf("%-40s %9.4f %9.4f %10ld %10ld\n", name.c_str(), k, d, kb, db);
    }
    std::printf("total: kit %.3f s, defaults %.3f s: %.2fx faster; sizes kit / defaults %.3f\n", kitTotal,
                defTotal, defTotal / kitTotal, double(kitBytes) / double(defBytes));
    return 0;
}
