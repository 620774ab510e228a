// JPEG files through libjpeg-turbo: grey for grey-ramp images, YCbCr from RGB
// otherwise, at the image's JPEG quality; the codec option asks for
// optimised entropy coding and progressive encoding. The resolution goes
// into the JFIF header in dots per inch.
#include "imagekit/codecs/KitCodecs.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace imagekit {

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void jpegSilent(j_common_ptr, int) {}

uint16_t density(int dpi) { return static_cast<uint16_t>(dpi < 1 ? 1 : dpi > 65535 ? 65535 : dpi); }

// Kept free of C++ objects with destructors: libjpeg leaves by longjmp.
bool writeJpeg(KitImage& image, FILE* file, jpeg_compress_struct& cinfo, JpegError& err, uint8_t* row,
               bool grey) {
    if (setjmp(err.jump)) return false;
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(image.width());
    cinfo.image_height = static_cast<JDIMENSION>(image.height());
    // A 24-bit image is handed over in its own blue-green-red order, row by
    // row from the pixels, without a converted copy of each row.
    const bool bgr = !grey && image.bpp() == 24;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : bgr ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    int quality = image.jpegQuality();
    jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
    uint32_t options = image.codecOption(KitFormatJpg);
    if (options & kJpegOptimize) cinfo.optimize_coding = TRUE;
    if (options & kJpegProgressive) jpeg_simple_progression(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = density(image.xDpi());
    cinfo.Y_density = density(image.yDpi());
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < image.height(); ++y) {
        JSAMPROW rows[1] = {row};
        if (bgr) {
            // libjpeg only reads the rows it is given.
            rows[0] = const_cast<JSAMPROW>(image.topRow(y));
        } else if (grey) {
            rowAsGrey(image, y, row);
        } else {
            rowAsRgb(image, y, row);
        }
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

bool encodeJpeg(KitImage& image, FILE* file) {
    if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION) {
        return image.fail("Image too large for JPEG");
    }
    bool grey = image.isGrey();
    std::vector<uint8_t> row(static_cast<size_t>(image.width()) * 3);
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = jpegErrorExit;
    err.manager.emit_message = jpegSilent;
    jpeg_create_compress(&cinfo);
    bool ok = writeJpeg(image, file, cinfo, err, row.data(), grey);
    jpeg_destroy_compress(&cinfo);
    return ok ? true : image.fail(std::string("JPEG: ") + err.message);
}

}  // namespace imagekit
