// The imaging kit's PNG settings on rendered pages: each BMP file named on
// the command line is loaded by the kit and encoded to temporary files
// alternately by the kit and with the settings it used before (libpng, every
// row unfiltered, zlib level 3, run-length matching for pages that are
// nearly all paper). Prints each page's times and sizes, and, for a page
// given as page.bmp=reference.png, the size of that reference file
// (mutool's PNG of the same page) and the ratio; then, per setting, the
// total time and size and the median of the per-page size ratios. With
// -levels it also encodes each page at every libdeflate level from 1 to 9,
// with every row unfiltered and with each row's filter chosen by the
// smallest sum of absolute differences. Run pinned to one core:
//
//   taskset -c 2 PngSettingsBench [-n RUNS] [-levels] page.bmp[=reference.png]...
#include "imagekit/KitImage.h"
#include "imagekit/codecs/KitCodecs.h"

#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using imagekit::KitImage;
using imagekit::PngSettings;

namespace {

// The kit's settings before: libpng, every row unfiltered, zlib level 3,
// and run-length matching when nine rows in ten are of one colour.
bool writeBeforePng(const KitImage& image, FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, imagekit::ppmFromDpi(image.xDpi()), imagekit::ppmFromDpi(image.yDpi()),
                 PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
    int plain = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.topRow(y);
        if (std::memcmp(row, row + 3, size_t(image.width() - 1) * 3) == 0) ++plain;
    }
    if (int64_t(plain) * 10 >= int64_t(image.height()) * 9) png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < image.height(); ++y) png_write_row(png, image.topRow(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Seconds and bytes of one encoding into a fresh temporary file; level 0
// stands for the settings before.
bool timed(KitImage& image, const PngSettings& settings, double* seconds, long* bytes) {
    FILE* file = std::tmpfile();
    if (!file) return false;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = settings.level == 0 ? writeBeforePng(image, file) : imagekit::encodePngWith(image, file, settings);
    std::fflush(file);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *bytes = std::ftell(file);
    std::fclose(file);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Page {
    std::string bmp, reference;
    long referenceBytes = 0;  // 0: none
};

// One setting's results over all pages.
struct Totals {
    Totals(const char* n, PngSettings s) : name(n), settings(s) {}
    const char* name;
    PngSettings settings;
    double seconds = 0;
    long bytes = 0, bytesWithRef = 0;
    std::vector<double> ratios;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, arg = 1;
    bool levels = false;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "-n") == 0 && arg + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++arg]));
        } else if (std::strcmp(argv[arg], "-levels") == 0) {
            levels = true;
        } else {
            break;
        }
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: PngSettingsBench [-n RUNS] [-levels] page.bmp[=reference.png]...\n");
        return 2;
    }
    std::vector<Page> pages;
    for (; arg < argc; ++arg) {
        Page page;
        page.bmp = argv[arg];
        const size_t eq = page.bmp.find('=');
        if (eq != std::string::npos) {
            page.reference = page.bmp.substr(eq + 1);
            page.bmp.resize(eq);
            struct stat st {};
            if (stat(page.reference.c_str(), &st) == 0) page.referenceBytes = long(st.st_size);
        }
        pages.push_back(page);
    }

    std::vector<Totals> settings;
    settings.emplace_back("kit", PngSettings{});
    settings.emplace_back("before", PngSettings{0, false});
    if (levels) {
        static char labels[18][24];
        for (int level = 1; level <= 9; ++level) {
            for (int adaptive = 0; adaptive < 2; ++adaptive) {
                char* label = labels[2 * (level - 1) + adaptive];
                std::snprintf(label, 24, "%s %d", adaptive ? "chosen" : "none", level);
                settings.emplace_back(label, PngSettings{level, adaptive != 0});
            }
        }
    } else {
        std::printf("%-34s %8s %8s %10s %10s %10s %7s %7s\n", "page", "kit s", "before s", "kit bytes",
                    "bef bytes", "ref bytes", "kit/ref", "bef/ref");
    }
    for (const Page& page : pages) {
        KitImage image;
        if (!image.load(page.bmp.c_str(), imagekit::KitFormatBmp) || image.bpp() != 24) {
            std::fprintf(stderr, "%s: not a 24-bit BMP (%s)\n", page.bmp.c_str(), image.lastError().c_str());
            return 1;
        }
        std::vector<std::vector<double>> times(settings.size());
        std::vector<long> bytes(settings.size());
        // One round first, not counted, so that no setting pays for the
        // page's first touches.
        for (size_t s = 0; s < settings.size(); ++s) {
            double t;
            if (!timed(image, settings[s].settings, &t, &bytes[s])) return 1;
        }
        for (int r = 0; r < runs; ++r) {
            for (size_t s = 0; s < settings.size(); ++s) {
                double t;
                if (!timed(image, settings[s].settings, &t, &bytes[s])) return 1;
                times[s].push_back(t);
            }
        }
        for (size_t s = 0; s < settings.size(); ++s) {
            Totals& t = settings[s];
            t.seconds += median(times[s]);
            t.bytes += bytes[s];
            if (page.referenceBytes > 0) {
                t.bytesWithRef += bytes[s];
                t.ratios.push_back(double(bytes[s]) / double(page.referenceBytes));
            }
        }
        if (levels) continue;
        std::string name = page.bmp;
        if (name.size() > 34) name = name.substr(name.size() - 34);
        if (page.referenceBytes > 0) {
            std::printf("%-34s %8.4f %8.4f %10ld %10ld %10ld %7.3f %7.3f\n", name.c_str(), median(times[0]),
                        median(times[1]), bytes[0], bytes[1], page.referenceBytes,
                        settings[0].ratios.back(), settings[1].ratios.back());
        } else {
            std::printf("%-34s %8.4f %8.4f %10ld %10ld %10s %7s %7s\n", name.c_str(), median(times[0]),
                        median(times[1]), bytes[0], bytes[1], "-", "-", "-");
        }
    }
    long refBytes = 0;
    for (const Page& page : pages) refBytes += page.referenceBytes;
    std::printf("%zu pages, %zu with a reference file\n", pages.size(), settings[0].ratios.size());
    std::printf("%-10s %9s %7s %12s %8s %12s %12s\n", "setting", "seconds", "time/1", "bytes", "size/1",
                "total/ref", "median/ref");
    for (const Totals& t : settings) {
        const double larger = double(std::count_if(t.ratios.begin(), t.ratios.end(), [](double r) { return r > 1; }));
        std::printf("%-10s %9.3f %7.3f %12ld %8.3f %12.3f %12.3f  (larger on %.0f%% of pages)\n", t.name,
                    t.seconds, t.seconds / settings[0].seconds, t.bytes, double(t.bytes) / double(settings[0].bytes),
                    refBytes > 0 ? double(t.bytesWithRef) / double(refBytes) : 0.0, median(t.ratios),
                    t.ratios.empty() ? 0.0 : 100.0 * larger / double(t.ratios.size()));
    }
    return 0;
}
