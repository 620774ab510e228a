/*
 * Implements the packed bitmap that JBIG2 images are drawn on, plus two dictionary classes that
 * own such bitmaps. Drawing goes through combine, which clips the source to the destination and
 * hands the overlap to combineRows, where up to eight pixels are merged per step; getSlice uses
 * the same path. The constructor and expand keep one size limit and both write the zero guard byte
 * after the last row, which combineRows relies on when it reads byte pairs. The cursor methods
 * read one row from left to right and keep their state in the caller's struct.
 */
#include "imagecodecs/Jbig2Bitmap.h"

#include <cstring>

#include "foundation/Memory.h"
#include "imagecodecs/ArithmeticDecoder.h"

namespace {

// Largest width for which w + 7 still fits in a 32-bit int, the type in which the constructor
// computes it.
constexpr int64_t kMaxWidth = 2147483640;
constexpr int64_t kMaxBytes = 2147483646;

template <int Op>
uint8_t applyOperator(uint8_t d, uint8_t s) {
    if constexpr (Op == 0) return static_cast<uint8_t>(d | s);
    if constexpr (Op == 1) return static_cast<uint8_t>(d & s);
    if constexpr (Op == 2) return static_cast<uint8_t>(d ^ s);
    if constexpr (Op == 3) return static_cast<uint8_t>(~(d ^ s));
    return s;
}

// Destination bytes firstByte .. lastByte of rows y0 .. y1 - 1 combined
// with the source placed at (x, y); only pixels in [x0, x1) change. The
// operator is fixed at compile time, out of the per-byte loop.
template <int Op>
void combineRows(uint8_t* data, int64_t lineSize, const uint8_t* source, int64_t sourceLineSize, int64_t x,
                 int64_t y, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    const int64_t firstByte = x0 >> 3;
    const int64_t lastByte = (x1 - 1) >> 3;
    for (int64_t dy = y0; dy < y1; ++dy) {
        const uint8_t* srcRow = source + (dy - y) * sourceLineSize;
        uint8_t* dstRow = data + dy * lineSize;
        for (int64_t b = firstByte; b <= lastByte; ++b) {
            // Source pixels under destination pixels 8b .. 8b + 7.
            const int64_t sx = b * 8 - x;
            uint8_t s;
            // Since x0 is never left of x, sx stays above -8, and it is negative just where the
            // first byte begins before the source does. With x = 3, byte 0 has sx = -3 and takes
            // srcRow[0] >> 3; byte 1 has sx = 5 and takes source pixels 5 to 12.
            if (sx >= 0) {
                const int64_t k = sx >> 3;
                const int shift = static_cast<int>(sx & 7);
                // k stays inside the row, but k + 1 can lie one past it, which in the last row is
                // the guard byte.
                const unsigned pair = (static_cast<unsigned>(srcRow[k]) << 8) |
                                      (shift ? srcRow[k + 1] : 0u);
                s = static_cast<uint8_t>(pair >> (8 - shift));
            } else {
                s = static_cast<uint8_t>(srcRow[0] >> (-sx));
            }
            const int64_t lo = b * 8 < x0 ? x0 - b * 8 : 0;
            const int64_t hi = b * 8 + 8 > x1 ? x1 - b * 8 : 8;
            // Selects pixels lo to hi - 1, counted from the left. With x0 = 3 and x1 = 13, byte 0
            // gets mask 0x1f and byte 1 gets 0xf8, so the pixels on either side survive.
            const uint8_t mask = static_cast<uint8_t>((0xff >> lo) & (0xff << (8 - hi)));
            const uint8_t d = dstRow[b];
            dstRow[b] = static_cast<uint8_t>((d & ~mask) | (applyOperator<Op>(d, s) & mask));
        }
    }
}

}  // namespace

bool Jbig2Bitmap::validSize(int64_t w, int64_t h) {
    if (w < 1 || w > kMaxWidth || h < 1) return false;
    const int64_t line = (w + 7) >> 3;
    // Staying strictly below the quotient leaves room for the guard byte, so h * line + 1 fits in
    // an int.
    return h < kMaxBytes / line;
}

Jbig2Bitmap::Jbig2Bitmap(uint32_t number, int w, int h)
    : Jbig2Segment(number), width(w), height(h), lineSize(0) {
    if (!validSize(w, h)) throw MemoryException();
    lineSize = (w + 7) >> 3;
    data.reset(static_cast<uint8_t*>(memAlloc(h * lineSize + 1)));
    data[static_cast<size_t>(h) * lineSize] = 0;
}

Jbig2Bitmap::Jbig2Bitmap(uint32_t number, const Jbig2Bitmap& other)
    : Jbig2Bitmap(number, other.width, other.height) {
    // The delegated constructor has already derived the same lineSize and set the guard byte, so
    // the rows can be copied as one block.
    std::memcpy(data.get(), other.data.get(), getDataSize());
}

Jbig2Bitmap::~Jbig2Bitmap() = default;

// The caller owns the result. It is cleared first because combine writes just the overlap, and the
// offsets are negated so that pixel (x, y) lands on (0, 0).
Jbig2Bitmap* Jbig2Bitmap::getSlice(int64_t x, int64_t y, int w, int h) const {
    auto* slice = new Jbig2Bitmap(0, w, h);
    slice->clearToZero();
    slice->combine(*this, -x, -y, static_cast<int>(Jbig2CombinationOperator::Replace));
    return slice;
}

void Jbig2Bitmap::expand(int newHeight, int fillPixel) {
    if (newHeight <= height || newHeight >= kMaxBytes / lineSize) return;
    // Must be taken before height changes, since getDataSize depends on it. The fill starts here
    // and overwrites the old guard byte.
    const size_t oldSize = getDataSize();
    memReallocInto(data, newHeight * lineSize + 1);
    std::memset(data.get() + oldSize, fillPixel ? 0xff : 0x00,
                static_cast<size_t>(newHeight) * lineSize - oldSize);
    height = newHeight;
    data[getDataSize()] = 0;
}

void Jbig2Bitmap::clearToZero() { std::memset(data.get(), 0, getDataSize()); }

void Jbig2Bitmap::clearToOne() { std::memset(data.get(), 0xff, getDataSize()); }

// Both rows must exist and differ: nothing is checked here, and memcpy does not allow overlap.
void Jbig2Bitmap::duplicateRow(int destRow, int sourceRow) {
    std::memcpy(data.get() + static_cast<size_t>(destRow) * lineSize,
                data.get() + static_cast<size_t>(sourceRow) * lineSize, static_cast<size_t>(lineSize));
}

void Jbig2Bitmap::combine(const Jbig2Bitmap& source, int64_t x, int64_t y, int op) {
    if (op < 0 || op > 4) return;
    // The overlap in destination coordinates, ends exclusive: a source 10 wide at x = -4 on a
    // destination 8 wide gives x0 = 0 and x1 = 6.
    const int64_t x0 = x > 0 ? x : 0;
    const int64_t x1 = x + source.width < width ? x + source.width : width;
    const int64_t y0 = y > 0 ? y : 0;
    const int64_t y1 = y + source.height < height ? y + source.height : height;
    if (x0 >= x1 || y0 >= y1) return;
    switch (op) {
        case 0: combineRows<0>(data.get(), lineSize, source.data.get(), source.lineSize, x, y, x0, x1, y0, y1); break;
        case 1: combineRows<1>(data.get(), lineSize, source.data.get(), source.lineSize, x, y, x0, x1, y0, y1); break;
        case 2: combineRows<2>(data.get(), lineSize, source.data.get(), source.lineSize, x, y, x0, x1, y0, y1); break;
        case 3: combineRows<3>(data.get(), lineSize, source.data.get(), source.lineSize, x, y, x0, x1, y0, y1); break;
        default: combineRows<4>(data.get(), lineSize, source.data.get(), source.lineSize, x, y, x0, x1, y0, y1); break;
    }
}

// A null p marks a cursor that yields only zeros. A start left of the bitmap keeps its negative x,
// and nextCursorPixel counts it up to 0 before it touches the data.
void Jbig2Bitmap::openPixelCursor(int64_t x, int64_t y, Jbig2PixelCursor* cursor) const {
    if (y < 0 || y >= height || x >= width) {
        cursor->p = nullptr;
        cursor->x = 0;
        return;
    }
    if (x < 0) {
        cursor->p = data.get() + y * lineSize;
        cursor->bit = 7;
        cursor->x = x;
        return;
    }
    cursor->p = data.get() + y * lineSize + (x >> 3);
    cursor->bit = 7 - static_cast<int>(x & 7);
    cursor->x = x;
}

int Jbig2Bitmap::nextCursorPixel(Jbig2PixelCursor* cursor) const {
    if (!cursor->p) return 0;
    if (cursor->x < 0) {
        ++cursor->x;
        return 0;
    }
    const int pixel = (*cursor->p >> cursor->bit) & 1;
    // The width test comes first, so p never moves beyond the row's last byte.
    if (++cursor->x >= width) {
        cursor->p = nullptr;
    } else if (cursor->bit == 0) {
        ++cursor->p;
        cursor->bit = 7;
    } else {
        --cursor->bit;
    }
    return pixel;
}

// The dictionary starts with count empty slots; getBitmap returns null for a slot until setBitmap
// fills it.
Jbig2SymbolDictionary::Jbig2SymbolDictionary(uint32_t number, uint32_t count)
    : Jbig2Segment(number), symbols(count) {}

Jbig2SymbolDictionary::~Jbig2SymbolDictionary() = default;

Jbig2PatternDictionary::Jbig2PatternDictionary(uint32_t number, uint32_t count)
    : Jbig2Segment(number), patterns(count) {}

Jbig2PatternDictionary::~Jbig2PatternDictionary() = default;
