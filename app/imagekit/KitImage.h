// KitImage: the imaging kit's image object.
//
// An image is a device-independent bitmap as Windows keeps it: 1, 4, 8 or 24
// bits per pixel, rows stored bottom-up with a stride padded to 4 bytes,
// 24-bit pixels in blue-green-red order, and a palette for depths of 8 bits
// or fewer. The object owns its pixels and palette. It also carries the x and
// y resolution, one codec option per kit format, the JPEG quality and the
// text of the last error. Every operation returns false on failure and leaves
// the reason in lastError(); an image that fails to be created stays empty.
//
// An image may instead borrow the pixels of a DIB in memory (attachDib), so
// that a page is encoded from its own rows without a copy. Borrowed pixels
// are never written: rows are read through storedRow/topRow, and the first
// request for a writable row (mutableStoredRow/mutableTopRow) gives the image
// its own copy. Operations that build a new picture (grey conversion, depth
// changes, turns, resampling) leave the borrowed pixels as they are.
//
// Sizes are checked before anything is allocated: a side must lie in
// 1..kMaxSide and the pixel data must stay below kMaxImageBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace imagekit {

// The kit's format ids, as handed to the save and load calls.
enum KitFormat : int {
    KitFormatBmp = 1,
    KitFormatGif = 2,
    KitFormatJpg = 3,
    KitFormatPng = 4,
    KitFormatIco = 5,
    KitFormatTif = 6,
    KitFormatTga = 7,
    KitFormatPcx = 8,
    KitFormatWbmp = 9,
    KitFormatJp2 = 11,
    KitFormatJpc = 12,
    KitFormatPgx = 13,
    KitFormatPnm = 14,
    KitFormatRas = 15,
    KitFormatJbg = 16,
    KitFormatSka = 18,
    KitFormatLimit = 19   // one past the highest id
};

// Codec option values (setCodecOption). JPEG: a set of flags; GIF: the
// compression; TIFF: the TIFF compression code, or kTiffJpeg for JPEG
// compression at the image's JPEG quality (colour stored as YCbCr).
constexpr uint32_t kJpegProgressive = 0x08;
constexpr uint32_t kJpegOptimize = 0x10;
constexpr uint32_t kGifLzw = 0;
constexpr uint32_t kGifNone = 1;
constexpr uint32_t kGifRle = 2;
constexpr uint32_t kTiffNone = 1;
constexpr uint32_t kTiffCcittRle = 2;
constexpr uint32_t kTiffCcittG3 = 3;
constexpr uint32_t kTiffCcittG4 = 4;
constexpr uint32_t kTiffLzw = 5;
constexpr uint32_t kTiffPackBits = 32773;
constexpr uint32_t kTiffJpeg = 19999;

// One palette entry, in the byte order of a DIB colour table.
struct KitColor {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};

inline KitColor kitRgb(int r, int g, int b) {
    return KitColor{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), 0};
}

// Grey level of a colour (ITU-R BT.601 weights), rounded.
inline int kitLuminance(int r, int g, int b) { return (r * 299 + g * 587 + b * 114 + 500) / 1000; }

class KitImage {
public:
    static constexpr int kMaxSide = 1 << 17;
    static constexpr int64_t kMaxImageBytes = 0x7FFFFFFF;

    KitImage();
    ~KitImage();
    KitImage(const KitImage&) = delete;
    KitImage& operator=(const KitImage&) = delete;

    // Creates a blank image (all zero pixels; a grey ramp palette for depths of
    // 8 bits or fewer). Depth 1, 4, 8 or 24.
    bool create(int width, int height, int bpp);
    // Creates the image from a DIB in memory: a BITMAPINFOHEADER followed by
    // its colour table and the pixels; size is the number of bytes readable
    // from info on. The resolution comes from the pixels-per-metre fields.
    bool createFromDib(const uint8_t* info, size_t size);
    // The same with the header and colour table in info (infoSize bytes) and
    // pixelBytes bytes of pixel rows that readRows delivers in file order, one
    // row of the DIB's stride per call (a BMP file read straight from disk).
    bool createFromDib(const uint8_t* info, size_t infoSize, uint64_t pixelBytes,
                       const std::function<bool(uint8_t* row, size_t bytes)>& readRow);
    // Borrows the pixels of a DIB in memory (as the first overload reads
    // it) instead of copying them, when they are stored as this image keeps
    // its own: uncompressed, 1, 4, 8 or 24 bits, rows bottom-up. Other DIBs
    // are copied as by createFromDib. The pixels must stay valid and
    // unchanged until the image is destroyed or given other pixels.
    bool attachDib(const uint8_t* info, size_t size);
    // Loads a file: BMP (KitFormatBmp) or SKA (KitFormatSka).
    bool load(const char* path, int format);
    // Saves the image in a kit format; encode() writes to an open file.
    bool save(const char* path, int format);
    bool encode(FILE* file, int format);
    void destroy();
    // Takes over the pixels and palette of other, which becomes empty; the
    // resolution, options and last error of this image stay.
    void adoptPixels(KitImage& other);

    bool isValid() const { return pixels_ != nullptr; }
    // True while the pixels are borrowed from a DIB (attachDib).
    bool borrowsPixels() const { return isValid() && !bits_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bpp() const { return bpp_; }
    int stride() const { return stride_; }
    // Row of the stored order: 0 is the bottom row of the picture.
    const uint8_t* storedRow(int row) const { return pixels_ + static_cast<size_t>(row) * stride_; }
    // Row y counted from the top of the picture.
    const uint8_t* topRow(int y) const { return storedRow(height_ - 1 - y); }
    // The same rows to write into; borrowed pixels are copied first
    // (std::bad_alloc when there is no memory for the copy).
    uint8_t* mutableStoredRow(int row) { return ownPixels() + static_cast<size_t>(row) * stride_; }
    uint8_t* mutableTopRow(int y) { return mutableStoredRow(height_ - 1 - y); }

    int paletteSize() const { return bpp_ <= 8 ? 1 << bpp_ : 0; }
    KitColor* palette() { return palette_; }
    const KitColor* palette() const { return palette_; }
    void setPalette(const KitColor* colors, int count);
    // True for a depth of 8 bits or fewer whose palette is the grey ramp.
    bool isGrey() const;
    // Palette index of pixel x in a row (depths 1, 4, 8).
    int indexAt(const uint8_t* row, int x) const;
    void setIndexAt(uint8_t* row, int x, int index) const;
    // Colour of pixel (x, y), y from the top.
    KitColor colorAt(int x, int y) const;

    // Converts to an 8-bit grey image.
    bool grayScale();
    // Analyses the image and fills palette (room for maxColors entries) with
    // at most maxColors colours; colorBits (1..8) is the precision per channel
    // the analysis works with. Returns the number of colours, 0 on failure.
    int quantize(int maxColors, int colorBits, KitColor* palette);
    // Reduces to 1, 4 or 8 bits. Each pixel takes the nearest colour of the
    // given palette (colors entries); without a palette, 1 bit is black and
    // white by a luminance threshold and 4 or 8 bits a grey ramp. Error
    // diffusion (Floyd-Steinberg) spreads the rounding error when asked.
    bool decreaseBpp(int bpp, bool errorDiffusion, const KitColor* palette, int colors);
    // Raises a palette image to 8 or 24 bits without changing the picture.
    bool increaseBpp(int bpp);

    void setXDpi(int dpi) { xDpi_ = dpi; }
    void setYDpi(int dpi) { yDpi_ = dpi; }
    int xDpi() const { return xDpi_; }
    int yDpi() const { return yDpi_; }
    void setCodecOption(uint32_t value, int format);
    uint32_t codecOption(int format) const;
    void setJpegQuality(uint8_t quality) { jpegQuality_ = quality; }
    uint8_t jpegQuality() const { return jpegQuality_; }

    // Quarter turns, a turn by any angle in degrees (clockwise; the corners
    // the turned picture leaves open are white), and a vertical flip.
    bool rotateRight();
    bool rotateLeft();
    bool rotate(double degrees);
    bool flip();
    // Resamples to width x height. mode 1: nearest pixel; mode 0: area
    // averaging when a 24-bit image shrinks in both directions, bilinear
    // otherwise. Images of 8 bits or fewer keep their palette and are
    // resampled by nearest pixel in every mode.
    bool resample(int width, int height, int mode);

    const std::string& lastError() const { return lastError_; }
    // Sets the last-error text; returns false, for "return fail(...)".
    bool fail(const std::string& text);

    // Checks a size against the pixel limits; on failure sets the last error.
    bool checkSize(int64_t width, int64_t height, int bpp);

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };

    // The pixels to write into: the image's own, copied from borrowed ones
    // when needed.
    uint8_t* ownPixels();

    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    int stride_ = 0;
    std::unique_ptr<uint8_t[], FreeDeleter> bits_;  // own pixels, or null when borrowed
    const uint8_t* pixels_ = nullptr;               // the pixels in use: bits_ or borrowed
    KitColor palette_[256];
    int xDpi_ = 96;
    int yDpi_ = 96;
    uint32_t codecOptions_[KitFormatLimit] = {};
    uint8_t jpegQuality_ = 75;
    std::string lastError_;
};

// Row stride of a DIB: width x bpp bits, padded to 4 bytes.
inline int64_t kitStride(int64_t width, int bpp) { return (width * bpp + 31) / 32 * 4; }

}  // namespace imagekit
