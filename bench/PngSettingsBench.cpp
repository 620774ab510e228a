// The imaging kit's PNG settings on rendered pages: each BMP file named on
// the command line is loaded by the kit and encoded to temporary files
// alternately by the kit (unfiltered rows, deflate level 3) and by libpng
// with the settings the kit used before (every row through the Sub filter,
// level 3). Prints each page's times and sizes, and, for a page given as
// page.bmp=reference.png, the size of that reference file (mutool's PNG of
// the same page) and the ratio; then the totals and the median of the
// per-page size ratios. Run pinned to one core:
//
//   taskset -c 2 PngSettingsBench [-n RUNS] page.bmp[=reference.png]...
#include "imagekit/KitImage.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using imagekit::KitImage;

namespace {

// Every row through the Sub filter at deflate level 3.
bool writeSubPng(const KitImage& image, FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 3);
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, arg = 1;
    if (argc > 2 && std::strcmp(argv[1], "-n") == 0) {
        runs = std::max(1, std::atoi(argv[2]));
        arg = 3;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: PngSettingsBench [-n RUNS] page.bmp[=reference.png]...\n");
        return 2;
    }
    double kitTotal = 0, subTotal = 0;
    long kitBytes = 0, subBytes = 0, refBytes = 0, kitBytesWithRef = 0;
    std::vector<double> refRatios;
    std::printf("%-34s %8s %8s %10s %10s %10s %7s\n", "page", "kit s", "sub s", "kit bytes", "sub bytes",
                "ref bytes", "kit/ref");
    for (; arg < argc; ++arg) {
        std::string page = argv[arg], reference;
        const size_t eq = page.find('=');
        if (eq != std::string::npos) {
            reference = page.substr(eq + 1);
            page.resize(eq);
        }
        KitImage image;
        if (!image.load(page.c_str(), imagekit::KitFormatBmp) || image.bpp() != 24) {
            std::fprintf(stderr, "%s: not a 24-bit BMP (%s)\n", page.c_str(), image.lastError().c_str());
            return 1;
        }
        std::vector<double> kit, sub;
        long kb = 0, sb = 0;
        for (int r = 0; r < runs; ++r) {
            double s;
            if (!timed([&](FILE* f) { return image.encode(f, imagekit::KitFormatPng); }, &s, &kb)) return 1;
            kit.push_back(s);
            if (!timed([&](FILE* f) { return writeSubPng(image, f); }, &s, &sb)) return 1;
            sub.push_back(s);
        }
        const double k = median(kit), d = median(sub);
        kitTotal += k;
        subTotal += d;
        kitBytes += kb;
        subBytes += sb;
        std::string name = page;
        if (name.size() > 34) name = name.substr(name.size() - 34);
        struct stat st {};
        if (!reference.empty() && stat(reference.c_str(), &st) == 0 && st.st_size > 0) {
            refBytes += long(st.st_size);
            kitBytesWithRef += kb;
            refRatios.push_back(double(kb) / double(st.st_size));
            std::printf("%-34s %8.4f %8.4f %10ld %10ld %10ld %7.3f\n", name.c_str(), k, d, kb, sb, long(st.st_size),
                        refRatios.back());
        } else {
            std::printf("%-34s %8.4f %8.4f %10ld %10ld %10s %7s\n", name.c_str(), k, d, kb, sb, "-", "-");
        }
    }
    std::printf("total: kit %.3f s, Sub filter %.3f s: time kit / Sub %.3f; sizes kit / Sub %.3f\n", kitTotal,
                subTotal, kitTotal / subTotal, double(kitBytes) / double(subBytes));
    if (!refRatios.empty()) {
        std::printf("against the reference files: sizes kit / reference %.3f in total, median per page %.3f\n",
                    double(kitBytesWithRef) / double(refBytes), median(refRatios));
    }
    return 0;
}
