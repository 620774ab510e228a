#include "raster/RasterBitmap.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "foundation/Memory.h"

namespace {

std::atomic<int64_t> pixelLimit{RasterBitmap::kDefaultPixelLimit};

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

int bitsPerPixel(PixelMode mode) {
    switch (mode) {
        case PixelMode::Bilevel: return 1;
        case PixelMode::Gray8: return 8;
        default: return 24;
    }
}

// Unpadded bytes of one row, or -1 when the width gives no usable row.
int64_t rowBytes(PixelMode mode, int width) {
    if (width < 1) return -1;
    switch (mode) {
        case PixelMode::Bilevel: return (int64_t(width) + 7) >> 3;
        case PixelMode::Gray8: return width;
        default: return width <= 715827882 ? 3 * int64_t(width) : -1;
    }
}

int64_t roundUp4(int64_t v) {
    return (v + 3) / 4 * 4;
}

// The row size after padding to rowPad, or -1 when the width gives no row
// (or one longer than an int).
int64_t paddedRow(PixelMode mode, int width, int rowPad) {
    int64_t r = rowBytes(mode, width);
    if (r > 0) {
        if (rowPad > 1) {
            r = r + rowPad - 1;
            r -= r % rowPad;
        }
        if (r > INT32_MAX) r = -1;
    }
    return r;
}

// A block of 2 MB or more that asks for huge pages starts on a 2 MB
// boundary, is rounded up to whole 2 MB and is marked for transparent huge
// pages: the kernel then maps it 2 MB at a time instead of in 4 KB pages,
// each of which would cost a page fault the first time a clear or a paint
// touches it. Where huge pages are not available the hint is ignored. Only
// long-lived blocks ask: the allocator maps aligned blocks of this size
// afresh each time, where it hands freed plain blocks out again. Released
// like any block of the mem functions. Measured against plain blocks
// (rendering alone, one-page and many-page files against mutool in the same
// runs): 1.3 to 1.7 times faster at 150 dpi, 1.8 to 3 times at 300 dpi; at
// 72 dpi a letter page is smaller than one huge page and nothing changes.
constexpr int64_t kHugePage = int64_t(2) << 20;

MemArray<uint8_t> allocPixels(int64_t size, bool hugePages) {
    if (!hugePages || size < kHugePage) {
        return MemArray<uint8_t>(static_cast<uint8_t*>(memAlloc(static_cast<int>(size))));
    }
    const size_t rounded = size_t((size + kHugePage - 1) / kHugePage * kHugePage);
    void* block = nullptr;
    if (posix_memalign(&block, size_t(kHugePage), rounded) != 0 || !block) {
        throw MemoryException();
    }
    MemArray<uint8_t> pixels(static_cast<uint8_t*>(block));
    madvise(block, rounded, MADV_HUGEPAGE);
    return pixels;
}

}  // namespace

int64_t RasterBitmap::blockSize(int width, int height, int rowPad, PixelMode mode) {
    const int64_t r = paddedRow(mode, width, rowPad);
    const int64_t pixelArea = r > 0 && height > 0 ? roundUp4(r) * height : 0;
    return pixelArea + kBmpHeaderSize + kBmpSpareBytes;
}

bool RasterBitmap::fits(int width, int height, int rowPad, PixelMode mode, bool withAlpha) {
    if (height < 0) return false;
    if (blockSize(width, height, rowPad, mode) > INT32_MAX) return false;
    const bool hasRows = paddedRow(mode, width, rowPad) > 0 && height > 0;
    if (!hasRows) return true;
    if (int64_t(width) * height > pixelLimit.load()) return false;
    // The alpha plane is one array of width x height bytes, which the
    // memory functions take while width < INT32_MAX / height.
    return !withAlpha || width < INT32_MAX / height;
}

void RasterBitmap::setPixelLimit(int64_t pixels) {
    pixelLimit.store(pixels < 1 ? kDefaultPixelLimit : pixels);
}

int64_t RasterBitmap::getPixelLimit() {
    return pixelLimit.load();
}

RasterBitmap::RasterBitmap(int width, int height, int rowPad, PixelMode mode, int withAlpha,
                           int topDown, bool hugePages)
    : pixelMode(mode), rowPad(rowPad), topDown(topDown != 0) {
    if (!fits(width, height, rowPad, mode, withAlpha != 0)) throw MemoryException();
    blockBytes = blockSize(width, height, rowPad, mode);
    // A page bitmap takes an eighth more room than its page needs, so that
    // a slightly larger page after it (A4 after Letter) is laid out in the
    // same blocks (reshape) instead of new ones, whose every page the
    // kernel clears again; the room is not touched until a page needs it.
    const auto withRoom = [&](int64_t bytes) {
        return hugePages && bytes >= kHugePage ? bytes + bytes / 8 : bytes;
    };
    blockBytes = withRoom(blockBytes);
    bmpFile = allocPixels(blockBytes, hugePages);
    layOut(width, height);
    if (withAlpha && rowsAllocated) {
        alphaBytes = withRoom(int64_t(width) * height);
        alphaPlane = allocPixels(alphaBytes, hugePages);
    }
}

void RasterBitmap::layOut(int width, int height) {
    pixelWidth = width;
    pixelHeight = height;
    const int64_t r = paddedRow(pixelMode, width, rowPad);
    rowsAllocated = r > 0 && height > 0;
    rowStride = rowsAllocated ? static_cast<int>(r) : (r > 0 ? static_cast<int>(r) : -1);
    firstRow = bmpFile.get() + kBmpHeaderSize;
    writeBmpHeader(bmpFile.get(), bitsPerPixel(pixelMode), width, rowsAllocated ? height : 0, rowStride);
    if (rowsAllocated && !topDown) {
        firstRow += int64_t(rowStride) * (height - 1);
        rowStride = -rowStride;
    }
}

bool RasterBitmap::reshape(int width, int height) {
    if (width == pixelWidth && height == pixelHeight) return true;
    const bool withAlpha = alphaPlane != nullptr;
    if (!rowsAllocated || !fits(width, height, rowPad, pixelMode, withAlpha)) return false;
    if (paddedRow(pixelMode, width, rowPad) <= 0 || height < 1) return false;
    const int64_t block = blockSize(width, height, rowPad, pixelMode);
    const int64_t alpha = int64_t(width) * height;
    if (block > blockBytes || 2 * block < blockBytes) return false;
    if (withAlpha && alpha > alphaBytes) return false;
    layOut(width, height);
    return true;
}

RasterBitmap::~RasterBitmap() = default;

void RasterBitmap::writeBmpHeader(uint8_t* block, int bitsPerPixel, int width, int height,
                                  int rowStride) {
    int64_t stride = rowStride < 0 ? -int64_t(rowStride) : rowStride;
    uint32_t dataSize = height > 0 ? static_cast<uint32_t>(roundUp4(stride) * height) : 0;
    std::memset(block, 0, kBmpHeaderSize);
    block[0] = 'B';
    block[1] = 'M';
    put32(block + 2, kBmpHeaderSize + dataSize);
    put32(block + 10, kBmpHeaderSize);
    put32(block + 14, 40);
    put32(block + 18, static_cast<uint32_t>(width));
    put32(block + 22, static_cast<uint32_t>(height));
    put16(block + 26, 1);
    put16(block + 28, static_cast<uint32_t>(bitsPerPixel));
    put32(block + 34, dataSize);
}

int RasterBitmap::getBmpSize() const {
    if (!rowsAllocated) return kBmpHeaderSize;
    int64_t stride = rowStride < 0 ? -int64_t(rowStride) : rowStride;
    return static_cast<int>(kBmpHeaderSize + roundUp4(stride) * pixelHeight);
}

void RasterBitmap::getPixel(int x, int y, uint8_t* out) const {
    if (!rowsAllocated || x < 0 || y < 0 || x >= pixelWidth || y >= pixelHeight) return;
    const uint8_t* row = firstRow + int64_t(y) * rowStride;
    switch (pixelMode) {
        case PixelMode::Bilevel:
            out[0] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            break;
        case PixelMode::Gray8:
            out[0] = row[x];
            break;
        case PixelMode::Rgb24:
            std::memcpy(out, row + 3 * int64_t(x), 3);
            break;
        case PixelMode::Bgr24: {
            const uint8_t* p = row + 3 * int64_t(x);
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            break;
        }
    }
}

uint8_t* RasterBitmap::toBottomUpBmp() {
    if (convertedMarker == kBmpConvertedMarker || !rowsAllocated) {
        convertedMarker = kBmpConvertedMarker;
        return bmpFile.get();
    }
    const bool topDown = rowStride > 0;
    const int64_t l = topDown ? rowStride : -int64_t(rowStride);
    const int64_t n = roundUp4(l);
    const int h = pixelHeight;
    uint8_t* area = bmpFile.get() + kBmpHeaderSize;
    const MemArray<uint8_t> row(static_cast<uint8_t*>(memAlloc(static_cast<int>(n))));
    uint8_t* scratch = row.get();
    if (n > l) {
        // From the last row up, so that no row is overwritten before it moves.
        for (int k = h - 1; k >= 0; --k) {
            std::memcpy(scratch, area + k * l, static_cast<size_t>(l));
            std::memcpy(area + k * n, scratch, static_cast<size_t>(l));
        }
    }
    convertedMarker = kBmpConvertedMarker;
    // A bottom-up bitmap already stores its bottom row first.
    if (topDown) {
        for (int i = 0; i < h / 2; ++i) {
            uint8_t* a = area + i * n;
            uint8_t* b = area + (h - 1 - i) * n;
            std::memcpy(scratch, a, static_cast<size_t>(n));
            std::memcpy(a, b, static_cast<size_t>(n));
            std::memcpy(b, scratch, static_cast<size_t>(n));
        }
    }
    return bmpFile.get();
}
