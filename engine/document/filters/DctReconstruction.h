// DctReconstruction: the arithmetic that turns decoded JPEG coefficients into
// samples: dequantization and the fixed-point inverse DCT of one 8x8 data
// unit, widening of subsampled rows, interleaving with YCbCr->RGB and
// YCCK->CMYK conversion, and the rule
// that decides whether colours are converted at all. Every multiplication,
// bias and shift is fixed, so the results are bit-exact. The functions keep no
// state and work on plain arrays.
#pragma once

#include <array>
#include <cstdint>

class DctReconstruction {
public:
    // Natural-order position of each zig-zag index (ISO 10918-1, Figure A.6).
    static const uint8_t zigzagToNatural[64];

    // 768 entries: 256 zeros, 0..255, 256 times 255; index value + 256 for a
    // value known to lie in -256..511. Built at compile time, shared by all.
    static constexpr std::array<uint8_t, 768> clampTable = [] {
        std::array<uint8_t, 768> t{};
        for (int i = 0; i < 768; ++i) t[i] = static_cast<uint8_t>(i < 256 ? 0 : i < 512 ? i - 256 : 255);
        return t;
    }();

    // Multiplies the 64 coefficients (natural order) by the quantization
    // values in place, then writes 64 samples clamped to 0..255.
    static void inverseTransform(const uint16_t quant[64], int32_t coeffs[64], uint8_t samples[64]);
    // The same, writing the 8 x 8 samples into rows `stride` bytes apart and
    // leaving coeffs as scratch. Built also for AVX2 where the compiler can.
    static void inverseTransform(const uint16_t quant[64], int32_t coeffs[64], uint8_t* out, int stride);

    // Row operations on whole output rows. Every row passed must be readable
    // and writable up to `width` rounded up to a multiple of 8 (times the
    // component count for interleaved rows).
    //
    // Widens a row of `width / factor` samples by repeating each one factor
    // times (factor 1..4).
    static void widenRow(const uint8_t* in, int width, int factor, uint8_t* out);
    // Interleaves `count` (1..4) rows of `width` samples into out, converting
    // YCbCr -> RGB or YCCK -> CMYK on the way when `convert` is set and count
    // is 3 or 4 (ITU-T T.871's conversion in 16.16 fixed point). Up to 32 bytes after
    // the interleaved row may be overwritten (whole groups of 8 pixels).
    static void interleaveRow(const uint8_t* const rows[4], int count, bool convert, int width, uint8_t* out);

    // The colour transform to use: a value other than -1 stays; -1 becomes 1
    // for three components (unless there is no JFIF marker and the identifiers
    // spell R, G, B) and 0 otherwise.
    static int decideColorTransform(int transform, int componentCount, bool jfif, const int ids[3]);
};
