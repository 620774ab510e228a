// Code-block decoding (ITU-T T.800 Annex D): the significance propagation,
// magnitude refinement and clean-up passes over the MQ decoder, with the
// coefficients kept in sign-magnitude form in the tile-component's samples.
#include <algorithm>
#include <array>

#include "document/MemorySourceStream.h"
#include "document/filters/LookaheadStream.h"
#include "foundation/EngineError.h"
#include "imagecodecs/ArithmeticDecoder.h"
#include "imagecodecs/Jpeg2000Decoder.h"
#include "imagecodecs/Jpeg2000Quantisation.h"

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

void initialiseContexts(ArithmeticContextTable* table) {
    table->reset();
    table->setEntry(0, 4, 0);
    table->setEntry(kRunLengthContext, 3, 0);
    table->setEntry(kUniformContext, 46, 0);
}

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

// The passes over one code-block.
class CodeBlockPasses {
public:
    CodeBlockPasses(int32_t* data, uint32_t stride, uint32_t width, uint32_t height,
                    uint32_t* flags, int orientation, bool verticallyCausal,
                    ArithmeticDecoder* mq, ArithmeticContextTable* contexts)
        : data_(data), stride_(stride), w_(width), h_(height), fs_(width + 2),
          flags_(flags + fs_ + 1), zc_(kZeroCodingTable[orientation].data()),
          causal_(verticallyCausal), mq_(mq), cx_(contexts) {
        std::fill(flags, flags + static_cast<size_t>(fs_) * (height + 2), 0u);
    }

    void significancePass() {
        for (uint32_t y0 = 0; y0 < h_; y0 += 4) {
            const uint32_t rows = std::min(4u, h_ - y0);
            for (uint32_t x = 0; x < w_; ++x) {
                uint32_t* f = flags_ + static_cast<size_t>(y0) * fs_ + x;
                int32_t* d = data_ + static_cast<size_t>(y0) * stride_ + x;
                for (uint32_t j = 0; j < rows; ++j, f += fs_, d += stride_) {
                    const uint32_t fl = *f;
                    // Not significant, with a context other than 0 (some
                    // neighbour significant).
                    if ((fl & kSig) || !(fl & kNeighbours)) continue;
                    if (mq_->decodeBit(zc_[fl & kNeighbours], cx_)) decodeSign(f, d, fl, j == 0);
                    *f |= kVisited;
                }
            }
        }
    }

    void refinementPass() {
        for (uint32_t y0 = 0; y0 < h_; y0 += 4) {
            const uint32_t rows = std::min(4u, h_ - y0);
            for (uint32_t x = 0; x < w_; ++x) {
                uint32_t* f = flags_ + static_cast<size_t>(y0) * fs_ + x;
                int32_t* d = data_ + static_cast<size_t>(y0) * stride_ + x;
                for (uint32_t j = 0; j < rows; ++j, f += fs_, d += stride_) {
                    if ((*f & (kSig | kVisited)) != kSig) continue;
                    const int32_t v = *d;
                    const uint32_t ctx = (v > 1 || v < -1) ? 16 : (*f & kNeighbours) ? 15 : 14;
                    const int bit = mq_->decodeBit(ctx, cx_);
                    *d = v > 0 ? 2 * v + bit : 2 * v - bit;
                    *f |= kVisited;
                }
            }
        }
    }

    void cleanupPass() {
        for (uint32_t y0 = 0; y0 < h_; y0 += 4) {
            const uint32_t rows = std::min(4u, h_ - y0);
            for (uint32_t x = 0; x < w_; ++x) {
                uint32_t* f = flags_ + static_cast<size_t>(y0) * fs_ + x;
                int32_t* d = data_ + static_cast<size_t>(y0) * stride_ + x;
                uint32_t j = 0;
                // Run-length mode: a full stripe column untouched, not
                // significant and without significant neighbours.
                if (rows == 4 &&
                    ((f[0] | f[fs_] | f[2 * fs_] | f[3 * fs_]) & (kNeighbours | kSig | kVisited)) == 0) {
                    if (!mq_->decodeBit(kRunLengthContext, cx_)) continue;
                    j = static_cast<uint32_t>(mq_->decodeBit(kUniformContext, cx_)) << 1;
                    j |= static_cast<uint32_t>(mq_->decodeBit(kUniformContext, cx_));
                    const bool negative = mq_->decodeBit(9, cx_) != 0;
                    d[static_cast<size_t>(j) * stride_] = negative ? -1 : 1;
                    setSignificant(f + static_cast<size_t>(j) * fs_, negative, j == 0);
                    ++j;
                }
                for (; j < rows; ++j) {
                    uint32_t& fl = f[static_cast<size_t>(j) * fs_];
                    if (fl & kVisited) {
                        fl &= ~kVisited;
                        continue;
                    }
                    if (fl & kSig) continue;
                    if (mq_->decodeBit(zc_[fl & kNeighbours], cx_))
                        decodeSign(&fl, d + static_cast<size_t>(j) * stride_, fl, j == 0);
                }
            }
        }
    }

    // The four segmentation-symbol bits; true when they form 1010.
    bool segmentationSymbol() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 1) | static_cast<uint32_t>(mq_->decodeBit(kUniformContext, cx_));
        return v == 0xa;
    }

    // One byte per coefficient, rows a code-block width apart: whether the
    // bit-plane in progress touched it.
    void touchedBytes(uint8_t* out) const {
        for (uint32_t y = 0; y < h_; ++y)
            for (uint32_t x = 0; x < w_; ++x)
                out[static_cast<size_t>(y) * w_ + x] = (flags_[static_cast<size_t>(y) * fs_ + x] & kVisited) ? 1 : 0;
    }

private:
    void decodeSign(uint32_t* f, int32_t* d, uint32_t fl, bool stripeTop) {
        const SignEntry e = kSignCodingTable[(fl & 0x0f) | ((fl >> 4) & 0xf0)];
        const bool negative = (mq_->decodeBit(e.context, cx_) != 0) != (e.xorBit != 0);
        *d = negative ? -1 : 1;
        setSignificant(f, negative, stripeTop);
    }

    // Marks a coefficient significant and tells its neighbours. With
    // vertically causal contexts the row above a stripe does not see its
    // first row.
    void setSignificant(uint32_t* f, bool negative, bool stripeTop) {
        // Signed: the row above is reached with a negative offset.
        const ptrdiff_t s = static_cast<ptrdiff_t>(fs_);
        *f |= kSig;
        f[-1] |= kSigE | (negative ? kNegE : 0);
        f[1] |= kSigW | (negative ? kNegW : 0);
        if (!(causal_ && stripeTop)) {
            f[-s] |= kSigS | (negative ? kNegS : 0);
            f[-s - 1] |= kSigSE;
            f[-s + 1] |= kSigSW;
        }
        f[s] |= kSigN | (negative ? kNegN : 0);
        f[s - 1] |= kSigNE;
        f[s + 1] |= kSigNW;
    }

    int32_t* data_;
    uint32_t stride_, w_, h_;
    uint32_t fs_;        // flag grid row length
    uint32_t* flags_;    // the code-block's first coefficient in the grid
    const uint8_t* zc_;  // significance contexts of the orientation
    bool causal_;
    ArithmeticDecoder* mq_;
    ArithmeticContextTable* cx_;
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
        uint32_t got = 0;
        for (; got < length; ++got) {
            const int c = boxInput_->readChar();
            if (c < 0) break;
            cb->data.push_back(static_cast<uint8_t>(c));
        }
        if (termAll) cb->passLengths.push_back(got);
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
    cb->touched.assign(static_cast<size_t>(w) * h, 0);
    passFlags_.resize(static_cast<size_t>(w + 2) * (h + 2));
    cb->decoder = std::make_unique<ArithmeticDecoder>();
    cb->contexts = std::make_unique<ArithmeticContextTable>(kContextCount);
    initialiseContexts(cb->contexts.get());
    ArithmeticDecoder* mq = cb->decoder.get();
    MemorySourceStream input(reinterpret_cast<const char*>(cb->data.data()), 0,
                             static_cast<uint32_t>(cb->data.size()), nullptr);
    if (!termAll) {
        mq->setStream(&input, static_cast<int>(cb->data.size()));
        mq->start();
    }

    const int orientation = resolution == 0 ? 1 : subband == 0 ? 0 : subband == 1 ? 1 : 2;
    CodeBlockPasses passes(tc->samples + cb->coefficients, tc->rowLength, w, h, passFlags_.data(),
                           orientation, (tc->codeBlockStyle & 8) != 0, mq, cb->contexts.get());
    for (uint32_t i = 0; i < cb->totalPasses; ++i) {
        // A pass beyond the last bit-plane would overflow the coefficients.
        if (cb->cleanupPasses >= planes) break;
        if (termAll) {
            mq->setStream(&input, static_cast<int>(i < cb->passLengths.size() ? cb->passLengths[i] : 0));
            mq->start();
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
        if (tc->codeBlockStyle & 2) initialiseContexts(cb->contexts.get());
        if (termAll) mq->cleanup();
    }
    passes.touchedBytes(cb->touched.data());
    // The decoder and the data have served their purpose.
    mq->setStream(nullptr);
    cb->decoder.reset();
    cb->contexts.reset();
    std::vector<uint8_t>().swap(cb->data);
    std::vector<uint32_t>().swap(cb->passLengths);
}
