// PNG files written from rows of 8-bit samples held anywhere, with the
// settings chosen for rendered pages (PngRows.cpp says why). The imaging
// kit's PNG codec and the HTML module's page images both write through
// writePngRows, so that every PNG page file is written alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace imagekit {

// How each row of a PNG file is filtered before deflate: all unfiltered;
// libpng's own choice among the mask's filters (the smallest sum of
// magnitudes, flat rows included); or ours (a row of one colour
// unfiltered, any other the mask's filter of the smallest sum).
enum class PngRowFilters { None, Libpng, Chosen };
// zlib's strategy chosen per image: run-length matching for a page that is
// nearly all paper, the default otherwise.
constexpr int kPngStrategyAuto = -1;
// How a PNG file is written (the defaults: encodePng, the HTML page
// images); other values serve the PNG settings
// benchmark. Filters apply to 24-bit and 8-bit grey images only.
struct PngSettings {
    int level = 3;                // zlib's compression level, 1..9
    int strategy = 0;             // zlib's strategy (Z_DEFAULT_STRATEGY ...) or kPngStrategyAuto
    int memLevel = 6;             // zlib's memory level, 1..9
    int windowBits = 15;          // zlib's window, 8..15
    int bufferSize = 8192;        // the compression buffer, the largest IDAT chunk
    PngRowFilters filters = PngRowFilters::None;
    int filterMask = 0xF8;        // libpng's PNG_FILTER_* bits: all five
    // zlib's deflateTune for unfiltered rows (good match length, lazy match
    // length or, at levels 1 to 3, the longest match whose strings all enter
    // the hash table, nice match length, hash chain); all 0 keeps the level's
    // own.
    int goodLength = 4, maxLazy = 258, niceLength = 32, maxChain = 32;
    // Unfiltered rows: a run of at least this many rows whose bytes are all
    // alike (paper) is deflated with run-length matching; 0 never.
    int plainBandRows = 32;
};

// The picture a PNG file is written from: rows top first, `step` bytes apart
// (negative for rows held bottom-up).
struct PngRows {
    const uint8_t* top = nullptr;
    ptrdiff_t step = 0;
    int width = 0, height = 0;
    int bpp = 24;                   // 24, or 1, 2, 4 or 8 (grey levels or palette indices)
    bool bgr = false;               // 24-bit pixels in blue, green, red order
    bool grey = false;              // depths of 8 or fewer: grey levels, not indices
    const uint8_t* palette = nullptr;  // red, green, blue of each palette entry
    int paletteSize = 0;
    int xDpi = 0, yDpi = 0;         // the resolution, written in a pHYs chunk

    const uint8_t* row(int y) const { return top + ptrdiff_t(y) * step; }
};

// Writes rows as a PNG file into file. False when libpng or zlib fails
// (the file cannot be written); message then holds the reason.
bool writePngRows(const PngRows& rows, FILE* file, const PngSettings& settings, char* message,
                  size_t messageSize);

// Pixels per metre of a resolution in dots per inch, rounded.
uint32_t ppmFromDpi(int dpi);

}  // namespace imagekit
