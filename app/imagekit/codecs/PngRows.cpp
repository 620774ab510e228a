// PNG files through libpng, from rows held anywhere: RGB for 24-bit rows,
// grey or indexed colour otherwise, with the resolution in a pHYs chunk.
//
// PngSettings (PngRows.h) holds the filter choice and zlib's parameters;
// its defaults are what the kit's encodePng and the HTML page images use,
// chosen by the settings benchmark (bench/PngSettingsBench.cpp, run by
// `bench/pagebench.py png --levels`) over pages 1-2 of every corpus file
// rendered at 150 dpi, against mutool's files
// of the same pages (which deflate unfiltered rows at zlib's level 6):
// - Rows unfiltered. Rendered pages are paper, runs of flat colour and
//   anti-aliased marks that repeat along a row, which deflate matches as
//   they are; choosing each row's filter by the smallest sum of magnitudes
//   (libpng's choice, or ours with flat rows unfiltered) made the median page
//   no smaller and took 1.7 (ours) to 2.4 (libpng's) times as long; it pays
//   only on photographs.
// - zlib's level 3 (matching without lazy evaluation) with every matched
//   string entering the hash table, a match of 32 bytes ending the search,
//   hash chains of 32 and memory level 6: the median page 0.958 of
//   mutool's size, larger on one page in five, in 0.69 of the time of the
//   setting before (level 6 at memory level 5 through libpng: 0.968 of
//   mutool's size, larger on one page in six). Level 3 as it is enters only
//   the strings of matches of up to 6 bytes, so the long runs of paper find
//   their matches at far distances: files one and a half times as large.
//   Chains of 4 are 7 % faster and about as small at the median, but larger
//   than level 6 on pages of dense small marks, as are chains of 16 at
//   memory level 5; chains of 64 take 3 % longer for files 0.3 % smaller;
//   levels 4 to 6, however tuned, take 0.85 of level 6's time or more. The
//   setting before that (level 3, and run-length matching for a page that
//   is nine rows in ten paper, which codes the few lines of text on it
//   without matches) wrote the median page at 1.09 of mutool's size, and
//   such a page at up to 3.8 times.
// - Bands of at least 32 rows of paper (every byte alike) between them go
//   through run-length matching, which finds at once the matches level 3
//   hashes byte by byte for: with them the median page is 0.90 of mutool's
//   size in 0.52 of level 6's time (1.05 of the setting before that). Each
//   switch ends a deflate block, so shorter bands are left to level 3;
//   bands of 8 to 64 rows measured alike.
// libpng cannot tune zlib's matching, so unfiltered rows are deflated here
// and written as IDAT chunks through libpng; filtered rows (benchmark
// settings only) go through libpng's own row writer.
#include "imagekit/codecs/PngRows.h"

#include <png.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <vector>

namespace imagekit {

namespace {

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_color palette[256];
    char message[200] = "PNG encoding failed";
    // Unfiltered rows are deflated by the writer: the stream (ended by
    // encodePngWith, also when libpng leaves by longjmp in the middle of the
    // data), rows as the file holds them and one IDAT chunk of output.
    z_stream stream{};
    bool deflating = false;
    std::vector<uint8_t> rows, chunk;
};

void pngError(png_structp png, png_const_charp text) {
    PngState* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "PNG: %s", text);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Whether `bytes` bytes of a row are one value of `period` bytes repeated:
// each value equals the next exactly when the row equals itself shifted by
// one value.
bool repeatsEvery(const uint8_t* row, size_t bytes, size_t period) {
    return bytes <= period || std::memcmp(row, row + period, bytes - period) == 0;
}

// Whether row y is of one colour throughout; n bytes a pixel (1 or 3).
bool plainRow(const PngRows& rows, int y, int n) {
    return repeatsEvery(rows.row(y), size_t(rows.width) * size_t(n), size_t(n));
}

// Whether nine rows in ten are of one colour throughout (a page that is
// nearly all paper). Only for 8- and 24-bit rows.
bool mostlyPlainRows(const PngRows& rows) {
    const int n = rows.bpp / 8;
    if (n != 1 && n != 3) return false;
    const int w = rows.width, h = rows.height;
    if (w < 1) return false;
    int plain = 0;
    for (int y = 0; y < h; ++y) {
        if (plainRow(rows, y, n)) ++plain;
    }
    return h > 0 && int64_t(plain) * 10 >= int64_t(h) * 9;
}

// The magnitude of a filtered byte taken as a signed difference, the usual
// measure of how well a filter predicts a row.
inline unsigned magnitude(unsigned v) {
    v &= 0xFF;
    return v < 128 ? v : 256 - v;
}

inline unsigned paethPredictor(unsigned a, unsigned b, unsigned c) {
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The sum of magnitudes of row `cur` (n bytes, bpp bytes a pixel) under one
// PNG filter over `prior` (a row of zeros before the first row); stops
// once it exceeds `limit`. The filters predict each byte from bytes of the
// same channel, so rows in blue, green, red order give the sums of the same
// rows in red, green, blue.
size_t filterSum(int filter, const uint8_t* cur, const uint8_t* prior, size_t n, size_t bpp, size_t limit) {
    size_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned a = i >= bpp ? cur[i - bpp] : 0, b = prior ? prior[i] : 0;
        unsigned predicted = 0;
        switch (filter) {
            case PNG_FILTER_SUB: predicted = a; break;
            case PNG_FILTER_UP: predicted = b; break;
            case PNG_FILTER_AVG: predicted = (a + b) >> 1; break;
            case PNG_FILTER_PAETH: predicted = paethPredictor(a, b, i >= bpp && prior ? prior[i - bpp] : 0); break;
            default: break;
        }
        sum += magnitude(cur[i] - predicted);
        if (sum > limit) break;
    }
    return sum;
}

// The filter for row y among the mask's: none for a row of one colour
// (deflate codes its run in a few bytes, where a filter against the row
// above would turn it into that row's differences), otherwise the one with
// the smallest sum of magnitudes.
int chooseRowFilter(const PngRows& rows, int y, int mask) {
    const size_t bpp = size_t(rows.bpp / 8);
    const size_t n = size_t(rows.width) * bpp;
    if ((mask & PNG_FILTER_NONE) && plainRow(rows, y, int(bpp))) return PNG_FILTER_NONE;
    const uint8_t* cur = rows.row(y);
    const uint8_t* prior = y > 0 ? rows.row(y - 1) : nullptr;
    int best = 0;
    size_t bestSum = SIZE_MAX;
    for (int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH}) {
        if (!(mask & filter)) continue;
        const size_t sum = filterSum(filter, cur, prior, n, bpp, bestSum);
        if (sum < bestSum) {
            bestSum = sum;
            best = filter;
        }
    }
    return best ? best : PNG_FILTER_NONE;
}

// zlib's Adler-32 checksum of n more bytes. zlib's own adds byte by byte,
// about an eighth of the encoding time of a page at the level above; this
// one adds 16 bytes at once.
uint32_t adlerUpdate(uint32_t adler, const uint8_t* p, size_t n) {
#if defined(__SSE2__)
    constexpr uint32_t kBase = 65521;
    // 347 blocks of 16 bytes (5552, the most that zlib adds before reducing
    // its sums): no lane of the sums below overflows 32 bits.
    constexpr size_t kBlocks = 5552 / 16;
    uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 16) {
        const size_t blocks = std::min(n / 16, kBlocks);
        n -= blocks * 16;
        // The bytes' sums, the sums of the blocks before each block (each
        // counts 16 times in s2) and the bytes weighted by their distance
        // from the block's end.
        __m128i sums = zero, before = zero, weighted = zero;
        for (size_t b = 0; b < blocks; ++b, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            before = _mm_add_epi32(before, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh));
        }
        uint32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);  // in lanes 0 and 2
        const uint64_t sum = uint64_t(lanes[0]) + lanes[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), before);
        const uint64_t sumBefore = uint64_t(lanes[0]) + lanes[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), weighted);
        const uint64_t sumWeighted = uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        s2 = uint32_t((s2 + uint64_t(s1) * blocks * 16 + 16 * sumBefore + sumWeighted) % kBase);
        s1 = uint32_t((s1 + sum) % kBase);
    }
    for (size_t i = 0; i < n; ++i) {
        s1 += p[i];
        s2 += s1;
    }
    return ((s2 % kBase) << 16) | (s1 % kBase);
#else
    return uint32_t(adler32(adler, p, uInt(n)));
#endif
}

// Pixels in blue, green, red order to red, green, blue (n pixels).
void rgbFromBgr(uint8_t* out, const uint8_t* in, size_t n) {
    for (size_t i = 0; i < 3 * n; i += 3) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
    }
}

#if defined(__x86_64__)
// The same, five pixels with one shuffle: 16 bytes are read and written,
// the last of them the next pixel's blue, which the next step writes over.
__attribute__((target("ssse3"))) void rgbFromBgrSsse3(uint8_t* out, const uint8_t* in, size_t n) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t i = 0;
    for (; i + 6 <= n; i += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(v, order));
    }
    rgbFromBgr(out + 3 * i, in + 3 * i, n - i);
}
#endif

bool deflateFailed(PngState& state, int code) {
    std::snprintf(state.message, sizeof state.message, "PNG: deflate failed (%s)",
                  state.stream.msg ? state.stream.msg : zError(code));
    return false;
}

// Writes the chunk buffer's bytes as an IDAT chunk and empties it. Like
// the functions below, kept free of C++ objects with destructors:
// libpng leaves by longjmp when the file cannot be written.
void writeChunk(PngState& state) {
    z_stream& z = state.stream;
    const uInt size = static_cast<uInt>(state.chunk.size());
    if (z.avail_out < size) {
        png_write_chunk(state.png, reinterpret_cast<png_const_bytep>("IDAT"), state.chunk.data(),
                        size - z.avail_out);
    }
    z.next_out = state.chunk.data();
    z.avail_out = size;
}

// Appends bytes of the zlib wrapper to the chunk buffer.
void putBytes(PngState& state, const uint8_t* bytes, size_t n) {
    z_stream& z = state.stream;
    for (size_t i = 0; i < n; ++i) {
        *z.next_out++ = bytes[i];
        if (--z.avail_out == 0) writeChunk(state);
    }
}

// Deflates the input given, writing each full chunk: all of it, or with
// Z_FINISH to the end of the stream.
bool runDeflate(PngState& state, int flush) {
    z_stream& z = state.stream;
    int r = Z_OK;
    do {
        r = deflate(&z, flush);
        if (r != Z_OK && r != Z_STREAM_END) return deflateFailed(state, r);
        if (z.avail_out == 0) writeChunk(state);
    } while (flush == Z_FINISH ? r != Z_STREAM_END : z.avail_in > 0);
    return true;
}

// Whether row y's bytes are all alike (paper, or any grey level at 24 bits):
// run-length matching codes such rows as well as any matching does.
bool uniformBytesRow(const PngRows& rows, int y, size_t rowBytes) {
    return repeatsEvery(rows.row(y), rowBytes, 1);
}

// Switches the stream's matching between run-length (bands of paper) and
// the level's own; zlib ends the block it has begun, which may take more
// room in the chunk than is left.
bool setRunLength(PngState& state, const PngSettings& settings, int strategy, bool runLength) {
    z_stream& z = state.stream;
    for (;;) {
        const int r = deflateParams(&z, settings.level, runLength ? Z_RLE : strategy);
        if (r == Z_OK) {
            // The block's end may have filled the chunk: deflate takes no
            // input while there is no room for output.
            if (z.avail_out == 0) writeChunk(state);
            return true;
        }
        // Not ended for want of room: each try writes out a full chunk.
        if (r != Z_BUF_ERROR || z.avail_out != 0) return deflateFailed(state, r);
        writeChunk(state);
    }
}

// The image data, rows unfiltered, as a zlib stream in IDAT chunks of the
// chunk buffer's size (the last one shorter), then IEND, through libpng.
// zlib deflates without its wrapper, which is written here with the
// checksum added by adlerUpdate. False when zlib fails.
bool writeDeflatedRows(const PngRows& rows, const PngSettings& settings, int strategy, PngState& state) {
    z_stream& z = state.stream;
    // zlib's smallest window without its wrapper is 512 bytes.
    const int windowBits = std::max(settings.windowBits, 9);
    int r = deflateInit2(&z, settings.level, Z_DEFLATED, -windowBits, settings.memLevel, strategy);
    if (r != Z_OK) return deflateFailed(state, r);
    state.deflating = true;
    if (settings.goodLength || settings.maxLazy || settings.niceLength || settings.maxChain) {
        r = deflateTune(&z, settings.goodLength, settings.maxLazy, settings.niceLength, settings.maxChain);
        if (r != Z_OK) return deflateFailed(state, r);
    }
    z.next_out = state.chunk.data();
    z.avail_out = static_cast<uInt>(state.chunk.size());
    // The wrapper's header: deflate with the window's size, the level's
    // class as zlib writes it, and a check making it a multiple of 31.
    const int levelClass = strategy >= Z_HUFFMAN_ONLY || settings.level < 2 ? 0
                           : settings.level < 6                            ? 1
                           : settings.level == 6                           ? 2
                                                                            : 3;
    uint8_t header[2] = {uint8_t(((windowBits - 8) << 4) | 8), uint8_t(levelClass << 6)};
    header[1] = uint8_t(header[1] + 31 - (header[0] * 256 + header[1]) % 31);
    putBytes(state, header, 2);
    uint32_t adler = 1;
    const bool bgr = rows.bpp == 24 && rows.bgr;
#if defined(__x86_64__)
    const bool ssse3 = __builtin_cpu_supports("ssse3");
#endif
    const size_t rowBytes = (size_t(rows.width) * size_t(rows.bpp) + 7) / 8;
    // Rows go to zlib a batch at a time (state.rows holds a whole number of
    // them), fewer calls for the same work.
    const size_t batch = state.rows.size() / (rowBytes + 1);
    // Rows of paper are hashed by level 3 byte by byte for matches that
    // run-length matching finds at once: a band of at least plainBandRows
    // of them (so that the blocks each switch ends stay few) goes through
    // run-length matching, and the rows between through the level's own.
    const int band = settings.plainBandRows;
    const bool useBands = band > 0 && strategy != Z_RLE && strategy != Z_HUFFMAN_ONLY;
    bool runLength = false;
    int bandEnd = 0;    // the end of the band of paper rows, or of the rows between
    for (int y = 0; y < rows.height;) {
        if (useBands && y >= bandEnd) {
            int end = y;
            while (end < rows.height && uniformBytesRow(rows, end, rowBytes)) ++end;
            const bool paper = end - y >= band;
            if (!paper) {
                // The rows up to the next band of paper.
                int run = 0;
                for (end = y; end < rows.height && run < band; ++end) {
                    run = uniformBytesRow(rows, end, rowBytes) ? run + 1 : 0;
                }
                if (run >= band) end -= run;
            }
            bandEnd = end;
            if (paper != runLength) {
                if (!setRunLength(state, settings, strategy, paper)) return false;
                runLength = paper;
            }
        }
        const int n = int(std::min(batch, size_t((useBands ? bandEnd : rows.height) - y)));
        for (int i = 0; i < n; ++i, ++y) {
            uint8_t* row = state.rows.data() + size_t(i) * (rowBytes + 1);
            const uint8_t* pixels = rows.row(y);
            row[0] = 0;  // filter type: none
            if (bgr) {
#if defined(__x86_64__)
                if (ssse3) {
                    rgbFromBgrSsse3(row + 1, pixels, size_t(rows.width));
                } else {
                    rgbFromBgr(row + 1, pixels, size_t(rows.width));
                }
#else
                rgbFromBgr(row + 1, pixels, size_t(rows.width));
#endif
            } else {
                std::memcpy(row + 1, pixels, rowBytes);
            }
        }
        const size_t bytes = size_t(n) * (rowBytes + 1);
        adler = adlerUpdate(adler, state.rows.data(), bytes);
        z.next_in = state.rows.data();
        z.avail_in = static_cast<uInt>(bytes);
        if (!runDeflate(state, Z_NO_FLUSH)) return false;
    }
    if (!runDeflate(state, Z_FINISH)) return false;
    state.deflating = false;
    deflateEnd(&z);
    const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    putBytes(state, trailer, 4);
    writeChunk(state);
    png_write_chunk(state.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
}

// Kept free of C++ objects with destructors: libpng leaves by longjmp.
bool writePng(const PngRows& rows, FILE* file, const PngSettings& settings, PngState& state) {
    if (setjmp(png_jmpbuf(state.png))) return false;
    png_init_io(state.png, file);
    int colorType = rows.bpp == 24 ? PNG_COLOR_TYPE_RGB
                    : rows.grey       ? PNG_COLOR_TYPE_GRAY
                                      : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(state.png, state.info, static_cast<png_uint_32>(rows.width),
                 static_cast<png_uint_32>(rows.height), rows.bpp == 24 ? 8 : rows.bpp, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = std::clamp(rows.paletteSize, 1, 256);
        for (int i = 0; i < entries; ++i) {
            const uint8_t* c = rows.palette ? rows.palette + 3 * i : nullptr;
            state.palette[i] = c ? png_color{c[0], c[1], c[2]} : png_color{0, 0, 0};
        }
        png_set_PLTE(state.png, state.info, state.palette, entries);
    }
    png_set_pHYs(state.png, state.info, ppmFromDpi(rows.xDpi), ppmFromDpi(rows.yDpi), PNG_RESOLUTION_METER);
    // Filters predict levels: palette indices and packed pixels of fewer
    // than 8 bits stay unfiltered.
    const bool levels = rows.bpp == 24 || (rows.bpp == 8 && colorType == PNG_COLOR_TYPE_GRAY);
    const PngRowFilters filters = levels ? settings.filters : PngRowFilters::None;
    const int mask = settings.filterMask & PNG_ALL_FILTERS;
    // Chosen rows: libpng is given every filter of the mask before the first
    // row, so that it keeps the row above, and chooses that row itself (it
    // has no row above, where its choice and ours differ only for a flat
    // row); from the second row on it is given the one filter of the row.
    png_set_filter(state.png, PNG_FILTER_TYPE_BASE,
                   filters == PngRowFilters::None || mask == 0 ? PNG_FILTER_NONE : mask);
    png_set_compression_level(state.png, settings.level);
    int strategy = settings.strategy;
    if (strategy == kPngStrategyAuto) strategy = mostlyPlainRows(rows) ? Z_RLE : Z_DEFAULT_STRATEGY;
    png_set_compression_strategy(state.png, strategy);
    png_set_compression_mem_level(state.png, settings.memLevel);
    png_set_compression_window_bits(state.png, settings.windowBits);
    png_set_compression_buffer_size(state.png, size_t(settings.bufferSize));
    png_write_info(state.png, state.info);
    if (filters == PngRowFilters::None) return writeDeflatedRows(rows, settings, strategy, state);
    if (rows.bpp == 24 && rows.bgr) png_set_bgr(state.png);
    const bool choose = filters == PngRowFilters::Chosen && mask != 0;
    for (int y = 0; y < rows.height; ++y) {
        if (choose && y > 0) png_set_filter(state.png, PNG_FILTER_TYPE_BASE, chooseRowFilter(rows, y, mask));
        png_write_row(state.png, rows.row(y));
    }
    png_write_end(state.png, state.info);
    return true;
}

}  // namespace

uint32_t ppmFromDpi(int dpi) {
    if (dpi <= 0) return 0;
    return static_cast<uint32_t>(std::floor(dpi * 39.37007874015748 + 0.5));
}

bool writePngRows(const PngRows& rows, FILE* file, const PngSettings& settings, char* message,
                  size_t messageSize) {
    PngState state;
    // As many rows as fit in 32 KB, at least one; allocated before libpng's
    // structures, which nothing would free if these threw.
    const size_t rowBytes = (size_t(rows.width) * size_t(rows.bpp) + 7) / 8 + 1;
    state.rows.resize(std::max<size_t>(1, 32768 / rowBytes) * rowBytes);
    state.chunk.resize(size_t(std::max(settings.bufferSize, 1)));
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (state.png) state.info = png_create_info_struct(state.png);
    bool ok = false;
    if (!state.png || !state.info) {
        std::snprintf(state.message, sizeof state.message, "Out of memory");
    } else {
        ok = writePng(rows, file, settings, state);
    }
    if (state.deflating) deflateEnd(&state.stream);
    if (state.png) png_destroy_write_struct(&state.png, state.info ? &state.info : nullptr);
    if (!ok && message && messageSize > 0) std::snprintf(message, messageSize, "%s", state.message);
    return ok;
}

}  // namespace imagekit
