// PNG files through libpng: RGB for 24-bit images, grey for grey-ramp
// images, indexed colour otherwise, with the resolution in a pHYs chunk.
//
// PngSettings (KitCodecs.h) holds the filter choice and zlib's parameters;
// its defaults are what encodePng uses, chosen by the settings benchmark
// (bench/PngSettingsBench.cpp, run by `bench/pagebench.py png --levels`) over
// pages 1-2 of every corpus file rendered at 150 dpi, against mutool's files
// of the same pages (which deflate unfiltered rows at zlib's level 6):
// - Rows unfiltered. Rendered pages are paper, runs of flat colour and
//   anti-aliased marks that repeat along a row, which deflate matches as
//   they are; choosing each row's filter by the smallest sum of magnitudes
//   (libpng's choice, or ours with flat rows unfiltered) made the median page
//   no smaller and took 1.7 (ours) to 2.4 (libpng's) times as long; it pays
//   only on photographs.
// - zlib's level 6 with memory level 5: the median page 0.97 of mutool's
//   size, larger on one page in eight, in a little less time than level 6
//   with zlib's default memory level (smaller hash tables; levels 4 and 5
//   are no faster for larger files). Levels 1 to 3 match without lazy
//   evaluation and, on long runs of paper, at far distances: files one and
//   a half to three times as large. The former settings (level 3, and
//   run-length matching for a page that is nine rows in ten paper, which
//   codes the few lines of text on it without matches) wrote the median page
//   at 1.10 of mutool's size, and such a page at up to 3.8 times.
#include "imagekit/codecs/KitCodecs.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <csetjmp>

namespace imagekit {

namespace {

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_color palette[256];
    char message[200] = "PNG encoding failed";
};

void pngError(png_structp png, png_const_charp text) {
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "PNG: %s", text);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Whether row y is of one colour throughout; n bytes a pixel (1 or 3).
bool plainRow(const KitImage& image, int y, int n) {
    // Each pixel equals the next exactly when the row equals itself
    // shifted by one pixel.
    const uint8_t* row = image.topRow(y);
    return std::memcmp(row, row + n, size_t(image.width() - 1) * size_t(n)) == 0;
}

// Whether nine rows in ten are of one colour throughout (a page that is
// nearly all paper). Only for 8- and 24-bit rows.
bool mostlyPlainRows(const KitImage& image) {
    const int n = image.bpp() / 8;
    if (n != 1 && n != 3) return false;
    const int w = image.width(), h = image.height();
    if (w < 1) return false;
    int plain = 0;
    for (int y = 0; y < h; ++y) {
        if (plainRow(image, y, n)) ++plain;
    }
    return h > 0 && int64_t(plain) * 10 >= int64_t(h) * 9;
}

// The magnitude of a filtered byte taken as a signed difference, the usual
// measure of how well a filter predicts a row.
inline unsigned magnitude(unsigned v) {
    v &= 0xFF;
    return v < 128 ? v : 256 - v;
}

inline unsigned paethPredictor(unsigned a, unsigned b, unsigned c) {
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The sum of magnitudes of row `cur` (n bytes, bpp bytes a pixel) under one
// PNG filter over `prior` (a row of zeros before the first row); stops
// once it exceeds `limit`. The filters predict each byte from bytes of the
// same channel, so rows in blue, green, red order give the sums of the same
// rows in red, green, blue.
size_t filterSum(int filter, const uint8_t* cur, const uint8_t* prior, size_t n, size_t bpp, size_t limit) {
    size_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned a = i >= bpp ? cur[i - bpp] : 0, b = prior ? prior[i] : 0;
        unsigned predicted = 0;
        switch (filter) {
            case PNG_FILTER_SUB: predicted = a; break;
            case PNG_FILTER_UP: predicted = b; break;
            case PNG_FILTER_AVG: predicted = (a + b) >> 1; break;
            case PNG_FILTER_PAETH: predicted = paethPredictor(a, b, i >= bpp && prior ? prior[i - bpp] : 0); break;
            default: break;
        }
        sum += magnitude(cur[i] - predicted);
        if (sum > limit) break;
    }
    return sum;
}

// The filter for row y among the mask's: none for a row of one colour
// (deflate codes its run in a few bytes, where a filter against the row
// above would turn it into that row's differences), otherwise the one with
// the smallest sum of magnitudes.
int chooseRowFilter(const KitImage& image, int y, int mask) {
    const size_t bpp = size_t(image.bpp() / 8);
    const size_t n = size_t(image.width()) * bpp;
    if ((mask & PNG_FILTER_NONE) && plainRow(image, y, int(bpp))) return PNG_FILTER_NONE;
    const uint8_t* cur = image.topRow(y);
    const uint8_t* prior = y > 0 ? image.topRow(y - 1) : nullptr;
    int best = 0;
    size_t bestSum = SIZE_MAX;
    for (int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH}) {
        if (!(mask & filter)) continue;
        const size_t sum = filterSum(filter, cur, prior, n, bpp, bestSum);
        if (sum < bestSum) {
            bestSum = sum;
            best = filter;
        }
    }
    return best ? best : PNG_FILTER_NONE;
}

// Kept free of C++ objects with destructors: libpng leaves by longjmp.
bool writePng(KitImage& image, FILE* file, const PngSettings& settings, PngState& state) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_init_io(state.png, file);
    int colorType = image.bpp() == 24 ? PNG_COLOR_TYPE_RGB
                    : image.isGrey()  ? PNG_COLOR_TYPE_GRAY
                                      : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(state.png, state.info, static_cast<png_uint_32>(image.width()),
                 static_cast<png_uint_32>(image.height()), image.bpp() == 24 ? 8 : image.bpp(), colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < image.paletteSize(); ++i) {
            const KitColor& c = image.palette()[i];
            state.palette[i] = png_color{c.red, c.green, c.blue};
        }
        png_set_PLTE(state.png, state.info, state.palette, image.paletteSize());
    }
    png_set_pHYs(state.png, state.info, ppmFromDpi(image.xDpi()), ppmFromDpi(image.yDpi()), PNG_RESOLUTION_METER);
    // Filters predict levels: palette indices and packed pixels of fewer
    // than 8 bits stay unfiltered.
    const bool levels = image.bpp() == 24 || (image.bpp() == 8 && colorType == PNG_COLOR_TYPE_GRAY);
    const PngRowFilters filters = levels ? settings.filters : PngRowFilters::None;
    const int mask = settings.filterMask & PNG_ALL_FILTERS;
    // Chosen rows: libpng is given every filter of the mask before the first
    // row, so that it keeps the row above, and chooses that row itself (it
    // has no row above, where its choice and ours differ only for a flat
    // row); from the second row on it is given the one filter of the row.
    png_set_filter(state.png, PNG_FILTER_TYPE_BASE,
                   filters == PngRowFilters::None || mask == 0 ? PNG_FILTER_NONE : mask);
    png_set_compression_level(state.png, settings.level);
    int strategy = settings.strategy;
    if (strategy == kPngStrategyAuto) strategy = mostlyPlainRows(image) ? Z_RLE : Z_DEFAULT_STRATEGY;
    png_set_compression_strategy(state.png, strategy);
    png_set_compression_mem_level(state.png, settings.memLevel);
    png_set_compression_window_bits(state.png, settings.windowBits);
    png_set_compression_buffer_size(state.png, size_t(settings.bufferSize));
    png_write_info(state.png, state.info);
    if (image.bpp() == 24) png_set_bgr(state.png);
    const bool choose = filters == PngRowFilters::Chosen && mask != 0;
    for (int y = 0; y < image.height(); ++y) {
        if (choose && y > 0) png_set_filter(state.png, PNG_FILTER_TYPE_BASE, chooseRowFilter(image, y, mask));
        png_write_row(state.png, image.topRow(y));
    }
    png_write_end(state.png, state.info);
    return true;
}

}  // namespace

bool encodePng(KitImage& image, FILE* file) {
    return encodePngWith(image, file, PngSettings{});
}

bool encodePngWith(KitImage& image, FILE* file, const PngSettings& settings) {
    PngState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!state.png) return image.fail("Out of memory");
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_write_struct(&state.png, nullptr);
        return image.fail("Out of memory");
    }
    bool ok = writePng(image, file, settings, state);
    png_destroy_write_struct(&state.png, &state.info);
    return ok ? true : image.fail(state.message);
}

}  // namespace imagekit
