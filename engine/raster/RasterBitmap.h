// RasterBitmap: the pixel store the rasterizer paints into, allocated as one
// block laid out as a Windows BMP file: a 54-byte header, the pixel rows and
// 102,400 spare bytes. While drawing, rows are packed (stride = the row size
// of the pixel mode) and ordered from the top; toBottomUpBmp re-spaces them to
// the BMP's 4-byte stride and reverses their order in place, so the block
// becomes a bottom-up BMP file of getBmpSize bytes without a copy.
//
// Sizes are computed in 64 bits. A bitmap whose block or alpha plane would
// not fit one allocation of the memory functions (below 2^31 bytes), or
// that has more pixels than the pixel limit (a process-wide setting for
// tests; no limit by default), is refused with MemoryException.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"
#include "raster/PixelMode.h"

constexpr int kBmpHeaderSize = 54;
constexpr int kBmpSpareBytes = 102400;
constexpr int kBmpConvertedMarker = 888;

class RasterBitmap {
public:
    // rowPad: rows are padded to a multiple of it (at least 1). With
    // withAlpha an uninitialised alpha plane of width x height bytes is made.
    // topDown 0 makes a bottom-up bitmap (firstRow on the last stored row,
    // negative stride). hugePages asks for a large bitmap that is kept a
    // long time (the page bitmap) to be mapped in huge pages: its first
    // clear then costs a few page faults instead of one per 4 KB, and it
    // gets room for a slightly larger page (see reshape).
    RasterBitmap(int width, int height, int rowPad, PixelMode mode, int withAlpha, int topDown,
                 bool hugePages = false);
    ~RasterBitmap();
    RasterBitmap(const RasterBitmap&) = delete;
    RasterBitmap& operator=(const RasterBitmap&) = delete;

    // The largest pixel count (width x height) a bitmap may have; by
    // default only the allocation limit holds. Values below 1 restore the
    // default.
    static constexpr int64_t kDefaultPixelLimit = INT64_MAX;
    static void setPixelLimit(int64_t pixels);
    static int64_t getPixelLimit();

    // Bytes of the one block a bitmap takes (header, rows padded to the row
    // pad and then to 4 bytes, spare bytes); only the header and the spare
    // bytes when the width or height gives no rows.
    static int64_t blockSize(int width, int height, int rowPad, PixelMode mode);
    // True when a bitmap of this size can be made: its block, and its alpha
    // plane when asked for, each fit one allocation (below 2^31 bytes), and
    // its pixels stay within the pixel limit. A 24-bit page therefore has
    // at most about 715 million pixels (26,753 x 26,753 when square).
    static bool fits(int width, int height, int rowPad, PixelMode mode, bool withAlpha);

    // The colour of pixel (x, y) from the top left: 1 byte for the grey
    // modes (Bilevel gives 0 or 255), 3 bytes red, green, blue for both 24-bit
    // modes. Outside the bitmap out is left alone.
    void getPixel(int x, int y, uint8_t* out) const;
    uint8_t getAlpha(int x, int y) const { return alphaPlane[int64_t(y) * pixelWidth + x]; }

    // Lays the bitmap out anew as width x height pixels of the same mode,
    // row pad and direction inside the blocks it already has, when they are
    // large enough and the new size needs at least half of them (so that a
    // large page does not keep its memory for many small ones); false, with
    // nothing changed, otherwise. The pixels are left as they were (the
    // caller clears them); the header is written for the new size.
    bool reshape(int width, int height);

    // Rearranges the rows into BMP layout (once) and returns the block.
    uint8_t* toBottomUpBmp();
    // Bytes of the BMP file that starts at the block.
    int getBmpSize() const;

    static void writeBmpHeader(uint8_t* block, int bitsPerPixel, int width, int height,
                               int rowStride);

    int getWidth() const { return pixelWidth; }
    int getHeight() const { return pixelHeight; }
    int getRowStride() const { return rowStride; }
    PixelMode getMode() const { return pixelMode; }
    uint8_t* getFirstRow() const { return firstRow; }
    uint8_t* getAlphaPlane() const { return alphaPlane.get(); }
    uint8_t* getBmpFile() const { return bmpFile.get(); }
    // True when the bitmap has pixel rows (a width below 1, or a 24-bit row
    // that does not fit an int, gives none).
    bool hasRows() const { return rowsAllocated; }

    int convertedMarker = 0;  // 0 drawing layout, kBmpConvertedMarker after conversion

private:
    MemArray<uint8_t> bmpFile;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int rowStride = 0;
    PixelMode pixelMode = PixelMode::Bgr24;
    uint8_t* firstRow = nullptr;
    MemArray<uint8_t> alphaPlane;
    bool rowsAllocated = false;
    int rowPad = 1;
    bool topDown = true;
    int64_t blockBytes = 0;  // of bmpFile
    int64_t alphaBytes = 0;  // of alphaPlane
    // Sets the size, stride, first row and header for width x height.
    void layOut(int width, int height);
};
