// Code-block decoding (ITU-T T.800 Annex D): the significance propagation,
// magnitude refinement and clean-up passes over the MQ decoder, with the
// coefficients kept in sign-magnitude form in the tile-component's samples.
#include <algorithm>
#include <array>
#include <type_traits>

#include "document/filters/LookaheadStream.h"
#include "foundation/EngineError.h"
#include "imagecodecs/ArithmeticDecoder.h"
#include "imagecodecs/Jpeg2000Decoder.h"
#include "imagecodecs/Jpeg2000Quantisation.h"
#include "foundation/Saturate.h"

namespace {

constexpr uint32_t kContextCount = 19;
constexpr uint32_t kRunLengthContext = 17;
constexpr uint32_t kUniformContext = 18;

// Significance contexts (T.800 Table D.1), indexed by 45 h + 15 v + 3 d +
// orientation (0 HL, 1 LL and LH, 2 HH).
constexpr int significanceContext(int h, int v, int d, int orientation) {
    if (orientation == 0) {
        const int t = h;
        h = v;
        v = t;
    }
    if (orientation == 2) {
        const int hv = h + v;
        if (d >= 3) return 8;
        if (d == 2) return hv >= 1 ? 7 : 6;
        if (d == 1) return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
        return hv >= 2 ? 2 : hv == 1 ? 1 : 0;
    }
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d == 1 ? 1 : 0;
}

constexpr std::array<uint8_t, 135> makeSignificanceTable() {
    std::array<uint8_t, 135> t{};
    for (int h = 0; h < 3; ++h)
        for (int v = 0; v < 3; ++v)
            for (int d = 0; d < 5; ++d)
                for (int o = 0; o < 3; ++o)
                    t[45 * h + 15 * v + 3 * d + o] = static_cast<uint8_t>(significanceContext(h, v, d, o));
    return t;
}

constexpr std::array<uint8_t, 135> kSignificanceTable = makeSignificanceTable();

// Sign contexts and XOR bits (T.800 Table D.3), indexed by [H + 2][V + 2];
// sums of +-2 give the entries of +-1.
struct SignEntry {
    uint8_t context;
    uint8_t xorBit;
};
constexpr SignEntry kSignTable[5][5] = {
    {{13, 1}, {13, 1}, {12, 1}, {11, 1}, {11, 1}},
    {{13, 1}, {13, 1}, {12, 1}, {11, 1}, {11, 1}},
    {{10, 1}, {10, 1}, {9, 0}, {10, 0}, {10, 0}},
    {{11, 0}, {11, 0}, {12, 0}, {13, 0}, {13, 0}},
    {{11, 0}, {11, 0}, {12, 0}, {13, 0}, {13, 0}},
};

// Initial context states (T.800 Table D.7), as state index * 2 + MPS:
// context 0 state 4, run-length state 3, uniform state 46, the rest 0.
void initialiseContexts(uint8_t* states) {
    std::fill(states, states + kContextCount, uint8_t{0});
    states[0] = 4 * 2;
    states[kRunLengthContext] = 3 * 2;
    states[kUniformContext] = 46 * 2;
}

// The MQ decoder of T.800 Annex C (the decoder of ArithmeticDecoder with
// its byte limit) over one codeword segment held in memory: past the
// segment's last byte it is fed 0xFF filler bytes. The pass loops copy it
// into a local for the length of a pass, so that its registers stay in
// machine registers.
struct MqSegment {
    const uint8_t* next = nullptr;  // the byte after B
    const uint8_t* end = nullptr;
    uint32_t B = 0;
    uint32_t A = 0, C = 0;
    int CT = 0;

    // INITDEC over the segment [data, data + length).
    void start(const uint8_t* data, size_t length) {
        next = data;
        end = data + length;
        B = take();
        C = (B ^ 0xffu) << 16;
        byteIn();
        C <<= 7;
        CT -= 7;
        A = 0x80000000u;
    }

    uint32_t take() { return next < end ? *next++ : 0xffu; }

    // BYTEIN: a byte after 0xFF carries 7 bits when it is at most 0x8F.
    void byteIn() {
        const uint32_t b1 = next < end ? *next : 0xffu;
        const bool stuffed = B == 0xffu && b1 <= 0x8fu;
        B = take();
        if (stuffed) {
            C += 0xfe00u - (B << 9);
            CT = 7;
        } else {
            C += 0xff00u - (B << 8);
            CT = 8;
        }
    }

    // DECODE with the renormalisation, on a context's state byte.
    int decodeBit(uint8_t* state) {
        const uint32_t byte = *state;
        const arithmetic_detail::Transition& t = arithmetic_detail::kTransitions[byte];
        const uint32_t q = t.qe;
        const uint32_t mps = byte & 1u;
        A -= q;
        int bit;
        if (C < A) {
            if (A & 0x80000000u) return static_cast<int>(mps);
            if (A < q) {
                bit = static_cast<int>(mps ^ 1u);
                *state = t.nextLps;
            } else {
                bit = static_cast<int>(mps);
                *state = t.nextMps;
            }
        } else {
            C -= A;
            if (A < q) {
                bit = static_cast<int>(mps);
                *state = t.nextMps;
            } else {
                bit = static_cast<int>(mps ^ 1u);
                *state = t.nextLps;
            }
            A = q;
        }
        do {
            if (CT == 0) byteIn();
            A <<= 1;
            C <<= 1;
            --CT;
        } while (!(A & 0x80000000u));
        return bit;
    }
};

// State of every coefficient during the passes, one word each in a grid
// with a border of one position on every side (the border stays outside the
// code-block: its own bits are never set, so it counts as not significant).
// A coefficient's word holds the significance of its eight neighbours and
// the signs of the four beside it, kept up to date as coefficients become
// significant, so that the contexts come from table lookups.
constexpr uint32_t kSigW = 1u << 0, kSigE = 1u << 1, kSigN = 1u << 2, kSigS = 1u << 3;
constexpr uint32_t kSigNW = 1u << 4, kSigNE = 1u << 5, kSigSW = 1u << 6, kSigSE = 1u << 7;
constexpr uint32_t kNegW = 1u << 8, kNegE = 1u << 9, kNegN = 1u << 10, kNegS = 1u << 11;
constexpr uint32_t kSig = 1u << 12;      // the coefficient itself is significant
constexpr uint32_t kVisited = 1u << 13;  // touched in the bit-plane in progress
constexpr uint32_t kRefined = 1u << 14;  // refined before: its magnitude is above 1
constexpr uint32_t kNeighbours = 0xff;

// Significance context of every neighbour pattern, per orientation.
constexpr std::array<std::array<uint8_t, 256>, 3> makeZeroCodingTable() {
    std::array<std::array<uint8_t, 256>, 3> t{};
    for (int o = 0; o < 3; ++o)
        for (uint32_t nb = 0; nb < 256; ++nb) {
            const int h = ((nb & kSigW) != 0) + ((nb & kSigE) != 0);
            const int v = ((nb & kSigN) != 0) + ((nb & kSigS) != 0);
            const int d = ((nb & kSigNW) != 0) + ((nb & kSigNE) != 0) + ((nb & kSigSW) != 0) +
                          ((nb & kSigSE) != 0);
            t[o][nb] = kSignificanceTable[45 * h + 15 * v + 3 * d + o];
        }
    return t;
}

constexpr std::array<std::array<uint8_t, 256>, 3> kZeroCodingTable = makeZeroCodingTable();

// Sign context and XOR bit of every pattern of the four side neighbours:
// index bits 0-3 their significance (W, E, N, S), bits 4-7 their signs.
constexpr std::array<SignEntry, 256> makeSignCodingTable() {
    std::array<SignEntry, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        auto contribution = [i](uint32_t bit) { return (i & bit) ? ((i & (bit << 4)) ? -1 : 1) : 0; };
        const int hs = contribution(1) + contribution(2);
        const int vs = contribution(4) + contribution(8);
        t[i] = kSignTable[hs + 2][vs + 2];
    }
    return t;
}

constexpr std::array<SignEntry, 256> kSignCodingTable = makeSignCodingTable();

// The passes over one code-block. The state words lie stripe by stripe
// (T.800 D.1: stripes of four rows), in each stripe column by column, the
// four rows of a column side by side, with a border column on either side
// and a border stripe above and below: a column's four words are read
// together, and a neighbour is at a fixed offset for each row of a stripe.
class CodeBlockPasses {
public:
    // The words a block of the given size needs.
    static size_t stateWords(uint32_t width, uint32_t height) {
        return (static_cast<size_t>(height + 3) / 4 + 2) * (static_cast<size_t>(width) + 2) * 4;
    }

    // data: the block's coefficients in the same order as the state words
    // (stripe by stripe, column by column, four rows a column; a last
    // stripe of fewer rows keeps the places of four).
    CodeBlockPasses(int32_t* data, uint32_t width, uint32_t height, uint32_t* flags, int orientation,
                    bool verticallyCausal)
        : data_(data), w_(width), h_(height), ss_(4 * (static_cast<size_t>(width) + 2)),
          flags_(flags + ss_ + 4), zc_(kZeroCodingTable[orientation].data()), causal_(verticallyCausal) {
        std::fill(flags, flags + stateWords(width, height), 0u);
        initialiseContexts(cx_);
    }

    void startSegment(const uint8_t* data, size_t length) { mq_.start(data, length); }
    void resetContexts() { initialiseContexts(cx_); }

    // Each pass goes stripe by stripe; full stripes (4 rows) take the
    // stripe code with the row count fixed, so that its row loop unrolls.
    void significancePass() { forEachStripe([this](MqSegment& mq, uint32_t y0, auto rows) { significanceStripe(mq, y0, rows); }); }
    void refinementPass() { forEachStripe([this](MqSegment& mq, uint32_t y0, auto rows) { refinementStripe(mq, y0, rows); }); }
    void cleanupPass() { forEachStripe([this](MqSegment& mq, uint32_t y0, auto rows) { cleanupStripe(mq, y0, rows); }); }

    // The four segmentation-symbol bits; true when they form 1010.
    bool segmentationSymbol() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 1) | static_cast<uint32_t>(mq_.decodeBit(&cx_[kUniformContext]));
        return v == 0xa;
    }

    // Whether the bit-plane in progress touched the coefficient at (x, y).
    bool touched(uint32_t x, uint32_t y) const { return (*state(x, y) & kVisited) != 0; }

private:
    const uint32_t* state(uint32_t x, uint32_t y) const {
        return flags_ + (y >> 2) * ss_ + static_cast<size_t>(x) * 4 + (y & 3);
    }

    template <typename Stripe>
    void forEachStripe(Stripe stripe) {
        MqSegment mq = mq_;
        uint32_t y0 = 0;
        for (; y0 + 4 <= h_; y0 += 4) stripe(mq, y0, std::integral_constant<uint32_t, 4>());
        if (y0 < h_) stripe(mq, y0, h_ - y0);
        mq_ = mq;
    }

    // Rows: 4 as a constant for a full stripe, or the rows of the last one.
    template <typename Rows>
    void significanceStripe(MqSegment& mq, uint32_t y0, Rows rows) {
        uint32_t* f = flags_ + (y0 >> 2) * ss_;
        int32_t* d0 = data_ + static_cast<size_t>(y0) * w_;
        for (uint32_t x = 0; x < w_; ++x, f += 4) {
            // A column none of whose coefficients has a significant
            // neighbour has nothing to decode (none can gain one here).
            if (rows == 4 && !((f[0] | f[1] | f[2] | f[3]) & kNeighbours)) continue;
            for (uint32_t j = 0; j < rows; ++j) {
                const uint32_t fl = f[j];
                // Not significant, with a context other than 0 (some
                // neighbour significant).
                if ((fl & kSig) || !(fl & kNeighbours)) continue;
                if (mq.decodeBit(&cx_[zc_[fl & kNeighbours]])) decodeSign(mq, f, j, d0 + 4 * x + j, fl);
                f[j] |= kVisited;
            }
        }
    }

    template <typename Rows>
    void refinementStripe(MqSegment& mq, uint32_t y0, Rows rows) {
        uint32_t* f = flags_ + (y0 >> 2) * ss_;
        int32_t* d0 = data_ + static_cast<size_t>(y0) * w_;
        for (uint32_t x = 0; x < w_; ++x, f += 4) {
            if (rows == 4 && !((f[0] | f[1] | f[2] | f[3]) & kSig)) continue;
            for (uint32_t j = 0; j < rows; ++j) {
                const uint32_t fl = f[j];
                if ((fl & (kSig | kVisited)) != kSig) continue;
                const uint32_t ctx = (fl & kRefined) ? 16 : (fl & kNeighbours) ? 15 : 14;
                const int bit = mq.decodeBit(&cx_[ctx]);
                int32_t* d = d0 + 4 * x + j;
                const int32_t v = *d;
                *d = v > 0 ? 2 * v + bit : 2 * v - bit;
                f[j] = fl | kVisited | kRefined;
            }
        }
    }

    template <typename Rows>
    void cleanupStripe(MqSegment& mq, uint32_t y0, Rows rows) {
        uint32_t* f = flags_ + (y0 >> 2) * ss_;
        int32_t* d0 = data_ + static_cast<size_t>(y0) * w_;
        for (uint32_t x = 0; x < w_; ++x, f += 4) {
            uint32_t j = 0;
            // Run-length mode: a full stripe column untouched, not
            // significant and without significant neighbours.
            if (rows == 4 && ((f[0] | f[1] | f[2] | f[3]) & (kNeighbours | kSig | kVisited)) == 0) {
                if (!mq.decodeBit(&cx_[kRunLengthContext])) continue;
                j = static_cast<uint32_t>(mq.decodeBit(&cx_[kUniformContext])) << 1;
                j |= static_cast<uint32_t>(mq.decodeBit(&cx_[kUniformContext]));
                const bool negative = mq.decodeBit(&cx_[9]) != 0;
                d0[4 * x + j] = negative ? -1 : 1;
                setSignificant(f, j, negative);
                ++j;
            }
            for (; j < rows; ++j) {
                const uint32_t fl = f[j];
                if (fl & kVisited) {
                    f[j] = fl & ~kVisited;
                    continue;
                }
                if (fl & kSig) continue;
                if (mq.decodeBit(&cx_[zc_[fl & kNeighbours]])) decodeSign(mq, f, j, d0 + 4 * x + j, fl);
            }
        }
    }

    void decodeSign(MqSegment& mq, uint32_t* column, uint32_t j, int32_t* d, uint32_t fl) {
        const SignEntry e = kSignCodingTable[(fl & 0x0f) | ((fl >> 4) & 0xf0)];
        const bool negative = (mq.decodeBit(&cx_[e.context]) != 0) != (e.xorBit != 0);
        *d = negative ? -1 : 1;
        setSignificant(column, j, negative);
    }

    // Marks row j of a stripe column significant and tells its neighbours:
    // beside it four words away, above and below in the same column or, at
    // the stripe's edge, in the stripe above or below. With vertically
    // causal contexts the row above a stripe does not see its first row.
    void setSignificant(uint32_t* column, uint32_t j, bool negative) {
        uint32_t* f = column + j;
        *f |= kSig;
        f[-4] |= kSigE | (negative ? kNegE : 0);
        f[4] |= kSigW | (negative ? kNegW : 0);
        // Signed: the stripe above is reached with a negative offset.
        const ptrdiff_t up = j > 0 ? -1 : 3 - static_cast<ptrdiff_t>(ss_);
        const ptrdiff_t down = j < 3 ? 1 : static_cast<ptrdiff_t>(ss_) - 3;
        if (!(causal_ && j == 0)) {
            f[up] |= kSigS | (negative ? kNegS : 0);
            f[up - 4] |= kSigSE;
            f[up + 4] |= kSigSW;
        }
        f[down] |= kSigN | (negative ? kNegN : 0);
        f[down - 4] |= kSigNE;
        f[down + 4] |= kSigNW;
    }

    int32_t* data_;
    uint32_t w_, h_;
    size_t ss_;          // state words a stripe
    uint32_t* flags_;    // the state word of the code-block's first coefficient
    const uint8_t* zc_;  // significance contexts of the orientation
    bool causal_;
    MqSegment mq_;
    uint8_t cx_[kContextCount];
};

}  // namespace

bool Jpeg2000Decoder::readCodeBlockData(Jpeg2000TileComponent* tc, Jpeg2000CodeBlock* cb) {
    // The contribution's bytes are kept with the code-block: the passes of a
    // layer may only decode correctly with the bytes that later layers bring
    // (an encoder need not make its layer boundaries safe to decode with
    // filler bytes), so every code-block is decoded once its whole codeword
    // is known.
    const bool termAll = (tc->codeBlockStyle & 4) != 0;
    const uint32_t segments = termAll ? cb->codingPasses : 1;
    for (uint32_t p = 0; p < segments; ++p) {
        const uint32_t length = cb->segmentLengths[p];
        const size_t before = cb->data.size();
        cb->data.resize(before + length);
        const int got = length ? boxInput_->readBlock(reinterpret_cast<char*>(cb->data.data() + before),
                                                      static_cast<int>(length))
                               : 0;
        cb->data.resize(before + static_cast<size_t>(std::max(got, 0)));
        if (termAll) cb->passLengths.push_back(static_cast<uint32_t>(std::max(got, 0)));
    }
    cb->totalPasses += cb->codingPasses;
    return true;
}

void Jpeg2000Decoder::decodeCodeBlocks(Jpeg2000TileComponent* tc) {
    for (uint32_t r = 0; r < tc->resolutionLevels.size(); ++r)
        for (Jpeg2000Precinct& precinct : tc->resolutionLevels[r].precincts)
            for (uint32_t s = 0; s < precinct.subbands.size(); ++s)
                for (Jpeg2000CodeBlock& cb : precinct.subbands[s].codeBlocks)
                    if (cb.totalPasses > 0) decodeCodeBlock(tc, r, s, &cb);
}

// Decodes a code-block's passes into its coefficients and dequantises them
// (T.800 E.1) while they are at hand.
void Jpeg2000Decoder::decodeCodeBlock(Jpeg2000TileComponent* tc, uint32_t resolution,
                                      uint32_t subband, Jpeg2000CodeBlock* cb) {
    // Bit-planes the coefficients can take: a zero bit-plane count beyond
    // the band's magnitude bits marks a damaged code-block, which stays 0.
    const int magnitude = jpeg2000MagnitudeBits(*tc, resolution, subband);
    if (cb->zeroBitPlanes > static_cast<uint32_t>(magnitude)) cb->damaged = true;
    if (cb->damaged) return;
    const uint32_t planes = static_cast<uint32_t>(magnitude) - cb->zeroBitPlanes;
    const bool termAll = (tc->codeBlockStyle & 4) != 0;

    const uint32_t w = cb->x1 - cb->x0, h = cb->y1 - cb->y0;
    passFlags_.resize(CodeBlockPasses::stateWords(w, h));
    const int orientation = resolution == 0 ? 1 : subband == 0 ? 0 : subband == 1 ? 1 : 2;
    // The passes work on a block of their own, which stays in the cache;
    // the dequantised values then go to the samples row by row.
    const size_t stripeWords = 4 * static_cast<size_t>(w);
    blockCoefficients_.assign(stripeWords * ((h + 3) / 4), 0);
    int32_t* const block = blockCoefficients_.data();
    CodeBlockPasses passes(block, w, h, passFlags_.data(), orientation, (tc->codeBlockStyle & 8) != 0);
    const uint8_t* const bytes = cb->data.data();
    size_t offset = 0;
    if (!termAll) passes.startSegment(bytes, cb->data.size());
    for (uint32_t i = 0; i < cb->totalPasses; ++i) {
        // A pass beyond the last bit-plane would overflow the coefficients.
        if (cb->cleanupPasses >= planes) break;
        if (termAll) {
            const size_t length = i < cb->passLengths.size() ? cb->passLengths[i] : 0;
            passes.startSegment(bytes + offset, length);
            offset += length;
        }
        switch (cb->nextPass) {
        case 0:
            passes.significancePass();
            break;
        case 1:
            passes.refinementPass();
            break;
        default:
            passes.cleanupPass();
            ++cb->cleanupPasses;
            if ((tc->codeBlockStyle & 0x20) && !passes.segmentationSymbol())
                engineError(ErrorKind::SyntaxWarning, position(),
                            "Missing or invalid segmentation symbol in JPX stream");
            break;
        }
        cb->nextPass = cb->nextPass == 2 ? 0 : cb->nextPass + 1;
        if (tc->codeBlockStyle & 2) passes.resetContexts();
    }

    // Dequantisation: each coefficient's decoded bits go to their place,
    // with half the interval the missing bits leave added; with
    // quantisation the value is scaled by the band's step. Without it the
    // shift is the band's magnitude bits; with it the exponent cancels
    // against the step size's, leaving the guard bits plus the band's
    // nominal range (bit depth plus gain) less one.
    const uint32_t style = tc->quantisationStyle & 0x1f;
    const int fraction = static_cast<int>(tc->fractionBits);
    const int gain = resolution == 0 ? 0 : subband == 2 ? 2 : 1;
    const int guard = static_cast<int>(tc->quantisationStyle >> 5);
    const int m = (style == 0 ? magnitude : guard + static_cast<int>(tc->bitDepth) - 1 + gain) + fraction;
    const double factor =
        style == 0 ? 1.0 : (0x800 + (jpeg2000StepValue(*tc, resolution, subband) & 0x7ff)) * (1.0 / 2048);
    const int base = m - static_cast<int>(cb->cleanupPasses) - static_cast<int>(cb->zeroBitPlanes);
    const int64_t fractionMask = tc->transform == 0 && fraction > 0 ? ~((int64_t{1} << fraction) - 1) : ~int64_t{0};
    int32_t* const coefficients = tc->samples.get() + cb->coefficients;
    for (uint32_t y = 0; y < h; ++y) {
        const int32_t* from = block + (y >> 2) * stripeWords + (y & 3);
        int32_t* row = coefficients + static_cast<size_t>(y) * tc->rowLength;
        for (uint32_t x = 0; x < w; ++x) {
            const int64_t v = from[4 * x];
            if (v == 0) {
                row[x] = 0;
                continue;
            }
            const int n = base - (passes.touched(x, y) ? 1 : 0);
            int64_t value;
            if (n > 0) {
                const int64_t half = int64_t{1} << (n - 1);
                value = v > 0 ? v * (int64_t{1} << n) + half : v * (int64_t{1} << n) - half;
            } else {
                value = v >> std::min(-n, 62);
            }
            if (style != 0) {
                row[x] = saturatingInt(static_cast<double>(value) * factor);
            } else {
                row[x] = static_cast<int32_t>(std::clamp<int64_t>(value & fractionMask, INT32_MIN, INT32_MAX));
            }
        }
    }
    // The data have served their purpose.
    std::vector<uint8_t>().swap(cb->data);
    std::vector<uint32_t>().swap(cb->passLengths);
}
