// PNG files through libpng: RGB for 24-bit images, grey for grey-ramp
// images, indexed colour otherwise, with the resolution in a pHYs chunk.
//
// Rows are left unfiltered and deflated at level 3. Rendered pages are mostly
// runs of one colour and anti-aliased edges, which deflate's matching takes
// as they are: a Sub filter makes such files about a tenth larger, and
// libpng's defaults (all five filters tried on every row, level 6) take
// about three times as long for files no smaller. Unfiltered rows at level
// 3 give files the size of other renderers' (which deflate unfiltered rows
// at level 6) in the time the Sub filter took. A page that is nearly all
// paper is the exception: deflate's fast levels match its long runs far
// back (long distance codes), so its file would be twice as large; such a
// page is deflated by run-length matching, which codes each run at
// distance one.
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

// Whether nine rows in ten are of one colour throughout (a page that is
// nearly all paper). Only for 8- and 24-bit rows.
bool mostlyPlainRows(const KitImage& image) {
    const int n = image.bpp() / 8;
    if (n != 1 && n != 3) return false;
    const int w = image.width(), h = image.height();
    if (w < 1) return false;
    int plain = 0;
    for (int y = 0; y < h; ++y) {
        // Each pixel equals the next exactly when the row equals itself
        // shifted by one pixel.
        const uint8_t* row = image.topRow(y);
        if (std::memcmp(row, row + n, size_t(w - 1) * size_t(n)) == 0) ++plain;
    }
    return h > 0 && int64_t(plain) * 10 >= int64_t(h) * 9;
}

// Kept free of C++ objects with destructors: libpng leaves by longjmp.
bool writePng(KitImage& image, FILE* file, PngState& state) {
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
    png_set_filter(state.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(state.png, 3);
    if (mostlyPlainRows(image)) png_set_compression_strategy(state.png, Z_RLE);
    png_write_info(state.png, state.info);
    if (image.bpp() == 24) png_set_bgr(state.png);
    for (int y = 0; y < image.height(); ++y) png_write_row(state.png, image.topRow(y));
    png_write_end(state.png, state.info);
    return true;
}

}  // namespace

bool encodePng(KitImage& image, FILE* file) {
    PngState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!state.png) return image.fail("Out of memory");
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_write_struct(&state.png, nullptr);
        return image.fail("Out of memory");
    }
    bool ok = writePng(image, file, state);
    png_destroy_write_struct(&state.png, &state.info);
    return ok ? true : image.fail(state.message);
}

}  // namespace imagekit
