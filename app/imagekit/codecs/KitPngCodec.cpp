// PNG files (ISO/IEC 15948): RGB for 24-bit images, grey for grey-ramp
// images, indexed colour otherwise, with the resolution in a pHYs chunk.
//
// The kit writes the chunks itself and deflates the image data with
// libdeflate, which at its level 5 gives files about 5 % smaller than zlib's
// level 6 (other renderers' setting) in a little less time than zlib's level
// 3 took (bench/pagebench.py png --levels: pages 1-2 of the corpus at 150 dpi;
// levels 5 and 6 make files of the same size, 7 and above cost more time
// for little, 4 and below make larger files). It compresses a
// whole buffer at once, so an image whose filtered rows would exceed
// kWholeBufferLimit is streamed through zlib instead, row by row, with the
// settings the kit used before (level 3; run-length matching for a page
// that is nearly all paper, whose long runs zlib's fast levels would match
// far back).
//
// Rows are written unfiltered by default. Rendered pages are mostly runs of
// one colour and anti-aliased edges, which deflate's matching takes as they
// are; choosing each row's filter by the smallest sum of absolute
// differences (plain rows unfiltered), as PNG writers commonly do, makes the
// median page about a tenth larger and the encoding slower; it helps only
// photographs. PngSettings::adaptiveFilters keeps that choice for the
// benchmark that measures it.
#include "imagekit/codecs/KitCodecs.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace imagekit {

namespace {

// Filtered image data up to this size is deflated in one piece (about twice
// the size in memory for the moment); larger images are streamed.
constexpr size_t kWholeBufferLimit = size_t(96) << 20;

// Image data is cut into IDAT chunks of at most this size.
constexpr size_t kIdatChunk = size_t(1) << 20;

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One chunk: length, type, data, CRC-32 of type and data.
bool writeChunk(FILE* file, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    put32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    uint8_t tail[4];
    put32(tail, crc);
    return std::fwrite(head, 1, 8, file) == 8 && (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail, 1, 4, file) == 4;
}

bool writeIdat(FILE* file, const uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const size_t n = std::min(kIdatChunk, size - done);
        if (!writeChunk(file, "IDAT", data + done, n)) return false;
        done += n;
    }
    return true;
}

// Sum of the filtered bytes taken as signed differences, the usual measure
// of how well a filter fits a row; stops once it passes `limit`.
size_t differenceSum(const uint8_t* row, size_t n, size_t limit) {
    size_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned v = row[i];
        sum += v < 128 ? v : 256 - v;
        if (sum > limit) break;
    }
    return sum;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Writes filter type t (1 Sub, 2 Up, 3 Average, 4 Paeth) of row `cur` over
// `prior` into out (n bytes, bpp bytes a pixel).
void applyFilter(int t, const uint8_t* cur, const uint8_t* prior, size_t n, size_t bpp, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        int predicted = 0;
        switch (t) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) >> 1; break;
            default: predicted = paeth(a, b, c); break;
        }
        out[i] = uint8_t(cur[i] - predicted);
    }
}

// n pixels of blue, green, red turned to red, green, blue. Four pixels are
// three 32-bit words: on little-endian machines they are rearranged a word
// at a time, which is several times faster than moving single bytes.
void bgrToRgb(const uint8_t* src, uint8_t* dst, int n) {
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= n; x += 4, src += 12, dst += 12) {
            uint32_t w0, w1, w2;
            std::memcpy(&w0, src, 4);  // b0 g0 r0 b1
            std::memcpy(&w1, src + 4, 4);  // g1 r1 b2 g2
            std::memcpy(&w2, src + 8, 4);  // r2 b3 g3 r3
            const uint32_t o0 = ((w0 >> 16) & 0xFF) | (w0 & 0xFF00) | ((w0 & 0xFF) << 16) | ((w1 & 0xFF00) << 16);
            const uint32_t o1 = (w1 & 0xFF) | ((w0 >> 24) << 8) | ((w2 & 0xFF) << 16) | (w1 & 0xFF000000);
            const uint32_t o2 = ((w1 >> 16) & 0xFF) | ((w2 >> 24) << 8) | (w2 & 0xFF0000) | ((w2 & 0xFF00) << 16);
            std::memcpy(dst, &o0, 4);  // r0 g0 b0 r1
            std::memcpy(dst + 4, &o1, 4);  // g1 b1 r2 g2
            std::memcpy(dst + 8, &o2, 4);  // b2 r3 g3 b3
        }
    }
    for (; x < n; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

// The image's rows as PNG stores them: the filter type byte, then the row
// (24-bit pixels turned to red, green, blue).
class RowSource {
public:
    RowSource(const KitImage& image, bool adaptive)
        : image(image),
          rowBytes((size_t(image.width()) * size_t(image.bpp()) + 7) / 8),
          pixelBytes(std::max(1, image.bpp() / 8)),
          adaptive(adaptive),
          current(adaptive ? rowBytes : 0),
          prior(adaptive ? rowBytes : 0),
          trial(adaptive ? rowBytes : 0) {}

    size_t filteredRowBytes() const { return rowBytes + 1; }

    // Row y (from the top, in order) into out (filteredRowBytes()).
    void next(int y, uint8_t* out) {
        const uint8_t* src = image.topRow(y);
        out[0] = 0;
        if (image.bpp() == 24) {
            bgrToRgb(src, out + 1, image.width());
        } else {
            std::memcpy(out + 1, src, rowBytes);
        }
        if (adaptive) {
            std::memcpy(current.data(), out + 1, rowBytes);
            chooseFilter(out);
            std::swap(current, prior);
        }
    }

private:
    // Plain rows (one colour throughout) stay unfiltered; any other row gets
    // the filter whose bytes have the smallest difference sum.
    void chooseFilter(uint8_t* out) {
        const uint8_t* c = current.data();
        if (rowBytes <= pixelBytes || std::memcmp(c, c + pixelBytes, rowBytes - pixelBytes) == 0) return;
        size_t best = differenceSum(c, rowBytes, SIZE_MAX);
        for (int t = 1; t <= 4; ++t) {
            applyFilter(t, c, prior.data(), rowBytes, pixelBytes, trial.data());
            const size_t sum = differenceSum(trial.data(), rowBytes, best);
            if (sum < best) {
                best = sum;
                out[0] = uint8_t(t);
                std::memcpy(out + 1, trial.data(), rowBytes);
            }
        }
    }

    const KitImage& image;
    const size_t rowBytes, pixelBytes;
    const bool adaptive;
    std::vector<uint8_t> current, prior, trial;  // prior starts as zeros
};

// Whether nine rows in ten are of one colour throughout (a page that is
// nearly all paper), for the zlib stream below.
bool mostlyPlainRows(const KitImage& image) {
    const int n = image.bpp() / 8;
    if (n != 1 && n != 3) return false;
    const int w = image.width(), h = image.height();
    int plain = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = image.topRow(y);
        if (std::memcmp(row, row + n, size_t(w - 1) * size_t(n)) == 0) ++plain;
    }
    return int64_t(plain) * 10 >= int64_t(h) * 9;
}

// A buffer kept from one image to the next on the same thread. A fresh
// block of a page's size costs a page fault for every 4 KB the first time it
// is written, which on virtual machines took as long as the compression
// itself; pages of one size follow each other, so the second page finds its
// buffers ready. Blocks above kKeptScratch are freed after each image.
constexpr size_t kKeptScratch = size_t(32) << 20;

class Scratch {
public:
    uint8_t* get(size_t n) {
        if (n > capacity) {
            block.reset();
            block.reset(new uint8_t[n]);  // not cleared: callers write before they read
            capacity = n;
        }
        return block.get();
    }
    void release() {
        if (capacity > kKeptScratch) {
            block.reset();
            capacity = 0;
        }
    }

private:
    std::unique_ptr<uint8_t[]> block;
    size_t capacity = 0;
};

thread_local Scratch filteredScratch, deflatedScratch;

struct LibdeflateCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The whole image data deflated at once.
bool writeImageDataWhole(KitImage& image, FILE* file, RowSource& rows, int level) {
    const size_t stride = rows.filteredRowBytes();
    const size_t size = stride * size_t(image.height());
    std::unique_ptr<libdeflate_compressor, LibdeflateCompressor> compressor(
        libdeflate_alloc_compressor(std::clamp(level, 1, 12)));
    if (!compressor) return image.fail("Out of memory");
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
    uint8_t* filtered = filteredScratch.get(size);
    uint8_t* deflated = deflatedScratch.get(bound);
    for (int y = 0; y < image.height(); ++y) rows.next(y, filtered + size_t(y) * stride);
    const size_t n = libdeflate_zlib_compress(compressor.get(), filtered, size, deflated, bound);
    const bool ok = n > 0 && writeIdat(file, deflated, n);
    filteredScratch.release();
    deflatedScratch.release();
    return ok || image.fail(n == 0 ? "PNG: compression failed" : "Cannot write file");
}

// The image data streamed through zlib, for images too large to hold twice.
bool writeImageDataStreamed(KitImage& image, FILE* file, RowSource& rows) {
    z_stream z{};
    const int strategy = mostlyPlainRows(image) ? Z_RLE : Z_DEFAULT_STRATEGY;
    if (deflateInit2(&z, 3, Z_DEFLATED, 15, 8, strategy) != Z_OK) {
        return image.fail("Out of memory");
    }
    std::vector<uint8_t> row(rows.filteredRowBytes()), out(kIdatChunk);
    bool ok = true;
    auto drain = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            const int r = deflate(&z, flush);
            if (r == Z_STREAM_ERROR) return false;
            const size_t produced = out.size() - z.avail_out;
            if (produced > 0 && !writeChunk(file, "IDAT", out.data(), produced)) return false;
        } while (z.avail_out == 0);
        return true;
    };
    for (int y = 0; ok && y < image.height(); ++y) {
        rows.next(y, row.data());
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        ok = drain(Z_NO_FLUSH);
    }
    ok = ok && drain(Z_FINISH);
    deflateEnd(&z);
    return ok || image.fail("Cannot write file");
}

}  // namespace

bool encodePng(KitImage& image, FILE* file) {
    return encodePngWith(image, file, PngSettings{});
}

bool encodePngWith(KitImage& image, FILE* file, const PngSettings& settings) {
    const int bpp = image.bpp();
    const bool grey = bpp <= 8 && image.isGrey();
    const int colorType = bpp == 24 ? 2 : grey ? 0 : 3;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    put32(ihdr, uint32_t(image.width()));
    put32(ihdr + 4, uint32_t(image.height()));
    ihdr[8] = uint8_t(bpp == 24 ? 8 : bpp);
    ihdr[9] = uint8_t(colorType);
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
    uint8_t phys[9];
    put32(phys, ppmFromDpi(image.xDpi()));
    put32(phys + 4, ppmFromDpi(image.yDpi()));
    phys[8] = 1;  // pixels per metre
    if (std::fwrite(signature, 1, 8, file) != 8 || !writeChunk(file, "IHDR", ihdr, 13)) {
        return image.fail("Cannot write file");
    }
    if (colorType == 3) {
        uint8_t plte[3 * 256];
        const int n = image.paletteSize();
        for (int i = 0; i < n; ++i) {
            const KitColor& c = image.palette()[i];
            plte[3 * i] = c.red;
            plte[3 * i + 1] = c.green;
            plte[3 * i + 2] = c.blue;
        }
        if (!writeChunk(file, "PLTE", plte, size_t(3 * n))) return image.fail("Cannot write file");
    }
    if (!writeChunk(file, "pHYs", phys, 9)) return image.fail("Cannot write file");
    // Filters predict levels: palette indices and packed pixels of fewer
    // than 8 bits stay unfiltered.
    const bool levels = bpp == 24 || (bpp == 8 && grey);
    try {
        RowSource rows(image, settings.adaptiveFilters && levels);
        const bool whole = rows.filteredRowBytes() * size_t(image.height()) <= kWholeBufferLimit;
        const bool ok = whole ? writeImageDataWhole(image, file, rows, settings.level)
                              : writeImageDataStreamed(image, file, rows);
        if (!ok) return false;
    } catch (const std::bad_alloc&) {
        return image.fail("Out of memory");
    }
    return writeChunk(file, "IEND", nullptr, 0) || image.fail("Cannot write file");
}

}  // namespace imagekit
