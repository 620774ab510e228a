// ImageWriter: turns one rendered page, handed over as a complete bottom-up
// 24-bit BMP file in memory, into an image file of one of 52 formats.
//
// The writer decides the colour depth the format gets, converts to grey or
// reduces the colours, sets the resolution, rotates, scales to a fixed output
// size and encodes: most formats through the imaging kit, TIFF through the
// kit's TIFF encoder (optionally appending pages to one multi-page file), WMF
// and EMF through the kit's metafile writers, and 34 further formats through
// the external image converter, which is handed a temporary TIFF.
//
// The page buffer is not copied: the kit image borrows its rows and the
// encoders read them from there. Only a step that builds a new picture (grey
// conversion, colour reduction, a turn, resampling) makes an image of its
// own, and the page's pixels are never changed. Pages whose 24-bit pixels
// exceed the spill threshold (256 MiB) are first written to a temporary BMP
// file (created exclusively, mode 0600, in $TMPDIR) and read back from there;
// that file is deleted by release().
//
// write() and release() report what happened: 1 when the file was written,
// kImageWriteFailed when it was not.
#pragma once

#include "TemporaryFiles.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace imagekit {
class KitImage;
class KitTiffFile;
}  // namespace imagekit

// The format codes, 1..52; codes outside that range count as BMP.
enum ImageFormat : int {
    ImageFormatBmp = 1, ImageFormatGif, ImageFormatJpg, ImageFormatPng, ImageFormatIco,
    ImageFormatTif, ImageFormatTga, ImageFormatPcx, ImageFormatWbmp, ImageFormatWmf,
    ImageFormatJp2, ImageFormatJpc, ImageFormatPgx, ImageFormatPnm, ImageFormatRas,
    ImageFormatJbg, ImageFormatMng, ImageFormatSka, ImageFormatDcx, ImageFormatEmf,
    ImageFormatPsd, ImageFormatFits, ImageFormatXpm, ImageFormatXbm, ImageFormatViff,
    ImageFormatPcl, ImageFormatPs, ImageFormatEps, ImageFormatPs2, ImageFormatEps2,
    ImageFormatPs3, ImageFormatEps3, ImageFormatPdb, ImageFormatArt, ImageFormatJng,
    ImageFormatPalm, ImageFormatSgi, ImageFormatVica, ImageFormatSun, ImageFormatPtif,
    ImageFormatPpm, ImageFormatPgm, ImageFormatPbm, ImageFormatPam, ImageFormatPict,
    ImageFormatPcd, ImageFormatEpsf, ImageFormatMat, ImageFormatFax, ImageFormatDpx,
    ImageFormatDib, ImageFormatAvs,
    ImageFormatCount = 52
};

// The user's compression choice, in the order of the image dialog's buttons.
enum CompressionSetting : int {
    CompressionNone = 0,
    CompressionLzw = 1,
    CompressionJpeg = 2,
    CompressionPackbits = 3,
    CompressionCcittG4 = 4,
    CompressionCcittG3 = 5,
    CompressionRle = 6,
    CompressionZip = 7,
};
// What a writer holds before it is given a setting.
constexpr int kCompressionUnset = 19999;

// Who encodes a format.
enum class ImageEncoder { Kit, Tiff, Wmf, Emf, External };

struct ImageFormatInfo {
    const char* typeName;   // the entry of the image type list
    const char* extension;  // appended to output names, without the dot
    ImageEncoder encoder;
    int kitFormat;          // the kit's format id (0 when the kit does not encode it)
};

// The row of a format code; codes outside 1..52 give BMP's row.
const ImageFormatInfo& imageFormatInfo(int code);
// The code itself when in 1..52, else 1.
int normalizedImageFormat(int code);
inline const char* imageFormatExtension(int code) { return imageFormatInfo(code).extension; }
inline bool isExternalImageFormat(int code) { return imageFormatInfo(code).encoder == ImageEncoder::External; }

// The depth a format is worked at, from the requested bits per pixel and the
// greyscale flag (which PGX switches on). 1, 4, 8 or 24.
int imageFormatDepth(int code, int requestedBpp, bool* greyscale);

// The TIFF compression code (or kit value 19999 for JPEG) that a compression
// setting gives at an effective depth of 1, 4, 8 or 24 bits.
uint32_t tiffCompressionFor(int setting, int effectiveDepth);

// Creates a new empty file named stem + six random characters + suffix in
// $TMPDIR (default /tmp), exclusively and with mode 0600, and returns its
// path; empty when none could be made. Only such files are ever deleted.
std::string createPrivateTemporaryFile(const std::string& stem, const std::string& suffix);

// write() and release() answer 1 or this code when no complete file was
// written.
constexpr int kImageWriteFailed = -7;

// One page for ImageWriter::setup.
struct ImagePageSetup {
    int width = 0;            // pixels of the page bitmap
    int height = 0;
    int bitsPerPixel = 24;    // requested depth: 1, 4, 8 or 24
    int greyscale = 0;        // flags: any non-zero value counts as set
    int formatCode = ImageFormatBmp;
    const char* outputFileName = nullptr;
    // A complete BMP file of bitmapSize bytes (14-byte file header, 40-byte
    // information header, 24-bit rows bottom-up); not owned, and it must stay
    // valid until write() returns. The writer writes the resolution into its
    // header and leaves the pixels as they are.
    uint8_t* pageBitmap = nullptr;
    int64_t bitmapSize = 0;
    int multiPage = 0;
    int alternateTiff = 0;
};

class ImageWriter {
public:
    ImageWriter();
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Prepares one page. Returns 1.
    int setup(const ImagePageSetup& page);
    void setCompression(int setting) { compression_ = setting; }
    void setQuality(int value) { quality_ = value < 1 ? 1 : value > 100 ? 100 : value; }
    void setResolutionX(int dpi);
    void setResolutionY(int dpi);
    void setRotation(int degrees);
    void setOutputSize(int width, int height);

    // Writes the page with the writer of the format code; 1 when the file
    // was written, kImageWriteFailed when not.
    int write(const char* outputFileName);
    // Completes and closes a multi-page file, forgets the TIFF image and
    // deletes the spill file. 1, or kImageWriteFailed when the multi-page file
    // could not be completed.
    int release();

    int formatCode() const { return format_; }
    int workingDepth() const { return workingDepth_; }
    int targetDepth() const { return targetDepth_; }
    bool greyscale() const { return greyscale_; }
    int rotation() const { return rotation_; }
    int quality() const { return quality_; }
    int compression() const { return compression_; }
    int resolutionX() const { return xDpi_; }
    int resolutionY() const { return yDpi_; }
    int outputWidth() const { return outputWidth_; }
    int outputHeight() const { return outputHeight_; }
    const std::string& spillFilePath() const { return spillPath_; }
    const std::string& outputFileName() const { return outputName_; }

    // Pages whose 24-bit pixels exceed this many bytes are spilled to a
    // temporary file. The default is 256 MiB; values below 1 restore it
    // (tests lower it to exercise the spill with small pages).
    static constexpr int64_t kDefaultSpillThreshold = int64_t{256} << 20;
    static void setSpillThreshold(int64_t bytes);
    static bool exceedsSpillThreshold(int64_t width, int64_t height);

private:
    bool fillImage(imagekit::KitImage& image);
    void applyDepth(imagekit::KitImage& image);
    bool reduceColors(imagekit::KitImage& image, int depth);
    bool applyRotation(imagekit::KitImage& image);
    bool writeKit(const char* path);
    bool writeTiff(const char* path, bool allowMultiPage);
    bool writeTiffAlternate(const char* path);
    bool writeMetafile(const char* path, bool enhanced);
    bool writeExternal(const char* path);  // ExternalConverter.cpp
    void writeResolutionIntoHeader();
    void spillPage();
    void deleteSpillFile();

    uint8_t* bitmap_ = nullptr;
    int64_t bitmapSize_ = 0;
    std::string spillPath_;
    TemporaryNote spillNote_;  // the spill file, noted while it exists
    std::string outputName_;
    int format_ = ImageFormatBmp;
    int width_ = 0;
    int height_ = 0;
    int workingDepth_ = 24;
    int xDpi_ = 120;
    int yDpi_ = 120;
    int quality_ = 75;
    int compression_ = kCompressionUnset;
    bool greyscale_ = false;
    bool multiPage_ = false;
    bool alternateTiff_ = false;
    int rotation_ = 0;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    int targetDepth_ = 0;
    FILE* multiPageFile_ = nullptr;
    std::unique_ptr<imagekit::KitTiffFile> multiPageTiff_;
    std::unique_ptr<imagekit::KitImage> tiffImage_;
};
