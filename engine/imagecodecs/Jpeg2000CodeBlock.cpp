// Code-block decoding (ITU-T T.800 Annex D): the significance propagation,
// magnitude refinement and clean-up passes over the MQ decoder, with the
// coefficients kept in sign-magnitude form in the tile-component's samples.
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

// The passes over one code-block.
class CodeBlockPasses {
public:
    CodeBlockPasses(int32_t* data, uint32_t stride, uint32_t width, uint32_t height,
                    uint8_t* touched, int orientation, bool verticallyCausal,
                    ArithmeticDecoder* mq, ArithmeticContextTable* contexts)
        : data_(data), stride_(stride), w_(width), h_(height), touched_(touched),
          orientation_(orientation), causal_(verticallyCausal), mq_(mq), cx_(contexts) {}

    void significancePass() {
        for (uint32_t y0 = 0; y0 < h_; y0 += 4)
            for (uint32_t x = 0; x < w_; ++x)
                for (uint32_t y = y0; y < y0 + 4 && y < h_; ++y) {
                    if (at(x, y) != 0) continue;
                    const int ctx = significance(x, y);
                    if (ctx == 0) continue;
                    if (mq_->decodeBit(static_cast<uint32_t>(ctx), cx_)) decodeSign(x, y);
                    touched_[y * w_ + x] = 1;
                }
    }

    void refinementPass() {
        for (uint32_t y0 = 0; y0 < h_; y0 += 4)
            for (uint32_t x = 0; x < w_; ++x)
                for (uint32_t y = y0; y < y0 + 4 && y < h_; ++y) {
                    int32_t& v = at(x, y);
                    if (v == 0 || touched_[y * w_ + x]) continue;
                    uint32_t ctx;
                    if (v > 1 || v < -1)
                        ctx = 16;
                    else
                        ctx = anyNeighbourSignificant(x, y) ? 15 : 14;
                    const int bit = mq_->decodeBit(ctx, cx_);
                    v = v > 0 ? 2 * v + bit : 2 * v - bit;
                    touched_[y * w_ + x] = 1;
                }
    }

    void cleanupPass() {
        for (uint32_t y0 = 0; y0 < h_; y0 += 4)
            for (uint32_t x = 0; x < w_; ++x) {
                uint32_t y = y0;
                if (y0 + 4 <= h_ && runLengthApplies(x, y0)) {
                    if (!mq_->decodeBit(kRunLengthContext, cx_)) continue;
                    uint32_t k = static_cast<uint32_t>(mq_->decodeBit(kUniformContext, cx_)) << 1;
                    k |= static_cast<uint32_t>(mq_->decodeBit(kUniformContext, cx_));
                    y = y0 + k;
                    at(x, y) = mq_->decodeBit(9, cx_) ? -1 : 1;
                    ++y;
                }
                for (; y < y0 + 4 && y < h_; ++y) {
                    uint8_t& t = touched_[y * w_ + x];
                    if (t) {
                        t = 0;
                        continue;
                    }
                    if (at(x, y) != 0) continue;
                    const int ctx = significance(x, y);
                    if (mq_->decodeBit(static_cast<uint32_t>(ctx), cx_)) decodeSign(x, y);
                }
            }
    }

    // The four segmentation-symbol bits; true when they form 1010.
    bool segmentationSymbol() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 1) | static_cast<uint32_t>(mq_->decodeBit(kUniformContext, cx_));
        return v == 0xa;
    }

private:
    int32_t& at(uint32_t x, uint32_t y) { return data_[static_cast<size_t>(y) * stride_ + x]; }

    // The coefficient at a neighbour position, 0 outside the code-block (and
    // below the last row of a stripe with vertically causal contexts).
    int32_t neighbour(uint32_t x, uint32_t y, int dx, int dy) const {
        if (dy > 0 && causal_ && (y & 3) == 3) return 0;
        const int64_t nx = int64_t{x} + dx, ny = int64_t{y} + dy;
        if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_) return 0;
        return data_[static_cast<size_t>(ny) * stride_ + static_cast<size_t>(nx)];
    }

    int significance(uint32_t x, uint32_t y) const {
        const int h = (neighbour(x, y, -1, 0) != 0) + (neighbour(x, y, 1, 0) != 0);
        const int v = (neighbour(x, y, 0, -1) != 0) + (neighbour(x, y, 0, 1) != 0);
        const int d = (neighbour(x, y, -1, -1) != 0) + (neighbour(x, y, 1, -1) != 0) +
                      (neighbour(x, y, -1, 1) != 0) + (neighbour(x, y, 1, 1) != 0);
        return kSignificanceTable[45 * h + 15 * v + 3 * d + orientation_];
    }

    static int sign(int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

    void decodeSign(uint32_t x, uint32_t y) {
        const int hs = sign(neighbour(x, y, -1, 0)) + sign(neighbour(x, y, 1, 0));
        const int vs = sign(neighbour(x, y, 0, -1)) + sign(neighbour(x, y, 0, 1));
        const SignEntry e = kSignTable[hs + 2][vs + 2];
        const int bit = mq_->decodeBit(e.context, cx_);
        at(x, y) = bit != e.xorBit ? -1 : 1;
    }

    bool anyNeighbourSignificant(uint32_t x, uint32_t y) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy) && neighbour(x, y, dx, dy) != 0) return true;
        return false;
    }

    bool runLengthApplies(uint32_t x, uint32_t y0) const {
        for (uint32_t y = y0; y < y0 + 4; ++y)
            if (touched_[y * w_ + x] || data_[static_cast<size_t>(y) * stride_ + x] != 0) return false;
        for (int dy = -1; dy <= 4; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy >= 0 && dy <= 3) continue;
                if (dy == 4 && causal_) continue;
                const int64_t nx = int64_t{x} + dx, ny = int64_t{y0} + dy;
                if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_) continue;
                if (data_[static_cast<size_t>(ny) * stride_ + static_cast<size_t>(nx)] != 0) return false;
            }
        }
        return true;
    }

    int32_t* data_;
    uint32_t stride_, w_, h_;
    uint8_t* touched_;
    int orientation_;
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
    for (uint32_t r = 0; r < tc->resolutionLevels.size(); ++r) {
        Jpeg2000Precinct& precinct = tc->resolutionLevels[r].precincts[0];
        for (uint32_t s = 0; s < precinct.subbands.size(); ++s)
            for (Jpeg2000CodeBlock& cb : precinct.subbands[s].codeBlocks)
                if (cb.totalPasses > 0) decodeCodeBlock(tc, r, s, &cb);
    }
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
    CodeBlockPasses passes(tc->samples + cb->coefficients, tc->rowLength, w, h, cb->touched.data(),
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
    // The decoder and the data have served their purpose.
    mq->setStream(nullptr);
    cb->decoder.reset();
    cb->contexts.reset();
    std::vector<uint8_t>().swap(cb->data);
    std::vector<uint32_t>().swap(cb->passLengths);
}
