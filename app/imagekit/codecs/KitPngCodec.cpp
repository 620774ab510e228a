// PNG files through libpng: RGB for 24-bit images, grey for grey-ramp
// images, indexed colour otherwise, with the resolution in a pHYs chunk.
//
// Colour and grey rows are filtered with Sub alone and deflated at level 3. libpng's
// defaults (all five filters tried on every row, level 6) take about three
// times as long on rendered pages and make files no smaller: pages are
// mostly runs of one colour, which Sub turns into runs of zeros.
#include "imagekit/codecs/KitCodecs.h"

#include <png.h>

#include <cmath>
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
    // Palette indices and packed pixels gain nothing from a filter (libpng
    // leaves them unfiltered too).
    const bool filtered = colorType != PNG_COLOR_TYPE_PALETTE && image.bpp() >= 8;
    png_set_filter(state.png, PNG_FILTER_TYPE_BASE, filtered ? PNG_FILTER_SUB : PNG_FILTER_NONE);
    png_set_compression_level(state.png, 3);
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
