// The kit's file codecs, one per format family; each writes or reads an open
// file and reports failures through the image's last-error text.
#pragma once

#include "imagekit/KitImage.h"

#include <cstdio>

namespace imagekit {

bool encodeBmp(KitImage& image, FILE* file);
bool decodeBmp(KitImage& image, FILE* file);
bool encodePng(KitImage& image, FILE* file);

// How each row of a PNG file is filtered before deflate: all unfiltered;
// libpng's own choice among the mask's filters (the smallest sum of
// magnitudes, flat rows included); or ours (a row of one colour
// unfiltered, any other the mask's filter of the smallest sum).
enum class PngRowFilters { None, Libpng, Chosen };
// zlib's strategy chosen per image: run-length matching for a page that is
// nearly all paper, the default otherwise.
constexpr int kPngStrategyAuto = -1;
// How encodePng writes a file; other values serve the PNG settings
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
bool encodePngWith(KitImage& image, FILE* file, const PngSettings& settings);
bool encodeJpeg(KitImage& image, FILE* file);
bool encodeGif(KitImage& image, FILE* file);
bool encodeTiff(KitImage& image, FILE* file);
bool encodeIco(KitImage& image, FILE* file);
bool encodeTga(KitImage& image, FILE* file);
bool encodePcx(KitImage& image, FILE* file);
bool encodeWbmp(KitImage& image, FILE* file);
bool encodeJpeg2000(KitImage& image, FILE* file, bool codeStream);
bool encodePgx(KitImage& image, FILE* file);
bool encodePnm(KitImage& image, FILE* file);
bool encodeRas(KitImage& image, FILE* file);
bool encodeJbig(KitImage& image, FILE* file);
bool SkaEncoder(KitImage& image, FILE* file);
bool SkaDecoder(KitImage& image, FILE* file);

class KitByteBuffer;
// The BITMAPINFOHEADER (with the given height field) and colour table of the
// image, as BMP files, icons and metafile records carry them.
void appendDib(const KitImage& image, int heightField, KitByteBuffer& out);

// Pixels per metre of a resolution in dots per inch, rounded.
uint32_t ppmFromDpi(int dpi);

// Row y (from the top) as 8-bit RGB triples, or as 8-bit grey levels
// (ITU-R BT.601 luminance), into out.
void rowAsRgb(const KitImage& image, int y, uint8_t* out);
void rowAsGrey(const KitImage& image, int y, uint8_t* out);
// Row y as packed bits, most significant bit first, a set bit for a dark
// pixel (luminance below 128) when darkIsOne, for a light one otherwise.
void rowAsBits(const KitImage& image, int y, bool darkIsOne, uint8_t* out);
// Row y as one palette index per byte (depths of 8 bits or fewer).
void rowAsIndices(const KitImage& image, int y, uint8_t* out);

}  // namespace imagekit
