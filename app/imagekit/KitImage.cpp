/*
 * Keeps a picture as one block of bottom-up rows and moves it between DIBs, files, pixel depths
 * and the codecs. Pixels come either from create, which allocates zeroed memory held by bits_, or
 * from attachDib, which points pixels_ at the caller's memory until ownPixels copies it for the
 * first writable row. createFromDib checks a header, calls create and fills the rows. load and
 * save open the file and pass this object to a codec, for which the rowAs functions unpack one row
 * at a time. grayScale and increaseBpp build a second image and take it over with adoptPixels, so
 * a failed allocation there leaves the current picture intact.
 */
#include "KitImage.h"

#include "imagekit/codecs/KitCodecs.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace imagekit {

namespace {

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. The casts come before the shifts because p[3] << 24 could overflow a signed int.
uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Pixels per metre to dots per inch, rounded; 0 when the field is unusable.
int dpiFromPpm(int32_t ppm) {
    // Callers treat 0 as "no resolution given" and keep the value they have.
    if (ppm <= 0) return 0;
    // For example 3780 pixels per metre give 96.012, which rounds to 96. Values from 1 to 19 also
    // round to 0 and so count as not given.
    double dpi = std::floor(static_cast<double>(ppm) * 0.0254 + 0.5);
    return dpi > 1000000.0 ? 1000000 : static_cast<int>(dpi);
}

}  // namespace

// The pixels come from calloc in create or malloc in ownPixels, so they must go back through free;
// the default delete[] would not match.
void KitImage::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

KitImage::KitImage() = default;
KitImage::~KitImage() = default;

// Success does not clear the text here, so lastError() is meaningful just after a call that
// returned false.
bool KitImage::fail(const std::string& text) {
    lastError_ = text;
    return false;
}

bool KitImage::checkSize(int64_t width, int64_t height, int bpp) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return fail("Unsupported bit depth");
    if (width <= 0 || height <= 0) return fail("Invalid image size");
    // The sides are bounded before the multiplication below, which keeps it far inside 64 bits: at
    // most 393216 bytes per 24-bit row times 131072 rows.
    if (width > kMaxSide || height > kMaxSide) return fail("Image too large");
    if (kitStride(width, bpp) * height > kMaxImageBytes) return fail("Image too large");
    return true;
}

bool KitImage::create(int width, int height, int bpp) {
    // The old picture goes first, so a refused size or failed allocation leaves the image empty
    // rather than unchanged.
    destroy();
    if (!checkSize(width, height, bpp)) return false;
    int64_t stride = kitStride(width, bpp);
    size_t bytes = static_cast<size_t>(stride * height);
    // calloc clears the row padding as well. Index 0 is black in the ramp set below, so a new
    // image is black at each depth.
    uint8_t* p = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!p) return fail("Out of memory");
    bits_.reset(p);
    pixels_ = p;
    width_ = width;
    height_ = height;
    bpp_ = bpp;
    stride_ = static_cast<int>(stride);
    if (bpp <= 8) {
        int n = 1 << bpp;
        for (int i = 0; i < n; ++i) {
            // Spreads the indices evenly over 0..255: steps of 255 at 1 bit, 17 at 4 bits and 1 at
            // 8 bits. isGrey repeats this formula, so the two must change together.
            int v = i * 255 / (n - 1);
            palette_[i] = kitRgb(v, v, v);
        }
    }
    return true;
}

// Resolution, codec options, JPEG quality and error text survive. Borrowed pixels are merely
// forgotten, since bits_ is null for them.
void KitImage::destroy() {
    bits_.reset();
    pixels_ = nullptr;
    width_ = height_ = bpp_ = stride_ = 0;
    std::fill(std::begin(palette_), std::end(palette_), KitColor{});
}

// Moving bits_ does not move the memory block, so other.pixels_ is still right when copied;
// borrowed pixels stay borrowed in the new holder. other must be a different image, because the
// final destroy() empties it.
void KitImage::adoptPixels(KitImage& other) {
    bits_ = std::move(other.bits_);
    pixels_ = other.pixels_;
    other.pixels_ = nullptr;
    width_ = other.width_;
    height_ = other.height_;
    bpp_ = other.bpp_;
    stride_ = other.stride_;
    std::memcpy(palette_, other.palette_, sizeof palette_);
    other.destroy();
}

// Finds where the pixels start and leaves checking and storing to the reader overload, which gets
// the header and colour table as one part and the rows through a callback.
bool KitImage::createFromDib(const uint8_t* info, size_t size) {
    if (!info || size < 40) {
        destroy();
        return fail("Invalid bitmap header");
    }
    // The pixels follow the header and the colour table.
    uint32_t headerSize = readLe32(info);
    int bpp = readLe16(info + 14);
    uint32_t colorsUsed = readLe32(info + 32);
    // A count of 0, or one not below the full table, means the full table. With 8 bits and 16
    // colours used, the pixels start at 40 + 16 * 4 = 104. The overload below must arrive at the
    // same count, or rows would be read from the wrong place.
    uint64_t paletteCount = bpp >= 1 && bpp <= 8 ? (colorsUsed != 0 && colorsUsed < (1u << bpp) ? colorsUsed : 1u << bpp) : 0;
    uint64_t offset = uint64_t{headerSize} + paletteCount * 4;
    // Without this limit size - offset would wrap round to a huge count. A header or table that
    // runs past the end is then refused by the overload.
    if (offset > size) offset = size;
    const uint8_t* next = info + offset;
    uint64_t remaining = size - offset;
    // The callback needs no bounds check of its own: the overload compares stride times height
    // with remaining before it asks for the first row.
    return createFromDib(info, static_cast<size_t>(offset), remaining, [&](uint8_t* row, size_t bytes) {
        std::memcpy(row, next, bytes);
        next += bytes;
        return true;
    });
}

bool KitImage::attachDib(const uint8_t* info, size_t size) {
    // Hands unusable input on, so that createFromDib clears the image and sets the error text.
    if (!info || size < 40) return createFromDib(info, size);
    const uint32_t headerSize = readLe32(info);
    const int64_t width = static_cast<int32_t>(readLe32(info + 4));
    const int64_t height = static_cast<int32_t>(readLe32(info + 8));
    const int bpp = readLe16(info + 14);
    const uint32_t compression = readLe32(info + 16);
    // Only what createFromDib would store unchanged is borrowed: 24-bit rows,
    // bottom-up, uncompressed (no colour table to read).
    if (headerSize < 40 || headerSize > size || compression != 0 || bpp != 24 || height <= 0 ||
        width <= 0 || width > kMaxSide || height > kMaxSide) {
        return createFromDib(info, size);
    }
    const uint64_t stride = static_cast<uint64_t>(kitStride(width, bpp));
    // The subtraction cannot wrap, because headerSize > size was turned away above.
    if (stride * static_cast<uint64_t>(height) > size - headerSize ||
        static_cast<int64_t>(stride) * height > kMaxImageBytes) {
        return createFromDib(info, size);
    }
    // Nothing can fail from here on. Emptying bits_ also matters: a null bits_ beside a set
    // pixels_ is what marks the pixels as borrowed.
    destroy();
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    bpp_ = bpp;
    stride_ = static_cast<int>(stride);
    pixels_ = info + headerSize;
    int xDpi = dpiFromPpm(static_cast<int32_t>(readLe32(info + 24)));
    int yDpi = dpiFromPpm(static_cast<int32_t>(readLe32(info + 28)));
    if (xDpi) xDpi_ = xDpi;
    if (yDpi) yDpi_ = yDpi;
    return true;
}

// Copies on the first write. Row pointers fetched before the copy still point at the borrowed
// memory and do not see later writes. For an empty image the result is null.
uint8_t* KitImage::ownPixels() {
    if (!bits_ && pixels_) {
        const size_t bytes = static_cast<size_t>(stride_) * static_cast<size_t>(height_);
        uint8_t* p = static_cast<uint8_t*>(std::malloc(bytes));
        // Thrown before any member changes, so the image still borrows its pixels afterwards.
        if (!p) throw std::bad_alloc();
        std::memcpy(p, pixels_, bytes);
        bits_.reset(p);
        pixels_ = p;
    }
    return bits_.get();
}

bool KitImage::createFromDib(const uint8_t* info, size_t size, uint64_t pixelBytes,
                             const std::function<bool(uint8_t* row, size_t bytes)>& readRow) {
    // Each failure below leaves the image empty. info must not lie in this image's own pixels,
    // which are freed here.
    destroy();
    if (!info || size < 40) return fail("Invalid bitmap header");
    uint32_t headerSize = readLe32(info);
    if (headerSize < 40 || headerSize > size) return fail("Invalid bitmap header");
    // The signed casts matter: a negative width is refused by checkSize, and a negative height
    // marks rows stored top-down.
    int64_t width = static_cast<int32_t>(readLe32(info + 4));
    int64_t rawHeight = static_cast<int32_t>(readLe32(info + 8));
    int bpp = readLe16(info + 14);
    uint32_t compression = readLe32(info + 16);
    uint32_t colorsUsed = readLe32(info + 32);
    bool topDown = rawHeight < 0;
    // Negated in 64 bits, so even the lowest 32-bit height becomes a positive number, which
    // checkSize then refuses as too large.
    int64_t height = topDown ? -rawHeight : rawHeight;
    if (compression != 0) return fail("Compressed bitmaps are not supported");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return fail("Unsupported bit depth");
    // 32-bit pixels are stored as 24-bit ones, so the limits apply to the reduced size.
    int targetBpp = bpp == 32 ? 24 : bpp;
    if (!checkSize(width, height, targetBpp)) return false;

    size_t paletteCount = 0;
    if (bpp <= 8) {
        paletteCount = size_t{1} << bpp;
        if (colorsUsed != 0 && colorsUsed < paletteCount) paletteCount = colorsUsed;
    }
    if (headerSize + paletteCount * 4 > size) return fail("Truncated bitmap palette");
    uint64_t srcStride = static_cast<uint64_t>(kitStride(width, bpp));
    // Compared before memory is allocated. This is the guarantee that the row callback of the
    // in-memory overload relies on.
    if (srcStride * static_cast<uint64_t>(height) > pixelBytes) return fail("Truncated bitmap pixels");

    KitColor colors[256];
    for (size_t i = 0; i < paletteCount; ++i) {
        const uint8_t* e = info + headerSize + i * 4;
        colors[i] = KitColor{e[0], e[1], e[2], 0};
    }
    if (!create(static_cast<int>(width), static_cast<int>(height), targetBpp)) return false;
    // Replaces the grey ramp from create; entries beyond a short table become black.
    if (bpp <= 8) setPalette(colors, static_cast<int>(paletteCount));
    std::vector<uint8_t> wide(bpp == 32 ? static_cast<size_t>(srcStride) : 0);
    for (int i = 0; i < height_; ++i) {
        // The stored order is bottom-up, so the first row of a top-down DIB goes last: with 3
        // rows, i = 0 fills stored row 2.
        uint8_t* dst = mutableStoredRow(topDown ? height_ - 1 - i : i);
        if (bpp != 32) {
            // Source and target depth are equal here, hence also the strides, and the row can be
            // read straight into place with its padding.
            if (!readRow(dst, static_cast<size_t>(stride_))) {
                destroy();
                return fail("Truncated bitmap pixels");
            }
            continue;
        }
        if (!readRow(wide.data(), wide.size())) {
            destroy();
            return fail("Truncated bitmap pixels");
        }
        // Takes blue, green and red from each group of four bytes and drops the fourth.
        for (int x = 0; x < width_; ++x) std::memcpy(dst + x * 3, &wide[static_cast<size_t>(x) * 4], 3);
    }
    int xDpi = dpiFromPpm(static_cast<int32_t>(readLe32(info + 24)));
    int yDpi = dpiFromPpm(static_cast<int32_t>(readLe32(info + 28)));
    if (xDpi) xDpi_ = xDpi;
    if (yDpi) yDpi_ = yDpi;
    return true;
}

// A file that cannot be opened, or a format without a reader, leaves the current picture
// untouched.
bool KitImage::load(const char* path, int format) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return fail("Cannot open file");
    bool ok = false;
    if (format == KitFormatBmp) {
        ok = decodeBmp(*this, f);
    } else if (format == KitFormatSka) {
        ok = SkaDecoder(*this, f);
    } else {
        ok = fail("Format not supported for reading");
    }
    std::fclose(f);
    return ok;
}

bool KitImage::save(const char* path, int format) {
    if (!isValid()) return fail("No image to save");
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return fail("Cannot create file");
    bool ok = encode(f, format);
    // Buffered data may reach the disk only at fclose, so its result counts too. The ok test keeps
    // a codec's own error text from being overwritten.
    if (std::fclose(f) != 0 && ok) ok = fail("Cannot write file");
    // Removes the partial file. Opening with "wb" has already truncated an earlier file of that
    // name, so it is gone after a failure.
    if (!ok) std::remove(path);
    return ok;
}

bool KitImage::encode(FILE* file, int format) {
    if (!isValid()) return fail("No image to save");
    if (!file) return fail("No output file");
    switch (format) {
    case KitFormatBmp: return encodeBmp(*this, file);
    case KitFormatPng: return encodePng(*this, file);
    case KitFormatJpg: return encodeJpeg(*this, file);
    case KitFormatGif: return encodeGif(*this, file);
    case KitFormatTif: return encodeTiff(*this, file);
    case KitFormatIco: return encodeIco(*this, file);
    case KitFormatTga: return encodeTga(*this, file);
    case KitFormatPcx: return encodePcx(*this, file);
    case KitFormatWbmp: return encodeWbmp(*this, file);
    case KitFormatJp2: return encodeJpeg2000(*this, file, false);
    case KitFormatJpc: return encodeJpeg2000(*this, file, true);
    case KitFormatPgx: return encodePgx(*this, file);
    case KitFormatPnm: return encodePnm(*this, file);
    case KitFormatRas: return encodeRas(*this, file);
    case KitFormatJbg: return encodeJbig(*this, file);
    case KitFormatSka: return SkaEncoder(*this, file);
    default: return fail("Format not supported");
    }
}

// colors must not point into this image's own palette, which is cleared before the copy. Unfilled
// entries are black, and a null colors gives an entirely black palette.
void KitImage::setPalette(const KitColor* colors, int count) {
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    std::fill(std::begin(palette_), std::end(palette_), KitColor{});
    if (colors) std::memcpy(palette_, colors, static_cast<size_t>(count) * sizeof(KitColor));
}

// Order counts as well as colour: a 1-bit image with white at index 0 is not grey by this test, so
// its indices cannot be taken as brightness.
bool KitImage::isGrey() const {
    if (!isValid() || bpp_ > 8) return false;
    int n = 1 << bpp_;
    for (int i = 0; i < n; ++i) {
        int v = i * 255 / (n - 1);
        const KitColor& c = palette_[i];
        if (c.red != v || c.green != v || c.blue != v) return false;
    }
    return true;
}

// The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is byte 1 shifted right by 5; at 4
// bits, x = 5 is the low half of byte 2. There is no 24-bit case.
int KitImage::indexAt(const uint8_t* row, int x) const {
    switch (bpp_) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: return row[x];
    }
}

// Changes just the bits of pixel x, so neighbours in the same byte survive, and cuts index to the
// depth.
void KitImage::setIndexAt(uint8_t* row, int x, int index) const {
    switch (bpp_) {
    case 1: {
        uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        if (index & 1) {
            row[x >> 3] |= mask;
        } else {
            row[x >> 3] &= static_cast<uint8_t>(~mask);
        }
        break;
    }
    case 4: {
        int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(15 << shift)) | ((index & 15) << shift));
        break;
    }
    default: row[x] = static_cast<uint8_t>(index); break;
    }
}

KitColor KitImage::colorAt(int x, int y) const {
    const uint8_t* row = topRow(y);
    if (bpp_ == 24) return KitColor{row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 0};
    return palette_[indexAt(row, x)];
}

// out needs 3 bytes per pixel and must not be the image's own row: out[x * 3] is written before
// the blue byte at that place is read.
void rowAsRgb(const KitImage& image, int y, uint8_t* out) {
    const uint8_t* row = image.topRow(y);
    int w = image.width();
    if (image.bpp() == 24) {
        for (int x = 0; x < w; ++x) {
            out[x * 3] = row[x * 3 + 2];
            out[x * 3 + 1] = row[x * 3 + 1];
            out[x * 3 + 2] = row[x * 3];
        }
        return;
    }
    const KitColor* pal = image.palette();
    for (int x = 0; x < w; ++x) {
        const KitColor& c = pal[image.indexAt(row, x)];
        out[x * 3] = c.red;
        out[x * 3 + 1] = c.green;
        out[x * 3 + 2] = c.blue;
    }
}

// Works for coloured palettes too, since brightness comes from the entry and not from the index.
// The weights add up to 1000, so white gives exactly 255; pure red gives 76.
void rowAsGrey(const KitImage& image, int y, uint8_t* out) {
    const uint8_t* row = image.topRow(y);
    int w = image.width();
    if (image.bpp() == 24) {
        for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(kitLuminance(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]));
        return;
    }
    const KitColor* pal = image.palette();
    for (int x = 0; x < w; ++x) {
        const KitColor& c = pal[image.indexAt(row, x)];
        out[x] = static_cast<uint8_t>(kitLuminance(c.red, c.green, c.blue));
    }
}

void rowAsBits(const KitImage& image, int y, bool darkIsOne, uint8_t* out) {
    std::vector<uint8_t> grey(static_cast<size_t>(image.width()));
    rowAsGrey(image, y, grey.data());
    // The loop only sets bits, so out must start at zero. For a width of 10 that is 2 bytes, and
    // the last 6 bits stay 0 for either value of darkIsOne.
    std::memset(out, 0, (static_cast<size_t>(image.width()) + 7) / 8);
    for (int x = 0; x < image.width(); ++x) {
        bool dark = grey[static_cast<size_t>(x)] < 128;
        if (dark == darkIsOne) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
}

// Meant for palette depths, as indexAt does not handle 24-bit rows.
void rowAsIndices(const KitImage& image, int y, uint8_t* out) {
    const uint8_t* row = image.topRow(y);
    for (int x = 0; x < image.width(); ++x) out[x] = static_cast<uint8_t>(image.indexAt(row, x));
}

bool KitImage::grayScale() {
    if (!isValid()) return fail("No image");
    // A grey image of 1 or 4 bits still goes through the conversion, because callers are promised
    // 8 bits.
    if (bpp_ == 8 && isGrey()) return true;
    KitImage grey;
    if (!grey.create(width_, height_, 8)) return fail(grey.lastError());
    // A brightness can be stored directly as an index, because create gave the new image a ramp in
    // which entry i is level i.
    for (int y = 0; y < height_; ++y) rowAsGrey(*this, y, grey.mutableTopRow(y));
    adoptPixels(grey);
    return true;
}

bool KitImage::increaseBpp(int bpp) {
    if (!isValid()) return fail("No image");
    if (bpp != 8 && bpp != 24) return fail("Unsupported bit depth");
    if (bpp_ == bpp) return true;
    if (bpp_ > bpp) return fail("Image already has more bits per pixel");
    KitImage out;
    if (!out.create(width_, height_, bpp)) return fail(out.lastError());
    if (bpp == 8) {
        // Indices keep their values, so the old entries are enough and the rest turn black. The
        // result therefore no longer passes isGrey, even if the source did; grayScale gives a full
        // ramp.
        out.setPalette(palette_, paletteSize());
        for (int row = 0; row < height_; ++row) {
            const uint8_t* src = storedRow(row);
            uint8_t* dst = out.mutableStoredRow(row);
            for (int x = 0; x < width_; ++x) dst[x] = static_cast<uint8_t>(indexAt(src, x));
        }
    } else {
        std::vector<uint8_t> rgb(static_cast<size_t>(width_) * 3);
        for (int y = 0; y < height_; ++y) {
            rowAsRgb(*this, y, rgb.data());
            uint8_t* dst = out.mutableTopRow(y);
            for (int x = 0; x < width_; ++x) {
                dst[x * 3] = rgb[x * 3 + 2];
                dst[x * 3 + 1] = rgb[x * 3 + 1];
                dst[x * 3 + 2] = rgb[x * 3];
            }
        }
    }
    adoptPixels(out);
    return true;
}

bool KitImage::flip() {
    if (!isValid()) return fail("No image");
    std::vector<uint8_t> tmp(static_cast<size_t>(stride_));
    // Swaps rows from both ends inwards; with 5 rows it swaps 0 with 4 and 1 with 3, and row 2
    // stays.
    for (int a = 0, b = height_ - 1; a < b; ++a, --b) {
        std::memcpy(tmp.data(), storedRow(a), tmp.size());
        // For borrowed pixels the first writable row triggers the copy, possibly after
        // storedRow(b) was evaluated. Either address gives the same bytes, as row b is not yet
        // changed.
        std::memcpy(mutableStoredRow(a), storedRow(b), tmp.size());
        std::memcpy(mutableStoredRow(b), tmp.data(), tmp.size());
    }
    return true;
}

void KitImage::setCodecOption(uint32_t value, int format) {
    if (format >= 0 && format < KitFormatLimit) codecOptions_[format] = value;
}

// 0 is returned both for an id out of range and for an option that was not set.
uint32_t KitImage::codecOption(int format) const {
    return format >= 0 && format < KitFormatLimit ? codecOptions_[format] : 0;
}

}  // namespace imagekit
