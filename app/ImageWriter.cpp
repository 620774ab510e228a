/*
 * Takes one page through setup(), the setters and write(), which picks an encoder from the format
 * table and hands the page to the matching private writer. Each writer in turn fills a kit image
 * from the spill file or the page buffer, then converts, turns and scales it before saving. The
 * resolution setters do nothing until setup() has supplied a bitmap, so setup() comes first.
 * Between pages the writer keeps its settings and any open multi-page TIFF; release() completes
 * that file, and its result is the one to check for it.
 */
#include "ImageWriter.h"

#include "imagekit/KitImage.h"
#include "imagekit/KitMetafile.h"
#include "imagekit/KitTiffFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using imagekit::KitColor;
using imagekit::KitImage;
using imagekit::KitTiffFile;

namespace {

// Rows are found by position, code minus one, so their order must match the ImageFormat enum: TIF
// is code 6 and sits at index 5. A row added or moved here needs the same change there. The last
// column is 0 where another encoder than the kit's does the work.
constexpr ImageFormatInfo kFormats[ImageFormatCount] = {
    {"BMP", "bmp", ImageEncoder::Kit, imagekit::KitFormatBmp},
    {"GIF", "gif", ImageEncoder::Kit, imagekit::KitFormatGif},
    {"JPG", "jpg", ImageEncoder::Kit, imagekit::KitFormatJpg},
    {"PNG", "png", ImageEncoder::Kit, imagekit::KitFormatPng},
    {"ICO", "ico", ImageEncoder::Kit, imagekit::KitFormatIco},
    {"TIF", "tif", ImageEncoder::Tiff, imagekit::KitFormatTif},
    {"TGA", "tga", ImageEncoder::Kit, imagekit::KitFormatTga},
    {"PCX", "pcx", ImageEncoder::Kit, imagekit::KitFormatPcx},
    {"WBMP", "wbmp", ImageEncoder::Kit, imagekit::KitFormatWbmp},
    {"WMF", "wmf", ImageEncoder::Wmf, 0},
    {"JP2", "jp2", ImageEncoder::Kit, imagekit::KitFormatJp2},
    {"JPC", "jpc", ImageEncoder::Kit, imagekit::KitFormatJpc},
    {"PGX", "pgx", ImageEncoder::Kit, imagekit::KitFormatPgx},
    {"PNM", "pnm", ImageEncoder::Kit, imagekit::KitFormatPnm},
    {"RAS", "ras", ImageEncoder::Kit, imagekit::KitFormatRas},
    {"JBG", "jbg", ImageEncoder::Kit, imagekit::KitFormatJbg},
    {"MNG", "mng", ImageEncoder::External, 0},
    {"SKA", "ska", ImageEncoder::Kit, imagekit::KitFormatSka},
    {"DCX", "dcx", ImageEncoder::External, 0},
    {"EMF", "emf", ImageEncoder::Emf, 0},
    {"PSD", "psd", ImageEncoder::External, 0},
    {"FITS", "fits", ImageEncoder::External, 0},
    {"XPM", "xpm", ImageEncoder::External, 0},
    {"XBM", "xbm", ImageEncoder::External, 0},
    {"VIFF", "viff", ImageEncoder::External, 0},
    {"PCL", "pcl", ImageEncoder::External, 0},
    {"PS", "ps", ImageEncoder::External, 0},
    {"EPS", "eps", ImageEncoder::External, 0},
    {"PS2", "ps2", ImageEncoder::External, 0},
    {"EPS2", "eps2", ImageEncoder::External, 0},
    {"PS3", "ps3", ImageEncoder::External, 0},
    {"EPS3", "eps3", ImageEncoder::External, 0},
    {"PDB", "pdb", ImageEncoder::External, 0},
    {"ART", "art", ImageEncoder::External, 0},
    {"JNG", "jng", ImageEncoder::External, 0},
    {"PALM", "palm", ImageEncoder::External, 0},
    {"SGI", "sgi", ImageEncoder::External, 0},
    {"VICA", "VICAR", ImageEncoder::External, 0},
    {"SUN", "sun", ImageEncoder::External, 0},
    {"PTIF", "ptif", ImageEncoder::External, 0},
    {"PPM", "ppm", ImageEncoder::External, 0},
    {"PGM", "pgm", ImageEncoder::External, 0},
    {"PBM", "pbm", ImageEncoder::External, 0},
    {"PAM", "pam", ImageEncoder::External, 0},
    {"PICT", "pict", ImageEncoder::External, 0},
    {"PCD", "pcd", ImageEncoder::External, 0},
    {"EPSF", "epsf", ImageEncoder::External, 0},
    {"MAT", "mat", ImageEncoder::External, 0},
    {"FAX", "fax", ImageEncoder::External, 0},
    {"DPX", "dpx", ImageEncoder::External, 0},
    {"DIB", "dib", ImageEncoder::External, 0},
    {"AVS", "avs", ImageEncoder::External, 0},
};

// One limit shared by all writers in the process; it is atomic because setSpillThreshold() may
// change it while another thread is setting up a page.
std::atomic<int64_t> spillThreshold{ImageWriter::kDefaultSpillThreshold};

// Pixels per metre of a resolution, as the BMP header stores it.
int32_t pixelsPerMetre(int dpi) { return static_cast<int32_t>(dpi * 39.37007874015748 + 0.5); }

// Stores byte by byte because the header is little-endian on every host and its fields are not
// aligned: offset 38 is no multiple of 4. The value 4724 (0x1274) becomes 74 12 00 00.
void storeLe32(uint8_t* p, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Writes all of data to fd; false on any failure.
bool writeAll(int fd, const uint8_t* data, int64_t size) {
    while (size > 0) {
        // One write() call may take less than asked and systems cap its size, so large pages go
        // out in pieces of at most 1 GiB.
        size_t chunk = size > (int64_t{1} << 30) ? size_t{1} << 30 : static_cast<size_t>(size);
        ssize_t n = ::write(fd, data, chunk);
        if (n < 0 && errno == EINTR) continue;
        // A result of zero also counts as failure, otherwise the loop could repeat without
        // progress.
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

// The file is made and closed here, so a caller opens it again by path and has to delete it when
// done.
std::string createPrivateTemporaryFile(const std::string& stem, const std::string& suffix) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps folder non-empty for the back() call
    // below.
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    if (folder.back() != '/') folder += '/';
    // mkstemps replaces the six X characters in place and needs the suffix length to find them, so
    // nothing may stand between them and the suffix.
    std::string path = folder + stem + "XXXXXX" + suffix;
    // mkstemps creates the file exclusively with mode 0600.
    int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return std::string();
    ::close(fd);
    return path;
}

const ImageFormatInfo& imageFormatInfo(int code) { return kFormats[normalizedImageFormat(code) - 1]; }

int normalizedImageFormat(int code) { return code >= 1 && code <= ImageFormatCount ? code : ImageFormatBmp; }

// Any request other than 1, 4 or 8 counts as 24, or as 8 for GIF. The switch then fits the depth
// to what is written for the format: TGA asked for 4 gives 24, SKA asked for 1 gives 4, WBMP gives
// 1 whatever was asked. Formats under default keep the request. The greyscale pointer must not be
// null, since several cases read or set it.
int imageFormatDepth(int code, int requestedBpp, bool* greyscale) {
    code = normalizedImageFormat(code);
    bool reduced = requestedBpp == 1 || requestedBpp == 4 || requestedBpp == 8;
    int depth = reduced ? requestedBpp : code == ImageFormatGif ? 8 : 24;
    switch (code) {
    case ImageFormatGif:  // 1, 4 and 8 as requested; 24 became 8 above
        break;
    case ImageFormatJpg:
    case ImageFormatJp2:
    case ImageFormatJpc:
    case ImageFormatPnm:
    case ImageFormatRas:
        // The requested depth is ignored for these formats; the grey flag alone decides.
        depth = *greyscale ? 8 : 24;
        break;
    case ImageFormatTga:
        depth = depth == 8 ? 8 : 24;
        break;
    case ImageFormatWbmp:
    case ImageFormatJbg:
        depth = 1;
        break;
    case ImageFormatPgx:
        depth = 8;
        *greyscale = true;
        break;
    case ImageFormatSka:
        depth = depth <= 4 ? 4 : 8;
        break;
    default:
        break;
    }
    return depth;
}

// None, LZW and Packbits are settled first, whatever the depth, except that Packbits on a 1-bit
// page becomes CCITT G4. The remaining settings depend on the depth: Zip gives G4 at 1 bit, LZW at
// 4 and 8, and JPEG at 24. A writer whose compression was never set takes the same path as Zip.
uint32_t tiffCompressionFor(int setting, int effectiveDepth) {
    switch (setting) {
    case CompressionNone:
        return imagekit::kTiffNone;
    case CompressionLzw:
        return imagekit::kTiffLzw;
    case CompressionPackbits:
        return effectiveDepth == 1 ? imagekit::kTiffCcittG4 : imagekit::kTiffPackBits;
    default:
        break;
    }
    if (effectiveDepth == 1) {
        switch (setting) {
        case CompressionCcittG3:
            return imagekit::kTiffCcittG3;
        case CompressionRle:
            return imagekit::kTiffCcittRle;
        default:
            return imagekit::kTiffCcittG4;  // JPEG, G4, Zip and anything else
        }
    }
    if (effectiveDepth == 4) return imagekit::kTiffLzw;
    if (effectiveDepth == 8) return setting == CompressionJpeg ? imagekit::kTiffJpeg : imagekit::kTiffLzw;
    return imagekit::kTiffJpeg;
}

void ImageWriter::setSpillThreshold(int64_t bytes) { spillThreshold = bytes < 1 ? kDefaultSpillThreshold : bytes; }

// Counts three bytes a pixel without row padding, in 64 bits so that large pages do not overflow.
// With the default limit of 268,435,456 bytes, 10000 x 9000 (270,000,000) exceeds it and 9000 x
// 9000 (243,000,000) does not; a page exactly at the limit stays in memory.
bool ImageWriter::exceedsSpillThreshold(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return false;
    return width * height * 3 > spillThreshold.load();
}

// The TIFF image exists from the start because both TIFF writers use it without a null check.
// Constructor and destructor are defined here since the header only forward-declares the kit
// classes, and unique_ptr needs them complete to delete them.
ImageWriter::ImageWriter() : tiffImage_(std::make_unique<KitImage>()) {}

// The result of release() is lost here, so a caller that must know whether a multi-page file was
// completed calls release() itself first.
ImageWriter::~ImageWriter() { release(); }

// Replaces the page's own data but leaves compression, quality, resolution, rotation and output
// size as set for earlier pages.
int ImageWriter::setup(const ImagePageSetup& page) {
    width_ = page.width;
    height_ = page.height;
    greyscale_ = page.greyscale != 0;
    multiPage_ = page.multiPage != 0;
    alternateTiff_ = page.alternateTiff != 0;
    format_ = normalizedImageFormat(page.formatCode);
    workingDepth_ = imageFormatDepth(format_, page.bitsPerPixel, &greyscale_);
    // The page is always worked at 24 bits; a lower depth moves to targetDepth_, where 0 means no
    // reduction. GIF requested at 24 gets depth 8, so it ends with target 8 and working depth 24,
    // while PNG at 24 ends with target 0.
    if (workingDepth_ != 24) {
        targetDepth_ = workingDepth_;
        workingDepth_ = 24;
    } else {
        targetDepth_ = 0;
    }
    // A null name keeps the one from the page before.
    if (page.outputFileName) outputName_ = page.outputFileName;
    bitmap_ = page.pageBitmap;
    bitmapSize_ = page.pageBitmap && page.bitmapSize > 0 ? page.bitmapSize : 0;
    // Must precede the spill below, so that the file written there carries the resolution in its
    // header.
    writeResolutionIntoHeader();
    // A spill file of an earlier page of a multi-page writer has gone with
    // that page; a new page may need its own.
    deleteSpillFile();
    // A failed spill does not fail the setup: spillPath_ stays empty and fillImage() reads the
    // page buffer.
    if (exceedsSpillThreshold(width_, height_)) spillPage();
    return 1;
}

void ImageWriter::writeResolutionIntoHeader() {
    // The information header follows the 14-byte file header; its
    // pixels-per-metre fields sit at offsets 24 and 28 of it.
    if (!bitmap_ || bitmapSize_ < 54) return;
    // At 120 dpi the field gets 4724 (4724.4 rounded), at 72 dpi 2835.
    storeLe32(bitmap_ + 14 + 24, pixelsPerMetre(xDpi_));
    storeLe32(bitmap_ + 14 + 28, pixelsPerMetre(yDpi_));
}

void ImageWriter::setResolutionX(int dpi) {
    if (!bitmap_) return;
    // Values below 72, zero and negatives included, are raised to 72.
    xDpi_ = dpi < 72 ? 72 : dpi;
    writeResolutionIntoHeader();
}

void ImageWriter::setResolutionY(int dpi) {
    if (!bitmap_) return;
    yDpi_ = dpi < 72 ? 72 : dpi;
    writeResolutionIntoHeader();
}

// Turns whole and negative angles into the form applyRotation() compares with: 450 becomes 90 and
// -90 becomes 270. The 64-bit copy lets the smallest int be negated without overflow.
void ImageWriter::setRotation(int degrees) {
    int64_t a = degrees;
    bool negative = a < 0;
    if (negative) a = -a;
    if (a >= 360) a %= 360;
    if (negative) a = 360 - a;
    rotation_ = static_cast<int>(a);
}

// Zero or negative sides leave the stored value alone, so a size once set cannot be cleared by
// passing 0.
void ImageWriter::setOutputSize(int width, int height) {
    if (width > 0) outputWidth_ = width;
    if (height > 0) outputHeight_ = height;
}

// Copies the page buffer to a temporary BMP. The path is stored only after the whole file is
// written and closed, so fillImage() never meets a partial one.
void ImageWriter::spillPage() {
    if (!bitmap_ || bitmapSize_ <= 0) return;
    std::string path = createPrivateTemporaryFile("qvx_page_", ".bmp");
    if (path.empty()) return;  // the page is written from memory instead
    TemporaryNote note(path, false);
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        ::unlink(path.c_str());
        return;
    }
    bool ok = writeAll(fd, bitmap_, bitmapSize_);
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(path.c_str());
        return;
    }
    spillPath_ = path;
    spillNote_ = std::move(note);
}

void ImageWriter::deleteSpillFile() {
    // Makes repeated calls harmless; setup(), writeTiff() and release() each call this.
    if (spillPath_.empty()) return;
    ::unlink(spillPath_.c_str());
    spillPath_.clear();
    spillNote_.release();
}

// Prefers the spill file and falls back to the page buffer when loading it fails. The limit is
// compared again because it can have changed since setup().
bool ImageWriter::fillImage(KitImage& image) {
    if (!spillPath_.empty() && exceedsSpillThreshold(width_, height_)) {
        if (image.load(spillPath_.c_str(), imagekit::KitFormatBmp)) return true;
    }
    // 54 bytes are the 14-byte file header plus the 40-byte information header, the least that can
    // describe a picture.
    if (!bitmap_ || bitmapSize_ < 54) return image.fail("No page bitmap");
    // The kit image reads the page's own rows; a step that changes the
    // picture makes a new one.
    return image.attachDib(bitmap_ + 14, static_cast<size_t>(bitmapSize_ - 14));
}

// Depth 1 needs no palette; 4 and 8 first pick up to 16 or 256 colours from the picture itself.
// Any other depth, such as the 0 of an unreduced page, succeeds without a change.
bool ImageWriter::reduceColors(KitImage& image, int depth) {
    if (depth == 1) return image.decreaseBpp(1, false, nullptr, 2);
    if (depth != 4 && depth != 8) return true;
    KitColor palette[256];
    int maxColors = depth == 4 ? 16 : 256;
    int found = image.quantize(maxColors, depth == 4 ? 8 : 7, palette);
    if (found <= 0) return false;
    // The unused entries of the palette stay black, as a zeroed table.
    for (int i = found; i < maxColors; ++i) palette[i] = KitColor{};
    return image.decreaseBpp(depth, false, palette, maxColors);
}

// Applies targetDepth_ and the grey flag for the formats writeKit() saves. The first group is
// never given a palette: it is turned grey or left in full colour.
void ImageWriter::applyDepth(KitImage& image) {
    const int r = targetDepth_;
    const bool reduced = r == 1 || r == 4 || r == 8;
    switch (format_) {
    case ImageFormatJpg:
    case ImageFormatJp2:
    case ImageFormatJpc:
    case ImageFormatRas:
    case ImageFormatPnm:
        if (greyscale_) image.grayScale();
        break;
    case ImageFormatTga:
        // TGA arrives here with 8 or 0 only, as imageFormatDepth() allows it no other reduced
        // depth.
        if (r == 8) {
            if (greyscale_) {
                image.grayScale();
            } else {
                reduceColors(image, 8);
            }
        }
        break;
    case ImageFormatWbmp:
    case ImageFormatJbg:
        reduceColors(image, r);
        break;
    case ImageFormatPgx:
        image.grayScale();
        break;
    default:  // BMP, GIF, PNG, PCX, ICO, SKA
        if (reduced) {
            // Grey conversion comes before the palette is chosen, so that the palette is picked
            // from greys.
            if (greyscale_ && r != 1) image.grayScale();
            reduceColors(image, r);
        }
        break;
    }
}

// Quarter turns have their own kit calls, with 180 made of two right turns; only other angles go
// through the general rotate().
bool ImageWriter::applyRotation(KitImage& image) {
    switch (rotation_) {
    case 0:
        return true;
    case 90:
        return image.rotateRight();
    case 180:
        return image.rotateRight() && image.rotateRight();
    case 270:
        return image.rotateLeft();
    default:
        return image.rotate(rotation_);
    }
}

// Colours are settled before the turn, and the turn comes before scaling, so the output size
// describes the turned picture. Codec options, quality and resolution must be set before save(),
// which does the encoding.
bool ImageWriter::writeKit(const char* path) {
    const ImageFormatInfo& info = imageFormatInfo(format_);
    KitImage image;
    if (!fillImage(image)) return false;
    if (format_ == ImageFormatJpg)
        image.setCodecOption(imagekit::kJpegOptimize | imagekit::kJpegProgressive, imagekit::KitFormatJpg);
    applyDepth(image);
    image.setXDpi(xDpi_);
    image.setYDpi(yDpi_);
    if (format_ == ImageFormatJpg || format_ == ImageFormatJp2 || format_ == ImageFormatJpc)
        image.setJpegQuality(static_cast<uint8_t>(quality_));
    if (format_ == ImageFormatGif) {
        // Any setting other than None and Rle, including one never set, gives LZW.
        uint32_t option = compression_ == CompressionNone ? imagekit::kGifNone
                          : compression_ == CompressionRle ? imagekit::kGifRle
                                                           : imagekit::kGifLzw;
        image.setCodecOption(option, imagekit::KitFormatGif);
    }
    if (!applyRotation(image)) return false;
    // Scaling needs both sides; with only one given, the picture keeps its size.
    if (outputWidth_ > 0 && outputHeight_ > 0 && !image.resample(outputWidth_, outputHeight_, 1)) return false;
    return image.save(path, info.kitFormat);
}

// In multi-page mode the first page creates the file and later pages are appended to it, whatever
// path they pass. The file is complete only after release().
bool ImageWriter::writeTiff(const char* path, bool allowMultiPage) {
    const bool multi = allowMultiPage && multiPage_;
    if (multi && !multiPageTiff_) {
        multiPageFile_ = std::fopen(path, "w+b");
        if (!multiPageFile_) return false;
        multiPageTiff_ = std::make_unique<KitTiffFile>();
        if (!multiPageTiff_->open(multiPageFile_)) return false;
    }
    KitImage& image = *tiffImage_;
    if (!fillImage(image)) return false;
    const int r = targetDepth_;
    const bool reduced = r == 1 || r == 4 || r == 8;
    if (reduced) {
        // JPEG keeps an 8-bit page as 8-bit grey. 1- and 4-bit pages are
        // stored with CCITT or LZW compression, so they are reduced even
        // under the JPEG setting (a 24-bit page cannot carry CCITT coding).
        const bool jpegGrey = r == 8 && compression_ == CompressionJpeg;
        if (jpegGrey) greyscale_ = true;
        if (greyscale_ && r != 1) image.grayScale();
        if (!jpegGrey) reduceColors(image, r);
    }
    image.setXDpi(xDpi_);
    image.setYDpi(yDpi_);
    // An unreduced page passes 24, the working depth setup() leaves. With the JPEG setting this
    // gives JPEG at 8 and 24 bits, LZW at 4 and CCITT G4 at 1.
    image.setCodecOption(tiffCompressionFor(compression_, reduced ? r : workingDepth_), imagekit::KitFormatTif);
    image.setJpegQuality(static_cast<uint8_t>(quality_));
    if (!applyRotation(image)) return false;
    if (outputWidth_ > 0 && outputHeight_ > 0 && !image.resample(outputWidth_, outputHeight_, 0)) return false;
    if (multi) {
        // An open() that failed on an earlier page leaves the object in place, so the opening step
        // is skipped for later pages and this check refuses them.
        if (!multiPageTiff_ || !multiPageTiff_->isOpen()) return false;
        bool ok = multiPageTiff_->append(image);
        // The page is finished once appended, so its spill file need not wait for release().
        deleteSpillFile();
        return ok;
    }
    return image.save(path, imagekit::KitFormatTif);
}

// Always LZW and always a single page: the compression and multi-page settings are not consulted.
// Unlike writeTiff(), it reduces colours after turning and scaling, and it turns a 24-bit page
// grey when the flag is set.
bool ImageWriter::writeTiffAlternate(const char* path) {
    KitImage& image = *tiffImage_;
    if (!fillImage(image)) return false;
    const int r = targetDepth_;
    if (greyscale_ && r != 1) image.grayScale();
    image.setXDpi(xDpi_);
    image.setYDpi(yDpi_);
    image.setCodecOption(imagekit::kTiffLzw, imagekit::KitFormatTif);
    if (!applyRotation(image)) return false;
    if (outputWidth_ > 0 && outputHeight_ > 0 && !image.resample(outputWidth_, outputHeight_, 0)) return false;
    // A page kept at 24 bits has no reduction to make.
    if (r != 0) reduceColors(image, r);
    return image.save(path, imagekit::KitFormatTif);
}

// Passes the page's size in pixels to the metafile writers; target depth, grey flag and output
// size play no part.
bool ImageWriter::writeMetafile(const char* path, bool enhanced) {
    KitImage image;
    if (!fillImage(image)) return false;
    if (rotation_ != 0 && !image.rotate(rotation_)) return false;
    // The picture is the page; a quarter turn swaps its sides.
    int w = width_, h = height_;
    // An 800 x 600 page turned by 90 is written as 600 x 800. Other angles keep the page's own
    // sides.
    if (rotation_ == 90 || rotation_ == 270) std::swap(w, h);
    if (enhanced) return imagekit::writeEmf(image, path, w, h);
    image.setXDpi(xDpi_);
    image.setYDpi(yDpi_);
    return imagekit::writeWmf(image, path, w, h);
}

// A null name uses the one from setup() or an earlier write(); with no name at all the call fails
// before any encoder runs.
int ImageWriter::write(const char* outputFileName) {
    if (outputFileName) outputName_ = outputFileName;
    if (outputName_.empty()) return kImageWriteFailed;
    const char* path = outputName_.c_str();
    bool ok = false;
    switch (imageFormatInfo(format_).encoder) {
    case ImageEncoder::Kit:
        ok = writeKit(path);
        break;
    case ImageEncoder::Tiff:
        // The alternate writer takes precedence, so a page with both flags set is not added to a
        // multi-page file.
        ok = alternateTiff_ ? writeTiffAlternate(path) : writeTiff(path, true);
        break;
    case ImageEncoder::Wmf:
        ok = writeMetafile(path, false);
        break;
    case ImageEncoder::Emf:
        ok = writeMetafile(path, true);
        break;
    case ImageEncoder::External:
        ok = writeExternal(path);
        break;
    }
    // The page buffer may go once the page is written: the TIFF image, kept
    // for the next page, does not go on borrowing its rows.
    if (tiffImage_ && tiffImage_->borrowsPixels()) tiffImage_->destroy();
    return ok ? 1 : kImageWriteFailed;
}

// Can be called more than once: what was closed is cleared, and a call with no multi-page file
// open returns 1.
int ImageWriter::release() {
    bool ok = true;
    if (multiPageTiff_) {
        // Closed before the FILE it was opened on. A multi-page file that received no page counts
        // as a failure even if it closes without error.
        ok = multiPageTiff_->close() && multiPageTiff_->pages() > 0;
        multiPageTiff_.reset();
    }
    if (multiPageFile_) {
        // fclose() flushes what is still buffered, so a full disk may show only here.
        if (std::fclose(multiPageFile_) != 0) ok = false;
        multiPageFile_ = nullptr;
    }
    if (tiffImage_) tiffImage_->destroy();
    deleteSpillFile();
    return ok ? 1 : kImageWriteFailed;
}
