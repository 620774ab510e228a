// Image masks and sampled images. Both arrive row by row from a callback, are
// resampled once with an integer box filter to their size in device pixels,
// and are painted through the paint pipe. Axis-aligned placements (with or
// without a vertical flip) are resampled a band of rows at a time, each band
// painted before the next is made, so that a small image enlarged over a
// large page needs no copy of the page's size. Every other placement is
// resampled whole and painted by scanning the transformed parallelogram row
// by row, since its pixels read the scaled cells in no fixed order.
//
// Only the part of the device placement that lies inside the clip rectangle
// is resampled, so the temporary rows are never wider than the clip, and a
// whole copy never larger than it, however large the placement is.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "content/interp/PageWorkBudget.h"
#include "foundation/Memory.h"
#include "raster/RasterBitmap.h"
#include "raster/RasterMath.h"
#include "raster/paint/Rasterizer.h"
#include "raster/state/RasterClip.h"
#include "raster/state/RasterPattern.h"
#include "raster/state/RasterState.h"

namespace {

constexpr uint8_t kNibbleCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// How far (in pixels) an image edge may stray over a pixel boundary and
// still count as lying on it: the rounding error of the matrices that
// place it, which would otherwise add a row or column of pixels that the
// image does not cover.
constexpr double kEdgeTolerance = 1.0 / 1024;

// Device coordinate to pixel boundary. Device pixel (x, y) covers the square
// (x, y)-(x + 1, y + 1); outside glyph mode a placement covers the pixels
// its area overlaps: from the floor of its near edge up to the ceiling of
// its far edge, so an edge lying on a boundary covers nothing beyond it. In
// glyph mode both ends round to the nearest boundary, halves going down, so
// that a glyph covers the pixels whose centres it covers.
struct Rounding {
    bool glyph;
    int lower(double v) const {
        v = clampDeviceCoord(v);
        return glyph ? ceilToInt(v + 0.5) - 1 : floorToInt(v + kEdgeTolerance);
    }
    int upper(double v) const {
        v = clampDeviceCoord(v);
        return glyph ? ceilToInt(v + 0.5) - 1 : ceilToInt(v - kEdgeTolerance);
    }
};

// The part of an axis-aligned placement (pixels x0..x1 - 1, y0..y1 - 1)
// inside the clip rectangle: its first device pixel and its window of the
// scaled grid, whose rows count from the bottom when the placement is
// flipped. False when nothing is left.
bool clippedWindow(const RasterClip* clip, int x0, int y0, int x1, int y1, bool flip, int* cx,
                   int* cy, ResampleWindow* win) {
    const int cx0 = std::max(x0, clip->pixelMinX), cx1 = std::min(x1 - 1, clip->pixelMaxX);
    const int cy0 = std::max(y0, clip->pixelMinY), cy1 = std::min(y1 - 1, clip->pixelMaxY);
    if (cx0 > cx1 || cy0 > cy1) return false;
    *cx = cx0;
    *cy = cy0;
    *win = ResampleWindow{cx0 - x0, flip ? y1 - 1 - cy1 : cy0 - y0, cx1 - cx0 + 1, cy1 - cy0 + 1};
    return true;
}

// A matrix that maps the unit square to no area, or has an entry that is not
// a finite number: nothing it places can be drawn.
bool singular(const double* m) {
    for (int k = 0; k < 6; ++k) {
        if (!std::isfinite(m[k])) return true;
    }
    const double det = m[3] * m[0] - m[2] * m[1];
    return !(std::fabs(det) >= 0.000001);
}

// A work buffer of the mem functions, released on every way out.
using WorkBuffer = MemBlockPtr<void>;

void* allocBytes(int64_t n) {
    if (n < 1) n = 1;
    if (n > INT32_MAX) throw MemoryException();
    return memAlloc(static_cast<int>(n));
}

// A box's total becomes its mean by one multiplication and shift: a box of
// N samples has the weight ceil(scale x 2^56 / N) (scale 255 for masks,
// whose samples are 0 or 1, and 1 for images), and (total x weight + 2^55)
// >> 56 is scale x total / N rounded to nearest, halves up. The weight
// exceeds the exact quotient by less than 1, so the result before the
// shift is high by less than total / 2^56 <= 255 N / 2^56 of a level:
// - a uniform box (total = v x N) keeps its value v exactly for any N up
//   to 2^40, the error staying below one half (a weight rounded down would
//   make every v into v - 1 unless N is a power of two);
// - any other total gives its rounded mean exactly while 510 N^2 < 2^56,
//   for boxes of up to about 11 million samples.
// Nothing overflows: total <= 255 N, so total x weight <= 255 x 2^56 + 255 N.
// Larger boxes, which only declared sizes far beyond any real data give,
// take the weight rounded down, whose product cannot overflow at any N.
constexpr int kWeightShift = 56;
constexpr uint64_t kWeightHalf = uint64_t(1) << (kWeightShift - 1);
constexpr uint64_t kLargestExactBox = uint64_t(1) << 40;

uint64_t boxWeight(uint64_t scale, uint64_t samples) {
    const uint64_t one = scale << kWeightShift;
    if (samples < 1) samples = 1;
    const uint64_t weight = one / samples;
    return weight + (samples <= kLargestExactBox && weight * samples != one ? 1 : 0);
}

// The shared box-filter engine. Source rows are read in order; per scaled
// row the source rows it covers are summed per column (shrinking) or taken
// as they are (stretching); per scaled column the covered column sums are
// added (shrinking) or the covering column is taken (stretching), and the
// total is divided by the box's sample count (rows x columns), rounded to
// nearest (see boxWeight). Masks deliver 0/1 samples, scaled to 0..255 by
// the division, images bytes.
// Source row i of h covers scaled rows floor(i * S / h) .. floor((i + 1) * S / h)
// - 1 when stretching, and scaled row k covers source rows floor(k * h / S) ..
// floor((k + 1) * h / S) - 1 when shrinking: the closed form of the integer
// Bresenham stepping (yp = S / h, yq = S mod h), so any column can be found
// without walking the ones before it.
struct ResampleJob {
    int w, h, scaledWidth, scaledHeight;
    int components;  // colour bytes per pixel
    bool alpha;
    bool mask;
    bool reverse;  // store three components in reverse order (Bgr24)
    ResampleWindow win;
    const PackedRowSource* packed;  // 1-bit rows handed out packed, or null
};

// Bit counting for 1-bit rows. The build targets the baseline x86-64
// instruction set, which has no population-count instruction, so a plain
// bit count would become a library call per word. Instead the cells of a
// row are counted by one of two copies of the same loop: one compiled for
// the popcnt instruction, taken when the processor has it, and one that
// counts words by bit arithmetic and bytes by a table. Both give the same
// counts.

constexpr auto kByteOnes = [] {
    struct Table {
        uint8_t v[256];
    } t{};
    for (int i = 0; i < 256; ++i) {
        for (int b = i; b; b >>= 1) t.v[i] = static_cast<uint8_t>(t.v[i] + (b & 1));
    }
    return t;
}();

// Set bits of a 64-bit word by adding neighbouring bit fields.
inline uint64_t wordOnes(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return (v * 0x0101010101010101ull) >> 56;
}

struct PortableOnes {
    static uint64_t byte(unsigned v) { return kByteOnes.v[v & 0xff]; }
    static uint64_t word(uint64_t v) { return wordOnes(v); }
};

struct InstructionOnes {
    static uint64_t byte(unsigned v) { return static_cast<uint64_t>(__builtin_popcount(v)); }
    static uint64_t word(uint64_t v) { return static_cast<uint64_t>(__builtin_popcountll(v)); }
};

// Set bits among bits a .. a + n - 1 of a packed row (the first bit in the
// high bit of the first byte).
template <class Ones>
[[gnu::always_inline]] inline uint64_t countOnes(const uint8_t* row, int64_t a, int64_t n) {
    if (n <= 0) return 0;
    const int64_t last = a + n - 1;
    const int64_t first = a >> 3, end = last >> 3;
    const unsigned headMask = 0xffu >> (a & 7);
    const unsigned tailMask = (0xff00u >> ((last & 7) + 1)) & 0xffu;
    if (first == end) return Ones::byte(row[first] & headMask & tailMask);
    uint64_t count = Ones::byte(row[first] & headMask);
    int64_t i = first + 1;
    for (; i + 8 <= end; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, 8);
        count += Ones::word(word);
    }
    for (; i < end; ++i) count += Ones::byte(row[i]);
    return count + Ones::byte(row[end] & tailMask);
}

// ones[x] = the set bits of cell x of a packed row, which covers bits
// start[x] .. start[x] + count[x] - 1.
using CellOnesFunction = void (*)(const uint8_t* row, const int* start, const int* count,
                                  int cells, uint64_t* ones);

template <class Ones>
[[gnu::always_inline]] inline void countCellOnes(const uint8_t* row, const int* start,
                                                 const int* count, int cells, uint64_t* ones) {
    for (int x = 0; x < cells; ++x) ones[x] = countOnes<Ones>(row, start[x], count[x]);
}

void cellOnesPortable(const uint8_t* row, const int* start, const int* count, int cells,
                      uint64_t* ones) {
    countCellOnes<PortableOnes>(row, start, count, cells, ones);
}

[[gnu::target("popcnt")]] void cellOnesInstruction(const uint8_t* row, const int* start,
                                                   const int* count, int cells, uint64_t* ones) {
    countCellOnes<InstructionOnes>(row, start, count, cells, ones);
}

CellOnesFunction cellOnesFunction() {
    static const CellOnesFunction chosen =
        __builtin_cpu_supports("popcnt") ? &cellOnesInstruction : &cellOnesPortable;
    return chosen;
}

// Where the resampler puts the window's rows. They come in order, each once:
// begin(r) hands out the colour and alpha buffers for row r, repeat(r) makes
// row r a copy of row r - 1.

// All rows in one bitmap.
struct BitmapSink {
    RasterBitmap* out;
    void begin(int r, uint8_t** color, uint8_t** alpha) {
        *color = out->getFirstRow() + int64_t(r) * out->getRowStride();
        uint8_t* a = out->getAlphaPlane();
        *alpha = a ? a + int64_t(r) * out->getWidth() : nullptr;
    }
    void repeat(int r, size_t colorBytes) {
        uint8_t *c, *a, *pc, *pa;
        begin(r - 1, &pc, &pa);
        begin(r, &c, &a);
        std::memcpy(c, pc, colorBytes);
        if (a) std::memcpy(a, pa, size_t(out->getWidth()));
    }
};

// A band of rows at a time: when the band is full it is handed to paint
// (rows, first window row, count) and then reused. A flipped placement fills
// each band from its bottom slot up, so that the rows handed out stand in
// device order, top first.
template <class Paint>
class BandSink {
public:
    BandSink(int width, int rows, int components, bool withAlpha, bool flip, int bandBytes,
             Paint paint)
        : width(width), components(components), flip(flip), paint(paint) {
        const int64_t rowBytes = int64_t(width) * (components + (withAlpha ? 1 : 0));
        capacity = static_cast<int>(std::clamp<int64_t>(bandBytes / std::max<int64_t>(rowBytes, 1),
                                                        1, std::max(rows, 1)));
        colorBlock.reset(allocBytes(int64_t(capacity) * width * components));
        if (withAlpha) alphaBlock.reset(allocBytes(int64_t(capacity) * width));
    }
    void begin(int, uint8_t** color, uint8_t** alpha) {
        if (count == capacity) flush();
        const int slot = flip ? capacity - 1 - count : count;
        ++count;
        *color = static_cast<uint8_t*>(colorBlock.get()) + int64_t(slot) * width * components;
        *alpha = alphaBlock.get() ? static_cast<uint8_t*>(alphaBlock.get()) + int64_t(slot) * width
                              : nullptr;
        lastColor = *color;
        lastAlpha = *alpha;
    }
    // The band just painted is left as it was, so row r - 1 is still there
    // when row r starts a new band.
    void repeat(int r, size_t colorBytes) {
        const uint8_t* pc = lastColor;
        const uint8_t* pa = lastAlpha;
        uint8_t *c, *a;
        begin(r, &c, &a);
        if (c != pc) std::memcpy(c, pc, colorBytes);
        if (a && a != pa) std::memcpy(a, pa, size_t(width));
    }
    void flush() {
        if (count == 0) return;
        const int slot = flip ? capacity - count : 0;
        const int64_t rowBytes = int64_t(width) * components;
        const uint8_t* alpha =
            alphaBlock.get() ? static_cast<const uint8_t*>(alphaBlock.get()) + int64_t(slot) * width
                         : nullptr;
        const ScaledRows rows{static_cast<const uint8_t*>(colorBlock.get()) + slot * rowBytes,
                              static_cast<int>(rowBytes),
                              alpha,
                              width,
                              width,
                              count,
                              components};
        paint(rows, done, count);
        done += count;
        count = 0;
    }

private:
    int width, components;
    bool flip;
    Paint paint;
    int capacity = 1;
    int count = 0;  // rows in the band
    int done = 0;   // window rows painted before it
    WorkBuffer colorBlock, alphaBlock;
    const uint8_t* lastColor = nullptr;
    const uint8_t* lastAlpha = nullptr;
};

// Resamples the job's source into out. budget: the page's, or null. A
// source that stops because the page cannot pay for its next row (the
// page's work then given up) ends the resampling at once: the rows not yet
// made are left out, not made blank as for data that ends, and the answer
// is false.
template <class Fetch, class Sink>
bool runResample(const ResampleJob& job, Fetch fetch, Sink& out, const PageWorkBudget* budget) {
    const int nc = job.components;
    const int nch = nc + (job.alpha ? 1 : 0);
    const uint64_t scale = job.mask ? 255 : 1;
    const int w = job.w, h = job.h, sw = job.scaledWidth, sh = job.scaledHeight;
    const ResampleWindow& win = job.win;
    if (w < 1 || h < 1 || sw < 1 || sh < 1 || win.w < 1 || win.h < 1) return true;
    const PackedRowSource* packed = job.alpha ? nullptr : job.packed;

    WorkBuffer colorRow, alphaRow, sums, colStart, colCount;
    colorRow.reset(allocBytes(int64_t(w) * nc));
    if (job.alpha) alphaRow.reset(allocBytes(w));
    colStart.reset(allocBytes(int64_t(win.w) * int64_t(sizeof(int))));
    colCount.reset(allocBytes(int64_t(win.w) * int64_t(sizeof(int))));
    // The columns' weights for boxes of a number of rows, kept for the last
    // two numbers: rows shrink by boxes of two sizes at most (stretched rows
    // are boxes of one row), so each is worked out once per image.
    WorkBuffer weightBuffer;
    weightBuffer.reset(allocBytes(2 * int64_t(win.w) * int64_t(sizeof(uint64_t))));
    uint64_t* const weights = static_cast<uint64_t*>(weightBuffer.get());
    int weightRows[2] = {0, 0};
    int weightSlot = 0;
    uint8_t* color = static_cast<uint8_t*>(colorRow.get());
    uint8_t* alpha = static_cast<uint8_t*>(alphaRow.get());
    int* cStart = static_cast<int*>(colStart.get());
    int* cCount = static_cast<int*>(colCount.get());

    const bool shrinkCols = sw < w;
    // Packed rows whose columns shrink are summed from the set bits of each
    // cell.
    WorkBuffer onesBuffer;
    uint64_t* cellOnes = nullptr;
    CellOnesFunction countCells = nullptr;
    if (packed && shrinkCols) {
        onesBuffer.reset(allocBytes(int64_t(win.w) * int64_t(sizeof(uint64_t))));
        cellOnes = static_cast<uint64_t*>(onesBuffer.get());
        countCells = cellOnesFunction();
    }
    for (int x = 0; x < win.w; ++x) {
        const int64_t k = int64_t(win.x0) + x;
        if (shrinkCols) {
            const int64_t a = k * w / sw, b = (k + 1) * w / sw;
            cStart[x] = static_cast<int>(a);
            cCount[x] = static_cast<int>(b - a);
        } else {
            const int64_t i = ((k + 1) * w + sw - 1) / sw - 1;
            cStart[x] = static_cast<int>(std::clamp<int64_t>(i, 0, w - 1));
            cCount[x] = 1;
        }
    }
    // Sums are kept per scaled column when shrinking (the source columns of
    // a cell are added as each row arrives, so a source far wider than its
    // placement costs one pass over its samples and no more memory than
    // the window), otherwise per source column the window uses.
    const int spanStart = cStart[0];
    const int spanEnd = cStart[win.w - 1] + cCount[win.w - 1];
    const int span = spanEnd - spanStart;
    const int sumCount = shrinkCols ? win.w : span;
    sums.reset(allocBytes(int64_t(sumCount) * nch * int64_t(sizeof(uint64_t))));
    uint64_t* sum = static_cast<uint64_t*>(sums.get());

    // Reads one source row (cleared first, so that a source that ends early
    // gives blank rows rather than stale or uninitialised bytes). Once the
    // source has no row to give, every later row is blank: the source is not
    // asked again and the loops below skip the rows that are left, so that a
    // declared height far beyond the data costs nothing. A packed source
    // hands out its row as it is; it is unpacked (through the levels of its
    // two sample values) only when the columns are not shrunk.
    bool ended = false, refused = false;
    const auto sourceEnded = [&]() {
        ended = true;
        refused = budget && budget->workSpent();
    };
    const uint8_t* bits = nullptr;
    auto readRow = [&]() {
        if (packed) {
            bits = nullptr;
            if (!ended && !packed->read(packed->data, &bits)) sourceEnded();
            if (!bits || shrinkCols) return;
            for (int i = spanStart; i < spanEnd; ++i) {
                const uint8_t* level = packed->levels[(bits[i >> 3] >> (7 - (i & 7))) & 1];
                for (int c = 0; c < nc; ++c) color[int64_t(i) * nc + c] = level[c];
            }
            return;
        }
        std::memset(color, 0, size_t(w) * size_t(nc));
        if (alpha) std::memset(alpha, 0, size_t(w));
        if (!ended && !fetch(color, alpha)) sourceEnded();
    };
    auto addRow = [&]() {
        if (packed && !bits) return;  // the source ended: a blank row
        if (!shrinkCols) {
            for (int i = spanStart; i < spanEnd; ++i) {
                uint64_t* s = sum + int64_t(i - spanStart) * nch;
                if (job.mask) {
                    s[0] += color[i] ? 1 : 0;
                } else {
                    for (int c = 0; c < nc; ++c) s[c] += color[int64_t(i) * nc + c];
                }
                if (alpha) s[nc] += alpha[i];
            }
            return;
        }
        if (packed) {
            // n samples, `ones` of them 1: n * level0 + ones * (level1 - level0).
            countCells(bits, cStart, cCount, win.w, cellOnes);
            for (int x = 0; x < win.w; ++x) {
                uint64_t* s = sum + int64_t(x) * nch;
                const uint64_t n = uint64_t(cCount[x]);
                const uint64_t ones = cellOnes[x];
                for (int c = 0; c < nc; ++c) {
                    s[c] += (n - ones) * packed->levels[0][c] + ones * packed->levels[1][c];
                }
            }
            return;
        }
        for (int x = 0; x < win.w; ++x) {
            uint64_t* s = sum + int64_t(x) * nch;
            const int i0 = cStart[x], i1 = cStart[x] + cCount[x];
            if (job.mask) {
                uint64_t t = 0;
                for (int i = i0; i < i1; ++i) t += color[i] ? 1 : 0;
                s[0] += t;
            } else if (nc == 1) {
                uint64_t t = 0;
                for (int i = i0; i < i1; ++i) t += color[i];
                s[0] += t;
            } else {
                for (int i = i0; i < i1; ++i)
                    for (int c = 0; c < nc; ++c) s[c] += color[int64_t(i) * nc + c];
            }
            if (alpha) {
                uint64_t t = 0;
                for (int i = i0; i < i1; ++i) t += alpha[i];
                s[nc] += t;
            }
        }
    };
    auto weightsFor = [&](int rows) -> const uint64_t* {
        for (int k = 0; k < 2; ++k) {
            if (weightRows[k] == rows) return weights + int64_t(k) * win.w;
        }
        const int k = weightSlot;
        weightSlot ^= 1;
        weightRows[k] = rows;
        uint64_t* wt = weights + int64_t(k) * win.w;
        // Columns shrink by cells of two sizes at most, too.
        int lastCount = -1;
        uint64_t lastWeight = 0;
        for (int x = 0; x < win.w; ++x) {
            if (cCount[x] != lastCount) {
                lastCount = cCount[x];
                lastWeight = boxWeight(scale, uint64_t(rows) * uint64_t(std::max(lastCount, 1)));
            }
            wt[x] = lastWeight;
        }
        return wt;
    };
    // Writes window row `row` from the sums of `rows` source rows.
    auto emit = [&](int row, int rows) {
        uint8_t* d;
        uint8_t* da;
        out.begin(row, &d, &da);
        const uint64_t* weight = weightsFor(std::max(rows, 1));
        for (int x = 0; x < win.w; ++x) {
            const uint64_t wx = weight[x];
            const uint64_t* s = shrinkCols ? sum + int64_t(x) * nch : sum + int64_t(cStart[x] - spanStart) * nch;
            for (int c = 0; c < nch; ++c) {
                uint64_t v = (s[c] * wx + kWeightHalf) >> kWeightShift;
                if (v > 255) v = 255;
                if (c < nc) {
                    const int at = job.reverse ? nc - 1 - c : c;
                    d[int64_t(x) * nc + at] = static_cast<uint8_t>(v);
                } else {
                    da[x] = static_cast<uint8_t>(v);
                }
            }
        }
    };
    // Rows are made in order, so a row equal to the one before repeats it.
    auto repeatRow = [&](int row) { out.repeat(row, size_t(win.w) * size_t(nc)); };

    const size_t sumBytes = size_t(sumCount) * size_t(nch) * sizeof(uint64_t);
    if (sh < h) {
        for (int64_t k = 0; k < int64_t(win.y0) + win.h; ++k) {
            const int64_t a = k * h / sh, b = (k + 1) * h / sh;
            const int rows = static_cast<int>(b - a);
            if (ended && k < win.y0) k = win.y0;
            if (k < win.y0) {
                for (int j = 0; j < rows && !ended; ++j) readRow();
                if (refused) return false;
                continue;
            }
            std::memset(sum, 0, sumBytes);
            for (int j = 0; j < rows && !ended; ++j) {
                readRow();
                addRow();
            }
            if (refused) return false;
            emit(static_cast<int>(k - win.y0), rows);
        }
    } else {
        const int64_t end = int64_t(win.y0) + win.h;
        for (int64_t i = 0; i < h; ++i) {
            const int64_t a = i * sh / h, b = (i + 1) * sh / h;
            if (a >= end) break;
            if (ended) {
                // Blank from here to the end of the window.
                const int first = static_cast<int>(std::max<int64_t>(a, win.y0) - win.y0);
                std::memset(sum, 0, sumBytes);
                emit(first, 1);
                for (int r = first + 1; r < win.h; ++r) repeatRow(r);
                break;
            }
            readRow();
            if (refused) return false;
            if (b <= win.y0) continue;
            std::memset(sum, 0, sumBytes);
            addRow();
            const int first = static_cast<int>(std::max<int64_t>(a, win.y0) - win.y0);
            const int last = static_cast<int>(std::min(b, end) - win.y0);
            if (first >= last) continue;
            emit(first, 1);
            for (int r = first + 1; r < last; ++r) repeatRow(r);
        }
    }
    return true;
}

ResampleWindow wholeGrid(int sw, int sh) { return ResampleWindow{0, 0, sw, sh}; }

// The pixels runResample works out from box sums for the window of a
// source of h rows scaled to sh: every window row when the rows shrink;
// when they stretch, a row for each source row whose scaled rows meet the
// window (at most one more than the window's share of them), the rows
// between being copies.
int64_t resampledPixels(int h, int sh, const ResampleWindow& win) {
    if (h < 1 || sh < 1 || win.w < 1 || win.h < 1) return 0;
    const int64_t rows = sh < h ? win.h
                                : std::min<int64_t>({int64_t(h), int64_t(win.h),
                                                     int64_t(win.h) * h / sh + 2});
    return rows * win.w;
}

// One band of device rows of a transformed placement, between two edges.
struct SectionEdge {
    double x, y, slope;
};
struct QuadSection {
    int y0, y1;
    SectionEdge a, b;
};

SectionEdge edgeOf(const double* vx, const double* vy, int from, int to) {
    from &= 3;
    to &= 3;
    const double dy = vy[to] - vy[from];
    const double slope = dy != 0 ? (vx[to] - vx[from]) / dy : 0.0;
    return SectionEdge{vx[from], vy[from], std::isfinite(slope) ? slope : 0.0};
}

// Builds the one or three sections of the parallelogram with top vertex i.
int buildSections(const double* vx, const double* vy, int i, bool oneSection,
                  const Rounding& rd, QuadSection* s) {
    auto X = [&](int k) { return vx[k & 3]; };
    auto Y = [&](int k) { return vy[k & 3]; };
    if (oneSection) {
        s[0].y0 = rd.lower(Y(i));
        s[0].y1 = rd.upper(Y(i + 2)) - 1;
        if (X(i) < X(i + 1)) {
            s[0].a = edgeOf(vx, vy, i, i + 3);
            s[0].b = edgeOf(vx, vy, i + 1, i + 2);
        } else {
            s[0].a = edgeOf(vx, vy, i + 1, i + 2);
            s[0].b = edgeOf(vx, vy, i, i + 3);
        }
        return 1;
    }
    const bool leftFirst = X(i + 1) < X(i + 3);
    s[0].y0 = rd.lower(Y(i));
    s[2].y1 = rd.upper(Y(i + 2)) - 1;
    if (leftFirst) {
        s[0].a = edgeOf(vx, vy, i, i + 1);
        s[0].b = edgeOf(vx, vy, i, i + 3);
        s[2].a = edgeOf(vx, vy, i + 1, i + 2);
        s[2].b = edgeOf(vx, vy, i + 3, i + 2);
    } else {
        s[0].a = edgeOf(vx, vy, i, i + 3);
        s[0].b = edgeOf(vx, vy, i, i + 1);
        s[2].a = edgeOf(vx, vy, i + 3, i + 2);
        s[2].b = edgeOf(vx, vy, i + 1, i + 2);
    }
    if (Y(i + 1) < Y(i + 3)) {
        s[1].y0 = rd.lower(Y(i + 1));
        s[2].y0 = rd.upper(Y(i + 3));
        if (leftFirst) {
            s[1].a = edgeOf(vx, vy, i + 1, i + 2);
            s[1].b = edgeOf(vx, vy, i, i + 3);
        } else {
            s[1].a = edgeOf(vx, vy, i, i + 3);
            s[1].b = edgeOf(vx, vy, i + 1, i + 2);
        }
    } else {
        s[1].y0 = rd.lower(Y(i + 3));
        s[2].y0 = rd.upper(Y(i + 1));
        if (leftFirst) {
            s[1].a = edgeOf(vx, vy, i, i + 1);
            s[1].b = edgeOf(vx, vy, i + 3, i + 2);
        } else {
            s[1].a = edgeOf(vx, vy, i + 3, i + 2);
            s[1].b = edgeOf(vx, vy, i, i + 1);
        }
    }
    s[0].y1 = s[1].y0 - 1;
    s[1].y1 = s[2].y0 - 1;
    return 3;
}

// How the clip meets the pixels [x0, x1] x [y0, y1] (inclusive) of a
// placement. Only the part within the clip's rectangle is painted, so a
// placement reaching past it (a glyph larger than the page) is inside
// when the clip cuts none of that part, and its pixels go straight
// through the pipe rather than one at a time through the clip.
ClipResult clipOnPainted(const RasterClip* clip, int x0, int y0, int x1, int y1) {
    const ClipResult r = clip->testRect(x0, y0, x1, y1);
    if (r != ClipResult::Partial) return r;
    return clip->testRect(std::max(x0, clip->pixelMinX), std::max(y0, clip->pixelMinY),
                          std::min(x1, clip->pixelMaxX), std::min(y1, clip->pixelMaxY));
}

// The geometry common to transformed masks and images: corners, bounding
// box, scaled size, inverse mapping and the window of the scaled grid that
// the scan can read.
struct Placement {
    double vx[4], vy[4];
    int xMin, yMin, xMax, yMax;  // pixel bounds, max exclusive
    int scaledWidth, scaledHeight;
    double ir00, ir01, ir10, ir11;
    ResampleWindow win;
    int64_t pixels = 0;  // pixels the scan reaches within the clip rectangle
};

int extent(const Rounding& rd, double a, double b) {
    const int64_t e = int64_t(rd.upper(std::max(a, b))) - rd.lower(std::min(a, b));
    return static_cast<int>(std::clamp<int64_t>(e, 1, INT32_MAX));
}

// The inverse mapping for a scaled size; false when it is degenerate.
bool setScaledSize(const double* m, int scaledWidth, int scaledHeight, Placement* p) {
    p->scaledWidth = scaledWidth;
    p->scaledHeight = scaledHeight;
    const double r00 = m[0] / scaledWidth, r01 = m[1] / scaledWidth;
    const double r10 = m[2] / scaledHeight, r11 = m[3] / scaledHeight;
    const double det = r00 * r11 - r01 * r10;
    if (!(std::fabs(det) >= 0.000001) || !std::isfinite(det)) return false;
    p->ir00 = r11 / det;
    p->ir01 = -r01 / det;
    p->ir10 = -r10 / det;
    p->ir11 = r00 / det;
    return true;
}

// Corners, bounding box, clip test, scaled size and inverse mapping. False
// when nothing is to be drawn (outside the clip or degenerate).
bool place(const double* m, const Rounding& rd, const RasterClip* clip, Placement* p,
           ClipResult* clipResult) {
    const double m4 = clampDeviceCoord(m[4]), m5 = clampDeviceCoord(m[5]);
    const double cx[4] = {m4, m[2] + m4, m[0] + m[2] + m4, m[0] + m4};
    const double cy[4] = {m5, m[3] + m5, m[1] + m[3] + m5, m[1] + m5};
    for (int k = 0; k < 4; ++k) {
        p->vx[k] = clampDeviceCoord(cx[k]);
        p->vy[k] = clampDeviceCoord(cy[k]);
    }
    p->xMin = p->yMin = INT32_MAX;
    p->xMax = p->yMax = INT32_MIN;
    for (int k = 0; k < 4; ++k) {
        p->xMin = std::min(p->xMin, rd.lower(p->vx[k]));
        p->yMin = std::min(p->yMin, rd.lower(p->vy[k]));
        p->xMax = std::max(p->xMax, rd.upper(p->vx[k]));
        p->yMax = std::max(p->yMax, rd.upper(p->vy[k]));
    }
    *clipResult = clipOnPainted(clip, p->xMin, p->yMin, p->xMax - 1, p->yMax - 1);
    if (*clipResult == ClipResult::AllOutside) return false;
    const int t0 = extent(rd, m4, m[0] + m4), t1 = extent(rd, m5, m[1] + m5);
    const int t2 = extent(rd, m[2] + m4, m4), t3 = extent(rd, m[3] + m5, m5);
    return setScaledSize(m, std::max(t0, t1), std::max(t2, t3), p);
}

// The first and last pixel the scan paints in row y of a section, within
// the clip rectangle (xb exclusive); false when the row paints none.
inline bool sectionSpan(const QuadSection& s, int y, const Rounding& rd, const RasterClip* clip,
                        int* xa, int* xb) {
    int a = rd.lower(s.a.x + (y + 0.5 - s.a.y) * s.a.slope);
    int b = rd.upper(s.b.x + (y + 0.5 - s.b.y) * s.b.slope);
    if (a == b) b = a + 1;
    *xa = std::max(a, clip->pixelMinX);
    *xb = std::min(b, clip->pixelMaxX + 1);
    return *xa < *xb;
}

// The scaled cell under the centre of device pixel (x, y), clamped into the
// grid.
inline void gridCell(const Placement& p, const double* m, int x, int y, int* col, int* row) {
    const double dx = x + 0.5 - clampDeviceCoord(m[4]), dy = y + 0.5 - clampDeviceCoord(m[5]);
    *col = std::clamp(floorToInt(dx * p.ir00 + dy * p.ir10), 0, p.scaledWidth - 1);
    *row = std::clamp(floorToInt(dx * p.ir01 + dy * p.ir11), 0, p.scaledHeight - 1);
}

// Sets p->win to the cells the scan of the sections reads: per row, the
// cells under its first and last pixel inside the clip rectangle bound the
// row's cells (the mapping is affine along a row and the clamp monotonic),
// so the window holds exactly what CellFinder can return. *pixels counts the
// pixels scanned. False when no row meets the clip rectangle.
bool scannedWindow(Placement* p, const double* m, const QuadSection* sections, int count,
                   const Rounding& rd, const RasterClip* clip, int64_t* pixels) {
    int c0 = INT32_MAX, c1 = -1, r0 = INT32_MAX, r1 = -1;
    int64_t n = 0;
    for (int si = 0; si < count; ++si) {
        const QuadSection& s = sections[si];
        const int ya = std::max(s.y0, clip->pixelMinY), yb = std::min(s.y1, clip->pixelMaxY);
        for (int y = ya; y <= yb; ++y) {
            int xa, xb;
            if (!sectionSpan(s, y, rd, clip, &xa, &xb)) continue;
            n += xb - xa;
            for (const int x : {xa, xb - 1}) {
                int col, row;
                gridCell(*p, m, x, y, &col, &row);
                c0 = std::min(c0, col);
                c1 = std::max(c1, col);
                r0 = std::min(r0, row);
                r1 = std::max(r1, row);
            }
        }
    }
    *pixels = n;
    if (n == 0) return false;
    p->win = ResampleWindow{c0, r0, c1 - c0 + 1, r1 - r0 + 1};
    return true;
}

// Most scaled cells a transformed placement may resample per pixel it
// paints, beyond a small allowance: a rotated window holds about twice its
// pixels. More arise only when the two edges of the placement are nearly
// parallel (a sliver far longer than the page, under a near-singular
// matrix), whose grid then has cells far finer than a pixel.
constexpr int64_t kMaxCellsPerPixel = 4;
constexpr int64_t kCellAllowance = 65536;

// The window for the sections; a grid far finer than the pixels that show
// it is made coarser until its window is bounded by those pixels. False
// when nothing is to be drawn.
bool fitWindow(Placement* p, const double* m, const QuadSection* sections, int count,
               const Rounding& rd, const RasterClip* clip) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int64_t pixels = 0;
        if (!scannedWindow(p, m, sections, count, rd, clip, &pixels)) return false;
        p->pixels = pixels;
        const int64_t cells = int64_t(p->win.w) * p->win.h;
        const int64_t bound = kMaxCellsPerPixel * pixels + kCellAllowance;
        if (cells <= bound) return true;
        const double f = std::sqrt(double(cells) / double(bound)) * 1.25;
        const int sw = std::max(1, static_cast<int>(p->scaledWidth / f));
        const int sh = std::max(1, static_cast<int>(p->scaledHeight / f));
        if (!setScaledSize(m, sw, sh, p)) return false;
    }
    return false;
}

// What a placement's scan is paid for, in pixels: the scan paints each
// pixel it reaches from a cell of the window, worked out before it. A grid
// at the pixels' size has about as many cells as the scan has pixels; a
// coarser one (a sliver's, made coarser above, or one whose corners lie
// past the device's range and are clamped) has fewer, and each pixel it
// paints costs the same.
int64_t scanCost(const Placement& p) {
    return std::max(int64_t(p.win.w) * p.win.h, p.pixels);
}

// Scans the sections row by row inside the clip rectangle. setPixel(x, y)
// loads the pipe's colour and shape for device pixel (x, y).
template <class SetPixel>
void scanSections(Rasterizer* r, const RasterClip* clip, const QuadSection* sections, int count,
                  const Rounding& rd, bool allInside, bool aa, PaintPipe* pipe,
                  SetPixel setPixel) {
    for (int si = 0; si < count; ++si) {
        const QuadSection& s = sections[si];
        const int ya = std::max(s.y0, clip->pixelMinY), yb = std::min(s.y1, clip->pixelMaxY);
        for (int y = ya; y <= yb; ++y) {
            int xa, xb;
            if (!sectionSpan(s, y, rd, clip, &xa, &xb)) continue;
            const ClipResult rr = allInside ? ClipResult::AllInside : clip->testSpan(xa, xb - 1, y);
            if (rr == ClipResult::AllOutside) continue;
            if (rr == ClipResult::AllInside) {
                r->pipeSetXY(pipe, xa, y);
                for (int x = xa; x < xb; ++x) {
                    setPixel(x, y);
                    (r->*pipe->runFunction)(pipe);
                }
                continue;
            }
            // sectionSpan keeps xa..xb within the clip's rectangle.
            const uint8_t* in = aa ? nullptr : r->clipRow(xa, xb - 1, y);
            for (int x = xa; x < xb; ++x) {
                if (aa) {
                    setPixel(x, y);
                    r->paintAAPixel(pipe, x, y);
                } else if (in[x - xa]) {
                    setPixel(x, y);
                    r->pipeSetXY(pipe, x, y);
                    (r->*pipe->runFunction)(pipe);
                }
            }
        }
    }
}

// Applies the narrow-placement rule. An image keeps at least one row (as an
// upright one keeps at least one pixel) but covers no row its area does
// not; a glyph image one row high gets a second row. Returns whether it
// applied.
bool widenNarrow(QuadSection* s, int count, bool glyph) {
    if (glyph) {
        if (count == 1 && s[0].y0 == s[0].y1) {
            ++s[0].y1;
            return true;
        }
        if (count == 3 && s[0].y0 == s[2].y1) {
            ++s[1].y1;
            return true;
        }
        return false;
    }
    const int top = s[0].y0;
    if (s[count - 1].y1 >= top) return false;
    if (count == 1) {
        s[0].y1 = top;
        return true;
    }
    // All of it in section 1, the two others empty.
    s[0].y1 = top - 1;
    s[1].y0 = s[1].y1 = top;
    s[2].y0 = top + 1;
    s[2].y1 = top;
    return true;
}

// The window cells of device pixels, in the placement's current window.
// The scan asks for a row's pixels one after another, so the row's terms
// of the inverse mapping are worked out once for all of them; each cell is
// the same sum of the same products as gridCell's, so the same cell.
class CellFinder {
public:
    CellFinder(const Placement& p, const double* m)
        : p(p), originX(clampDeviceCoord(m[4])), originY(clampDeviceCoord(m[5])) {}

    void at(int x, int y, int* col, int* row) {
        if (y != rowY) {
            const double dy = y + 0.5 - originY;
            colTerm = dy * p.ir10;
            rowTerm = dy * p.ir11;
            rowY = y;
        }
        const double dx = x + 0.5 - originX;
        const int c = floorToInt(dx * p.ir00 + colTerm);
        const int r = floorToInt(dx * p.ir01 + rowTerm);
        *col = std::clamp(c, p.win.x0, p.win.x0 + p.win.w - 1) - p.win.x0;
        *row = std::clamp(r, p.win.y0, p.win.y0 + p.win.h - 1) - p.win.y0;
    }

private:
    const Placement& p;
    const double originX, originY;
    int rowY = INT32_MIN;
    double colTerm = 0, rowTerm = 0;
};

}  // namespace

// ---------------------------------------------------------------- resampling

RasterBitmap* Rasterizer::resampleMask(MaskRowSource source, void* data, int w, int h,
                                       int scaledWidth, int scaledHeight,
                                       const ResampleWindow* window,
                                       const PackedRowSource* packed) {
    ResampleJob job{w, h, scaledWidth, scaledHeight, 1, false, true, false,
                    window ? *window : wholeGrid(scaledWidth, scaledHeight), packed};
    auto out = std::make_unique<RasterBitmap>(job.win.w, job.win.h, 1, PixelMode::Gray8, 0, 1);
    BitmapSink sink{out.get()};
    if (!runResample(job, [&](uint8_t* row, uint8_t*) { return source(data, row); }, sink,
                     workBudget)) {
        return nullptr;
    }
    return out.release();
}

RasterBitmap* Rasterizer::resampleImage(ImageRowSource source, void* data, PixelMode srcMode,
                                        int components, bool srcAlpha, int w, int h,
                                        int scaledWidth, int scaledHeight,
                                        const ResampleWindow* window,
                                        const PackedRowSource* packed) {
    ResampleJob job{w, h, scaledWidth, scaledHeight, components, srcAlpha, false,
                    srcMode == PixelMode::Bgr24,
                    window ? *window : wholeGrid(scaledWidth, scaledHeight), packed};
    auto out = std::make_unique<RasterBitmap>(job.win.w, job.win.h, 1, srcMode, srcAlpha ? 1 : 0, 1);
    BitmapSink sink{out.get()};
    if (!runResample(
            job, [&](uint8_t* row, uint8_t* alpha) { return source(data, row, alpha); }, sink,
            workBudget)) {
        return nullptr;
    }
    return out.release();
}

namespace {

// Resamples the window of an axis-aligned placement a band at a time, each
// band painted by paint(rows, first window row, count) before the next. The
// rows made before a source the page could not pay for stopped are painted;
// none after them.
template <class Fetch, class Paint>
void resampleInBands(const ResampleJob& job, Fetch fetch, bool flip, int bandBytes, Paint paint,
                     const PageWorkBudget* budget) {
    BandSink<Paint> sink(job.win.w, job.win.h, job.components, job.alpha, flip, bandBytes, paint);
    runResample(job, fetch, sink, budget);
    sink.flush();
}

// Device row of the top of a band of `count` window rows from `first`: a
// flipped window's rows count from the bottom of the placement.
int bandTop(int windowTop, int windowRows, bool flip, int first, int count) {
    return flip ? windowTop + windowRows - first - count : windowTop + first;
}

inline void loadSample(const ScaledRows& s, int x, int y, RasterColor* color) {
    std::memcpy(color->c, s.color + int64_t(y) * s.stride + int64_t(x) * s.components,
                size_t(s.components));
}

inline uint8_t sampleAlpha(const ScaledRows& s, int x, int y) {
    return s.alpha[int64_t(y) * s.alphaStride + x];
}

}  // namespace

// ---------------------------------------------------------------- masks

RasterResult Rasterizer::fillImageMask(MaskRowSource source, void* data, int w, int h,
                                       const double* m, bool glyphMode,
                                       const PackedRowSource* packed) {
    if (singular(m)) return RasterResult::MatrixSingular;
    if (w < 1 || h < 1) return RasterResult::Done;
    const Rounding rd{glyphMode};
    if (m[0] > 0 && m[1] == 0 && m[2] == 0 && m[3] != 0) {
        const bool flip = m[3] < 0;
        const int x0 = rd.lower(m[4]);
        int x1 = rd.upper(m[0] + m[4]);
        const int y0 = flip ? rd.lower(m[3] + m[5]) : rd.lower(m[5]);
        int y1 = flip ? rd.upper(m[5]) : rd.upper(m[3] + m[5]);
        if (x1 <= x0) x1 = x0 + 1;
        if (y1 <= y0) y1 = y0 + 1;
        const RasterClip* clip = state->clip.get();
        const ClipResult r = clipOnPainted(clip, x0, y0, x1 - 1, y1 - 1);
        if (r == ClipResult::AllOutside) return RasterResult::Done;
        int cx0, cy0;
        ResampleWindow win;
        if (!clippedWindow(clip, x0, y0, x1, y1, flip, &cx0, &cy0, &win)) return RasterResult::Done;
        PaintPipe pipe;
        initPipe(&pipe, cx0, cy0, state->fillPattern.get(), nullptr, opacityByte(state->fillAlpha),
                 true, false);
        const bool aaPath = antialiasVectors && r != ClipResult::AllInside;
        if (!affordPixels(int64_t(win.w) * win.h, maskPixelWeight(pipe, false, aaPath)) ||
            (r != ClipResult::AllInside && !affordClipRows(cy0, cy0 + win.h - 1))) {
            return RasterResult::Done;
        }
        if (aaPath) aaBufferRow = -1;
        const ResampleJob job{w, h, x1 - x0, y1 - y0, 1, false, true, false, win, packed};
        resampleInBands(
            job, [&](uint8_t* row, uint8_t*) { return source(data, row); }, flip,
            imageBandBytes, [&](const ScaledRows& rows, int first, int count) {
                paintMaskRows(rows, &pipe, cx0, bandTop(cy0, win.h, flip, first, count), r,
                              aaPath);
            },
            workBudget);
        return RasterResult::Done;
    }
    return drawTransformedMask(source, data, w, h, m, glyphMode, packed);
}

void Rasterizer::paintMaskRows(const ScaledRows& mask, PaintPipe* pipe, int x0, int y0,
                               ClipResult r, bool aaPath) {
    const int w = mask.width, h = mask.rows;
    const RasterClip* clip = state->clip.get();
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = mask.color + int64_t(y) * mask.stride;
        const int dy = y0 + y;
        if (aaPath) {
            for (int x = 0; x < w; ++x) {
                if (!p[x]) continue;
                pipe->shape = p[x];
                paintAAPixel(pipe, x0 + x, dy);
            }
            continue;
        }
        if (dy < clip->pixelMinY || dy > clip->pixelMaxY) continue;
        pipeSetXY(pipe, x0, dy);
        // The clip's answer for the row's pixels within its rectangle, at
        // once.
        const int cx0 = std::max(x0, clip->pixelMinX);
        const int cx1 = int(std::min<int64_t>(int64_t(x0) + w - 1, clip->pixelMaxX));
        const uint8_t* in = r == ClipResult::AllInside || cx0 > cx1 ? nullptr : clipRow(cx0, cx1, dy);
        for (int x = 0; x < w; ++x) {
            const int dx = x0 + x;
            if (p[x] == 0 ||
                (r != ClipResult::AllInside && (dx < cx0 || dx > cx1 || !in[dx - cx0]))) {
                pipeIncX(pipe);
                continue;
            }
            pipe->shape = p[x];
            (this->*pipe->runFunction)(pipe);
        }
    }
}

void Rasterizer::paintAAPixel(PaintPipe* pipe, int x, int y) {
    const RasterClip* clip = state->clip.get();
    if (!aaBuffer || x < 0 || x >= bitmap->getWidth() || y < clip->pixelMinY ||
        y > clip->pixelMaxY) {
        return;
    }
    const int stride = aaBuffer->getRowStride();
    uint8_t* rows = aaBuffer->getFirstRow();
    if (aaBufferRow != y) {
        for (int k = 0; k < 4; ++k) {
            std::memset(rows + int64_t(k) * stride, 0xFF, size_t(stride < 0 ? -stride : stride));
        }
        int xa = 0, xb = bitmap->getWidth() - 1;
        clip->clipAALine(aaBuffer.get(), &xa, &xb, y);
        aaBufferRow = y;
    }
    const int shift = (x & 1) ? 0 : 4;
    const int bx = x >> 1;
    int t = 0;
    for (int k = 0; k < 4; ++k) t += kNibbleCount[(rows[int64_t(k) * stride + bx] >> shift) & 0x0F];
    if (t == 0) return;
    pipeSetXY(pipe, x, y);
    pipe->shape = static_cast<uint8_t>(div255(coverageGamma[t] * pipe->shape));
    (this->*pipe->runFunction)(pipe);
}

RasterResult Rasterizer::drawTransformedMask(MaskRowSource source, void* data, int w, int h,
                                             const double* m, bool glyphMode,
                                             const PackedRowSource* packed) {
    const Rounding rd{glyphMode};
    const RasterClip* clip = state->clip.get();
    Placement p;
    ClipResult clipResult;
    if (!place(m, rd, clip, &p, &clipResult)) return RasterResult::Done;
    const double* vy = p.vy;
    int i = vy[2] <= vy[3] ? 2 : 3;
    if (vy[1] <= vy[i]) i = 1;
    if (vy[0] < vy[i] || (vy[0] == vy[i] && i != 3)) i = 0;
    QuadSection sections[3];
    const int count = buildSections(p.vx, p.vy, i, vy[i] == vy[(i + 1) & 3], rd, sections);
    if (widenNarrow(sections, count, glyphMode)) clipResult = ClipResult::Partial;
    if (!fitWindow(&p, m, sections, count, rd, clip)) return RasterResult::Done;
    PaintPipe pipe;
    initPipe(&pipe, 0, std::max(0, std::min(p.yMin, bitmap->getHeight() - 1)), state->fillPattern.get(),
             nullptr, opacityByte(state->fillAlpha), true, false);
    if (!affordPixels(scanCost(p),
                      maskPixelWeight(pipe, true, antialiasVectors && clipResult != ClipResult::AllInside)) ||
        (clipResult != ClipResult::AllInside && !affordClipRows(p.yMin, p.yMax - 1))) {
        return RasterResult::Done;
    }
    const std::unique_ptr<RasterBitmap> scaled(
        resampleMask(source, data, w, h, p.scaledWidth, p.scaledHeight, &p.win, packed));
    // A source the page could not pay for in full: nothing is painted.
    if (!scaled) return RasterResult::Done;
    if (antialiasVectors) aaBufferRow = -1;
    const uint8_t* cells = scaled->getFirstRow();
    const int stride = scaled->getRowStride();
    CellFinder finder(p, m);
    scanSections(this, clip, sections, count, rd, clipResult == ClipResult::AllInside,
                 antialiasVectors, &pipe, [&](int x, int y) {
                     int col, row;
                     finder.at(x, y, &col, &row);
                     pipe.shape = cells[int64_t(row) * stride + col];
                 });
    return RasterResult::Done;
}

// ---------------------------------------------------------------- images

ScaledImageCopy::ScaledImageCopy() = default;
ScaledImageCopy::~ScaledImageCopy() = default;

int64_t ScaledImageCopy::bytes() const {
    int64_t total = 0;
    for (const Grid& g : grids) {
        const RasterBitmap* b = g.bitmap.get();
        total += int64_t(b->getRowStride()) * b->getHeight() +
                 (b->getAlphaPlane() ? int64_t(b->getWidth()) * b->getHeight() : 0);
    }
    return total;
}

namespace {

// The kept grid of the image at this scaled size, mode and layout, now the
// most recently used; null when there is none.
const RasterBitmap* copyGrid(ScaledImageCopy* copy, PixelMode mode, bool alpha, int w, int h,
                             int sw, int sh, bool transformed) {
    if (!copy) return nullptr;
    auto& grids = copy->grids;
    for (size_t i = 0; i < grids.size(); ++i) {
        const ScaledImageCopy::Grid& g = grids[i];
        const RasterBitmap* b = g.bitmap.get();
        if (g.width == w && g.height == h && g.transformed == transformed &&
            b->getWidth() == sw && b->getHeight() == sh && b->getMode() == mode &&
            (b->getAlphaPlane() != nullptr) == alpha) {
            std::rotate(grids.begin() + i, grids.begin() + i + 1, grids.end());
            return grids.back().bitmap.get();
        }
    }
    return nullptr;
}

// Whether a grid is to be made now: it fits the size limit, and is at most
// kCopyWindowRatio times the window the placement paints. A placement
// reaching far past the page would otherwise make (and have the system
// fault in) a grid many times what it paints, again at each size it is
// drawn at: small pictures drawn huge, each at a size of its own, spent
// most of their time copying rows of grids that went unused.
constexpr int64_t kCopyWindowRatio = 4;
bool makesCopy(const ScaledImageCopy* copy, int sw, int sh, int components, bool alpha,
               const ResampleWindow& win) {
    return copy && copy->make &&
           int64_t(sw) * sh * (components + (alpha ? 1 : 0)) <= ScaledImageCopy::kMaxBytes &&
           int64_t(sw) * sh <= kCopyWindowRatio * int64_t(win.w) * win.h;
}

const RasterBitmap* keepCopy(ScaledImageCopy* copy, std::unique_ptr<RasterBitmap> bitmap, int w,
                             int h, bool transformed) {
    auto& grids = copy->grids;
    if (int(grids.size()) >= ScaledImageCopy::kMaxGrids) grids.erase(grids.begin());
    grids.push_back(ScaledImageCopy::Grid{w, h, transformed, std::move(bitmap)});
    return grids.back().bitmap.get();
}

}  // namespace

RasterResult Rasterizer::drawImage(ImageRowSource source, void* data, PixelMode srcMode,
                                   bool srcAlpha, int w, int h, const double* m,
                                   const PackedRowSource* packed, ScaledImageCopy* copy) {
    int components;
    switch (bitmap->getMode()) {
        case PixelMode::Bilevel:
        case PixelMode::Gray8:
            if (srcMode != PixelMode::Gray8) return RasterResult::ModeMismatch;
            components = 1;
            break;
        default:
            if (srcMode != bitmap->getMode()) return RasterResult::ModeMismatch;
            components = 3;
            break;
    }
    if (singular(m)) return RasterResult::MatrixSingular;
    if (w < 1 || h < 1) return RasterResult::Done;
    if (m[0] > 0 && m[1] == 0 && m[2] == 0 && m[3] != 0) {
        const bool flip = m[3] < 0;
        const Rounding rd{false};
        const int x0 = rd.lower(m[4]);
        int x1 = rd.upper(m[0] + m[4]);
        const int y0 = flip ? rd.lower(m[3] + m[5]) : rd.lower(m[5]);
        int y1 = flip ? rd.upper(m[5]) : rd.upper(m[3] + m[5]);
        // An edge lost to rounding still leaves the image one pixel.
        if (x1 <= x0) x1 = x0 + 1;
        if (y1 <= y0) y1 = y0 + 1;
        const RasterClip* clip = state->clip.get();
        const ClipResult r = clip->testRect(x0, y0, x1 - 1, y1 - 1);
        if (r == ClipResult::AllOutside) return RasterResult::Done;
        int cx0, cy0;
        ResampleWindow win;
        if (!clippedWindow(clip, x0, y0, x1, y1, flip, &cx0, &cy0, &win)) return RasterResult::Done;
        // Under a clip of paths, anti-aliased, the pixels go through the
        // clip a pixel at a time (a clip of one rectangle leaves only its
        // edges to that).
        const bool throughClip =
            antialiasVectors && r != ClipResult::AllInside && clip->getClipCount() > 0;
        const int sw = x1 - x0, sh = y1 - y0;
        // The band keeps red, green, blue order whatever the target's; so
        // does a copy for this placement.
        const RasterBitmap* g = copyGrid(copy, srcMode, srcAlpha, w, h, sw, sh, false);
        const bool makeGrid = !g && makesCopy(copy, sw, sh, components, srcAlpha, win);
        // Painted pixels, their rows, and the pixels resampling works out
        // (none when a kept grid is painted from, the whole grid when one
        // is made), paid for before the first row is read.
        const int64_t resampled = g ? 0
                                  : makeGrid ? resampledPixels(h, sh, wholeGrid(sw, sh))
                                             : resampledPixels(h, sh, win);
        if (!affordPixels(int64_t(win.w) * win.h * imagePixelWeight(false, throughClip) +
                              resampled * kResampledPixelWeight + int64_t(win.h) * kImageRowPixels,
                          1) ||
            (r != ClipResult::AllInside && !affordClipRows(cy0, cy0 + win.h - 1))) {
            return RasterResult::Done;
        }
        if (makeGrid) {
            auto grid = std::make_unique<RasterBitmap>(sw, sh, 1, srcMode, srcAlpha ? 1 : 0, 1);
            const ResampleJob whole{w, h, sw, sh, components, srcAlpha, false, false,
                                    wholeGrid(sw, sh), packed};
            BitmapSink sink{grid.get()};
            // A grid the page could not pay for in full is neither kept nor
            // painted.
            if (!runResample(
                    whole, [&](uint8_t* row, uint8_t* alpha) { return source(data, row, alpha); },
                    sink, workBudget)) {
                return RasterResult::Done;
            }
            g = keepCopy(copy, std::move(grid), w, h, false);
        }
        if (g) {
            // The window's rows in device order: a flipped placement's
            // first device row is the window's last grid row.
            const int first = flip ? win.y0 + win.h - 1 : win.y0;
            const int step = flip ? -1 : 1;
            const uint8_t* alpha = g->getAlphaPlane();
            const ScaledRows rows{
                g->getFirstRow() + int64_t(first) * g->getRowStride() + int64_t(win.x0) * components,
                step * g->getRowStride(),
                alpha ? alpha + int64_t(first) * sw + win.x0 : nullptr,
                step * sw,
                win.w,
                win.h,
                components};
            paintImageRows(rows, srcAlpha, cx0, cy0, r);
            return RasterResult::Done;
        }
        const ResampleJob job{w, h, sw, sh, components, srcAlpha, false, false, win, packed};
        resampleInBands(
            job, [&](uint8_t* row, uint8_t* alpha) { return source(data, row, alpha); }, flip,
            imageBandBytes, [&](const ScaledRows& rows, int first, int count) {
                paintImageRows(rows, srcAlpha, cx0, bandTop(cy0, win.h, flip, first, count), r);
            },
            workBudget);
        return RasterResult::Done;
    }
    return drawTransformedImage(source, data, srcMode, components, srcAlpha, w, h, m, packed,
                                copy);
}

// Each pixel is painted once, directly or through the clipped path as its
// device position decides, so painting the rows in bands, in any order, gives
// the same pixels as painting them all at once.
void Rasterizer::paintImageRows(const ScaledRows& image, bool srcAlpha, int xDest, int yDest,
                                ClipResult r) {
    const int w = image.width, h = image.rows;
    const RasterClip* clip = state->clip.get();
    int x0, y0, x1, y1;
    if (r == ClipResult::AllInside) {
        x0 = 0, y0 = 0, x1 = w, y1 = h;
    } else if (clip->getClipCount() > 0) {
        x0 = x1 = w;
        y0 = y1 = h;
    } else {
        x0 = std::max(ceilToInt(clip->xMin) - xDest, 0);
        y0 = std::max(ceilToInt(clip->yMin) - yDest, 0);
        x1 = std::max(std::min(floorToInt(clip->xMax) - xDest, w), x0);
        y1 = std::max(std::min(floorToInt(clip->yMax) - yDest, h), y0);
    }
    if (x0 < w && y0 < h && x0 < x1 && y0 < y1) {
        RasterColor color{};
        PaintPipe pipe;
        initPipe(&pipe, xDest + x0, yDest + y0, nullptr, &color, opacityByte(state->fillAlpha),
                 srcAlpha, false);
        for (int y = y0; y < y1; ++y) {
            pipeSetXY(&pipe, xDest + x0, yDest + y);
            for (int x = x0; x < x1; ++x) {
                loadSample(image, x, y, &color);
                if (srcAlpha) pipe.shape = sampleAlpha(image, x, y);
                (this->*pipe.runFunction)(&pipe);
            }
        }
    }
    if (y0 > 0) paintImageRowsClipped(image, srcAlpha, 0, 0, xDest, yDest, w, y0);
    if (y1 < h) paintImageRowsClipped(image, srcAlpha, 0, y1, xDest, yDest + y1, w, h - y1);
    if (x0 > 0 && y0 < y1) {
        paintImageRowsClipped(image, srcAlpha, 0, y0, xDest, yDest + y0, x0, y1 - y0);
    }
    if (x1 < w && y0 < y1) {
        paintImageRowsClipped(image, srcAlpha, x1, y0, xDest + x1, yDest + y0, w - x1, y1 - y0);
    }
}

void Rasterizer::paintImageRowsClipped(const ScaledRows& image, bool srcAlpha, int xSrc,
                                       int ySrc, int xDest, int yDest, int w, int h) {
    if (w < 1 || h < 1) return;
    const RasterClip* clip = state->clip.get();
    RasterColor color{};
    PaintPipe pipe;
    if (!antialiasVectors) {
        initPipe(&pipe, xDest, yDest, nullptr, &color, opacityByte(state->fillAlpha), srcAlpha,
                 false);
        for (int y = 0; y < h; ++y) {
            const int dy = yDest + y;
            if (dy < clip->pixelMinY || dy > clip->pixelMaxY) continue;
            pipeSetXY(&pipe, xDest, dy);
            // The clip's answer for the row's pixels within its rectangle.
            const int cx0 = std::max(xDest, clip->pixelMinX);
            const int cx1 = int(std::min<int64_t>(int64_t(xDest) + w - 1, clip->pixelMaxX));
            const uint8_t* in = cx0 > cx1 ? nullptr : clipRow(cx0, cx1, dy);
            for (int x = 0; x < w; ++x) {
                const int dx = xDest + x;
                if (dx < cx0 || dx > cx1 || !in[dx - cx0]) {
                    pipeIncX(&pipe);
                    continue;
                }
                loadSample(image, xSrc + x, ySrc + y, &color);
                if (srcAlpha) pipe.shape = sampleAlpha(image, xSrc + x, ySrc + y);
                (this->*pipe.runFunction)(&pipe);
            }
        }
        return;
    }
    initPipe(&pipe, xDest, std::max(0, std::min(yDest, bitmap->getHeight() - 1)), nullptr, &color,
             opacityByte(state->fillAlpha), true, false);
    aaBufferRow = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            loadSample(image, xSrc + x, ySrc + y, &color);
            pipe.shape = srcAlpha ? sampleAlpha(image, xSrc + x, ySrc + y) : 255;
            paintAAPixel(&pipe, xDest + x, yDest + y);
        }
    }
}

RasterResult Rasterizer::drawTransformedImage(ImageRowSource source, void* data,
                                              PixelMode srcMode, int components, bool srcAlpha,
                                              int w, int h, const double* m,
                                              const PackedRowSource* packed,
                                              ScaledImageCopy* copy) {
    const Rounding rd{false};
    const RasterClip* clip = state->clip.get();
    Placement p;
    ClipResult clipResult;
    if (!place(m, rd, clip, &p, &clipResult)) return RasterResult::Done;
    const double* vy = p.vy;
    int i = 0;
    for (int k = 1; k < 4; ++k) {
        if (vy[k] < vy[i]) i = k;
    }
    const int prev = (i + 3) & 3, next = (i + 1) & 3;
    if (std::fabs(vy[prev] - vy[i]) <= 0.000001 && vy[prev] < vy[next]) i = prev;
    QuadSection sections[3];
    const int count = buildSections(p.vx, p.vy, i,
                                    std::fabs(vy[i] - vy[(i + 1) & 3]) <= 0.000001, rd, sections);
    const bool aa = antialiasVectors;
    const bool useShape = srcAlpha || (aa && clipResult != ClipResult::AllInside);
    if (widenNarrow(sections, count, false)) clipResult = ClipResult::Partial;
    if (!fitWindow(&p, m, sections, count, rd, clip)) return RasterResult::Done;
    if (!affordPixels(scanCost(p),
                      imagePixelWeight(true, aa && clipResult != ClipResult::AllInside)) ||
        (clipResult != ClipResult::AllInside && !affordClipRows(p.yMin, p.yMax - 1))) {
        return RasterResult::Done;
    }
    // A copy holds the whole grid: its window clamps as the grid does.
    const int sw = p.scaledWidth, sh = p.scaledHeight;
    const RasterBitmap* scaled = copyGrid(copy, srcMode, srcAlpha, w, h, sw, sh, true);
    // A source the page could not pay for in full: nothing is kept or
    // painted.
    if (!scaled && makesCopy(copy, sw, sh, components, srcAlpha, p.win)) {
        std::unique_ptr<RasterBitmap> made(
            resampleImage(source, data, srcMode, components, srcAlpha, w, h, sw, sh, nullptr, packed));
        if (!made) return RasterResult::Done;
        scaled = keepCopy(copy, std::move(made), w, h, true);
    }
    std::unique_ptr<RasterBitmap> own;
    if (scaled) {
        p.win = wholeGrid(sw, sh);
    } else {
        own.reset(resampleImage(source, data, srcMode, components, srcAlpha, w, h, sw, sh, &p.win,
                                packed));
        if (!own) return RasterResult::Done;
        scaled = own.get();
    }

    RasterColor color{};
    PaintPipe pipe;
    initPipe(&pipe, 0, std::max(0, std::min(p.yMin, bitmap->getHeight() - 1)), nullptr, &color,
             opacityByte(state->fillAlpha), useShape, false);
    if (aa) aaBufferRow = -1;
    // Each pixel's cell is read straight from the grid's row in the grid's
    // own layout (its cells all lie inside the grid).
    CellFinder finder(p, m);
    const uint8_t* first = scaled->getFirstRow();
    const int stride = scaled->getRowStride();
    const uint8_t* alpha = scaled->getAlphaPlane();
    const int alphaStride = scaled->getWidth();
    const auto paint = [&](auto load) {
        scanSections(this, clip, sections, count, rd, clipResult == ClipResult::AllInside, aa,
                     &pipe, [&](int x, int y) {
                         int col, row;
                         finder.at(x, y, &col, &row);
                         load(first + int64_t(row) * stride, col);
                         pipe.shape = srcAlpha ? alpha[int64_t(row) * alphaStride + col] : 255;
                     });
    };
    switch (scaled->getMode()) {
        case PixelMode::Gray8:
            paint([&](const uint8_t* r, int col) { color.c[0] = r[col]; });
            break;
        case PixelMode::Rgb24:
            paint([&](const uint8_t* r, int col) { std::memcpy(color.c, r + 3 * int64_t(col), 3); });
            break;
        case PixelMode::Bgr24:
            paint([&](const uint8_t* r, int col) {
                const uint8_t* s = r + 3 * int64_t(col);
                color.c[0] = s[2];
                color.c[1] = s[1];
                color.c[2] = s[0];
            });
            break;
        default:
            paint([&](const uint8_t* r, int col) {
                color.c[0] = (r[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
            });
            break;
    }
    return RasterResult::Done;
}
