// pagerender: a developer tool that renders pages of a PDF file the way the
// converter does (the crop box on white paper, anti-aliased, 8-bit RGB) and
// writes each page N as OUTPREFIX-N.png. Not a product feature.
//
//   pagerender [-p PASSWORD] [-r DPI] [-f FIRST] [-l LAST] FILE OUTPREFIX
//
// An empty OUTPREFIX ("") renders the pages and writes nothing, so that the
// rendering alone can be timed.
// The password is tried as the owner and as the user password; the
// resolution defaults to 150 dpi. Exit code: 0 when every page was written,
// 1 when the document does not open, 2 for a usage error, 3 when some page
// failed (the others are still rendered).
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "OpenFailure.h"

#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/Memory.h"
#include "raster/RasterBitmap.h"
#include "raster/device/RasterDevice.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pagerender [-p PASSWORD] [-r DPI] [-f FIRST] [-l LAST] FILE OUTPREFIX\n");
    return 2;
}

bool parseNumber(const char* text, double low, double high, double* out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (!*text || *end || errno || !(v >= low && v <= high)) return false;
    *out = v;
    return true;
}

// Draws the page as the converter does: the crop box at the resolution, the
// page's own rotation, in printing mode (contents, then the annotations that
// print). False when there is no such page. A page drawn in part, because
// it needs too much work, is told on standard error.
bool drawPageContents(PdfDocument* document, int pageNumber, double dpi, RasterDevice* device) {
    if (pageNumber < 1 || pageNumber > document->pageCount()) return false;
    if (document->drawPage(device, pageNumber, {.resolutionX = dpi, .resolutionY = dpi}) ==
        PageDrawResult::InPart) {
        std::fprintf(stderr, "pagerender: page %d drawn in part: it needs too much work to draw\n",
                     pageNumber);
    }
    return true;
}

// Writes a top-down Bgr24 bitmap as an 8-bit RGB PNG file.
bool writePng(const std::string& path, const RasterBitmap* bitmap) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(bitmap->getWidth()), png_uint_32(bitmap->getHeight()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Unfiltered rows at zlib's level 3: fast, for comparing pixels. (The
    // converter's own PNG writer, app/imagekit/codecs/KitPngCodec.cpp,
    // makes smaller files; bench/pagebench.py png measures it.) libpng's
    // adaptive filter choice would try all five filters on every row and
    // cost more than the drawing.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_set_bgr(png);
    const uint8_t* row = bitmap->getFirstRow();
    for (int y = 0; y < bitmap->getHeight(); ++y) {
        png_write_row(png, row);
        row += bitmap->getRowStride();
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

int renderDocument(const char* fileName, const char* password, double dpi, long first, long last,
                   const char* prefix) {
    std::unique_ptr<ByteString> pw(password ? new ByteString(password) : nullptr);
    PdfDocument document(new ByteString(fileName), pw.get(), pw.get());
    if (!document.isOk()) {
        const std::string why = documentOpenFailure(fileName, password, password);
        std::fprintf(stderr, "pagerender: %s: the document does not open: %s\n", fileName, why.c_str());
        return 1;
    }
    const int pageCount = document.pageCount();
    if (last > pageCount) last = pageCount;
    const uint8_t white[3] = {255, 255, 255};
    RasterDevice device(PixelMode::Bgr24, 1, false, white, true, true);
    device.beginDocument(document.crossRefTable());
    int status = 0;
    for (long n = first; n <= last; ++n) {
        try {
            if (!drawPageContents(&document, static_cast<int>(n), dpi, &device)) {
                std::fprintf(stderr, "pagerender: page %ld: no such page\n", n);
                status = 3;
                continue;
            }
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "pagerender: page %ld: out of memory\n", n);
            status = 3;
            continue;
        }
        if (!*prefix) continue;
        const std::string path = std::string(prefix) + "-" + std::to_string(n) + ".png";
        if (!writePng(path, device.getBitmap())) {
            std::fprintf(stderr, "pagerender: page %ld: cannot write %s\n", n, path.c_str());
            status = 3;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const char* password = nullptr;
    double dpi = 150, first = 1, last = 0x7fffffff;
    int arg = 1;
    while (arg + 1 < argc && argv[arg][0] == '-' && argv[arg][1] && !argv[arg][2]) {
        const char option = argv[arg][1];
        const char* value = argv[arg + 1];
        bool ok = true;
        switch (option) {
            case 'p': password = value; break;
            case 'r': ok = parseNumber(value, 1, 10000, &dpi); break;
            case 'f': ok = parseNumber(value, 1, 0x7fffffff, &first); break;
            case 'l': ok = parseNumber(value, 1, 0x7fffffff, &last); break;
            default: ok = false; break;
        }
        if (!ok) return usage();
        arg += 2;
    }
    if (argc - arg != 2) return usage();
    acquireRasterEngineConfig();
    int status;
    try {
        status = renderDocument(argv[arg], password, dpi, static_cast<long>(first),
                                static_cast<long>(last), argv[arg + 1]);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "pagerender: %s: out of memory\n", argv[arg]);
        status = 1;
    }
    releaseRasterEngineConfig();
    return status;
}
