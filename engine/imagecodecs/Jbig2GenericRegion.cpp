// Generic region and generic refinement region decoding (ITU-T T.88 6.2,
// 6.3, 7.4.6, 7.4.7), with the MMR path of T.6 two-dimensional coding.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "document/filters/CcittCodeTables.h"
#include "foundation/EngineError.h"
#include "imagecodecs/Jbig2Decoder.h"
#include "imagecodecs/Jbig2DecoderInternal.h"

namespace {

constexpr int kMaxMmrWidth = 1 << 24;

// The work a row costs besides its pixels (context set-up, prediction,
// progress), in pixels: a tall region of very narrow rows is charged for its
// rows too, so that it cannot run for long within the pixel budget.
constexpr uint64_t kRowWork = 128;

// Row pixel with 0 outside [0, width).
inline uint32_t rowPixel(const uint8_t* row, int64_t x, int64_t width) {
    if (!row || x < 0 || x >= width) return 0;
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Sets pixels [from, to) of a row.
void fillRun(uint8_t* row, int64_t from, int64_t to) {
    for (int64_t x = from; x < to; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

struct GenericTemplate {
    int bits2, right2, shift2;  // row y - 2 window
    int bits1, right1, shift1;  // row y - 1 window
    int bits0, shift0;          // row y window (left of x)
    int atCount;
    uint32_t ltpContext;
};

constexpr GenericTemplate kGenericTemplates[4] = {
    {3, 1, 13, 5, 2, 8, 4, 4, 4, 0x3953},
    {4, 2, 9, 5, 2, 4, 3, 1, 1, 0x079A},
    {3, 1, 7, 4, 1, 3, 2, 1, 1, 0x00E3},
    {0, 0, 0, 5, 1, 5, 4, 1, 1, 0x018B},
};

// The adaptive pixels at their nominal places, which nearly every encoder
// keeps.
constexpr int kNominalAtx[4][4] = {{3, -3, 2, -2}, {3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
constexpr int kNominalAty[4][4] = {{-1, -1, -2, -2}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}};

// One row of a template with its adaptive pixels at their nominal places,
// eight pixels at a time. line1 and line2 hold the two rows above (zero
// bytes past their end, all zero above the bitmap); row is all 0 and gets
// whole bytes. The contexts are those of the general loop in
// decodeGenericBitmap, bit for bit.
//
// A register over a row above takes the eight pixels of the next byte at
// once: at pixel i (0 .. 7) of a byte, the pixel at offset o from x sits at
// bit reach - o + 7 - i, reach being the furthest offset right the template
// reads on that row. With i fixed at compile time every field of the
// context is a constant shift.
template <int T>
class NominalRow {
    static constexpr GenericTemplate t = kGenericTemplates[T];
    static constexpr int reachOf(int dy, int right) {
        int r = right;
        for (int k = 0; k < t.atCount; ++k)
            if (kNominalAty[T][k] == dy && kNominalAtx[T][k] > r) r = kNominalAtx[T][k];
        return r;
    }
    static constexpr int reach1 = reachOf(-1, t.right1);
    static constexpr int reach2 = t.bits2 ? reachOf(-2, t.right2) : 0;
    static_assert(reach1 >= 1 && reach1 < 8 && reach2 < 8);

    // Adaptive pixel k at pixel i of a byte, in its place in the context.
    template <int K, class I>
    static uint32_t atBit(uint32_t w2, uint32_t w1, I i) {
        constexpr int position = t.atCount == 4 ? 3 - K : 0;
        constexpr bool above1 = kNominalAty[T][K] == -1;
        constexpr int offset = (above1 ? reach1 : reach2) - kNominalAtx[T][K] + 7;
        return (((above1 ? w1 : w2) >> (offset - static_cast<int>(i))) & 1u) << position;
    }

    // The context at pixel i of a byte, i a variable or a constant.
    template <class I>
    static uint32_t context(uint32_t w2, uint32_t w1, uint32_t w0, I i) {
        const int s = 7 - static_cast<int>(i);
        uint32_t cx = ((w1 >> (reach1 - t.right1 + s)) & ((1u << t.bits1) - 1)) << t.shift1 |
                      (w0 & ((1u << t.bits0) - 1)) << t.shift0;
        if constexpr (t.bits2 != 0) cx |= ((w2 >> (reach2 - t.right2 + s)) & ((1u << t.bits2) - 1)) << t.shift2;
        return [&]<size_t... K>(std::index_sequence<K...>) {
            return (cx | ... | atBit<static_cast<int>(K)>(w2, w1, i));
        }(std::make_index_sequence<t.atCount>());
    }

    // The eight pixels from bit offset reach of byte b on.
    template <int Reach>
    static uint32_t next8(const uint8_t* line, int64_t b) {
        return ((static_cast<uint32_t>(line[b]) << 8 | line[b + 1]) >> (8 - Reach)) & 0xffu;
    }

public:
    static void decode(ArithmeticDecoder& decoder, uint8_t* states, const uint8_t* line1, const uint8_t* line2,
                       uint8_t* row, int64_t w) {
        ArithmeticDecoder::Registers r(decoder);
        uint32_t w1 = line1[0] >> (8 - reach1);
        uint32_t w2 = 0;
        if constexpr (t.bits2 != 0) w2 = line2[0] >> (8 - reach2);
        uint32_t w0 = 0;
        const int64_t whole = w >> 3;
        for (int64_t b = 0; b < whole; ++b) {
            w1 = w1 << 8 | next8<reach1>(line1, b);
            if constexpr (t.bits2 != 0) w2 = w2 << 8 | next8<reach2>(line2, b);
            [&]<size_t... I>(std::index_sequence<I...>) {
                ((w0 = w0 << 1 | static_cast<uint32_t>(r.decodeBit(
                           &states[context(w2, w1, w0, std::integral_constant<int, static_cast<int>(I)>())]))),
                 ...);
            }(std::make_index_sequence<8>());
            row[b] = static_cast<uint8_t>(w0);
        }
        const int rest = static_cast<int>(w & 7);
        if (rest) {
            w1 = w1 << 8 | next8<reach1>(line1, whole);
            if constexpr (t.bits2 != 0) w2 = w2 << 8 | next8<reach2>(line2, whole);
            for (int i = 0; i < rest; ++i)
                w0 = w0 << 1 | static_cast<uint32_t>(r.decodeBit(&states[context(w2, w1, w0, i)]));
            row[whole] = static_cast<uint8_t>(w0 << (8 - rest));
        }
    }
};

uint32_t initialWindow(const uint8_t* row, int bits, int right, int64_t width) {
    uint32_t w = 0;
    for (int o = right - bits + 1; o <= right; ++o) w = (w << 1) | rowPixel(row, o, width);
    return w;
}

}  // namespace

void Jbig2Decoder::readGenericRegionSegment(const SegmentHeader& h, bool immediate) {
    uint32_t w, ht, x, y, flags;
    int op;
    int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
    if (!readRegionInfo(&w, &ht, &x, &y, &op) || !readU8(&flags)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
    }
    const bool mmr = flags & 1;
    const int templ = static_cast<int>((flags >> 1) & 3);
    const bool tpgdon = (flags >> 3) & 1;
    int64_t mmrDataLength = 0;
    if (mmr) {
        mmrDataLength = static_cast<int32_t>(h.dataLength - 18);
    } else {
        const int pairs = templ == 0 ? 4 : 1;
        for (int i = 0; i < pairs; ++i) {
            if (!readS8(&atx[i]) || !readS8(&aty[i])) {
                report("Unexpected EOF in JBIG2 stream");
                return;
            }
        }
        prepareGenericContexts(templ, nullptr);
        startArithmetic();
    }
    // A region that covers a page still all 0 with an operator that then
    // yields the region itself is decoded straight into the page, sparing
    // a second page-sized bitmap and its combination. A region that fails
    // half-way is dropped as any other: the page is cleared back.
    if (immediate && pageUntouched && pageDefaultPixel == 0 && x == 0 && y == 0 &&
        static_cast<int64_t>(w) == pageBitmap->getWidth() && static_cast<int64_t>(ht) == pageBitmap->getHeight() &&
        (op == static_cast<int>(Jbig2CombinationOperator::Or) || op == static_cast<int>(Jbig2CombinationOperator::Xor) ||
         op == static_cast<int>(Jbig2CombinationOperator::Replace))) {
        try {
            decodeGenericInto(pageBitmap.get(), mmr, templ, tpgdon, nullptr, atx, aty, mmrDataLength);
        } catch (const Jbig2SegmentError&) {
            pageBitmap->clearToZero();
            throw;
        }
        pageUntouched = false;
        if (h.dataLength == 0xffffffffu) {
            uint32_t rows;
            readU32(&rows);
        }
        return;
    }
    auto bitmap = decodeGenericBitmap(mmr, w, ht, templ, tpgdon, nullptr, atx, aty, mmrDataLength);
    if (immediate) {
        placeRegion(std::move(bitmap), x, y, op);
        if (h.dataLength == 0xffffffffu) {
            uint32_t rows;
            readU32(&rows);
        }
    } else {
        storeSegment(bitmap.release(), h.number);
    }
}

std::unique_ptr<Jbig2Bitmap> Jbig2Decoder::decodeGenericBitmap(bool mmr, int64_t w, int64_t h, int templ,
                                                               bool tpgdon, const Jbig2Bitmap* skip,
                                                               const int* atx, const int* aty,
                                                               int64_t mmrDataLength) {
    auto bitmap = newBitmap(w, h);
    bitmap->clearToZero();
    decodeGenericInto(bitmap.get(), mmr, templ, tpgdon, skip, atx, aty, mmrDataLength);
    return bitmap;
}

void Jbig2Decoder::decodeGenericInto(Jbig2Bitmap* bitmap, bool mmr, int templ, bool tpgdon, const Jbig2Bitmap* skip,
                                     const int* atx, const int* aty, int64_t mmrDataLength) {
    if (mmr) {
        decodeMmrRows(bitmap, mmrDataLength);
        return;
    }
    const int64_t w = bitmap->getWidth(), h = bitmap->getHeight();
    const GenericTemplate& t = kGenericTemplates[templ & 3];
    ArithmeticContextTable* cx = genericContexts.get();
    const int64_t lineSize = bitmap->getLineSize();
    uint8_t* data = bitmap->getData();
    const uint32_t mask2 = (1u << t.bits2) - 1;
    const uint32_t mask1 = (1u << t.bits1) - 1;
    const uint32_t mask0 = (1u << t.bits0) - 1;

    // The context comes from shift registers over the two rows above (each
    // holding the 32 pixels that end at x + right, for the rightmost pixel
    // it serves) and over the decoded pixels left of x on this row, moved
    // one pixel a step. Adaptive pixels within reach of the registers are
    // read from them; any other is fetched from the bitmap.
    enum AtSource { Above2, Above1, Left, Fetch };
    struct AtPixel {
        AtSource source;
        int shift;     // bit of the register that holds it
        int position;  // bit of the context it fills
    };
    AtPixel atPixels[4];
    int right1 = t.right1, right2 = t.right2;
    constexpr int kReach = 15;  // keeps every register bit within 32
    for (int i = 0; i < t.atCount; ++i) {
        if (atx[i] < -kReach || atx[i] > kReach) continue;
        if (aty[i] == -1) right1 = std::max(right1, atx[i]);
        if (aty[i] == -2) right2 = std::max(right2, atx[i]);
    }
    for (int i = 0; i < t.atCount; ++i) {
        AtPixel& a = atPixels[i];
        a.position = t.atCount == 4 ? 3 - i : 0;
        a.source = Fetch;
        a.shift = 0;
        if (atx[i] >= -kReach && atx[i] <= kReach) {
            if (aty[i] == -1) {
                a.source = Above1;
                a.shift = right1 - atx[i];
            } else if (aty[i] == -2) {
                a.source = Above2;
                a.shift = right2 - atx[i];
            } else if (aty[i] == 0 && atx[i] < 0) {
                a.source = Left;
                a.shift = -atx[i] - 1;
            }
        }
    }
    // The rows above, copied with zero bytes past their end so that the
    // registers can read ahead of the row without a bounds test.
    const size_t paddedSize = static_cast<size_t>(lineSize) + 8;
    std::vector<uint8_t> lines(2 * paddedSize, 0);
    uint8_t* line1 = lines.data();
    uint8_t* line2 = lines.data() + paddedSize;
    auto linePixel = [](const uint8_t* line, int64_t x) -> uint32_t {
        return (line[x >> 3] >> (7 - (x & 7))) & 1;
    };
    // A register at x = 0: the pixels up to `right`, those left of the row
    // being 0 (only the row's own pixels are read, so that a tall narrow
    // region pays little a row).
    auto initialRegister = [&](const uint8_t* line, int right) -> uint32_t {
        const int64_t last = std::min<int64_t>(right, w - 1);
        uint32_t v = 0;
        for (int64_t o = 0; o <= last; ++o) v = (v << 1) | linePixel(line, o);
        return v << (right - last);
    };
    const int64_t skipLineSize = skip ? skip->getLineSize() : 0;

    // Adaptive pixels at their nominal places and no pixels to skip: the
    // byte-wise loop, whatever the width (a row takes a few steps to set up).
    static const int contextBits[4] = {16, 13, 10, 10};
    bool nominal = !skip && cx->size() >= (1 << contextBits[templ & 3]);
    for (int i = 0; i < t.atCount; ++i)
        nominal = nominal && atx[i] == kNominalAtx[templ & 3][i] && aty[i] == kNominalAty[templ & 3][i];
    // Otherwise rows this narrow cost more to set the registers up for than
    // to decode pixel by pixel.
    const bool narrow = !nominal && w <= 32;
    int ltp = 0;
    for (int64_t y = 0; y < h; ++y) {
        if ((y & 7) == 0) checkProgress(false);
        addWork(static_cast<uint64_t>(w) + kRowWork);
        // Row y - 1 becomes the second row above, row y - 1 is copied in.
        if (!narrow) {
            std::swap(line1, line2);
            if (y >= 1) std::memcpy(line1, data + (y - 1) * lineSize, static_cast<size_t>(lineSize));
        }
        if (tpgdon) {
            if (arithDecoder.decodeBit(t.ltpContext, cx)) ltp ^= 1;
            if (ltp) {
                if (y > 0) bitmap->duplicateRow(static_cast<int>(y), static_cast<int>(y - 1));
                continue;
            }
        }
        uint8_t* row0 = data + y * lineSize;
        if (nominal) {
            uint8_t* states = cx->stateBytes();
            switch (templ & 3) {
                case 0: NominalRow<0>::decode(arithDecoder, states, line1, line2, row0, w); break;
                case 1: NominalRow<1>::decode(arithDecoder, states, line1, line2, row0, w); break;
                case 2: NominalRow<2>::decode(arithDecoder, states, line1, line2, row0, w); break;
                default: NominalRow<3>::decode(arithDecoder, states, line1, line2, row0, w); break;
            }
            continue;
        }
        if (narrow) {
            // A narrow row straight from the bitmap, pixel by pixel.
            const uint8_t* above1 = y >= 1 ? row0 - lineSize : nullptr;
            const uint8_t* above2 = y >= 2 ? row0 - 2 * lineSize : nullptr;
            uint32_t w2 = t.bits2 ? initialWindow(above2, t.bits2, t.right2, w) : 0;
            uint32_t w1 = initialWindow(above1, t.bits1, t.right1, w);
            uint32_t w0 = 0;
            for (int64_t x = 0; x < w; ++x) {
                uint32_t bit = 0;
                if (!(skip && skip->getPixel(x, y))) {
                    uint32_t context = (w2 << t.shift2) | (w1 << t.shift1) | (w0 << t.shift0);
                    for (int i = 0; i < t.atCount; ++i)
                        context |= static_cast<uint32_t>(bitmap->getPixel(x + atx[i], y + aty[i]))
                                   << atPixels[i].position;
                    bit = static_cast<uint32_t>(arithDecoder.decodeBit(context, cx));
                    if (bit) row0[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
                if (t.bits2) w2 = ((w2 << 1) | rowPixel(above2, x + 1 + t.right2, w)) & mask2;
                w1 = ((w1 << 1) | rowPixel(above1, x + 1 + t.right1, w)) & mask1;
                w0 = ((w0 << 1) | bit) & mask0;
            }
            continue;
        }
        const uint8_t* row1 = y >= 1 ? line1 : nullptr;
        const uint8_t* row2 = y >= 2 ? line2 : nullptr;
        const uint8_t* skipRow = skip && y < skip->getHeight() ? skip->getData() + y * skipLineSize : nullptr;
        const int64_t skipWidth = skip ? skip->getWidth() : 0;
        // One row, with the number of adaptive pixels fixed at compile time
        // so that their loop unrolls.
        auto decodeRow = [&](auto atCount) {
            constexpr int n = decltype(atCount)::value;
            uint32_t w2 = row2 ? initialRegister(row2, right2) : 0;
            uint32_t w1 = row1 ? initialRegister(row1, right1) : 0;
            uint32_t w0 = 0;
            const int shift2 = right2 - t.right2, shift1 = right1 - t.right1;
            for (int64_t x = 0; x < w; ++x) {
                uint32_t bit = 0;
                if (!(skipRow && rowPixel(skipRow, x, skipWidth))) {
                    uint32_t context = ((w2 >> shift2) & mask2) << t.shift2 |
                                       ((w1 >> shift1) & mask1) << t.shift1 | (w0 & mask0) << t.shift0;
                    for (int i = 0; i < n; ++i) {
                        const AtPixel& a = atPixels[i];
                        uint32_t v;
                        switch (a.source) {
                            case Above2: v = w2 >> a.shift; break;
                            case Above1: v = w1 >> a.shift; break;
                            case Left: v = w0 >> a.shift; break;
                            default:
                                v = static_cast<uint32_t>(bitmap->getPixel(x + atx[i], y + aty[i]));
                                break;
                        }
                        context |= (v & 1) << a.position;
                    }
                    bit = static_cast<uint32_t>(arithDecoder.decodeBit(context, cx));
                    if (bit) row0[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
                if (row2) w2 = (w2 << 1) | linePixel(row2, x + 1 + right2);
                if (row1) w1 = (w1 << 1) | linePixel(row1, x + 1 + right1);
                w0 = (w0 << 1) | bit;
            }
        };
        if (t.atCount == 4)
            decodeRow(std::integral_constant<int, 4>());
        else
            decodeRow(std::integral_constant<int, 1>());
    }
}

void Jbig2Decoder::decodeMmrRows(Jbig2Bitmap* bitmap, int64_t mmrDataLength) {
    const int w = bitmap->getWidth();
    const int h = bitmap->getHeight();
    // The two changing-element lines take 4 bytes a column.
    if (w > kMaxMmrWidth) fail("Bad bitmap size in JBIG2 segment");
    mmrDecoder.reset();
    // Changing elements: ascending positions where the colour changes, the
    // last one the width; even indices end white runs, odd ones black runs.
    std::vector<int> coding(static_cast<size_t>(w) + 2, w);
    std::vector<int> reference(static_cast<size_t>(w) + 4, w);
    int codingCount = 0;  // index of the coding line's last element
    coding[0] = w;
    for (int y = 0; y < h; ++y) {
        if ((y & 7) == 0) checkProgress(false);
        addWork(static_cast<uint64_t>(w) + kRowWork);
        int i = 0;
        for (; i <= codingCount && coding[i] < w; ++i) reference[i] = coding[i];
        reference[i] = w;
        reference[i + 1] = w;
        reference[i + 2] = w;
        const int refLast = i + 1;

        int a0 = 0;
        int colour = 0;
        int b1 = 0;
        coding[0] = 0;
        auto add = [&](int64_t a1, int c) {
            if (a1 > coding[a0]) {
                if (a1 > w) {
                    engineError(ErrorKind::SyntaxError, source->position(),
                                "JBIG2 MMR row is wrong length ({0:d})", static_cast<int>(std::min<int64_t>(a1, 0x7fffffff)));
                    a1 = w;
                }
                if ((a0 & 1) != c) ++a0;
                coding[a0] = static_cast<int>(a1);
            }
        };
        auto addLeft = [&](int64_t a1, int c) {
            if (a1 > coding[a0]) {
                add(a1, c);
            } else if (a1 < coding[a0]) {
                if (a1 < 0) {
                    report("Invalid JBIG2 MMR code");
                    a1 = 0;
                }
                while (a0 > 0 && coding[a0 - 1] >= a1) --a0;
                coding[a0] = static_cast<int>(a1);
            }
        };
        auto advanceB1 = [&]() {
            while (b1 < refLast && reference[b1] <= coding[a0] && reference[b1] < w) b1 += 2;
            if (b1 > refLast) b1 = refLast;
        };
        auto runLength = [&](bool white) {
            int64_t run = 0;
            for (int guard = 0; guard < 64; ++guard) {
                const int code = white ? mmrDecoder.getWhiteCode() : mmrDecoder.getBlackCode();
                if (code < 0) break;
                run += code;
                if (code < 64) break;
            }
            return run;
        };

        while (coding[a0] < w) {
            const int code = mmrDecoder.get2DCode();
            switch (code) {
                case ccittModePass:
                    add(reference[b1 + 1], colour);
                    if (reference[b1 + 1] < w) b1 += 2;
                    if (b1 > refLast) b1 = refLast;
                    break;
                case ccittModeHorizontal: {
                    const int64_t r1 = runLength(colour == 0);
                    const int64_t r2 = runLength(colour != 0);
                    add(coding[a0] + r1, colour);
                    if (coding[a0] < w) add(coding[a0] + r2, colour ^ 1);
                    advanceB1();
                    break;
                }
                case ccittModeVertical0:
                case ccittModeVerticalRight1:
                case ccittModeVerticalRight2:
                case ccittModeVerticalRight3: {
                    const int d = code == ccittModeVertical0        ? 0
                                  : code == ccittModeVerticalRight1 ? 1
                                  : code == ccittModeVerticalRight2 ? 2
                                                                    : 3;
                    add(static_cast<int64_t>(reference[b1]) + d, colour);
                    colour ^= 1;
                    if (coding[a0] < w) {
                        ++b1;
                        advanceB1();
                    }
                    break;
                }
                case ccittModeVerticalLeft1:
                case ccittModeVerticalLeft2:
                case ccittModeVerticalLeft3: {
                    const int d = code == ccittModeVerticalLeft1 ? 1 : code == ccittModeVerticalLeft2 ? 2 : 3;
                    addLeft(static_cast<int64_t>(reference[b1]) - d, colour);
                    colour ^= 1;
                    if (coding[a0] < w) {
                        if (b1 > 0)
                            --b1;
                        else
                            ++b1;
                        advanceB1();
                    }
                    break;
                }
                default:
                    // A bad code: the rest of the row is white.
                    add(w, 0);
                    break;
            }
        }
        codingCount = a0;
        uint8_t* row = bitmap->getData() + static_cast<size_t>(y) * bitmap->getLineSize();
        for (int k = 0; k + 1 <= a0; k += 2) fillRun(row, coding[k], std::min(coding[k + 1], w));
    }
    if (mmrDataLength >= 0) {
        mmrDecoder.skipTo(static_cast<uint32_t>(mmrDataLength));
    } else if (mmrDecoder.get24Bits() != 0x001001) {
        report("Missing EOFB in JBIG2 MMR bitmap data");
    }
}

void Jbig2Decoder::readRefinementRegionSegment(const SegmentHeader& h, bool immediate) {
    uint32_t w, ht, x, y, flags;
    int op;
    int atx[2] = {0, 0}, aty[2] = {0, 0};
    if (!readRegionInfo(&w, &ht, &x, &y, &op) || !readU8(&flags)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
    }
    const int templ = static_cast<int>(flags & 1);
    const bool tpgron = (flags >> 1) & 1;
    if (templ == 0) {
        for (int i = 0; i < 2; ++i) {
            if (!readS8(&atx[i]) || !readS8(&aty[i])) {
                report("Unexpected EOF in JBIG2 stream");
                return;
            }
        }
    }
    if (h.referred.empty() || immediate) expandPageFor(y, ht);
    if (h.referred.size() > 1) fail("Bad reference in JBIG2 generic refinement segment");
    std::unique_ptr<Jbig2Bitmap> pageArea;
    const Jbig2Bitmap* reference;
    if (h.referred.size() == 1) {
        Jbig2Segment* s = lookupSegment(h.referred[0]);
        if (!s || s->getKind() != Jbig2SegmentKind::Bitmap)
            fail("Bad bitmap reference in JBIG2 generic refinement segment");
        reference = static_cast<Jbig2Bitmap*>(s);
    } else {
        newBitmap(w, ht);  // checks the size before the copy is made
        pageArea.reset(pageBitmap->getSlice(x, y, static_cast<int>(w), static_cast<int>(ht)));
        reference = pageArea.get();
    }
    prepareRefinementContexts(templ, nullptr);
    startArithmetic();
    auto bitmap = decodeRefinementBitmap(w, ht, templ, tpgron, *reference, 0, 0, atx, aty);
    if (immediate) {
        pageBitmap->combine(*bitmap, x, y, op);
        pageUntouched = false;
    } else
        storeSegment(bitmap.release(), h.number);
    if (h.referred.size() == 1) removeSegment(h.referred[0]);
}

std::unique_ptr<Jbig2Bitmap> Jbig2Decoder::decodeRefinementBitmap(int64_t w, int64_t h, int templ,
                                                                  bool tpgron, const Jbig2Bitmap& ref,
                                                                  int64_t dx, int64_t dy, const int* atx,
                                                                  const int* aty) {
    auto bitmap = newBitmap(w, h);
    bitmap->clearToZero();
    ArithmeticContextTable* cx = refinementContexts.get();
    // The context of the typical-prediction bit (T.88 6.3.5.6): the context
    // of a pixel whose template is all 0 but for the reference pixel under
    // it, for both templates; in this layout that pixel is bit 6 of
    // template 0 and bit 3 of template 1.
    const uint32_t ltpContext = templ ? 0x0008 : 0x0040;
    // The context is read from sliding 3-pixel windows over the rows it
    // touches (x - 1 .. x + 1 of the rows above and below in the reference,
    // of the row above in the bitmap being decoded), each moved one pixel a
    // step, as the generic-region loop does; only the adaptive pixels are
    // fetched on their own, from row pointers taken once a row.
    const int64_t refWidth = ref.getWidth();
    const int64_t refHeight = ref.getHeight();
    const int64_t refLineSize = ref.getLineSize();
    const uint8_t* refData = ref.getData();
    auto refRow = [&](int64_t row) -> const uint8_t* {
        return row >= 0 && row < refHeight ? refData + row * refLineSize : nullptr;
    };
    const int64_t lineSize = bitmap->getLineSize();
    uint8_t* data = bitmap->getData();
    auto ownRow = [&](int64_t row) -> const uint8_t* {
        return row >= 0 && row < h ? data + row * lineSize : nullptr;
    };
    auto window = [](const uint8_t* row, int64_t x, int64_t width) {
        return rowPixel(row, x - 1, width) << 2 | rowPixel(row, x, width) << 1 | rowPixel(row, x + 1, width);
    };
    int ltp = 0;
    for (int64_t y = 0; y < h; ++y) {
        if ((y & 7) == 0) checkProgress(false);
        addWork(static_cast<uint64_t>(w) + kRowWork);
        if (tpgron && arithDecoder.decodeBit(ltpContext, cx)) ltp ^= 1;
        const bool predict = tpgron && ltp;
        const int64_t ry = y - dy;
        uint8_t* row = data + y * lineSize;
        const uint8_t* above = ownRow(y - 1);
        const uint8_t* refAbove = refRow(ry - 1);
        const uint8_t* refHere = refRow(ry);
        const uint8_t* refBelow = refRow(ry + 1);
        // Adaptive pixels (template 0 only): one in this bitmap, read as it
        // is being decoded (pixels not decoded yet read 0), one in the
        // reference.
        const uint8_t* atOwn = templ == 0 ? ownRow(y + aty[0]) : nullptr;
        const uint8_t* atRef = templ == 0 ? refRow(ry + aty[1]) : nullptr;
        uint32_t up = window(above, 0, w);
        uint32_t refUp = window(refAbove, -dx, refWidth);
        uint32_t refMid = window(refHere, -dx, refWidth);
        uint32_t refDown = window(refBelow, -dx, refWidth);
        uint32_t left = 0;  // the pixel at x - 1 of this row
        for (int64_t x = 0; x < w; ++x) {
            const int64_t rx = x - dx;
            uint32_t bit;
            // Typical prediction: a uniform 3 x 3 reference neighbourhood
            // decides the pixel without a coded bit.
            if (predict && (refUp | refMid | refDown) == 0) {
                bit = 0;
            } else if (predict && (refUp & refMid & refDown) == 7) {
                bit = 1;
            } else {
                uint32_t c;
                if (templ == 0) {
                    c = (up & 3) << 11 | left << 10 | (refUp & 3) << 8 | refMid << 5 | refDown << 2 |
                        rowPixel(atOwn, x + atx[0], w) << 1 | rowPixel(atRef, rx + atx[1], refWidth);
                } else {
                    c = up << 7 | left << 6 | ((refUp >> 1) & 1) << 5 | refMid << 2 | (refDown & 3);
                }
                bit = static_cast<uint32_t>(arithDecoder.decodeBit(c, cx));
            }
            if (bit) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            left = bit;
            up = ((up << 1) | rowPixel(above, x + 2, w)) & 7;
            refUp = ((refUp << 1) | rowPixel(refAbove, rx + 2, refWidth)) & 7;
            refMid = ((refMid << 1) | rowPixel(refHere, rx + 2, refWidth)) & 7;
            refDown = ((refDown << 1) | rowPixel(refBelow, rx + 2, refWidth)) & 7;
        }
    }
    return bitmap;
}
