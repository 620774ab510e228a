// TIFF files through libtiff (TIFF 6.0): single pages for the kit's save call
// and multi-page files through KitTiffFile. Bilevel and grey-ramp images are
// stored as min-is-black (or min-is-white) grey, other palette images with a
// colour map, 24-bit images as RGB, or as YCbCr under JPEG compression.
#include "imagekit/KitTiffFile.h"

#include "imagekit/codecs/KitCodecs.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace imagekit {

// The state libtiff's callbacks need. It lives on the heap because libtiff keeps its address as
// client data, so it must outlive the TIFFClose call, which still writes through it.
struct KitTiffHandle {
    TIFF* tif = nullptr;
    FILE* file = nullptr;
    // The latest libtiff error, each one replacing the one before. Empty means that none was
    // reported, which is what KitTiffFile::close() tests.
    std::string error;
};

namespace {

tmsize_t tiffRead(thandle_t h, void* buf, tmsize_t size) {
    FILE* f = static_cast<KitTiffHandle*>(h)->file;
    return static_cast<tmsize_t>(std::fread(buf, 1, static_cast<size_t>(size), f));
}

tmsize_t tiffWrite(thandle_t h, void* buf, tmsize_t size) {
    FILE* f = static_cast<KitTiffHandle*>(h)->file;
    return static_cast<tmsize_t>(std::fwrite(buf, 1, static_cast<size_t>(size), f));
}

// libtiff expects the new position back, or all bits set on failure. fseeko returns only a status,
// so the position comes from ftello. Offsets above INT64_MAX are refused because they would turn
// negative in the signed off_t.
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    FILE* f = static_cast<KitTiffHandle*>(h)->file;
    if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
    if (fseeko(f, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
    off_t pos = ftello(f);
    return pos < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(pos);
}

// TIFFClose calls this, but the FILE belongs to the caller or to KitTiffFile, so it stays open
// here.
int tiffClose(thandle_t) { return 0; }

toff_t tiffSize(thandle_t h) {
    FILE* f = static_cast<KitTiffHandle*>(h)->file;
    // fstat sees only what has reached the descriptor, so bytes still in stdio's buffer are
    // flushed first.
    std::fflush(f);
    struct stat st;
    return fstat(fileno(f), &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}

// Returning 0 tells libtiff that the file cannot be mapped, so it uses the read callback.
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

// Keeps the message, cut to 255 characters, in the handle given as user data. Returning 1 marks
// the error as handled, so libtiff does not pass it on to its global handlers.
int tiffErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    static_cast<KitTiffHandle*>(user)->error = std::string("TIFF: ") + (module ? module : "") + ": " + text;
    return 1;
}

int tiffWarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

KitTiffHandle* openHandle(FILE* file, std::string* error) {
    KitTiffHandle* h = new KitTiffHandle;
    h->file = file;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        delete h;
        *error = "Out of memory";
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffErrorHandler, h);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarningHandler, h);
    h->tif = TIFFClientOpenExt("kit.tif", "w", h, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                               tiffUnmap, options);
    // The options are needed only during the open call, so they are freed whether or not it
    // succeeded.
    TIFFOpenOptionsFree(options);
    if (!h->tif) {
        *error = h->error.empty() ? "TIFF: cannot create the file" : h->error;
        delete h;
        return nullptr;
    }
    return h;
}

// True when the palette of a 1-bit image is white then black.
bool isInvertedBilevel(const KitImage& image) {
    // The palette is read only after the bpp test below has passed.
    const KitColor* p = image.palette();
    return image.bpp() == 1 && p[0].red == 255 && p[0].green == 255 && p[0].blue == 255 && p[1].red == 0 &&
           p[1].green == 0 && p[1].blue == 0;
}

// Writes one image as one TIFF directory. A pageNumber of 0 or more adds the multi-page tags, and
// -1 leaves them out. Unsupported combinations are refused before the first tag is set.
bool writePage(KitTiffHandle* h, KitImage& image, int pageNumber) {
    TIFF* tif = h->tif;
    uint32_t option = image.codecOption(KitFormatTif);
    uint16_t compression = 0;
    switch (option) {
    case 0:
    case kTiffNone: compression = COMPRESSION_NONE; break;
    case kTiffCcittRle: compression = COMPRESSION_CCITTRLE; break;
    case kTiffCcittG3: compression = COMPRESSION_CCITTFAX3; break;
    case kTiffCcittG4: compression = COMPRESSION_CCITTFAX4; break;
    case kTiffLzw: compression = COMPRESSION_LZW; break;
    case kTiffPackBits: compression = COMPRESSION_PACKBITS; break;
    case kTiffJpeg: compression = COMPRESSION_JPEG; break;
    default: return image.fail("Unsupported TIFF compression");
    }
    bool grey = image.isGrey();
    bool inverted = isInvertedBilevel(image);
    bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                 compression == COMPRESSION_CCITTFAX4;
    // CCITT codes hold only runs of black and white, so a 1-bit image with two other colours is
    // refused.
    if (ccitt && !(image.bpp() == 1 && (grey || inverted))) {
        return image.fail("CCITT compression needs a black and white image");
    }
    if (compression == COMPRESSION_JPEG && !(image.bpp() == 24 || (image.bpp() == 8 && grey))) {
        return image.fail("JPEG compression needs a 24-bit or 8-bit grey image");
    }
    int w = image.width(), ht = image.height();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(ht));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(image.bpp() == 24 ? 8 : image.bpp()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.bpp() == 24 ? 3 : 1));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Set before the JPEG tags further down, which libtiff knows only once the JPEG codec is
    // selected.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (pageNumber >= 0) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, static_cast<uint32_t>(FILETYPE_PAGE));
        // Pages count from 0, and a total of 0 means that the number of pages is not given.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(pageNumber), static_cast<uint16_t>(0));
    }
    std::vector<uint16_t> map;
    if (image.bpp() == 24) {
        if (compression == COMPRESSION_JPEG) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, static_cast<uint16_t>(2), static_cast<uint16_t>(2));
            // libtiff takes RGB rows and converts them to YCbCr itself, so the row loop is the
            // same for each compression.
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        }
    } else if (grey) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else if (inverted) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    } else {
        size_t n = static_cast<size_t>(image.paletteSize());
        map.resize(n * 3);
        for (size_t i = 0; i < n; ++i) {
            const KitColor& c = image.palette()[i];
            // TIFF colour maps hold 16-bit levels, all reds first, then greens, then blues.
            // Multiplying by 257 spreads 0-255 over the full range: 128 becomes 32896 and 255
            // becomes 65535.
            map[i] = static_cast<uint16_t>(c.red * 257);
            map[n + i] = static_cast<uint16_t>(c.green * 257);
            map[2 * n + i] = static_cast<uint16_t>(c.blue * 257);
        }
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    if (compression == COMPRESSION_JPEG) {
        int q = image.jpegQuality();
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, q < 1 ? 1 : q > 100 ? 100 : q);
    }
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.xDpi()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.yDpi()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The default depends on the size of a row, so width, bits and samples must be set by now.
    uint32_t rows = TIFFDefaultStripSize(tif, 0);
    // With 2x2 subsampling a JPEG block covers 16 rows, so strips are rounded up to a multiple of
    // 16: 10 rows become 16, and 32 stay 32.
    if (compression == COMPRESSION_JPEG) rows = (rows + 15) / 16 * 16;
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);

    // Packed rows round up to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes. The
    // 64-bit product keeps wide images from overflowing int.
    size_t rowBytes = image.bpp() == 24 ? static_cast<size_t>(w) * 3 : static_cast<size_t>((int64_t{w} * image.bpp() + 7) / 8);
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < ht; ++y) {
        if (image.bpp() == 24) {
            rowAsRgb(image, y, row.data());
        } else {
            // libtiff takes a writable buffer and may change it in place, so it gets a copy and
            // not the image's own row.
            std::memcpy(row.data(), image.topRow(y), rowBytes);
        }
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) {
            return image.fail(h->error.empty() ? "TIFF: cannot write the image" : h->error);
        }
    }
    // Flushes the last strip, writes the tags and starts an empty directory, which is why each
    // page sets all its tags again.
    if (!TIFFWriteDirectory(tif)) return image.fail(h->error.empty() ? "TIFF: cannot write the directory" : h->error);
    return true;
}

}  // namespace

bool encodeTiff(KitImage& image, FILE* file) {
    std::string error;
    KitTiffHandle* h = openHandle(file, &error);
    if (!h) return image.fail(error);
    bool ok = writePage(h, image, -1);
    // Must come before the delete, since closing still calls back into the handle.
    TIFFClose(h->tif);
    delete h;
    return ok;
}

KitTiffFile::KitTiffFile() = default;

KitTiffFile::~KitTiffFile() { close(); }

bool KitTiffFile::open(const char* path) {
    close();
    // Opened for reading too, because libtiff reads back the previous directory to link the next
    // page to it.
    FILE* f = path ? std::fopen(path, "w+b") : nullptr;
    if (!f) {
        lastError_ = "Cannot create file";
        return false;
    }
    if (!open(f)) {
        // The other open() never takes ownership, and close() does nothing without a handle, so
        // the file is closed here.
        std::fclose(f);
        return false;
    }
    // Set only now, because open(FILE*) resets it to false.
    ownsFile_ = true;
    return true;
}

bool KitTiffFile::open(FILE* file) {
    close();
    if (!file) {
        lastError_ = "No output file";
        return false;
    }
    handle_ = openHandle(file, &lastError_);
    if (!handle_) return false;
    file_ = file;
    ownsFile_ = false;
    pages_ = 0;
    return true;
}

bool KitTiffFile::append(KitImage& image) {
    if (!handle_) return image.fail("The TIFF file is not open");
    if (!image.isValid()) return image.fail("No image to save");
    if (!writePage(handle_, image, pages_)) {
        lastError_ = image.lastError();
        return false;
    }
    // Counted only after success, so a refused image uses up no page number.
    ++pages_;
    return true;
}

// Returns true when nothing is open, so open() and the destructor can call it at any time. An
// error libtiff reported at any point since opening makes it return false.
bool KitTiffFile::close() {
    if (!handle_) return true;
    TIFFClose(handle_->tif);
    // Read after TIFFClose, whose last writes can still report an error, and before the handle is
    // deleted.
    bool ok = handle_->error.empty();
    delete handle_;
    handle_ = nullptr;
    // fclose flushes stdio's buffer, so a full disk may show up only here.
    if (ownsFile_ && std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    ownsFile_ = false;
    return ok;
}

}  // namespace imagekit
